#include "impulse/QEL_QelSampleBuffer.h"
#include "platform/FileFromPath.h"

QEL_QelSampleBuffer::QEL_QelSampleBuffer (int numChannelsToAllocate, int numSamplesToAllocate, double sampleRateInHz)
    : AudioSampleBuffer (numChannelsToAllocate, numSamplesToAllocate),
      sampleRate (sampleRateInHz)
{
    if (numSamplesToAllocate > 0 && numChannelsToAllocate > 0 && getReadPointer (0) == nullptr)
        throw QelMemoryException();
}

QEL_QelSampleBuffer::~QEL_QelSampleBuffer() = default;

namespace
{
    /** The most frames the file's bytes can hold, whatever its header says (an
        RF64 length can claim 0x7FFFFFFE frames in a 100-byte file). WAV and
        AIFF store every frame whole; FLAC and Ogg Vorbis need a few bytes at
        least for a block of at most 65535 frames, so 8192 frames per byte is
        beyond any of their files. */
    int64 framesTheFileCanHold (const AudioFormatReader& reader, int64 fileSize)
    {
        auto storesEveryFrame = reader.getFormatName() == WavAudioFormat().getFormatName()
                             || reader.getFormatName() == AiffAudioFormat().getFormatName();

        if (! storesEveryFrame)
            return fileSize * 8192;

        auto bytesPerFrame = jmax ((int64) 1, (int64) reader.numChannels * (int64) reader.bitsPerSample / 8);
        return fileSize / bytesPerFrame;
    }
}

QEL_QelSampleBuffer* readAudioFile (const String& path)
{
    // The framework's channel and sample counts are signed 32-bit.
    constexpr int64 maximumLength = 0x7ffffffe;

    auto file = fileFromPath (path);

    AudioFormatManager formats;
    formats.registerBasicFormats();

    std::unique_ptr<AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
        return nullptr;

    auto length = (int) jmin (reader->lengthInSamples, maximumLength, framesTheFileCanHold (*reader, file.getSize()));

    if (length <= 0)
        return nullptr;

    auto buffer = std::make_unique<QEL_QelSampleBuffer> ((int) reader->numChannels, length, reader->sampleRate);
    reader->read (buffer.get(), 0, length, 0, true, true);
    return buffer.release();
}
