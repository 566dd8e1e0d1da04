// Reading and writing impulse files: an outer XML document carrying the
// compressed header, its zero byte, then block records up to the end.

#include "impulse/QEL_ImpulseFile.h"
#include "impulse/AsciiMatching.h"
#include "impulse/DecimalText.h"
#include "impulse/FileFromPath.h"
#include "impulse/HeaderText.h"
#include "platform/CheckedFileOutputStream.h"

#include <cstring>

namespace
{
    constexpr size_t fileBufferSize = 32768;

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

    std::unique_ptr<XmlElement> parseDocument (const String& text)
    {
        return XmlDocument (text).getDocumentElement (false);
    }

    float readSample (InputStream& source, bool crypted)
    {
        if (! crypted)
            return source.readFloat();

        // readInt gives 0 for missing bytes, so a missing sample becomes the word itself.
        auto bits = (uint32) source.readInt() ^ QEL_ImpulseFile::sampleScrambleWord;
        float value;
        std::memcpy (&value, &bits, sizeof (value));
        return value;
    }

    void writeSample (OutputStream& out, float value, bool crypted)
    {
        if (! crypted)
        {
            out.writeFloat (value);
            return;
        }

        uint32 bits;
        std::memcpy (&bits, &value, sizeof (bits));
        out.writeInt ((int) (bits ^ QEL_ImpulseFile::sampleScrambleWord));
    }

