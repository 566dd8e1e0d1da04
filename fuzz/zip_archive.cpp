// A data archive of arbitrary bytes unpacked through DurableZipArchive, as the
// install run unpacks the bundle's archive: it may fail, but every file it
// reports unpacked must be there, whole. The room the run asks for before it
// unpacks must be known for every archive the unpacker can open, and cover
// what was unpacked.

#include "FuzzSupport.h"
#include "install/InstallSpace.h"
#include "platform/DurableZipArchive.h"

#include <zip.h>

namespace
{
    // The entry's size as the archive's directory declares it, read apart from the unpacker.
    int64 declaredSize (const File& archive, int index)
    {
        std::unique_ptr<zip_t, decltype (&zip_discard)> handle (zip_open (archive.getFullPathName().toRawUTF8(), ZIP_RDONLY, nullptr),
                                                                 zip_discard);
        zip_stat_t stat;

        if (handle == nullptr || zip_stat_index (handle.get(), (zip_uint64_t) index, 0, &stat) != 0
             || (stat.valid & ZIP_STAT_SIZE) == 0)
            return -1;

        return (int64) stat.size;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto archive = qelfuzz::scratchFolder().getChildFile ("data");
    auto target = qelfuzz::scratchFolder().getChildFile ("unpacked");
    target.deleteRecursively();
    target.createDirectory();
    qelfuzz::writeInput (archive, data, size);

    DurableZipArchive zip (archive);
    auto bytesNeeded = getBytesNeededToInstall (archive, target);

    if (bytesNeeded.has_value() != (zip.getNumEntries() > 0))
        qelfuzz::fail ("the room needed is known for an archive that can't be unpacked, or unknown for one that can");

    int64 unpackedBytes = 0;

    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        if (zip.uncompressEntry (i, target).failed())
            continue;

        auto name = zip.getEntryName (i).replaceCharacter ('\\', '/');

        if (name.isNotEmpty() && ! name.endsWithChar ('/')
             && target.getChildFile (name).getSize() != declaredSize (archive, i))
            qelfuzz::fail ("entry " + name + " reported unpacked but not whole");

        if (name.isNotEmpty() && ! name.endsWithChar ('/'))
            unpackedBytes += target.getChildFile (name).getSize();
    }

    if (unpackedBytes > bytesNeeded.value_or (0))
        qelfuzz::fail ("unpacked " + String (unpackedBytes) + " bytes, more than the " + String (bytesNeeded.value_or (0)) + " asked for");

    return 0;
}
