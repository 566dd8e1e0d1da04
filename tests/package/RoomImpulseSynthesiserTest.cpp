/*
 * Synthesises impulses from the package's room models in memory and checks their repeatability,
 * channel count, length, decay, tails and direct sound, after comparing the entry table with the
 * list of file names. The tests fetch a model with room(), pass it to synthesiseRoomImpulse() and
 * measure the buffer with the qeltest functions. They keep no state between them, so they can run
 * in any order.
 */
#include "ImpulseAnalysis.h"
#include "package/RoomImpulseSynthesiser.h"
#include "install/PackageFileNames.h"

#include <gtest/gtest.h>

namespace
{
    // Returns a reference into the list from getPackageRooms(), which therefore has to outlive the
    // call. An unknown name throws, so a misspelt room fails its test.
    const RoomModel& room (const String& name)
    {
        for (auto& r : getPackageRooms())
            if (r.name == name)
                return r;
        throw std::runtime_error ("no room " + name.toStdString());
    }

    bool sameSamples (const AudioBuffer<float>& a, const AudioBuffer<float>& b)
    {
        // The sizes come first because memcmp reads as many samples from b as a has. It compares
        // bits, so 0.0 and -0.0 count as different.
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return false;
        for (int c = 0; c < a.getNumChannels(); ++c)
            if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
                return false;
        return true;
    }
}

TEST (PackageEntries, CoverEveryPackageFileWithItsRoomAndChannelCount)
{
    auto entries = getPackageEntries();
    auto names = getPackageFileNames();
    // A wrong count has to stop the test here, before the loop indexes up to 23.
    ASSERT_EQ (entries.size(), 24u);
    ASSERT_EQ (names.size(), 24);

    for (int i = 0; i < 24; ++i)
    {
        auto& entry = entries[(size_t) i];
        // Entry i must belong to name i: the two lists share one order, not just the same names.
        EXPECT_EQ (entry.fileName, names[i]);
        ASSERT_NE (entry.room, nullptr);
        EXPECT_TRUE (entry.fileName.startsWith (entry.room->name + " "));
        EXPECT_EQ (entry.getNumChannels(), entry.fileName.contains ("true stereo") ? 4 : 2) << entry.fileName;
        EXPECT_EQ (entry.getArchiveName(), entry.fileName.dropLastCharacters (4) + ".qelx");
        EXPECT_GE (entry.room->presets.size(), 2u);
    }
}

TEST (RoomImpulseSynthesiser, GivesTheSameSamplesEveryTime)
{
    // Covers both layouts, since each could bring in its own source of variation.
    for (auto trueStereo : { false, true })
    {
        auto first = synthesiseRoomImpulse (room ("Club small"), trueStereo, packageSampleRate);
        auto second = synthesiseRoomImpulse (room ("Club small"), trueStereo, packageSampleRate);
        EXPECT_TRUE (sameSamples (first, second));
    }

    // ... and different rooms, or the two versions of a room, differ.
    auto stereo = synthesiseRoomImpulse (room ("Living Room"), false, packageSampleRate);
    auto trueStereo = synthesiseRoomImpulse (room ("Living Room"), true, packageSampleRate);
    // Compares the start of the first channel, 4000 samples or about 83 ms at 48000 Hz, so both
    // impulses have to be at least that long. One differing sample is enough.
    EXPECT_NE (std::memcmp (stereo.getReadPointer (0), trueStereo.getReadPointer (0), 4000 * sizeof (float)), 0);
}

TEST (RoomImpulseSynthesiser, StereoHasTwoChannelsAndTrueStereoFour)
{
    auto stereo = synthesiseRoomImpulse (room ("Jazz Studio small"), false, packageSampleRate);
    auto trueStereo = synthesiseRoomImpulse (room ("Jazz Studio small"), true, packageSampleRate);
    EXPECT_EQ (stereo.getNumChannels(), 2);
    EXPECT_EQ (trueStereo.getNumChannels(), 4);
}

