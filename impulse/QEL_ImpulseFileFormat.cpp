// Reading and writing impulse files: an outer XML document carrying the
// compressed header, its zero byte, then block records up to the end.

#include "impulse/QEL_ImpulseFile.h"
#include "impulse/AsciiMatching.h"
#include "impulse/ChannelStore.h"
#include "impulse/DecimalText.h"
#include "impulse/FileReadStream.h"
#include "platform/FileFromPath.h"
#include "impulse/HeaderText.h"
#include "platform/DurableFiles.h"
#include "platform/UntrustedText.h"

#include <algorithm>
#include <cstring>

namespace
{
    /** The text up to the next zero byte (or the end), as
        InputStream::readString gives it, but read in blocks: that reads a
        byte at a time, seconds for an outer document of hundreds of
        megabytes. The blocks start small, as most texts are a few bytes:
        the first is on the stack, and a text that ends within it is made
        from it. */
    String readZeroEndedText (InputStream& stream)
    {
        char first[64];
        auto start = stream.getPosition();
        auto got = stream.read (first, (int) sizeof (first));

        if (got <= 0)
            return {};

        if (auto* zero = static_cast<const char*> (std::memchr (first, 0, (size_t) got)))
        {
            stream.setPosition (start + (zero - first) + 1);
            return String (CharPointer_UTF8 (first), CharPointer_UTF8 (zero));
        }

        MemoryOutputStream text;
        text.write (first, (size_t) got);
        HeapBlock<char> block;

        for (int blockSize = 2 * (int) sizeof (first);; blockSize = jmin (blockSize * 2, 65536))
        {
            block.realloc ((size_t) blockSize);
            start = stream.getPosition();
            got = stream.read (block, blockSize);

            if (got <= 0)
                break;

            if (auto* zero = static_cast<const char*> (std::memchr (block.get(), 0, (size_t) got)))
            {
                auto length = zero - block.get();
                text.write (block, (size_t) length);
                stream.setPosition (start + length + 1);
                break;
            }

            text.write (block, (size_t) got);
        }

        auto* data = static_cast<const char*> (text.getData());
        return String (CharPointer_UTF8 (data), CharPointer_UTF8 (data + text.getDataSize()));
    }

    /** Reads past the zero bytes at the stream's position; how many there
        were. The blocks start small, as a run is often one byte long. */
    int64 skipZeroBytes (InputStream& stream)
    {
        char block[4096];
        int64 skipped = 0;

        for (int blockSize = 16;; blockSize = jmin (blockSize * 2, (int) sizeof (block)))
        {
            auto blockStart = stream.getPosition();
            auto got = stream.read (block, blockSize);

            if (got <= 0)
                return skipped;

            auto* end = block + got;
            auto* nonZero = std::find_if (block, end, [] (char c) { return c != 0; });
            skipped += nonZero - block;

            if (nonZero != end)
            {
                stream.setPosition (blockStart + (nonZero - block));
                return skipped;
            }
        }
    }

    /** The document text the plug-in writes and reads: XML declaration, an
        empty line, the element, CR LF line ends, attributes wrapped after 60
        characters. The same as the deprecated
        createDocument ("", false, true, "UTF-8", 60). */
    String documentText (const XmlElement& element)
    {
        XmlElement::TextFormat format;
        format.customEncoding = "UTF-8";
        format.addDefaultHeader = true;
        format.lineWrapLength = 60;
        format.newLineChars = "\r\n";
        return element.toString (format);
    }

    /** Text from a file goes through the guards first: the framework's parser
        recurses per nesting level (100000 nested elements overflow the
        stack) and trusts its UTF-8. */
    std::unique_ptr<XmlElement> parseDocument (const String& text, String& boundPassed)
    {
        return UntrustedText::parseXml (text, boundPassed);
    }

    //==============================================================================
    // A sample entry is the float's bit pattern, combined with the scramble
    // word when the file is scrambled, as 4 bytes little-endian. On a
    // little-endian platform an unscrambled entry is the float's own bytes.
    constexpr size_t entrySize = 4;

