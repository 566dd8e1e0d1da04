#pragma once

#include "platform/JuceHeader.h"

// Room-acoustic measures of impulse responses, as an acoustician takes them
// from a measured room: octave bands, Schroeder's backward integral, decay
// times by regression. Written here on purpose, apart from the synthesiser's
// own filters, so a fault in those cannot hide itself.
namespace qeltest
{
    /** Normalised cross-correlation (at lag 0) of two channels over a range. */
    double correlation (const float* a, const float* b, int start, int end);

    /** Index of the first sample whose magnitude reaches the given fraction of the channel's peak. */
    int findOnset (const float* samples, int numSamples, float fractionOfPeak);

    /** The direct sound's arrival: the first sample within 20 dB of the peak. */
    int findDirectSound (const float* samples, int numSamples);

    /** One octave band of a channel: 4th-order Butterworth high-pass at
        centre / sqrt 2 and low-pass at centre * sqrt 2. */
    std::vector<double> octaveBand (const float* samples, int numSamples, double sampleRate, double centre);

    /** The energy decay curve from start on, in dB relative to its value at start. */
    std::vector<double> decayCurve (const std::vector<double>& signal, int start);

    /** Reverberation time from the curve's least-squares slope between two
        levels (e.g. 0 and -10 dB for EDT, -5 and -35 dB for T30).
        Negative when the curve does not reach the lower level. */
    double decayTime (const std::vector<double>& curve, double sampleRate, double fromDb, double toDb);

    /** Clarity C80 in dB: energy of the first 80 ms from start over the rest. */
    double clarity (const std::vector<double>& signal, int start, double sampleRate);

    /** Energy (sum of squares) of a channel. */
    double energy (const float* samples, int numSamples);

    /** What the measures give for one channel, in the octave bands 125 Hz to
        8 kHz (t30[6] is 8 kHz). "Mid" is the mean of 500 Hz and 1 kHz. */
    struct ChannelAcoustics
    {
        std::array<double, 7> t30, edt;
        double t30Mid, edtMid, c80Mid;
        int directSound;
    };

    ChannelAcoustics measureChannel (const float* samples, int numSamples, double sampleRate);
}
