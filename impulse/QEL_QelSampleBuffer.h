#pragma once

#include "platform/JuceHeader.h"

/** Thrown when a sample buffer's storage could not be allocated. The only
    exception type of this program; nothing catches it. */
class QelMemoryException
{
};

/** Float samples of an impulse response, all channels of one length, with
    the sample rate they were recorded at. */
class QEL_QelSampleBuffer : public AudioSampleBuffer
{
public:
    /** Throws QelMemoryException when samples were asked for but the first
        channel has no storage. Samples are not initialised. */
    QEL_QelSampleBuffer (int numChannels, int numSamples, double sampleRate);
    virtual ~QEL_QelSampleBuffer();

    double sampleRate;
};

/** Reads a whole plain audio file (WAV, AIFF, FLAC, Ogg Vorbis; on macOS also
    CoreAudio types) into a new buffer owned by the caller. Null when the file
    cannot be read as audio or holds no samples. */
QEL_QelSampleBuffer* readAudioFile (const String& path);
