#pragma once

#include "platform/JuceHeader.h"

namespace qeltest
{
    /** Reverberation time of one channel, from its energy decay curve
        (Schroeder's backward integral): the time the curve takes from -5 to
        -25 dB, times 3 (T20). Negative when the curve never reaches -25 dB. */
    double estimateReverbTime (const float* samples, int numSamples, double sampleRate);

    /** Normalised cross-correlation (at lag 0) of two channels over a range. */
    double correlation (const float* a, const float* b, int start, int end);

    /** Index of the first sample whose magnitude reaches the given fraction of the channel's peak. */
    int findOnset (const float* samples, int numSamples, float fractionOfPeak);
}
