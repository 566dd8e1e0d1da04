#pragma once

#include "platform/JuceHeader.h"
#include "platform/DurableFiles.h"

#include <memory>
#include <optional>

struct zip;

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
        name is then as it was before. A folder entry just creates the folder.
        The entry's folder and those above it up to the target are synced. */
    Result uncompressEntry (int index, const File& targetDirectory);

    /** The entry's content in memory, checked for its size and CRC-32 as
        unpacking checks it; fails, naming the entry, when it can't be read whole. */
    Result readEntry (int index, MemoryBlock& content) const;

    /** What uncompressTo did: ok or why it stopped, and the names (as
        getEntryName gives them) of the entries unpacked before that, in order. */
    struct Unpacked : Result
    {
        Unpacked (const Result& outcome, const StringArray& names) : Result (outcome), unpackedNames (names) {}

        StringArray unpackedNames;
    };

    /** Unpacks every entry in order, stopping at the first that fails. Also fails
        when the archive could not be read at all. The folders written into, and
        those above them up to the target, are synced once each, after the last
        entry: what a failed call unpacked may not survive a power cut. Should a
        sync fail, so does the call, on its last entry. */
    Unpacked uncompressTo (const File& targetDirectory);

private:
    /** Unpacks the entry, its folders' syncs left to the caller: each folder
        whose names it changed is added to foldersWritten. */
    Result unpackEntry (int index, const File& targetDirectory, Array<File>& foldersWritten);
    static Result syncFolders (const Array<File>& folders, const String& lastEntryName);

    struct Closer
    {
        void operator() (zip*) const noexcept;
    };

    File archive;
    std::unique_ptr<zip, Closer> handle;

    JUCE_DECLARE_NON_COPYABLE (DurableZipArchive)
};
