#pragma once

#include "platform/JuceHeader.h"

/** A preset the package ships inside an impulse file. */
struct FactoryPreset
{
    String name;
    String data;
};

/** The acoustic description of one of the package's rooms: a shoebox with
    its size and reverberation time, from which the impulses are synthesised. */
struct RoomModel
{
    String name;            // as in the package file names, e.g. "Church medium"
    double width;           // metres, left to right as seen from the listener
    double depth;           // metres, from the stage to the back wall
    double height;          // metres
    double reverbTime;      // RT60 in seconds
    double brightness;      // 0 (dull, soft furnishing) to 1 (tiles, glass)
    std::vector<FactoryPreset> presets;
};

/** One file of the package: its room and whether it is the true-stereo version. */
struct PackageEntry
{
    String fileName;        // with the extension qel, as installed
    const RoomModel* room;
    bool trueStereo;

    /** The name of the file in the data archive (extension qelx). */
    String getArchiveName() const;
    int getNumChannels() const noexcept { return trueStereo ? 4 : 2; }
};

/** The 12 rooms. */
const std::vector<RoomModel>& getPackageRooms();

/** The 24 package files in their installation order, each matched to its room. */
std::vector<PackageEntry> getPackageEntries();

/** What each channel of a file carries ("left", "right" or "left to right" etc.). */
String getChannelDescription (bool trueStereo, int channel);
