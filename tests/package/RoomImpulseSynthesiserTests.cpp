#include "ImpulseAnalysis.h"
#include "SynthesisedPackage.h"
#include "package/RoomImpulseSynthesiser.h"

#include <gtest/gtest.h>

namespace
{
    bool sameSamples (const AudioBuffer<float>& a, const AudioBuffer<float>& b)
    {
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return false;
        for (int c = 0; c < a.getNumChannels(); ++c)
            if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
                return false;
        return true;
    }
}

TEST (RoomImpulseSynthesiser, GivesTheSameSamplesEveryTime)
{
    for (auto trueStereo : { false, true })
    {
        auto first = synthesiseRoomImpulse (qeltest::packageRoom ("Club small"), trueStereo, packageSampleRate);
        auto second = synthesiseRoomImpulse (qeltest::packageRoom ("Club small"), trueStereo, packageSampleRate);
        EXPECT_TRUE (sameSamples (first, second));
    }

    // ... and different rooms, or the two versions of a room, differ.
    auto stereo = synthesiseRoomImpulse (qeltest::packageRoom ("Living Room"), false, packageSampleRate);
    auto trueStereo = synthesiseRoomImpulse (qeltest::packageRoom ("Living Room"), true, packageSampleRate);
    EXPECT_NE (std::memcmp (stereo.getReadPointer (0), trueStereo.getReadPointer (0), 4000 * sizeof (float)), 0);
}

TEST (RoomImpulseSynthesiser, StereoHasTwoChannelsAndTrueStereoFour)
{
    auto stereo = synthesiseRoomImpulse (qeltest::packageRoom ("Jazz Studio small"), false, packageSampleRate);
    auto trueStereo = synthesiseRoomImpulse (qeltest::packageRoom ("Jazz Studio small"), true, packageSampleRate);
    EXPECT_EQ (stereo.getNumChannels(), 2);
    EXPECT_EQ (trueStereo.getNumChannels(), 4);
}

TEST (RoomImpulseSynthesiser, TailsOfOneSourceAreCoherentAsASpacedPairAndOfTwoSourcesIndependent)
{
    // True stereo: 0 left to left, 1 left to right, 2 right to left, 3 right to right.
    for (auto& name : { "Living Room", "Church medium", "Concert Hall medium" })
    {
        SCOPED_TRACE (name);
        auto& r = qeltest::packageRoom (name);
        auto impulse = synthesiseRoomImpulse (r, true, packageSampleRate);
        auto tailStart = (int) (0.25 * r.reverbTime * packageSampleRate);
        auto tailEnd = (int) (0.75 * r.reverbTime * packageSampleRate);
        auto numSamples = impulse.getNumSamples();

        auto band = [&] (int channel, double centre)
        {
            auto filtered = qeltest::octaveBand (impulse.getReadPointer (channel), numSamples, packageSampleRate, centre);
            return std::vector<float> (filtered.begin(), filtered.end());
        };

        // Two sources' fields are independent (above the modes, which a
        // small room shares between all positions). Over a wide band: the
        // estimate scatters by about 1 / sqrt (bandwidth x duration), and a
        // short tail in one octave would scatter as far as the limit.
        auto wide = [&] (int channel)
        {
            auto filtered = qeltest::bandPass (impulse.getReadPointer (channel), numSamples, packageSampleRate, 500.0, 8000.0);
            return std::vector<float> (filtered.begin(), filtered.end());
        };
        for (auto [a, b] : { std::pair (0, 2), std::pair (0, 3), std::pair (1, 2), std::pair (1, 3) })
            EXPECT_LT (std::abs (qeltest::correlation (wide (a).data(), wide (b).data(), tailStart, tailEnd)), 0.1)
                << "channels " << a << " and " << b;

        // One source's field at two omnis d apart: coherence sin (kd) / kd,
        // high at low frequencies, near 0 where kd is large. (Not in the small
        // room: its lowest octaves are its modes.)
        if (String (name) == "Living Room")
            continue;

        for (auto centre : { 63.0, 4000.0 })
        {
            auto kd = MathConstants<double>::twoPi * centre * r.microphoneSpacing / 343.0;
            for (auto [a, b] : { std::pair (0, 1), std::pair (2, 3) })
                EXPECT_NEAR (qeltest::correlation (band (a, centre).data(), band (b, centre).data(), tailStart, tailEnd), std::sin (kd) / kd, 0.2)
                    << centre << " Hz, channels " << a << " and " << b;
        }
    }
}

TEST (RoomImpulseSynthesiser, DirectSoundReachesTheNearMicrophoneFirstAndLoudest)
{
    // True stereo: 0 left to left, 1 left to right, 2 right to left, 3 right to right.
    auto& r = qeltest::packageRoom ("Recording Studio medium");
    auto impulse = synthesiseRoomImpulse (r, true, packageSampleRate);
    auto onset = [&] (int channel)
    {
        return qeltest::findDirectSound (impulse.getReadPointer (channel), impulse.getNumSamples());
    };
    auto directEnergy = [&] (int channel)
    {
        return qeltest::energy (impulse.getReadPointer (channel) + onset (channel) - 12, 48);
    };

    EXPECT_LT (onset (0), onset (1));
    EXPECT_LT (onset (3), onset (2));
    EXPECT_GT (directEnergy (0), directEnergy (1));
    EXPECT_GT (directEnergy (3), directEnergy (2));

    // The file starts with the first direct sound, and it is the loudest moment of its path.
    EXPECT_LT (jmin (onset (0), onset (3)), (int) (0.002 * packageSampleRate));
    for (auto channel : { 0, 3 })
    {
        auto peakAt = qeltest::findOnset (impulse.getReadPointer (channel), impulse.getNumSamples(), 1.0f);
        EXPECT_LE (std::abs (peakAt - onset (channel)), 24) << "channel " << channel;
    }
}