TEST (RoomImpulseSynthesiser, DecaysWithTheRoomsReverbTime)
{
    std::map<String, double> measured;

    for (auto& r : getPackageRooms())
    {
        for (auto trueStereo : { false, true })
        {
            auto impulse = synthesiseRoomImpulse (r, trueStereo, packageSampleRate);

            // Long enough for the decay, and not much longer (the archive's size).
            auto seconds = impulse.getNumSamples() / packageSampleRate;
            EXPECT_GE (seconds, r.reverbTime) << r.name;
            // The allowance is the same for every room: 0.3 s of reverb may take up to 0.6 s, and
            // 3.0 s up to 3.3 s.
            EXPECT_LE (seconds, r.reverbTime + 0.3) << r.name;

            for (int c = 0; c < impulse.getNumChannels(); ++c)
            {
                auto rt = qeltest::estimateReverbTime (impulse.getReadPointer (c), impulse.getNumSamples(), packageSampleRate);
                // With a reverb time of 2.0 s, an estimate of 1.7 to 2.3 s passes.
                EXPECT_NEAR (rt, r.reverbTime, 0.15 * r.reverbTime) << r.name << (trueStereo ? " true stereo" : " stereo") << " channel " << c;
                // The first channel of the stereo version stands for the room in the comparisons
                // below.
                if (! trueStereo && c == 0)
                    measured[r.name] = rt;
            }
        }
    }

    // What a listener expects of the rooms.
    EXPECT_LT (measured["Recording Studio small"], 0.35);
    EXPECT_LT (measured["Living Room"], 0.5);
    EXPECT_LT (measured["Recording Studio small"], measured["Recording Studio medium"]);
    // Pairs of measured values, so the order must hold in the sound and not merely in the models'
    // figures.
    EXPECT_LT (measured["Jazz Studio small"], measured["Jazz Studio large"]);
    EXPECT_LT (measured["Club small"], measured["Concert Hall medium"]);
    EXPECT_LT (measured["Concert Hall medium"], measured["Church medium"]);
    EXPECT_GT (measured["Church medium"], 2.5);
    EXPECT_GT (measured["Concert Hall Arena"], 3.0);
    EXPECT_GT (measured["Concert Hall Arena"], measured["Concert Hall Square"]);
}

TEST (RoomImpulseSynthesiser, TailsAreDecorrelatedBetweenChannels)
{
    for (auto& name : { "Living Room", "Church medium" })
    {
        auto& r = room (name);
        auto impulse = synthesiseRoomImpulse (r, true, packageSampleRate);
        // From a quarter to three quarters of the reverb time, an even decay falls from -15 to -45
        // dB, which leaves out the direct sound and the strongest reflections. For 2.0 s at 48000
        // Hz this is samples 24000 to 72000.
        auto tailStart = (int) (0.25 * r.reverbTime * packageSampleRate);
        auto tailEnd = (int) (0.75 * r.reverbTime * packageSampleRate);

        // b starts after a, so the four channels give six pairs and none is compared with itself.
        // The absolute value makes an inverted copy fail as well.
        for (int a = 0; a < 4; ++a)
            for (int b = a + 1; b < 4; ++b)
                EXPECT_LT (std::abs (qeltest::correlation (impulse.getReadPointer (a), impulse.getReadPointer (b), tailStart, tailEnd)), 0.1)
                    << name << " channels " << a << " and " << b;
    }
}

TEST (RoomImpulseSynthesiser, DirectSoundReachesTheNearMicrophoneFirstAndLoudest)
{
    // True stereo: 0 left to left, 1 left to right, 2 right to left, 3 right to right.
    auto& r = room ("Recording Studio medium");
    auto impulse = synthesiseRoomImpulse (r, true, packageSampleRate);
    // 4 ms, or 192 samples at 48000 Hz. Both helpers below look no further, so a later reflection
    // cannot pass for the direct sound.
    auto directWindow = (int) (0.004 * packageSampleRate);

    auto directPeak = [&] (int channel)
    {
        return impulse.getMagnitude (channel, 0, directWindow);
    };

    auto onset = [&] (int channel)
    {
        return qeltest::findOnset (impulse.getReadPointer (channel), directWindow, 0.5f);
    };

    // Equal arrival times are accepted, but the nearer microphone has to be strictly louder.
    EXPECT_LE (onset (0), onset (1));
    EXPECT_LE (onset (3), onset (2));
    EXPECT_GT (directPeak (0), directPeak (1));
    EXPECT_GT (directPeak (3), directPeak (2));

    // The direct sound is the loudest moment of the near paths, and it comes first.
    EXPECT_FLOAT_EQ (directPeak (0), impulse.getMagnitude (0, 0, impulse.getNumSamples()));
    // The sound has to begin within 2 ms, 96 samples at 48000 Hz, so the impulse adds no
    // noticeable delay of its own.
    EXPECT_LT (onset (0), (int) (0.002 * packageSampleRate));
}
