// The package's files, written out here rather than taken from the code
// under test: the installer, the maker and the desktop tests all go by them.

#include "contents/PackageFileNames.h"

#include <gtest/gtest.h>

TEST (PackageFileNames, AreTheTwentyFourRoomsInTheirInstallOrder)
{
    const StringArray packageFileNames {
        "Recording Studio 2 stereo.qel",       "Recording Studio 2 true stereo.qel",
        "Recording Studio small stereo.qel",   "Recording Studio small true stereo.qel",
        "Recording Studio medium stereo.qel",  "Recording Studio medium true stereo.qel",
        "Club small stereo.qel",               "Club small true stereo.qel",
        "Jazz Studio large stereo.qel",        "Jazz Studio large true stereo.qel",
        "Jazz Studio small stereo.qel",        "Jazz Studio small true stereo.qel",
        "Church medium stereo.qel",            "Church medium true stereo.qel",
        "Concert Hall medium stereo.qel",      "Concert Hall medium true stereo.qel",
        "Concert Hall Arena stereo.qel",       "Concert Hall Arena true stereo.qel",
        "Concert Hall Square stereo.qel",      "Concert Hall Square true stereo.qel",
        "Swimming Pool stereo.qel",            "Swimming Pool true stereo.qel",
        "Living Room stereo.qel",              "Living Room true stereo.qel",
    };

    EXPECT_EQ (getPackageFileNames(), packageFileNames);
}
