#pragma once

#include "platform/JuceHeader.h"

#include <functional>
#include <vector>

/*  File operations that never report success for a partial result and never
    lose the destination's old content on failure.

    The framework's own calls don't promise that: File::copyFileTo reports a
    copy cut short by a full disk as success, File::moveFileTo deletes the
    destination before it renames, and ZipFile checks neither write errors
    nor CRCs. Here every new content goes to a hidden temporary sibling
    (".<name>.<random>.partial", so that a leftover never looks like a real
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

/** Puts `newFile`, which must already be complete and synced, in place of
    `target` with one rename(2), then syncs the folders. Only across file
    systems (EXDEV) does it fall back to copyFileDurably and deleting `newFile`;
    if that delete fails, the result is false with the target already replaced
    and `newFile` still there, so no content is lost.
    False when `newFile` does not exist; true at once when both are the same. */
bool replaceFileAtomically (const File& newFile, const File& target);

/** Moves `source` onto `destination` like File::moveFileTo (false when the
    source does not exist; true at once when both are the same), but syncs the
    source first and replaces the destination by rename(2) instead of deleting
    it first. Failures as replaceFileAtomically. */
bool moveFileDurably (const File& source, const File& destination);

//==============================================================================
/** A zip archive whose entries are unpacked durably: each entry is written to a
    temporary sibling, its size and CRC-32 are checked against the archive's
    central directory, and only a whole, verified file is renamed to the
    entry's name, replacing a file already there.

    Refused, as a safe unpacker does: entry names that are absolute or hold a
    ".." component (they would land outside the target folder) or that are not
    valid UTF-8, symbolic-link entries, and entries whose folder inside the
    target leads through a link.
    The framework's ZipEntry has no CRC, so the archive's central directory is
    read here a second time for it.
*/
class DurableZipArchive
{
public:
    explicit DurableZipArchive (const File& archiveFile);

    ZipFile& getZipFile() noexcept          { return zip; }
    int getNumEntries() const noexcept      { return zip.getNumEntries(); }

    /** Unpacks one entry into `targetDirectory`. Fails, naming the entry, when the
        entry is damaged, refused or could not be written; a file of the entry's
        name is then as it was before. A folder entry just creates the folder. */
    Result uncompressEntry (int index, const File& targetDirectory);

    /** Unpacks every entry in order, stopping at the first that fails. Also fails
        when the archive could not be read at all. */
    Result uncompressTo (const File& targetDirectory);

private:
    struct CentralRecord
    {
        String name;
        uint32 crc;
        int64 uncompressedSize;
    };

    static std::vector<CentralRecord> readCentralDirectory (const File& archiveFile, bool& readable);
    static Result copyVerified (InputStream& in, OutputStream& out, const CentralRecord& record);

    File archive;
    ZipFile zip;
    std::vector<CentralRecord> records;
    bool archiveReadable = false;

    JUCE_DECLARE_NON_COPYABLE (DurableZipArchive)
};
