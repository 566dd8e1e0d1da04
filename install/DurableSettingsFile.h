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

    Reading takes the framework's three forms (binary, compressed binary, XML)
    from the file's bytes, read once, with guards, since the framework's parser
    trusts the file (see UntrustedText): a file larger than 16 MB, or in
    neither binary form and not safe XML, is not read at all (the object
    starts empty), and names and values that are not valid UTF-8 get U+FFFD in
    place of each stray byte.

    Everything else is the framework's: case-insensitive names, "the same value
    again writes nothing", creating the parent folders before a write, and
    nothing being written when the path names a directory or doNotSave is set.

    Writes happen at once on every change when millisecondsBeforeSaving is 0 or
    more (there is no delayed write), and only through save() or the destructor
    when it is negative. The outcome of the write after a change is not
    reported, as with the base class; a change that could not be written is
    tried once more when the object is deleted.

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

    /** Writes all pairs now. False, with the old file untouched, when it could not. */
    bool save();

    /** save() when a change is unwritten; true when there is nothing to write. */
    bool saveIfNeeded();

    const File& getFile() const noexcept    { return settingsFile; }

protected:
    void propertyChanged() override;

private:
    static bool parse (const MemoryBlock& content, StringPairArray& pairs);
    static bool parseBinary (InputStream& countAndPairs, StringPairArray& pairs);
    void replaceInvalidText();
    bool writeBinary (OutputStream& out);

    const File settingsFile;
    const Options options;

    JUCE_DECLARE_NON_COPYABLE (DurableSettingsFile)
};
