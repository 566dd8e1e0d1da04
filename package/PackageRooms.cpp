/*
 * Holds the table of rooms and joins it to the names of the package's files. makeRooms builds the
 * table from material spectra and preset texts, and getPackageRooms keeps the single copy that
 * callers read. getPackageEntries cuts the room name out of a file name, looks for the row of that
 * name and hands out a pointer to it. The names are therefore the link between files and rooms,
 * and the table has to outlive the entries.
 */
#include "package/PackageRooms.h"
#include "contents/PackageFileNames.h"

namespace
{
    // Preset data is the plug-in's own opaque text: wet and dry level in dB,
    // pre-delay in ms, impulse length in percent, and the filter corners in Hz.
    String presetData (double wetDb, double dryDb, int preDelayMs, int lengthPercent, int lowCutHz, int highCutHz)
    {
        // Levels get one decimal, the rest are whole numbers: (-4.5, 0.0, 10, 100, 80, 15000)
        // becomes wet=-4.5;dry=0.0;predelay=10;length=100;lowcut=80;highcut=15000.
        return "wet=" + String (wetDb, 1) + ";dry=" + String (dryDb, 1)
             + ";predelay=" + String (preDelayMs) + ";length=" + String (lengthPercent)
             + ";lowcut=" + String (lowCutHz) + ";highcut=" + String (highCutHz);
    }

    // Absorption coefficients of the rooms' materials, 63 Hz to 16 kHz (the
    // usual tables stop at 4 kHz; above it they are carried on as they trend).
    namespace materials
    {
        // RoomAcoustics multiplies a room's three materials by one common factor to reach its
        // stated time, so the ratios between bands and between surfaces count, not the absolute
        // values: doubling all three only halves the factor.
        const BandValues plaster       { 0.02, 0.02, 0.02, 0.03, 0.04, 0.05, 0.05, 0.06, 0.06 };
        const BandValues stone         { 0.02, 0.02, 0.02, 0.03, 0.04, 0.05, 0.05, 0.06, 0.06 };
        const BandValues concrete      { 0.01, 0.01, 0.02, 0.02, 0.02, 0.03, 0.04, 0.05, 0.05 };
        const BandValues tiles         { 0.01, 0.01, 0.01, 0.01, 0.02, 0.02, 0.02, 0.03, 0.03 };
        const BandValues woodFloor     { 0.15, 0.15, 0.11, 0.10, 0.07, 0.06, 0.07, 0.08, 0.08 };
        const BandValues woodPanels    { 0.28, 0.28, 0.22, 0.17, 0.09, 0.10, 0.11, 0.12, 0.12 };
        // With 0.96 at 1 kHz, a factor above about 1.03 runs into RoomAcoustics' cap of 0.99
        // there; beyond it the room's other surfaces have to supply the extra absorption in that
        // band.
        const BandValues audience      { 0.45, 0.60, 0.74, 0.88, 0.96, 0.93, 0.90, 0.90, 0.90 };
        const BandValues pews          { 0.25, 0.30, 0.40, 0.48, 0.52, 0.53, 0.52, 0.52, 0.52 };
        const BandValues studioPanels  { 0.35, 0.50, 0.70, 0.80, 0.85, 0.85, 0.85, 0.85, 0.85 };
        const BandValues acousticTiles { 0.30, 0.45, 0.60, 0.65, 0.70, 0.72, 0.72, 0.72, 0.72 };
        const BandValues rug           { 0.08, 0.12, 0.20, 0.28, 0.33, 0.40, 0.45, 0.50, 0.50 };
        const BandValues furnished     { 0.36, 0.36, 0.38, 0.42, 0.45, 0.50, 0.55, 0.60, 0.60 };
        const BandValues clubWalls     { 0.42, 0.36, 0.30, 0.30, 0.35, 0.40, 0.45, 0.50, 0.50 }; // fabric over plasterboard
        const BandValues bassTraps     { 0.70, 0.80, 0.80, 0.80, 0.85, 0.85, 0.85, 0.85, 0.85 }; // deep panels with corner traps
        const BandValues plasterboard  { 0.30, 0.29, 0.10, 0.05, 0.04, 0.07, 0.09, 0.10, 0.10 }; // on studs: a membrane
        const BandValues roofDeck      { 0.60, 0.70, 0.70, 0.65, 0.60, 0.55, 0.50, 0.50, 0.50 }; // perforated metal over insulation
        const BandValues tilesAndGlass { 0.18, 0.18, 0.13, 0.10, 0.07, 0.05, 0.03, 0.04, 0.04 }; // tiled walls, half of them windows
    }