    uint32 scrambleMask (bool crypted)
    {
        return crypted ? QEL_ImpulseFile::sampleScrambleWord : 0;
    }

    /** Entries, read into the channel as bytes, made into samples in place. */
    void decodeEntries (float* samples, int count, bool crypted)
    {
        auto mask = scrambleMask (crypted);

       #if JUCE_LITTLE_ENDIAN
        if (mask == 0)
            return;
       #endif

        for (int i = 0; i < count; ++i)
        {
            uint32 bits;
            std::memcpy (&bits, samples + i, entrySize);
            bits = ByteOrder::swapIfBigEndian (bits) ^ mask;
            std::memcpy (samples + i, &bits, entrySize);
        }
    }

    void encodeEntries (const float* samples, int count, bool crypted, char* entries)
    {
        auto mask = scrambleMask (crypted);

        for (int i = 0; i < count; ++i)
        {
            uint32 bits;
            std::memcpy (&bits, samples + i, entrySize);
            bits = ByteOrder::swapIfBigEndian (bits ^ mask);
            std::memcpy (entries + (size_t) i * entrySize, &bits, entrySize);
        }
    }

    /** What a sample whose 4 bytes are missing reads as: the integer 0,
        combined with the scramble word. */
    float missingSample (bool crypted)
    {
        auto bits = scrambleMask (crypted);
        float value;
        std::memcpy (&value, &bits, sizeof (value));
        return value;
    }

    /** Reads up to numBytes, in pieces a stream's int-sized reads can take;
        fewer only at the end of the data. */
    int64 readUpTo (InputStream& source, void* destination, int64 numBytes)
    {
        constexpr int64 pieceSize = 1 << 30;
        int64 done = 0;

        while (done < numBytes)
        {
            auto got = source.read (static_cast<char*> (destination) + done, (int) jmin (numBytes - done, pieceSize));

            if (got <= 0)
                break;

            done += got;
        }

        return done;
    }

    /** The channels and the samples per channel that the header's sample pool
        announces: its number, and the largest NumSamples of its children. */
    std::pair<int64, int64> announcedLayout (const XmlElement& header)
    {
        auto* pool = findChildIgnoringAsciiCase (header, "IRSamplePool");

        if (pool == nullptr)
            return {};

        int64 numSamples = 0;

        for (auto* child : pool->getChildIterator())
            if (hasNameIgnoringAsciiCase (*child, "AudioSampleData"))
                numSamples = jmax (numSamples, parseLeadingInteger (child->getStringAttribute ("NumSamples")));

        return { parseLeadingInteger (pool->getStringAttribute ("number")), numSamples };
    }

}

//==============================================================================
bool QEL_ImpulseFile::isCrypted()
{
    const ScopedLock sl (lock);
    return getHeaderFlag ("crypted", false);
}

bool QEL_ImpulseFile::getHeaderFlag (const String& name, bool defaultValue)
{
    const ScopedLock sl (lock);

    if (header == nullptr)
        return false;

    auto value = header->getStringAttribute (name);

    if (value == "true")
        return true;

    if (value == "false")
        return false;

    return defaultValue;
}

void QEL_ImpulseFile::setChannelConf (int value)
{
    const ScopedLock sl (lock);

    if (header != nullptr)
        header->setAttribute ("ChannelConf", value);
}

