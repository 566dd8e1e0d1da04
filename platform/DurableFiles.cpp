/*
 * Writes, copies, moves and deletes files so that a crash leaves the old content or the new, never
 * a mixture. New content passes through writeFileDurably: a temporary beside the destination is
 * filled, finished and renamed over it, then the folder is synced. Copies are built on that call,
 * and a move turns to a copy only when the rename can't cross file systems. The reason for a
 * failure sits in one variable per thread, which the write, copy, move, delete and folder sync
 * calls clear on entry, so it must be read before the next of them.
 */
#include "platform/DurableFiles.h"
#include "platform/CheckedFileOutputStream.h"
#include "platform/DiskSync.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace
{
    constexpr size_t copyBufferSize = 32768;

    // isTemporaryNameOf recognises leftovers by this suffix; after a change, temporaries left
    // under the old one would no longer be found.
    const String temporarySuffix (".partial");

    thread_local int lastFileError = 0;

    // Records why a step failed; errno must be read before any other call.
    void noteError (int error) noexcept     { lastFileError = error; }

    // Temporaries of `target` are named this, a random hex number, and the suffix.
    String temporaryPrefixFor (const File& target)
    {
        auto name = target.getFileName();

        // Keep within NAME_MAX (255 bytes) once the prefix and suffix are added.
        while (name.getNumBytesAsUTF8() > 200)
            name = name.dropLastCharacters (1);

        // At most 200 bytes of name, two dots, 16 hex digits and the 8 bytes of the suffix make
        // 226, within the limit of 255.
        return "." + name + ".";
    }

    // A hidden name beside `target` that no file of the target's kind matches.
    File newTemporarySibling (const File& target)
    {
        // The number has no leading zeros, so it takes 1 to 16 lower-case digits, just what
        // isTemporaryNameOf accepts.
        auto random = String::toHexString (Random::getSystemRandom().nextInt64());
        return target.getSiblingFile (temporaryPrefixFor (target) + random + temporarySuffix);
    }

    bool isTemporaryNameOf (const String& name, const String& prefix)
    {
        if (! name.startsWith (prefix) || ! name.endsWith (temporarySuffix))
            return false;

        // The middle must be hex alone: for the target "a", ".a.b.1f.partial" leaves "b.1f" and is
        // refused, since it belongs to "a.b". Where prefix and suffix overlap, as in ".a.partial",
        // the middle is empty and refused too.
        auto random = name.substring (prefix.length(), name.length() - temporarySuffix.length());
        return random.isNotEmpty() && random.length() <= 16 && random.containsOnly ("0123456789abcdef");
    }

    // rename(2) itself: the framework's File::replaceFileIn would fall back to
    // an unchecked copy whenever it fails.
    int renameOver (const File& from, const File& to)
    {
        return std::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0 ? 0 : errno;
    }

    bool syncNoting (const File& fileOrFolder)
    {
        if (syncToDisk (fileOrFolder))
            return true;

        noteError (errno);
        return false;
    }

    // A rename changes both folders, so both are synced, but a shared one only once. The first
    // failure ends it, which keeps that errno as the noted one.
    bool syncFolders (const File& a, const File& b)
    {
        auto folderA = a.getParentDirectory(), folderB = b.getParentDirectory();
        return syncNoting (folderA) && (folderA == folderB || syncNoting (folderB));
    }

    std::unique_ptr<CheckedFileOutputStream> createTemporaryBeside (const File& destination)
    {
        std::unique_ptr<CheckedFileOutputStream> out;

        // A name taken by a leftover of an earlier, interrupted write is skipped.
        for (int attempt = 0; attempt < 8; ++attempt)
        {
            auto temporary = newTemporarySibling (destination);
            out = std::make_unique<CheckedFileOutputStream> (temporary, copyBufferSize);

            // Only a name already taken is worth another try; a missing folder or a lack of
            // permission would fail again. The stream returned may therefore be unopened, and the
            // caller has to check.
            if (out->openedOk() || ! temporary.exists())
                break;
        }

        return out;
    }
}

