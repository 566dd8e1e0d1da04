/*
 * Turns a room's size, materials and stated time into the figures the synthesis works with. The
 * constructor searches for the factor on the materials that yields the stated mid-band time, then
 * derives the remaining figures from the result. Decay times come from eyringReverbTime, which
 * adds the loss in the air to that at the surfaces.
 */
#include "package/RoomAcoustics.h"

namespace
{
    constexpr double speedOfSound = 343.0;
    constexpr double sabineConstant = 24.0 * 2.302585092994046 / speedOfSound; // 0.161 s/m
}

double airAttenuation (double frequency)
{
    // ISO 9613-1, at 20 degrees C, 50 % relative humidity, 101.325 kPa.
    const double temperature = 293.15, referenceTemperature = 293.15, tripleTemperature = 273.16;
    const double relativeHumidity = 50.0, pressureRatio = 1.0;

    auto saturation = std::pow (10.0, -6.8346 * std::pow (tripleTemperature / temperature, 1.261) + 4.6151);
    auto humidity = relativeHumidity * saturation / pressureRatio;  // molar concentration of water vapour, %
    auto t = temperature / referenceTemperature;

    // With about 1.15 % water vapour, oxygen relaxes near 35 kHz and nitrogen near 332 Hz.
    auto oxygenRelaxation = pressureRatio * (24.0 + 4.04e4 * humidity * (0.02 + humidity) / (0.391 + humidity));
    auto nitrogenRelaxation = pressureRatio * std::pow (t, -0.5)
                            * (9.0 + 280.0 * humidity * std::exp (-4.170 * (std::pow (t, -1.0 / 3.0) - 1.0)));

    auto f2 = frequency * frequency;
    auto decibelsPerMetre = 8.686 * f2
        * (1.84e-11 / pressureRatio * std::sqrt (t)
           + std::pow (t, -2.5) * (0.01275 * std::exp (-2239.1 / temperature) / (oxygenRelaxation + f2 / oxygenRelaxation)
                                   + 0.1068 * std::exp (-3352.0 / temperature) / (nitrogenRelaxation + f2 / nitrogenRelaxation)));

    // Intensity falls by a factor e per 4.34 dB. At 1 kHz, 0.0047 dB per metre gives m = 0.0011;
    // amplitudes decay with half of m.
    return decibelsPerMetre / (10.0 * std::log10 (MathConstants<double>::euler));
}

RoomAcoustics::RoomAcoustics (const RoomModel& room)
    : volume (room.width * room.depth * room.height),
      surfaceArea (2.0 * (room.width * room.depth + room.width * room.height + room.depth * room.height)),
      meanFreePath (4.0 * volume / surfaceArea),
      floorArea (room.width * room.depth),
      wallArea (surfaceArea - 2.0 * floorArea)
{
    auto setAbsorption = [&] (double scale)
    {
        for (size_t band = 0; band < (size_t) numOctaveBands; ++band)
        {
            // The cap keeps 1 - absorption above zero, so the logarithms here and in the
            // synthesiser stay finite.
            floor[band] = jmin (0.99, room.floor[band] * scale);
            ceiling[band] = jmin (0.99, room.ceiling[band] * scale);
            walls[band] = jmin (0.99, room.walls[band] * scale);
            air[band] = airAttenuation (octaveBandCentres[band]);
            reverbTime[band] = eyringReverbTime (floor[band], ceiling[band], walls[band], octaveBandCentres[band]);
        }
    };

    // The materials set the spectrum; one factor on all of them gives the
    // stated time, which falls as the factor grows.
    double low = 1.0e-3, high = 50.0;
    // Bisection on a logarithmic scale, first trial sqrt (0.001 * 50) = 0.224. A time still too
    // long means too little absorption, so the lower bound rises.
    for (int i = 0; i < 100; ++i)
    {
        auto middle = std::sqrt (low * high);
        setAbsorption (middle);
        (getMidReverbTime() > room.reverbTime ? low : high) = middle;
    }
    absorptionScale = std::sqrt (low * high);
    // The members still hold the last trial, so they are set once more to match absorptionScale.
    setAbsorption (absorptionScale);
    jassert (std::abs (getMidReverbTime() - room.reverbTime) < 1.0e-3 * room.reverbTime);

    auto midTime = getMidReverbTime();
    // For "Church medium", V = 6300 and S = 2160 give 0.070 s here, then 45 Hz and 2.5 m below.
    mixingTime = 0.020 * volume / surfaceArea + 0.012;
    schroederFrequency = 2000.0 * std::sqrt (midTime / volume);
    criticalDistance = std::sqrt (sabineConstant * volume / midTime / (16.0 * MathConstants<double>::pi));
}

double RoomAcoustics::eyringReverbTime (double floorAbsorption, double ceilingAbsorption, double wallAbsorption, double frequency) const
{
    // The floor's area counts twice, once for the ceiling.
    auto meanAbsorption = (floorArea * (floorAbsorption + ceilingAbsorption) + wallArea * wallAbsorption) / surfaceArea;
    return sabineConstant * volume / (-surfaceArea * std::log (1.0 - meanAbsorption) + 4.0 * airAttenuation (frequency) * volume);
}

double RoomAcoustics::getMidReverbTime() const noexcept
{
    return 0.5 * (reverbTime[firstMidBand] + reverbTime[firstMidBand + 1]);
}

double RoomAcoustics::getReverbTimeAt (double frequency) const
{
    // Coefficients are interpolated rather than times, so the air's steep rise with frequency
    // enters exactly.
    return eyringReverbTime (interpolateBands (floor, frequency), interpolateBands (ceiling, frequency),
                             interpolateBands (walls, frequency), frequency);
}