//==============================================================================
bool QEL_ImpulseFile::save (const String& path)
{
    const ScopedLock sl (lock);

    auto target = fileFromPath (path);

    if (header == nullptr || container == nullptr || ! target.hasWriteAccess())
        return false;

    // The document changes only once there is somewhere to write it to.
    return writeFileDurably (target, [this] (OutputStream& stream)
    {
        header->setAttribute ("version", "2.1");
        container->setAttribute ("version", "2.1");
        container->setAttribute ("cfh_data", compressHeaderText (documentText (*header)));

        stream.writeString (documentText (*container));

        if (pictureData.isNotEmpty())
            writeBlock (stream, makePictureBlock (pictureData));

        auto crypted = isCrypted();
        HeapBlock<char> entries;

        if (sampleSource != 0)
        {
            if (samples != nullptr)
                for (int channel = 0; channel < samples->getNumChannels(); ++channel)
                    writeAudioDataBlock (stream, samples->getReadPointer (channel), samples->getNumSamples(), channel, crypted, entries);
        }
        else
        {
            for (int slot = 0; slot < (int) numElementsInArray (channelData); ++slot)
                if (channelData[slot] != nullptr)
                    writeAudioDataBlock (stream, channelData[slot], channelLength[slot], slot, crypted, entries);
        }

        return Result::ok();
    }).wasOk();
}

void QEL_ImpulseFile::writeBlock (OutputStream& stream, const MemoryBlock& payload)
{
    stream.writeString ("BLOCK");
    stream.writeString (String ((int64) payload.getSize()));
    stream.write (payload.getData(), payload.getSize());
}

MemoryBlock QEL_ImpulseFile::makePictureBlock (const String& text)
{
    MemoryOutputStream payload (256);
    payload.writeString ("PICTURE");
    payload.writeString (text);
    return payload.getMemoryBlock();
}

void QEL_ImpulseFile::writeAudioDataBlock (OutputStream& stream, const float* channelSamples, int count, int channel, bool crypted,
                                           HeapBlock<char>& entries)
{
    count = jmax (0, count);

    MemoryOutputStream head;
    head.writeString ("AUDIODATA");
    head.writeString (String (channel));
    head.writeString (String (count));

    auto entryBytes = (size_t) count * entrySize;

    stream.writeString ("BLOCK");
    stream.writeString (String ((int64) (head.getDataSize() + entryBytes)));
    stream.write (head.getData(), head.getDataSize());

   #if JUCE_LITTLE_ENDIAN
    if (! crypted)
    {
        stream.write (channelSamples, entryBytes);
        return;
    }
   #endif

    // Pieces of 1 MB: for a 15 MB file, writes of 256 KB took about 2 ms
    // longer in the write calls and 2 ms longer in the sync than one write
    // (the page cache is likely made of smaller pieces for smaller writes);
    // 1 MB takes most of that back, 4 MB loses it again to fresh pages and
    // cache misses. The room is made once per save, as fresh pages for every
    // channel cost a fifth of the encoding.
    constexpr int piece = 1 << 18;

    if (entries == nullptr)
        entries.malloc ((size_t) piece * entrySize);

    for (int done = 0; done < count; done += piece)
    {
        auto n = jmin (piece, count - done);
        encodeEntries (channelSamples + done, n, crypted, entries);
        stream.write (entries, (size_t) n * entrySize);
    }
}

//==============================================================================
XmlElement* readHeaderXml (InputStream& stream, String* boundPassed)
{
    String bound;
    auto outer = parseDocument (readZeroEndedText (stream), bound);

    if (outer != nullptr)
    {
        auto compressed = outer->getStringAttribute ("cfh_data");

        if (compressed.isEmpty())
            return outer.release();

        outer.reset();
        auto text = expandHeaderText (compressed, bound);

        if (bound.isEmpty())
            outer = parseDocument (text, bound);
    }

    if (boundPassed != nullptr)
        *boundPassed = bound;

    return outer.release();
}

bool QEL_ImpulseFile::readQelFile (const String& path)
{
    const ScopedLock sl (lock);

    readLogLines.reset();
    auto result = readQelFileLogging (path);
    readLogLines.endRecords();
    readLog = readLogLines.toString();
    return result;
}

