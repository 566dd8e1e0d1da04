#pragma once

#include "platform/JuceHeader.h"

/** A PropertiesFile whose writes never leave an incomplete settings file, and
    whose reading cannot be led astray by a damaged one.

    The framework's PropertiesFile writes a temporary file through an unchecked
    stream and swaps it in, so a full disk or a size limit can replace the
    plug-in's settings by a truncated file that a later read takes for whole.
    This class writes the same uncompressed binary form ("PROP", the signed pair
    count, then name and value as zero-terminated UTF-8 per pair in list order,
    integers 32-bit little-endian) to a synced temporary sibling and renames it
    over the file only when every byte reached the disk (writeFileDurably).
    On any failure the old file stays as it was, byte for byte.

    Reading is SettingsFileReader's: forgiving, linear and bounded, and never
    opening what is not a regular file. A file that did not read in full is
    kept byte for byte before the first write replaces it, as a dated sibling
    ("QEL.settings.unreadable-2026-12-21-201500"); when it can't be kept, the
    write fails and the file stays.

    The object holds the pairs sorted by name (getAllProperties()); a write
    puts them in the file's order, those added since at the end.

    Everything else is the framework's: case-insensitive names, "the same value
    again writes nothing", creating the parent folders before a write, and
    nothing being written when the path names a directory or doNotSave is set.

    Writes happen at once on every change when millisecondsBeforeSaving is 0 or
    more (there is no delayed write), and only through save() or the destructor
    when it is negative. The outcome of the write after a change is
    getLastWriteResult(); a change that could not be written is tried once
    more when the object is deleted.

    The base class is given no file: its save(), saveIfNeeded() and reload(),
    which are not virtual, do nothing through a PropertiesFile pointer, and its
    getFile() names no file. Use the ones declared here.
*/
class DurableSettingsFile : public PropertiesFile
{
public:
    DurableSettingsFile (const File& settingsFile, const Options& options);

    /** Writes a change still unwritten, durably; the framework's unchecked write
        never runs. */
    ~DurableSettingsFile() override;

    /** Writes all pairs now. A failure, with the old file untouched, when it
        could not; its message is the system's reason, or says what was in
        the way. */
    Result save();

    /** save() when a change is unwritten; true when there is nothing to write. */
    bool saveIfNeeded();

    const File& getFile() const noexcept    { return settingsFile; }

    /** The outcome of the latest write, ok before any; with the errno behind
        a failure (0 when there was none to give). */
    const Result& getLastWriteResult() const noexcept   { return lastWrite; }
    int getLastWriteError() const noexcept              { return lastWriteError; }

    /** Where the file that did not read in full was kept; File() when it was
        read in full or has not been replaced yet. */
    const File& getKeptUnreadableFile() const noexcept  { return keptUnreadableFile; }

protected:
    void propertyChanged() override;

private:
    Result write();
    Result keepUnreadableFile();
    bool writeBinary (OutputStream& out);

    const File settingsFile;
    const Options options;
    StringArray namesInFileOrder;
    bool readInFull = true, regularFileRead = false;
    File keptUnreadableFile;
    Result lastWrite { Result::ok() };
    int lastWriteError = 0;

    JUCE_DECLARE_NON_COPYABLE (DurableSettingsFile)
};
