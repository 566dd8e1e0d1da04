#include "impulse/QEL_QelSampleBuffer.h"
#include "impulse/FileFromPath.h"

QEL_QelSampleBuffer::QEL_QelSampleBuffer (int numChannelsToAllocate, int numSamplesToAllocate, double sampleRateInHz)
    : AudioSampleBuffer (numChannelsToAllocate, numSamplesToAllocate),
      sampleRate (sampleRateInHz)
{
    if (numSamplesToAllocate > 0 && numChannelsToAllocate > 0 && getReadPointer (0) == nullptr)
        throw QelMemoryException();
}

QEL_QelSampleBuffer::~QEL_QelSampleBuffer() = default;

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

    auto length = (int) jmin (reader->lengthInSamples, maximumLength);

    if (length <= 0)
        return nullptr;

    auto buffer = std::make_unique<QEL_QelSampleBuffer> ((int) reader->numChannels, length, reader->sampleRate);
    reader->read (buffer.get(), 0, length, 0, true, true);
    return buffer.release();
}
