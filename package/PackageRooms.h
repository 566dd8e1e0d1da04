#pragma once

#include "package/OctaveBands.h"

/** A preset the package ships inside an impulse file. */
struct FactoryPreset
{
    String name;
    String data;
};

/** The acoustic description of one of the package's rooms: a shoebox of its
    size lined with its materials, and where the source and the microphone
    pair stand in it. The impulses are synthesised from this. */
struct RoomModel
{
    String name;                // as in the package file names, e.g. "Church medium"
    double width;               // metres, left to right as seen from the listener
    double depth;               // metres, from the stage wall to the back wall
    double height;              // metres
    double reverbTime;          // intended T60 at mid frequencies (500 Hz and 1 kHz), seconds
    BandValues floor;           // absorption coefficients of the materials, per octave band;
    BandValues ceiling;         // scaled together so that the room decays in its intended time
    BandValues walls;
    double scattering;          // share of a reflection's energy that the surfaces scatter
    double sourceDistance;      // metres from the source to the centre of the microphone pair
    double microphoneSpacing;   // metres between the pair's two omnidirectional microphones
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