    String positionLine (InputStream& stream)
    {
        return "Position " + String (stream.getPosition()) + "\n";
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

    // The output never exists beforehand, so a failed write never touches the target.
    auto output = target.exists() ? target.getNonexistentSibling (true) : target;
    CheckedFileOutputStream stream (output, fileBufferSize);

    if (! stream.openedOk())
        return false;

    header->setAttribute ("version", "2.1");
    container->setAttribute ("version", "2.1");
    container->setAttribute ("cfh_data", compressHeaderText (documentText (*header)));

    stream.writeString (documentText (*container));

    if (pictureData.isNotEmpty())
        writeBlock (stream, makePictureBlock (pictureData));

    if (sampleSource != 0)
    {
        if (samples != nullptr)
            for (int channel = 0; channel < samples->getNumChannels(); ++channel)
                writeBlock (stream, makeAudioDataBlock (samples->getReadPointer (channel), samples->getNumSamples(),
                                                        channel, isCrypted()));
    }
    else
    {
        for (int slot = 0; slot < (int) numElementsInArray (channelData); ++slot)
            if (channelData[slot] != nullptr)
                writeBlock (stream, makeAudioDataBlock (channelData[slot], channelLength[slot], slot, isCrypted()));
    }

    // A full disk or a size limit must not pass for a saved file.
    if (stream.finish() && output.moveFileTo (target))
        return true;

    output.deleteFile();
    return false;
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

MemoryBlock QEL_ImpulseFile::makeAudioDataBlock (const float* channelSamples, int count, int channel, bool crypted)
{
    count = jmax (0, count);

    MemoryOutputStream payload (65536);
    payload.writeString ("AUDIODATA");
    payload.writeString (String (channel));
    payload.writeString (String (count));

    for (int i = 0; i < count; ++i)
        writeSample (payload, channelSamples[i], crypted);

    return payload.getMemoryBlock();
}

//==============================================================================
XmlElement* readHeaderXml (InputStream& stream)
{
    auto outer = parseDocument (stream.readString());

    if (outer == nullptr)
        return nullptr;

    auto compressed = outer->getStringAttribute ("cfh_data");

    if (compressed.isEmpty())
        return outer.release();

    return parseDocument (expandHeaderText (compressed)).release();
}

bool QEL_ImpulseFile::readQelFile (const String& path)
{
    const ScopedLock sl (lock);

    readLog.clear();
    errorText.clear();

    auto file = fileFromPath (path);

    if (! file.exists())
    {
        errorText = "File not found: " + file.getFullPathName();
        return false;
    }

    std::unique_ptr<InputStream> fileStream (file.createInputStream());

    if (fileStream == nullptr)
    {
        readLog << "Input Stream konnte nicht erstellt werden\n";
        return false;
    }

    // Strings and samples are read a few bytes at a time.
    BufferedInputStream stream (fileStream.release(), (int) fileBufferSize, true);

    readLog << "Read Header";

    std::unique_ptr<XmlElement> newHeader (readHeaderXml (stream));

    if (newHeader == nullptr)
    {
        readLog << "ParseError\n";
        return false;
    }

    delete header;
    header = newHeader.release();

    auto sampleRate = (float) header->getDoubleAttribute ("samplerate");
    delete samples;
    samples = nullptr;
    samples = new QEL_QelSampleBuffer (1, 0, sampleRate);

    if (header->getDoubleAttribute ("version") > 2.0)
    {
        readLog << "Version > 2.0\n";
        readBlocks (stream);
    }
    else
    {
        readLog << "Kompatiblitaesmodus 2.0\n";
        readVersion20Records (stream);
    }

    return checkChannelsAgainstHeader();
}

void QEL_ImpulseFile::readBlocks (InputStream& stream)
{
    while (! stream.isExhausted())
    {
        readLog << positionLine (stream);

        auto payload = readBlock (stream);

        if (payload == nullptr)
        {
            readLog << "Can't open Memoryblock\n";
            break;
        }

        auto type = getBlockType (*payload);

        if (equalsIgnoringAsciiCase (type, "AUDIODATA"))
        {
            readLog << "Read AudioData\n";
            readAudioDataBlock (*samples, *payload, isCrypted());
        }
        else if (equalsIgnoringAsciiCase (type, "PICTURE"))
        {
            readLog << "Read Picture\n";
            pictureData = readPictureBlock (*payload);
        }
        else
        {
            readLog << "unknown Block " << type << "\n";
        }
    }
}

void QEL_ImpulseFile::readVersion20Records (InputStream& stream)
{
    while (! stream.isExhausted())
    {
        readLog << positionLine (stream);

        if (! equalsIgnoringAsciiCase (stream.readString(), "AUDIODATA"))
            continue;

        readLog << "Read AudioData\n";

        auto channel = parseLeadingInteger (stream.readString());
        auto count = parseLeadingInteger (stream.readString());

        // Without the size of the samples nothing after them can be found.
        if (count > std::numeric_limits<int>::max())
            break;

        // Samples of a channel that cannot exist are read past, keeping the
        // records after them in step.
        if (channel < 0 || channel >= std::numeric_limits<int>::max())
        {
            for (int64 i = 0; i < count && ! stream.isExhausted(); ++i)
                stream.readInt();

            continue;
        }

        storeSamples (*samples, stream, (int) channel, (int) jmax ((int64) 0, count), isCrypted());
    }
}

bool QEL_ImpulseFile::checkChannelsAgainstHeader()
{
    auto numChannels = samples->getNumChannels();
    auto numSamples = samples->getNumSamples();

    readLog << "NumChannels " << String (numChannels) << "\n"
            << "NumSamples " << String (numSamples) << "\n";

    sampleSource = 1;

    auto* pool = findChildIgnoringAsciiCase (*header, "IRSamplePool");

    if (pool == nullptr)
    {
        readLog << "keinen IRSamplePool\n";
        return false;
    }

    if (! pool->hasAttribute ("number"))
        return false;

    auto numberInHeader = parseLeadingInteger (pool->getStringAttribute ("number"));

    if (numberInHeader != numChannels)
    {
        readLog << "channels in xml (" << String (numberInHeader) << " != channels in blocks ("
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
            readLog << "samples in xml (" << String (samplesInHeader) << ") != samples in blocks ("
                    << String (numSamples) << ")\n";
            agrees = false;
        }
    }

    return agrees;
}

//==============================================================================
std::unique_ptr<MemoryBlock> QEL_ImpulseFile::readBlock (InputStream& stream)
{
    auto tag = stream.readString();

    if (! equalsIgnoringAsciiCase (tag, "BLOCK"))
    {
        readLog << "unkown tag " << tag << "\n";
        return {};
    }

    readLog << "read BLOCK-tag\n";

    auto size = parseDigitsOnly (stream.readString());

    if (! size.has_value())
        return {};

    // A size beyond the end of the file gets only the bytes that are there;
    // the missing ones read as zeros either way.
    auto available = stream.getTotalLength() - stream.getPosition();
    auto bytesToRead = available >= 0 ? (int) jmin ((int64) *size, available) : *size;

    auto payload = std::make_unique<MemoryBlock> ((size_t) bytesToRead);
    auto bytesRead = stream.read (payload->getData(), bytesToRead);
    payload->setSize ((size_t) jmax (0, bytesRead));
    return payload;
}

String QEL_ImpulseFile::getBlockType (const MemoryBlock& payload)
{
    MemoryInputStream in (payload, false);
    return in.readString();
}

bool QEL_ImpulseFile::readAudioDataBlock (QEL_QelSampleBuffer& buffer, const MemoryBlock& payload, bool crypted)
{
    MemoryInputStream in (payload, false);

    if (! equalsIgnoringAsciiCase (in.readString(), "AUDIODATA"))
        return false;

    auto channelText = in.readString();
    readLog << "channelstr =" << channelText << "\n";

    auto countText = in.readString();
    readLog << "floatsizestr =" << countText << "\n";

    auto count = parseDigitsOnly (countText);
    auto channel = parseDigitsOnly (channelText);

    if (! count.has_value() || ! channel.has_value() || *channel == std::numeric_limits<int>::max())
        return false;

    storeSamples (buffer, in, *channel, *count, crypted);
    return true;
}

void QEL_ImpulseFile::storeSamples (QEL_QelSampleBuffer& buffer, InputStream& source, int channel, int count, bool crypted)
{
    if (channel >= buffer.getNumChannels())
        buffer.setSize (channel + 1, buffer.getNumSamples(), true, true);

    if (count > buffer.getNumSamples())
        buffer.setSize (buffer.getNumChannels(), count, true, true);

    auto* destination = buffer.getWritePointer (channel);
    int i = 0;

    for (; i < count && ! source.isExhausted(); ++i)
        destination[i] = readSample (source, crypted);

    // What a read past the end gives, without reading it sample by sample.
    MemoryInputStream nothing (nullptr, 0, false);
    std::fill (destination + i, destination + count, readSample (nothing, crypted));
}

String QEL_ImpulseFile::readPictureBlock (const MemoryBlock& payload)
{
    MemoryInputStream in (payload, false);

    if (! equalsIgnoringAsciiCase (in.readString(), "PICTURE"))
        return {};

    return in.readString();
}
