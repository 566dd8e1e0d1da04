#pragma once

#include "platform/JuceHeader.h"

#include <functional>

/*  File operations that never report success for a partial result and never
    lose the destination's old content on failure.

    The framework's own calls don't promise that: File::copyFileTo reports a
    copy cut short by a full disk as success, File::moveFileTo deletes the
    destination before it renames, File::replaceFileIn falls back to an
    unchecked copy whenever the rename fails, and ZipFile checks neither write
    errors nor CRCs. Here every new content goes to a hidden temporary sibling
    (".<name>.<random hex>.partial", so that a leftover never looks like a real
    file of its kind) through CheckedFileOutputStream, is synced to disk, and
    only then takes the destination's place with one rename(2), which replaces
    the old file without a moment in which neither exists. The folder is synced
    after the rename, so the new name survives a power cut too.

    On failure the temporary is removed and the destination is as it was, with
    the exceptions stated per call. A destination that is a directory is never
    replaced.
*/

/** Whether writeFileDurably syncs the destination's folder itself, or leaves
    that to a caller writing several files into one folder, who syncs it once
    after the last (syncFolderDurably); until then the new names may not
    survive a power cut. */
enum class FolderSync { afterEachFile, byCaller };

/** Writes `destination` anew: `writeContent` writes the whole content to the
    stream it is given and returns ok or why it could not. The result is ok only
    when writeContent succeeded, every byte reached the disk, and the new file
    replaced the destination. The destination's folder must exist.

    Should only the final sync of the folder fail, the destination already holds
    the new content and the result is still a failure, since the new name may not
    survive a power cut. */
Result writeFileDurably (const File& destination, const std::function<Result (OutputStream&)>& writeContent,
                         FolderSync folderSync = FolderSync::afterEachFile);

/** Syncs a folder that files were written into with FolderSync::byCaller;
    false, with getLastFileError telling why, when it could not. */
bool syncFolderDurably (const File& folder);

/** Copies `source` onto `destination`, replacing it if it exists, as
    File::copyFileTo does: false when the source is not an existing file or any
    part of the copy failed; true at once when both name the same file.
    On failure the destination is untouched. */
bool copyFileDurably (const File& source, const File& destination);

/** Moves `source` onto `destination` like File::moveFileTo (false when the
    source does not exist; true at once when both are the same), but syncs the
    source first and replaces the destination by rename(2) instead of deleting
    it first, then syncs the folders. Only across file systems (EXDEV) does it
    fall back to copyFileDurably and deleting `source`; if that delete fails,
    the result is false with the destination already replaced and `source`
    still there, so no content is lost. */
bool moveFileDurably (const File& source, const File& destination);

/** moveFileDurably for a source that is on disk as it stands: written through
    writeFileDurably (or synced) and not changed since. Its content is not
    synced again; the folders are. */
bool moveSyncedFileDurably (const File& source, const File& destination);

/** Removes `file` like File::deleteFile (true when nothing is at the path
    afterwards), then syncs its folder so that the removal survives a power cut.
    False when the file stays or its folder could not be synced. */
bool deleteFileDurably (const File& file);

/** Removes the hidden temporaries that writes to `destination` cut short by a
    crash left beside it: only names of this layer's own pattern for that
    destination, never another file. The folder is synced when any went. One
    that can't be removed stays; it is hidden and replaces nothing. */
void removeLeftoverTemporaries (const File& destination);

/** The hidden temporaries of writes to `destination` that are still beside it,
    as removeLeftoverTemporaries finds them; nothing is changed. */
Array<File> findLeftoverTemporaries (const File& destination);

/** The system's reason (an errno value) for the latest failure of one of the
    calls above on this thread, for the user's message; 0 when the failure had
    none (a source that is missing or damaged) or nothing failed yet. */
int getLastFileError() noexcept;