bool QEL_ImpulseFile::readQelFileLogging (const String& path)
{
    errorText.clear();

    auto file = fileFromPath (path);
    FileReadStream stream (file);

    // Asked only when the file did not open: a stat less per read.
    if (! stream.openedOk())
    {
        if (! file.exists())
            errorText = "File not found: " + file.getFullPathName();
        else
            readLogLines << "Input Stream konnte nicht erstellt werden\n";

        return false;
    }

    readLogLines << "Read Header";

    String boundPassed;
    std::unique_ptr<XmlElement> newHeader (readHeaderXml (stream, &boundPassed));

    if (newHeader == nullptr)
    {
        readLogLines << "ParseError\n";

        if (boundPassed.isNotEmpty())
            readLogLines << "Header refused: " << boundPassed << "\n";

        return false;
    }

    delete header;
    header = newHeader.release();

    auto sampleRate = (float) header->getDoubleAttribute ("samplerate");
    delete samples;
    samples = nullptr;
    samples = new QEL_QelSampleBuffer (1, 0, sampleRate);

    auto [announcedChannels, announcedSamples] = announcedLayout (*header);
    ChannelStore store (*samples, announcedChannels, announcedSamples, stream.getTotalLength() - stream.getPosition());

    if (header->getDoubleAttribute ("version") > 2.0)
    {
        readLogLines << "Version > 2.0\n";
        readBlocks (stream, store);
    }
    else
    {
        readLogLines << "Kompatiblitaesmodus 2.0\n";
        readVersion20Records (stream, store);
    }

    store.finish();
    return checkChannelsAgainstHeader();
}

void QEL_ImpulseFile::readBlocks (InputStream& stream, ChannelStore& store)
{
    while (! stream.isExhausted())
    {
        readLogLines.startRecord (stream.getPosition());

        auto payload = readBlock (stream);

        if (payload == nullptr)
        {
            readLogLines << "Can't open Memoryblock\n";
            break;
        }

        auto type = getBlockType (*payload);

        if (equalsIgnoringAsciiCase (type, "AUDIODATA"))
        {
            readLogLines << "Read AudioData\n";
            readAudioDataBlock (store, *payload, isCrypted());
        }
        else if (equalsIgnoringAsciiCase (type, "PICTURE"))
        {
            readLogLines << "Read Picture\n";
            pictureData = readPictureBlock (*payload);
        }
        else
        {
            readLogLines << "unknown Block " << ReadLog::excerpt (type) << "\n";
        }

        // On to the next record, reading through what is left, so the end
        // of the file is met just as when reading the whole payload.
        payload->skipNextBytes (payload->getTotalLength() - payload->getPosition());
    }

    readLogLines.endRecords();
}

void QEL_ImpulseFile::readVersion20Records (InputStream& stream, ChannelStore& store)
{
    while (! stream.isExhausted())
    {
        auto position = stream.getPosition();
        auto tag = readZeroEndedText (stream);

        // An empty text is a zero byte, a record that is no AUDIODATA. A
        // damaged file can hold them by the hundred million: the rest of the
        // run is read past at once.
        if (tag.isEmpty())
        {
            readLogLines.startEmptyRecords (position, 1 + skipZeroBytes (stream));
            continue;
        }

        readLogLines.startRecord (position);

        if (! equalsIgnoringAsciiCase (tag, "AUDIODATA"))
            continue;

        readLogLines << "Read AudioData\n";

        auto channel = parseLeadingInteger (readZeroEndedText (stream));
        auto count = parseLeadingInteger (readZeroEndedText (stream));

        // Without the size of the samples nothing after them can be found.
        if (count > std::numeric_limits<int>::max())
            break;

        // Samples of a channel that cannot exist, or more than the file can
        // account for, are read past, keeping the records after them in step.
        if (channel < 0 || channel >= std::numeric_limits<int>::max() || ! store.canHold ((int) channel, (int) jmax ((int64) 0, count)))
        {
            stream.skipNextBytes (jmax ((int64) 0, count) * (int64) entrySize);
            continue;
        }

        storeSamples (store, stream, (int) channel, (int) jmax ((int64) 0, count), isCrypted());
    }

    readLogLines.endRecords();
}

