#pragma once

#include "platform/JuceHeader.h"

/** The octave bands the rooms are described in, 63 Hz to 16 kHz. */
constexpr int numOctaveBands = 9;
constexpr std::array<double, numOctaveBands> octaveBandCentres { 63.0, 125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0, 16000.0 };
constexpr int firstMidBand = 3; // 500 Hz and 1 kHz make "mid"

/** One value per octave band. */
using BandValues = std::array<double, numOctaveBands>;

/** The lower edge of a band, the geometric mean of its centre and the one below. */
inline double octaveBandLowerEdge (int band)
{
    return octaveBandCentres[(size_t) band] / MathConstants<double>::sqrt2;
}

/** A value between the bands' values, interpolated on a log-frequency scale
    (held at the ends beyond the first and the last band). */
inline double interpolateBands (const BandValues& values, double frequency)
{
    auto position = jlimit (0.0, (double) numOctaveBands - 1.0, std::log2 (frequency / octaveBandCentres[0]));
    auto below = (size_t) jmin (numOctaveBands - 2, (int) position);
    auto fraction = position - (double) below;
    return values[below] * (1.0 - fraction) + values[below + 1] * fraction;
}
