#pragma once

#include "platform/JuceHeader.h"
#include "impulse/QEL_QelSampleBuffer.h"
#include "impulse/ReadLog.h"

#include <vector>

class ChannelStore;

/** Returns parent's first child named tagName (ASCII case ignored), creating
    it as the last child when there is none. Never null; parent owns it. */
XmlElement* getOrCreateChild (XmlElement* parent, const String& tagName);

/** Natural order of preset_name, for XmlElement::sortChildElements. */
class PresetNameComparator
{
public:
    int compareElements (const XmlElement* first, const XmlElement* second) const;

    /** The same order of two preset names. */
    static int compareNames (const String& first, const String& second);
};

/** The in-memory form of one impulse file: the header with the impulse's
    description, sample pool and the user's presets; the outer element that a
    file carries first; the audio channels; the picture text; and the reader's
    diagnostics.

    Every public operation holds `lock` from entry to exit; the lock is
    re-entrant because operations call one another.
*/
class QEL_ImpulseFile
{
public:
    QEL_ImpulseFile();
    ~QEL_ImpulseFile();

    //==============================================================================
    // Presets
    struct Preset
    {
        String name, data;
    };

    StringArray getPresetNames();
    String getPresetData (const String& name);

    /** Every preset's name and data, in document order. */
    std::vector<Preset> getPresets();

    void addPreset (const String& name, const String& data);

    /** The same as addPreset for each of presetsToAdd in turn, with the list
        sorted once: time n log n in the presets, where one addPreset after
        another sorts the list every time. */
    void addPresets (const std::vector<Preset>& presetsToAdd);

    //==============================================================================
    // Files
    /** Reads an impulse file (extension qel) or imports any other audio file. */
    bool load (const String& path);
    bool importAudioFile (const String& path);

    /** Writes the document as an impulse file. False, with the target left as
        it was, when the file could not be written completely or put in place. */
    bool save (const String& path);
    bool readQelFile (const String& path);

    /** What readPresetList asks of a file besides its header. */
    enum class PresetListCheck
    {
        wholeFile,      ///< the file reads as readQelFile reads it, samples checked against the header
        headerOnly      ///< nothing: the header parses, and nothing after it is read
    };

    /** Reads an impulse file for its presets alone: the document takes the
        file's header and never holds its samples (with wholeFile they are
        read, checked and let go before this returns). False, with the header
        as it was, when the file does not pass the check; readLog and
        errorText tell why, as readQelFile's do. */
    bool readPresetList (const String& path, PresetListCheck check);

    /** The same with headerOnly, from the start of an impulse file in `in`. */
    bool readPresetList (InputStream& in);

    bool isCrypted();
    bool getHeaderFlag (const String& name, bool defaultValue);
    void setChannelConf (int value);

    /** Combined by exclusive-or with each sample's bit pattern when the header's
        crypted attribute is "true"; the writer and the reader use the same. */
    static constexpr uint32 sampleScrambleWord = 0x5a3c96e1;

    //==============================================================================
    CriticalSection lock;
    String readLog;
    String errorText;
    float* channelData[4];
    int channelLength[4];
    XmlElement* header;
    XmlElement* container;
    int sampleSource;
    String pictureData;
    QEL_QelSampleBuffer* samples;

private:
    bool readQelFileLogging (const String& path);
    ReadLog readLogLines;   // readQelFile's lines while it reads

    //==============================================================================
    // Block records; called by save and readQelFile with the lock held.
    // Samples go between the channels and the file directly: a channel's
    // payload is never assembled or held in memory as a whole.
    static void writeBlock (OutputStream& stream, const MemoryBlock& payload);
    static MemoryBlock makePictureBlock (const String& text);
    /** entries: room for scrambled entries, made on first use and kept for
        the save's other channels. */
    static void writeAudioDataBlock (OutputStream& stream, const float* channelSamples, int count, int channel, bool crypted,
                                     HeapBlock<char>& entries);

    /** The payload of the next block record, as a stream over its bytes in
        the file; null when the record's tag or size is bad. */
    std::unique_ptr<InputStream> readBlock (InputStream& stream);
    static String getBlockType (InputStream& payload);
    bool readAudioDataBlock (ChannelStore& store, InputStream& payload, bool crypted);
    static String readPictureBlock (InputStream& payload);

    void readBlocks (InputStream& stream, ChannelStore& store);
    void readVersion20Records (InputStream& stream, ChannelStore& store);
    bool checkChannelsAgainstHeader();
    static void storeSamples (ChannelStore& store, InputStream& source, int channel, int count, bool crypted);

    JUCE_DECLARE_NON_COPYABLE (QEL_ImpulseFile)
};

/** Reads the outer document of an impulse file and returns its header (owned
    by the caller), or null when it does not parse; then boundPassed, when
    given, tells which of the XML bounds the text passed, if one did (see
    UntrustedText::parseXml). Leaves the stream just after the outer
    document's terminating zero byte. */
XmlElement* readHeaderXml (InputStream& stream, String* boundPassed = nullptr);