bool QEL_ImpulseFile::checkChannelsAgainstHeader()
{
    auto numChannels = samples->getNumChannels();
    auto numSamples = samples->getNumSamples();

    readLogLines << "NumChannels " << String (numChannels) << "\n"
            << "NumSamples " << String (numSamples) << "\n";

    sampleSource = 1;

    auto* pool = findChildIgnoringAsciiCase (*header, "IRSamplePool");

    if (pool == nullptr)
    {
        readLogLines << "keinen IRSamplePool\n";
        return false;
    }

    if (! pool->hasAttribute ("number"))
        return false;

    auto numberInHeader = parseLeadingInteger (pool->getStringAttribute ("number"));

    if (numberInHeader != numChannels)
    {
        readLogLines << "channels in xml (" << String (numberInHeader) << " != channels in blocks ("
                << String (numChannels) << ")\n";
        return false;
    }

    bool agrees = true;

    for (auto* child : pool->getChildIterator())
    {
        if (! hasNameIgnoringAsciiCase (*child, "AudioSampleData"))
            continue;

        auto samplesInHeader = parseLeadingInteger (child->getStringAttribute ("NumSamples"));

        if (samplesInHeader != numSamples)
        {
            readLogLines << "samples in xml (" << String (samplesInHeader) << ") != samples in blocks ("
                    << String (numSamples) << ")\n";
            agrees = false;
        }
    }

    return agrees;
}

//==============================================================================
std::unique_ptr<InputStream> QEL_ImpulseFile::readBlock (InputStream& stream)
{
    auto tag = readZeroEndedText (stream);

    if (! equalsIgnoringAsciiCase (tag, "BLOCK"))
    {
        readLogLines << "unkown tag " << ReadLog::excerpt (tag) << "\n";
        return {};
    }

    readLogLines << "read BLOCK-tag\n";

    auto size = parseDigitsOnly (readZeroEndedText (stream));

    if (! size.has_value())
        return {};

    // A size beyond the end of the file gets only the bytes that are there;
    // the missing ones read as zeros either way.
    return std::make_unique<SubregionStream> (&stream, stream.getPosition(), (int64) *size, false);
}

String QEL_ImpulseFile::getBlockType (InputStream& payload)
{
    payload.setPosition (0);
    return readZeroEndedText (payload);
}

bool QEL_ImpulseFile::readAudioDataBlock (ChannelStore& store, InputStream& payload, bool crypted)
{
    payload.setPosition (0);

    if (! equalsIgnoringAsciiCase (readZeroEndedText (payload), "AUDIODATA"))
        return false;

    auto channelText = readZeroEndedText (payload);
    readLogLines << "channelstr =" << ReadLog::excerpt (channelText) << "\n";

    auto countText = readZeroEndedText (payload);
    readLogLines << "floatsizestr =" << ReadLog::excerpt (countText) << "\n";

    auto count = parseDigitsOnly (countText);
    auto channel = parseDigitsOnly (channelText);

    if (! count.has_value() || ! channel.has_value() || ! store.canHold (*channel, *count))
        return false;

    storeSamples (store, payload, *channel, *count, crypted);
    return true;
}

void QEL_ImpulseFile::storeSamples (ChannelStore& store, InputStream& source, int channel, int count, bool crypted)
{
    auto* destination = store.makeRoom (channel, count);

    // The entries are read straight into the channel and decoded there. A
    // sample with fewer than its 4 bytes present reads as a missing one.
    auto complete = (int) (readUpTo (source, destination, (int64) count * (int64) entrySize) / (int64) entrySize);
    decodeEntries (destination, complete, crypted);
    store.storeMissing (channel, complete, count, missingSample (crypted));
}

String QEL_ImpulseFile::readPictureBlock (InputStream& payload)
{
    payload.setPosition (0);

    if (! equalsIgnoringAsciiCase (readZeroEndedText (payload), "PICTURE"))
        return {};

    return readZeroEndedText (payload);
}
