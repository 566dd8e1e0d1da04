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

    /** A band of a channel, filtered from its first sample to its last:
        4th-order Butterworth high-pass at the lower edge and low-pass at the upper. */
    std::vector<double> bandPass (const float* samples, int numSamples, double sampleRate, double lowerEdge, double upperEdge);

    /** One octave band of a channel: the band from centre / sqrt 2 to centre * sqrt 2. */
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

    /** Normalised echo density (Abel and Huang): the share of samples in a
        20 ms Hann window around a sample that lie beyond the window's standard
        deviation, over the share a Gaussian has there. About 1 in a diffuse
        tail, far below it where single reflections stand out. */
    double echoDensity (const float* samples, int numSamples, int centre, double sampleRate);

    /** Level in dB of consecutive windows of a signal (energy per window). */
    std::vector<double> windowLevels (const std::vector<double>& signal, int windowLength);

    /** Energy spectral density |X(f)|^2 of a channel at a frequency (a single DFT term). */
    double spectralDensity (const float* samples, int numSamples, double sampleRate, double frequency);

    /** Mean energy spectral density over a band, from the band's energy (Parseval). */
    double meanSpectralDensity (const float* samples, int numSamples, double sampleRate, double lowerEdge, double upperEdge);

    /** What the measures give for one channel, in the octave bands 125 Hz to
        8 kHz (t30[6] is 8 kHz). "Mid" is the mean of 500 Hz and 1 kHz. */
    struct ChannelAcoustics
    {
        std::array<double, 7> t30, t20, edt;
        double t30Mid, edtMid, c80Mid;
        int directSound;
    };

    ChannelAcoustics measureChannel (const float* samples, int numSamples, double sampleRate);
}
