#include "install/InstallSpace.h"
#include "install/PackageFileNames.h"

#include <zip.h>

namespace
{
    using Bytes = uint64;

    constexpr Bytes blockSize = 4096;
    constexpr Bytes mostBytes = (Bytes) std::numeric_limits<int64>::max();

    // The sizes come from the archive's directory, which may be damaged or
    // hostile: the sums saturate instead of wrapping.
    Bytes add (Bytes a, Bytes b) noexcept
    {
        return b > mostBytes - a ? mostBytes : a + b;
    }

    Bytes inWholeBlocks (Bytes size) noexcept
    {
        auto blocks = size / blockSize + (size % blockSize != 0 ? 1 : 0);
        return blocks > mostBytes / blockSize ? mostBytes : blocks * blockSize;
    }

    struct ArchiveCloser
    {
        void operator() (zip_t* archive) const noexcept   { zip_discard (archive); }
    };

    struct EntrySizes
    {
        Bytes total = 0;
        Bytes largest = 0;
    };

    std::optional<EntrySizes> readEntrySizes (const File& dataArchive)
    {
        int error = 0;
        std::unique_ptr<zip_t, ArchiveCloser> archive (zip_open (dataArchive.getFullPathName().toRawUTF8(), ZIP_RDONLY, &error));

        // An empty file opens as an empty archive, which holds no package either.
        auto numEntries = archive == nullptr ? 0 : zip_get_num_entries (archive.get(), 0);

        if (numEntries <= 0)
            return std::nullopt;

        EntrySizes sizes;

        for (zip_int64_t i = 0; i < numEntries; ++i)
        {
            zip_stat_t stat;
            zip_stat_init (&stat);

            // An entry without a readable size fails when it is unpacked.
            if (zip_stat_index (archive.get(), (zip_uint64_t) i, 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0)
                continue;

            auto onDisk = inWholeBlocks (stat.size);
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

    return (int64) add (add (entries->total, entries->largest), largestOldPackageFile (directory));
}
