/*
 * Checks that the package's entry table and its list of file names agree index by index, and that
 * each entry's room, channel count and archive name follow from its file name.
 */
#include "package/PackageRooms.h"
#include "contents/PackageFileNames.h"

#include <gtest/gtest.h>

TEST (PackageEntries, CoverEveryPackageFileWithItsRoomAndChannelCount)
{
    auto entries = getPackageEntries();
    auto names = getPackageFileNames();
    // Asserted rather than expected, because the loop below indexes both lists up to 23.
    ASSERT_EQ (entries.size(), 24u);
    ASSERT_EQ (names.size(), 24);

    for (int i = 0; i < 24; ++i)
    {
        auto& entry = entries[(size_t) i];
        EXPECT_EQ (entry.fileName, names[i]);
        ASSERT_NE (entry.room, nullptr);
        EXPECT_TRUE (entry.fileName.startsWith (entry.room->name + " "));
        EXPECT_EQ (entry.getNumChannels(), entry.fileName.contains ("true stereo") ? 4 : 2) << entry.fileName;
        EXPECT_EQ (entry.getArchiveName(), entry.fileName.dropLastCharacters (4) + ".qelx");
        EXPECT_GE (entry.room->presets.size(), 2u);
    }
}