    // Rows are filled by position, so the columns must keep the order of RoomModel's members; two
    // swapped numbers would still compile. A name must equal the part of the file name before the
    // stereo suffix. It also seeds the synthesiser's noise, so renaming a room changes its
    // impulses.
    std::vector<RoomModel> makeRooms()
    {
        using namespace materials;

        //  name                       width  depth height  T mid   floor      ceiling        walls       scatter  distance spacing
        return {
            { "Recording Studio 2",      7.0,   6.0,  3.2,  0.35,  woodFloor, studioPanels,  woodPanels,    0.4,    2.2,   0.4,
              { { "Natural", presetData (-6.0, 0.0, 0, 100, 40, 18000) },
                { "Drum Room", presetData (-3.0, 0.0, 0, 100, 60, 16000) },
                { "Vocal Booth", presetData (-9.0, 0.0, 5, 70, 120, 14000) } } },
            { "Recording Studio small",  4.5,   3.8,  2.8,  0.3,   woodFloor, bassTraps,     bassTraps,     0.4,    1.5,   0.3,
              { { "Natural", presetData (-6.0, 0.0, 0, 100, 40, 18000) },
                { "Tight", presetData (-9.0, 0.0, 0, 60, 80, 16000) },
                { "Vocal Booth", presetData (-10.0, 0.0, 3, 80, 120, 14000) } } },
            { "Recording Studio medium", 9.0,   7.5,  4.0,  0.5,   woodFloor, studioPanels,  woodPanels,    0.4,    2.6,   0.5,
              { { "Natural", presetData (-6.0, 0.0, 0, 100, 40, 18000) },
                { "Drum Room", presetData (-3.0, 0.0, 0, 100, 60, 16000) },
                { "Strings", presetData (-4.5, 0.0, 10, 100, 80, 15000) } } },
            { "Club small",             12.0,   9.0,  3.5,  0.8,   woodFloor, acousticTiles, clubWalls,     0.3,    4.0,   0.6,
              { { "Natural", presetData (-6.0, 0.0, 0, 100, 40, 16000) },
                { "Live Band", presetData (-4.0, 0.0, 5, 100, 80, 14000) },
                { "Vocal", presetData (-8.0, 0.0, 20, 80, 150, 12000) } } },
            { "Jazz Studio large",      16.0,  12.0,  6.0,  1.1,   woodFloor, acousticTiles, woodPanels,    0.3,    5.0,   0.8,
              { { "Natural", presetData (-6.0, 0.0, 0, 100, 40, 16000) },
                { "Brushes", presetData (-5.0, 0.0, 10, 100, 60, 15000) },
                { "Horns", presetData (-7.0, 0.0, 15, 90, 100, 14000) } } },
            { "Jazz Studio small",       8.0,   6.0,  3.5,  0.6,   woodFloor, studioPanels,  woodPanels,    0.4,    2.2,   0.4,
              { { "Natural", presetData (-6.0, 0.0, 0, 100, 40, 16000) },
                { "Piano Trio", presetData (-5.0, 0.0, 5, 100, 60, 15000) },
                { "Vocal", presetData (-8.0, 0.0, 15, 80, 120, 13000) } } },
            { "Church medium",          15.0,  30.0, 14.0,  3.2,   pews,      woodPanels,    stone,         0.3,    9.0,   1.2,
              { { "Natural", presetData (-6.0, 0.0, 0, 100, 30, 14000) },
                { "Choir", presetData (-3.0, -3.0, 20, 100, 80, 12000) },
                { "Organ", presetData (0.0, -6.0, 0, 100, 20, 12000) } } },
            { "Concert Hall medium",    22.0,  36.0, 14.0,  1.9,   audience,  plaster,       woodPanels,    0.4,   12.0,   1.0,
              { { "Natural", presetData (-6.0, 0.0, 0, 100, 30, 15000) },
                { "Orchestra", presetData (-3.0, 0.0, 10, 100, 40, 14000) },
                { "Soloist", presetData (-8.0, 0.0, 25, 90, 100, 13000) } } },
            { "Concert Hall Arena",     90.0,  70.0, 25.0,  3.8,   audience,  roofDeck,      concrete,      0.5,   28.0,   1.5,
              { { "Natural", presetData (-6.0, 0.0, 0, 100, 30, 14000) },
                { "Stadium Rock", presetData (-2.0, 0.0, 30, 100, 80, 12000) },
                { "Announcer", presetData (-10.0, 0.0, 40, 70, 200, 10000) } } },
            { "Concert Hall Square",    28.0,  28.0, 16.0,  2.3,   audience,  plaster,       woodPanels,    0.4,   12.0,   1.0,
              { { "Natural", presetData (-6.0, 0.0, 0, 100, 30, 15000) },
                { "Chamber Music", presetData (-5.0, 0.0, 15, 100, 50, 14000) },
                { "Orchestra", presetData (-3.0, 0.0, 10, 100, 40, 14000) } } },
            { "Swimming Pool",          15.0,  25.0,  7.0,  2.6,   tiles,     acousticTiles, tilesAndGlass, 0.15,   8.0,   1.0,
              { { "Natural", presetData (-6.0, 0.0, 0, 100, 60, 18000) },
                { "Splash", presetData (-3.0, 0.0, 10, 100, 200, 18000) },
                { "Distant", presetData (0.0, -9.0, 30, 100, 150, 12000) } } },
            { "Living Room",             5.5,   4.2,  2.6,  0.4,   rug,       plasterboard,  furnished,     0.3,    1.8,   0.3,
              { { "Natural", presetData (-6.0, 0.0, 0, 100, 40, 16000) },
                { "Acoustic Guitar", presetData (-7.0, 0.0, 3, 100, 80, 15000) },
                { "Dialogue", presetData (-12.0, 0.0, 0, 70, 150, 10000) } } },
        };
    }
}

