/*
 * Estimates the disk space an installation takes, from the sizes listed in the data archive and
 * the old package files already in the directory. Each size is rounded up to whole blocks before
 * it is added or compared, and sums stop at the largest int64. Without a single archive entry
 * there is no estimate. The last two functions turn byte counts into whole megabytes.
 */
#include "install/InstallSpace.h"
#include "contents/PackageFileNames.h"
#include "platform/DurableZipArchive.h"

namespace
{
    using Bytes = uint64;

    constexpr Bytes blockSize = 4096;
    constexpr int64 bytesPerMegabyte = 1024 * 1024;
    constexpr Bytes mostBytes = (Bytes) std::numeric_limits<int64>::max();

    // The sizes come from the archive's directory, which may be damaged or
    // hostile: the sums saturate instead of wrapping.
    Bytes add (Bytes a, Bytes b) noexcept
    {
        // Comparing with the room left avoids the wrap, but needs a to be no larger than
        // mostBytes, as the values passed here are.
        return b > mostBytes - a ? mostBytes : a + b;
    }

    Bytes inWholeBlocks (Bytes size) noexcept
    {
        // 5000 bytes fill one block and part of another, so they count as 2 blocks, or 8192 bytes;
        // 0 bytes count as none.
        auto blocks = size / blockSize + (size % blockSize != 0 ? 1 : 0);
        return blocks > mostBytes / blockSize ? mostBytes : blocks * blockSize;
    }

    struct EntrySizes
    {
        Bytes total = 0;
        Bytes largest = 0;
    };

    std::optional<EntrySizes> readEntrySizes (const File& dataArchive)
    {
        DurableZipArchive archive (dataArchive);

        // An empty file opens as an empty archive, which holds no package either.
        if (archive.getNumEntries() <= 0)
            return std::nullopt;

        EntrySizes sizes;

        for (int i = 0; i < archive.getNumEntries(); ++i)
        {
            // An entry without a readable size fails when it is unpacked.
            auto size = archive.getEntrySize (i);
            if (! size)
                continue;

            auto onDisk = inWholeBlocks ((Bytes) *size);
            sizes.total = add (sizes.total, onDisk);
            sizes.largest = jmax (sizes.largest, onDisk);
        }

        return sizes;
    }

    Bytes largestOldPackageFile (const File& directory)
    {
        Bytes largest = 0;

        for (auto& fileName : getPackageFileNames())
        {
            auto oldFile = directory.getChildFile (fileName);

            if (oldFile.existsAsFile())
                largest = jmax (largest, inWholeBlocks ((Bytes) jmax ((int64) 0, oldFile.getSize())));
        }

        return largest;
    }
}

std::optional<int64> getBytesNeededToInstall (const File& dataArchive, const File& directory)
{
    auto entries = readEntrySizes (dataArchive);

    if (! entries)
        return std::nullopt;

    // Files are upgraded one at a time, so beyond all entries there is room for one more copy of
    // the largest, as when it is rewritten, and for one backup of the largest old file. The cast
    // loses nothing, as add never exceeds the int64 maximum.
    return (int64) add (add (entries->total, entries->largest), largestOldPackageFile (directory));
}

String megabytesRoundedUp (int64 bytes)     { return String ((bytes + bytesPerMegabyte - 1) / bytesPerMegabyte); }
// The division drops the remainder: 1572864 bytes, one and a half megabytes, give 1 here but 2
// when rounded up.
String megabytesRoundedDown (int64 bytes)   { return String (bytes / bytesPerMegabyte); }
