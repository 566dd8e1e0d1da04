#pragma once

#include "platform/JuceHeader.h"

/** A room's parameters as an acoustician measures them from its impulse
    response (octave bands 125 Hz to 8 kHz, Schroeder's backward integral,
    decay times by least squares; "mid" is the mean of 500 Hz and 1 kHz).
    The package tool reports these for the synthesised files. */
struct RoomMeasurement
{
    static constexpr int numBands = 7;
    static const std::array<double, numBands> bandCentres;

    std::array<double, numBands> t30 {};   // seconds, negative where the decay is too short to measure
    double t30Mid = 0, edtMid = 0;         // seconds
    double c80Mid = 0;                     // dB
    double earlyCorrelation = 0;           // left against right, 2.5 to 80 ms after the direct sound
    std::vector<float> midDecayCurve;      // dB, the mean of the 500 Hz and 1 kHz curves, one value per millisecond
    std::vector<float> echoDensity;        // normalised (Abel and Huang, 20 ms window), one value per millisecond
                                           // from the direct sound to 300 ms after it

    /** (T30 125 Hz + 250 Hz) / (T30 500 Hz + 1 kHz). */
    double getBassRatio() const noexcept { return (t30[0] + t30[1]) / (t30[2] + t30[3]); }

    /** The echo density at a time after the direct sound, 0 beyond the profile. */
    double getEchoDensityAt (double seconds) const;

    /** Measures a pair of channels; the decays and clarity are the left channel's. */
    static RoomMeasurement measure (const float* left, const float* right, int numSamples, double sampleRate);
};
