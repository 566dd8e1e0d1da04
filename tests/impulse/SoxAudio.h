#pragma once

#include "platform/JuceHeader.h"

namespace qeltest
{
    /** Makes an audio file with sox (an outside tool, not our code): a sine of
        the given length in sample frames (0: a file without samples). The file's extension picks sox's
        format unless soxType names one. Returns false when sox failed. */
    bool makeSoxAudio (const File& file, int channels, int frames, double sampleRate,
                       const String& soxType = {});

    /** The file's samples as sox decodes them, interleaved 32-bit floats. */
    std::vector<float> decodeWithSox (const File& file);
}
