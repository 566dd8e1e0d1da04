// A data archive of arbitrary bytes unpacked through DurableZipArchive, as the
// install run unpacks the bundle's archive: it may fail, but every file it
// reports unpacked must be there (libzip vouches for its size and CRC).

#include "FuzzSupport.h"
#include "platform/DurableFiles.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto archive = qelfuzz::scratchFolder().getChildFile ("data");
    auto target = qelfuzz::scratchFolder().getChildFile ("unpacked");
    target.deleteRecursively();
    target.createDirectory();
    qelfuzz::writeInput (archive, data, size);

    DurableZipArchive zip (archive);

    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        if (zip.uncompressEntry (i, target).failed())
            continue;

        auto name = zip.getEntryName (i).replaceCharacter ('\\', '/');

        if (name.isNotEmpty() && ! name.endsWithChar ('/') && ! target.getChildFile (name).existsAsFile())
            qelfuzz::fail ("entry " + name + " reported unpacked but missing");
    }

    return 0;
}