String PackageEntry::getArchiveName() const
{
    // The leading :: picks the free function. Without it the lookup would stop at this member,
    // which takes no argument.
    return ::getArchiveName (fileName);
}

const std::vector<RoomModel>& getPackageRooms()
{
    // Built on the first call and not changed afterwards, so the pointers that entries hold to its
    // rows stay valid until the program shuts down.
    static const std::vector<RoomModel> rooms (makeRooms());
    return rooms;
}

// Keeps the order of getPackageFileNames. Each call builds a new list, but the entries of all
// lists point into the same table.
std::vector<PackageEntry> getPackageEntries()
{
    std::vector<PackageEntry> entries;

    for (auto& fileName : getPackageFileNames())
    {
        // The longer suffix has to be the one tested, because a true-stereo name also ends in "
        // stereo.qel".
        auto trueStereo = fileName.endsWith (" true stereo.qel");
        // "Church medium true stereo.qel" gives "Church medium"; cutting only " stereo.qel" would
        // leave "Church medium true", which matches no row. The two false arguments leave the
        // suffix out of the result and make the search case-sensitive.
        auto roomName = fileName.upToLastOccurrenceOf (trueStereo ? " true stereo.qel" : " stereo.qel", false, false);

        // The loop variable must be a reference: the entry stores its address, and the address of
        // a copy would dangle after the iteration. A name that equals no row adds no entry.
        for (auto& room : getPackageRooms())
            if (room.name == roomName)
                entries.push_back ({ fileName, &room, trueStereo });
    }

    // 12 rooms with a stereo and a true-stereo file each. Since unmatched files are skipped
    // silently, this check, active in debug builds, is what reveals a misspelt name. The number
    // has to change along with the rooms.
    jassert (entries.size() == 24);
    return entries;
}

// The texts must follow the channel order of the synthesiser's placePaths, which runs through both
// microphones for one source before the next: channel = 2 * source + microphone. Channel 2 is thus
// source 1 at microphone 0, "right to left".
String getChannelDescription (bool trueStereo, int channel)
{
    static const char* const stereo[] = { "left", "right" };
    static const char* const trueStereoPaths[] = { "left to left", "left to right", "right to left", "right to right" };

    if (trueStereo)
        return isPositiveAndBelow (channel, 4) ? trueStereoPaths[channel] : "";

    // A channel out of range gives an empty text instead of a read past the array; for a stereo
    // file that starts at channel 2.
    return isPositiveAndBelow (channel, 2) ? stereo[channel] : "";
}