//==============================================================================
Result writeFileDurably (const File& destination, const std::function<Result (OutputStream&)>& writeContent,
                         FolderSync folderSync)
{
    noteError (0);

    if (destination.isDirectory())
    {
        noteError (EISDIR);
        return Result::fail ("Can't replace the directory " + destination.getFullPathName());
    }

    auto out = createTemporaryBeside (destination);
    auto temporary = out->getFile();

    if (! out->openedOk())
    {
        noteError (out->getErrorNumber());
        return out->getStatus();
    }

    // From here to the rename only the temporary changes, so a failure costs the destination
    // nothing.
    auto result = writeContent (*out);

    // A write the stream refused is the reason, whatever writeContent made of it.
    if (! out->finish())
    {
        noteError (out->getErrorNumber());

        if (result.wasOk())
            result = out->getStatus();
    }
    else if (result.failed())
    {
        // The content itself was refused, which has no system reason; this also drops a number
        // left by a durable call made inside writeContent.
        noteError (0);
    }

    // The rename must come after finish(): the other way round, a power cut could leave the
    // destination's name on content that never reached the disk.
    if (result.wasOk())
        if (auto error = renameOver (temporary, destination); error != 0)
        {
            noteError (error);
            result = Result::fail ("Can't replace " + destination.getFullPathName() + ": " + String (std::strerror (error)));
        }

    if (result.failed())
    {
        temporary.deleteFile();
        return result;
    }

    // The old content is gone by now, so a failure here can only be reported, not undone.
    if (folderSync == FolderSync::afterEachFile && ! syncNoting (destination.getParentDirectory()))
        return Result::fail ("Can't sync the folder of " + destination.getFullPathName());

    return Result::ok();
}

bool syncFolderDurably (const File& folder)
{
    noteError (0);
    return syncNoting (folder);
}

bool copyFileDurably (const File& source, const File& destination)
{
    noteError (0);

    if (source == destination)
        return true;

    if (! source.existsAsFile())
    {
        noteError (0);
        return false;
    }

    FileInputStream in (source);

    if (! in.openedOk())
    {
        noteError (errno);
        return false;
    }

    // Taken before copying, so a source that changes length meanwhile is noticed: 100 bytes cut to
    // 60 give "Copied 60 of 100 bytes".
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
    noteError (0);

    if (source == destination)
        return true;

    if (! source.exists())
    {
        noteError (0);
        return false;
    }

    // The rename carries over whatever the disk holds, so the source's content is synced first; if
    // that fails, nothing has moved.
    return syncNoting (source) && moveSyncedFileDurably (source, destination);
}

bool moveSyncedFileDurably (const File& source, const File& destination)
{
    noteError (0);

    if (source == destination)
        return true;

    if (! source.exists())
        return false;

    auto error = renameOver (source, destination);

    // False from here means that the move is done but may not survive a power cut.
    if (error == 0)
        return syncFolders (source, destination);

    if (error != EXDEV)
    {
        noteError (error);
        return false;
    }

    // The source goes only after the copy is complete and synced. The copy takes files alone, so a
    // folder can be renamed but not moved to another file system.
    return copyFileDurably (source, destination) && deleteFileDurably (source);
}

bool deleteFileDurably (const File& file)
{
    noteError (0);

    if (! file.exists())
        return true;

    if (! file.deleteFile())
    {
        noteError (errno);
        return false;
    }

    return syncNoting (file.getParentDirectory());
}

int getLastFileError() noexcept
{
    return lastFileError;
}

// Call this only while no write to `destination` is running, since the temporary in use has the
// same kind of name as a leftover.
Array<File> findLeftoverTemporaries (const File& destination)
{
    auto prefix = temporaryPrefixFor (destination);
    Array<File> found;

    for (auto& entry : RangedDirectoryIterator (destination.getParentDirectory(), false, "*", File::findFiles))
        if (isTemporaryNameOf (entry.getFile().getFileName(), prefix))
            found.add (entry.getFile());

    return found;
}

void removeLeftoverTemporaries (const File& destination)
{
    bool removed = false;

    // The delete stands before the `||`, so it runs for each file even after one was removed.
    for (auto& temporary : findLeftoverTemporaries (destination))
        removed = temporary.deleteFile() || removed;

    if (removed)
        syncToDisk (destination.getParentDirectory());
}
