#include "platform/DurableFiles.h"
#include "platform/CheckedFileOutputStream.h"
#include "platform/DiskSync.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace
{
    constexpr size_t copyBufferSize = 32768;

    const String temporarySuffix (".partial");

    // Temporaries of `target` are named this, a random hex number, and the suffix.
    String temporaryPrefixFor (const File& target)
    {
        auto name = target.getFileName();

        // Keep within NAME_MAX (255 bytes) once the prefix and suffix are added.
        while (name.getNumBytesAsUTF8() > 200)
            name = name.dropLastCharacters (1);

        return "." + name + ".";
    }

    // A hidden name beside `target` that no file of the target's kind matches.
    File newTemporarySibling (const File& target)
    {
        auto random = String::toHexString (Random::getSystemRandom().nextInt64());
        return target.getSiblingFile (temporaryPrefixFor (target) + random + temporarySuffix);
    }

    bool isTemporaryNameOf (const String& name, const String& prefix)
    {
        if (! name.startsWith (prefix) || ! name.endsWith (temporarySuffix))
            return false;

        auto random = name.substring (prefix.length(), name.length() - temporarySuffix.length());
        return random.isNotEmpty() && random.length() <= 16 && random.containsOnly ("0123456789abcdef");
    }

    // rename(2) itself: the framework's File::replaceFileIn would fall back to
    // an unchecked copy whenever it fails.
    int renameOver (const File& from, const File& to)
    {
        return std::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0 ? 0 : errno;
    }

    bool syncFolders (const File& a, const File& b)
    {
        auto folderA = a.getParentDirectory(), folderB = b.getParentDirectory();
        return syncToDisk (folderA) && (folderA == folderB || syncToDisk (folderB));
    }

    std::unique_ptr<CheckedFileOutputStream> createTemporaryBeside (const File& destination)
    {
        std::unique_ptr<CheckedFileOutputStream> out;

        // A name taken by a leftover of an earlier, interrupted write is skipped.
        for (int attempt = 0; attempt < 8; ++attempt)
        {
            auto temporary = newTemporarySibling (destination);
            out = std::make_unique<CheckedFileOutputStream> (temporary, copyBufferSize);

            if (out->openedOk() || ! temporary.exists())
                break;
        }

        return out;
    }
}

//==============================================================================
Result writeFileDurably (const File& destination, const std::function<Result (OutputStream&)>& writeContent)
{
    if (destination.isDirectory())
        return Result::fail ("Can't replace the directory " + destination.getFullPathName());

    auto out = createTemporaryBeside (destination);
    auto temporary = out->getFile();

    if (! out->openedOk())
        return out->getStatus();

    auto result = writeContent (*out);

    if (! out->finish() && result.wasOk())
        result = out->getStatus();

    if (result.wasOk())
        if (auto error = renameOver (temporary, destination); error != 0)
            result = Result::fail ("Can't replace " + destination.getFullPathName() + ": " + String (std::strerror (error)));

    if (result.failed())
    {
        temporary.deleteFile();
        return result;
    }

    if (! syncToDisk (destination.getParentDirectory()))
        return Result::fail ("Can't sync the folder of " + destination.getFullPathName());

    return Result::ok();
}

bool copyFileDurably (const File& source, const File& destination)
{
    if (source == destination)
        return true;

    if (! source.existsAsFile())
        return false;

    FileInputStream in (source);

    if (! in.openedOk())
        return false;

    auto expected = in.getTotalLength();

    return writeFileDurably (destination, [&] (OutputStream& out)
    {
        auto copied = out.writeFromInputStream (in, -1);

        if (in.getStatus().failed())
            return in.getStatus();

        if (copied != expected || ! in.isExhausted())
            return Result::fail ("Copied " + String (copied) + " of " + String (expected) + " bytes of "
                                 + source.getFullPathName());

        return Result::ok();
    }).wasOk();
}

bool moveFileDurably (const File& source, const File& destination)
{
    if (source == destination)
        return true;

    if (! source.exists() || ! syncToDisk (source))
        return false;

    auto error = renameOver (source, destination);

    if (error == 0)
        return syncFolders (source, destination);

    if (error != EXDEV)
        return false;

    return copyFileDurably (source, destination) && source.deleteFile() && syncToDisk (source.getParentDirectory());
}

bool deleteFileDurably (const File& file)
{
    if (! file.exists())
        return true;

    return file.deleteFile() && syncToDisk (file.getParentDirectory());
}

void removeLeftoverTemporaries (const File& destination)
{
    auto folder = destination.getParentDirectory();
    auto prefix = temporaryPrefixFor (destination);
    bool removed = false;

    for (auto& entry : RangedDirectoryIterator (folder, false, "*", File::findFiles))
        if (isTemporaryNameOf (entry.getFile().getFileName(), prefix))
            removed = entry.getFile().deleteFile() || removed;

    if (removed)
        syncToDisk (folder);
}
