#pragma once

#include "platform/JuceHeader.h"

#include <functional>
#include <optional>

struct zip;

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

/** Writes `destination` anew: `writeContent` writes the whole content to the
    stream it is given and returns ok or why it could not. The result is ok only
    when writeContent succeeded, every byte reached the disk, and the new file
    replaced the destination. The destination's folder must exist.

    Should only the final sync of the folder fail, the destination already holds
    the new content and the result is still a failure, since the new name may not
    survive a power cut. */
Result writeFileDurably (const File& destination, const std::function<Result (OutputStream&)>& writeContent);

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

//==============================================================================
/** A zip archive whose entries are unpacked durably: each entry is written
    through writeFileDurably while libzip checks its size and CRC-32, so only a
    whole, verified file takes the entry's name, replacing a file already there.

    Refused, as a safe unpacker does: entry names that are absolute or hold a
    ".." component (they would land outside the target folder) or that are not
    valid UTF-8, symbolic-link entries, and entries whose folder inside the
    target leads through a link.
*/
class DurableZipArchive
{
public:
    explicit DurableZipArchive (const File& archiveFile);
    ~DurableZipArchive();

    /** 0 when the archive could not be read. */
    int getNumEntries() const noexcept;

    /** The entry's name as the archive holds it, with any bytes that are not
        UTF-8 replaced; empty for an index out of range. */
    String getEntryName (int index) const;

    /** The entry's unpacked size as the archive's directory gives it (which
        unpacking checks); nothing for an index out of range or an entry
        without a size. */
    std::optional<int64> getEntrySize (int index) const;

    /** Unpacks one entry into `targetDirectory`. Fails, naming the entry, when the
        entry is damaged, refused or could not be written; a file of the entry's
        name is then as it was before. A folder entry just creates the folder. */
    Result uncompressEntry (int index, const File& targetDirectory);

    /** Unpacks every entry in order, stopping at the first that fails. Also fails
        when the archive could not be read at all. */
    Result uncompressTo (const File& targetDirectory);

private:
    struct Closer { void operator() (zip*) const noexcept; };

    File archive;
    std::unique_ptr<zip, Closer> handle;

    JUCE_DECLARE_NON_COPYABLE (DurableZipArchive)
};
