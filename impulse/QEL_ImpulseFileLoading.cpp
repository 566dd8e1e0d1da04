/*
 * Fills the object's header and samples from a file, choosing the reader by extension, or replaces
 * the header alone from a preset list. Both are owned raw pointers, so each replacement deletes
 * the old object, and public steps hold the same lock throughout.
 */
#include "impulse/QEL_ImpulseFile.h"
#include "impulse/DecimalText.h"
#include "impulse/FileReadStream.h"
#include "impulse/SampleDescription.h"
#include "platform/FileFromPath.h"

#include <utility>

bool QEL_ImpulseFile::load (const String& path)
{
    // importAudioFile takes this lock again on the same thread, which works because ScopedLock's
    // CriticalSection is re-entrant.
    const ScopedLock sl (lock);

    errorText.clear();

    auto result = fileFromPath (path).hasFileExtension ("qel") ? readQelFile (path)
                                                               : importAudioFile (path);

    // Set after reading, because importAudioFile replaces the header and would drop an earlier
    // attribute.
    if (result && header != nullptr)
        header->setAttribute ("filename", path);

    if (! result)
        sampleSource = 3;

    return result;
}

bool QEL_ImpulseFile::importAudioFile (const String& path)
{
    const ScopedLock sl (lock);

    errorText.clear();

    auto file = fileFromPath (path);

    if (! file.exists())
    {
        errorText = "File not found: " + file.getFullPathName();
        return false;
    }

    delete samples;
    // readAudioFile can throw QelMemoryException, and without this the member would still point to
    // the deleted buffer.
    samples = nullptr;
    samples = readAudioFile (path);

    if (samples == nullptr)
        return false;

    auto newHeader = std::make_unique<XmlElement> ("QelImpulseFile");
    newHeader->setAttribute ("version", "2.1");
    newHeader->setAttribute ("samplerate", decimalText (samples->sampleRate));
    delete header;
    header = newHeader.release();

    setChannelConf (2);

    describeSamples (*header, samples->getNumChannels(), samples->getNumSamples(), [] (int) { return "-"; }, path);

    sampleSource = 2;
    return true;
}

bool QEL_ImpulseFile::readPresetList (const String& path, PresetListCheck check)
{
    const ScopedLock sl (lock);

    if (check == PresetListCheck::headerOnly)
    {
        FileReadStream in (fileFromPath (path));

        if (! in.openedOk())
        {
            readLog.clear();
            errorText = "Can't open " + path;
            return false;
        }

        return readPresetList (in);
    }

    // Reading into a separate object leaves this one's samples alone, and its header too if the
    // read fails.
    QEL_ImpulseFile whole;
    auto read = whole.readQelFile (path);
    readLog = whole.readLog;
    errorText = whole.errorText;

    if (! read)
        return false;

    delete header;
    // Nulling the other pointer leaves this object the header's sole owner.
    header = std::exchange (whole.header, nullptr);
    return true;
}

bool QEL_ImpulseFile::readPresetList (InputStream& in)
{
    const ScopedLock sl (lock);
    readLog.clear();
    errorText.clear();

    // Parsed before the old header is deleted, so a parse error keeps it.
    std::unique_ptr<XmlElement> newHeader (readHeaderXml (in));

    if (newHeader == nullptr)
    {
        readLog = "ParseError\n";
        return false;
    }

    delete header;
    header = newHeader.release();
    return true;
}
