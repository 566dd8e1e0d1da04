// What a sound engineer hears in the package's impulses beside the ISO 3382
// figures: the early reflections of the large rooms standing apart, every
// band dying away before the file ends, nothing below the lowest octave,
// images in the middle, and decays that are straight lines.

#include "ImpulseAnalysis.h"
#include "SynthesisedPackage.h"
#include "package/RoomImpulseSynthesiser.h"

#include <gtest/gtest.h>

namespace
{
    constexpr double sampleRate = packageSampleRate;

    int samplesOf (double seconds)
    {
        return (int) std::lround (seconds * sampleRate);
    }

    double decibels (double ratio)
    {
        return 10.0 * std::log10 (ratio);
    }

    bool isLargeRoom (const RoomModel& room)
    {
        return room.name.startsWith ("Concert Hall") || room.name == "Church medium" || room.name == "Swimming Pool";
    }
}

TEST (RoomListening, LargeRoomsKeepTheirEarlyReflectionsApartAndThenGrowDiffuse)
{
    // Normalised echo density (20 ms windows) after the direct sound, over a
    // file's channels: about 1 once the field is diffuse, far below while
    // single reflections stand out. The halls' and the arena's early
    // reflections stay apart for tens of ms, the church's and the pool's
    // for their first ones; by 0.7 s every large room is diffuse.
    for (auto& entry : getPackageEntries())
    {
        if (! isLargeRoom (*entry.room))
            continue;

        SCOPED_TRACE (entry.fileName.toStdString());
        auto hall = entry.room->name.startsWith ("Concert Hall");
        auto& impulse = qeltest::synthesisedImpulse (entry);

        auto density = [&] (double afterDirect)
        {
            double sum = 0.0;
            for (int channel = 0; channel < impulse.getNumChannels(); ++channel)
            {
                auto* samples = impulse.getReadPointer (channel);
                auto direct = qeltest::findDirectSound (samples, impulse.getNumSamples());
                sum += qeltest::echoDensity (samples, impulse.getNumSamples(), direct + samplesOf (afterDirect), sampleRate);
            }
            return sum / impulse.getNumChannels();
        };

        EXPECT_LT (density (0.02), hall ? 0.6 : 0.7);
        if (hall)
        {
            EXPECT_LT (density (0.05), 0.8);
        }
        EXPECT_GT (density (0.7), 0.9);
    }
}

TEST (RoomListening, EveryBandHasDecayedSixtyDecibelsBeforeTheFileEnds)
{
    // The loudest 50 ms of each octave band against its last 50 ms before the closing 20 ms.
    for (auto& entry : getPackageEntries())
    {
        auto& impulse = qeltest::synthesisedImpulse (entry);
        auto numSamples = impulse.getNumSamples();

        for (int channel = 0; channel < impulse.getNumChannels(); ++channel)
            for (auto centre : { 63.0, 125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0 })
            {
                auto band = qeltest::octaveBand (impulse.getReadPointer (channel), numSamples, sampleRate, centre);
                auto levels = qeltest::windowLevels (band, samplesOf (0.05));
                auto loudest = *std::max_element (levels.begin(), levels.end());
                auto last = qeltest::windowLevels ({ band.end() - samplesOf (0.07), band.end() - samplesOf (0.02) }, samplesOf (0.05)).front();

                EXPECT_LE (last - loudest, -60.0) << entry.fileName << ", channel " << channel << ", " << centre << " Hz";
            }
    }
}

TEST (RoomListening, BassRatiosAreThoseOfRealRooms)
{
    // (T30 125 Hz + 250 Hz) / (500 Hz + 1 kHz): warm halls reach 1.45, no real room of these kinds much more.
    for (auto& entry : getPackageEntries())
    {
        auto& impulse = qeltest::synthesisedImpulse (entry);
        auto [left, right] = qeltest::outerChannels (entry);

        for (auto channel : { left, right })
        {
            auto t30 = qeltest::measureChannel (impulse.getReadPointer (channel), impulse.getNumSamples(), sampleRate).t30;
            auto bassRatio = (t30[0] + t30[1]) / (t30[2] + t30[3]);
            EXPECT_LE (bassRatio, 1.45) << entry.fileName << ", channel " << channel;
            EXPECT_GE (bassRatio, 0.8) << entry.fileName << ", channel " << channel;
        }
    }
}

TEST (RoomListening, NothingIsLeftBelowTheLowestOctaveNorAtDc)
{
    for (auto& entry : getPackageEntries())
    {
        auto& impulse = qeltest::synthesisedImpulse (entry);
        auto numSamples = impulse.getNumSamples();

        for (int channel = 0; channel < impulse.getNumChannels(); ++channel)
        {
            SCOPED_TRACE (entry.fileName.toStdString() + ", channel " + std::to_string (channel));
            auto* samples = impulse.getReadPointer (channel);
            auto mid = qeltest::meanSpectralDensity (samples, numSamples, sampleRate, 500.0, 2000.0);

            // The third octave around 5 Hz, sampled across its width.
            double infrasonic = 0.0;
            for (int k = 0; k < 5; ++k)
                infrasonic += 0.2 * qeltest::spectralDensity (samples, numSamples, sampleRate, 5.0 * std::pow (2.0, (k - 2) / 15.0));

            EXPECT_LE (decibels (infrasonic / mid), -10.0);
            EXPECT_LE (decibels (qeltest::spectralDensity (samples, numSamples, sampleRate, 0.0) / mid), -20.0);
        }
    }
}

TEST (RoomListening, DirectSoundIsCentredAndTrueStereoSourcesAreMirrored)
{
    // Pairs of channels that must hear their direct sound alike: left and
    // right of a stereo file; L->L and R->R, and L->R and R->L, of a true-stereo one.
    for (auto& entry : getPackageEntries())
    {
        auto& impulse = qeltest::synthesisedImpulse (entry);
        auto pairs = entry.trueStereo ? std::vector<std::pair<int, int>> { { 0, 3 }, { 1, 2 } }
                                      : std::vector<std::pair<int, int>> { { 0, 1 } };

        auto onset = [&] (int channel) { return qeltest::findDirectSound (impulse.getReadPointer (channel), impulse.getNumSamples()); };
        auto directEnergy = [&] (int channel)
        {
            return qeltest::energy (impulse.getReadPointer (channel) + onset (channel) - samplesOf (0.00025), samplesOf (0.00075));
        };

        for (auto [a, b] : pairs)
        {
            SCOPED_TRACE (entry.fileName.toStdString() + ", channels " + std::to_string (a) + " and " + std::to_string (b));
            EXPECT_EQ (onset (a), onset (b));
            EXPECT_NEAR (decibels (directEnergy (a) / directEnergy (b)), 0.0, 0.2);
        }
    }
}

TEST (RoomListening, DecaysAreStraightLines)
{
    // ISO 3382-2 calls a decay whose T30 and T20 differ by more than 10 %
    // curved. That holds for a diffuse field; in a small room's modal range
    // and the octave above it (bands centred below twice its Schroeder
    // frequency, 2000 sqrt (T / V)) a few modes beat, and real rooms bend there more.
    const std::array<double, 7> bandCentres { 125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0 };

    for (auto& entry : getPackageEntries())
    {
        auto& room = *entry.room;
        auto schroeder = 2000.0 * std::sqrt (room.reverbTime / (room.width * room.depth * room.height));
        auto& impulse = qeltest::synthesisedImpulse (entry);
        auto [left, right] = qeltest::outerChannels (entry);

        for (auto channel : { left, right })
        {
            auto measured = qeltest::measureChannel (impulse.getReadPointer (channel), impulse.getNumSamples(), sampleRate);
            for (size_t band = 0; band < bandCentres.size(); ++band)
            {
                auto modal = bandCentres[band] < 2.0 * schroeder;
                EXPECT_LE (std::abs (measured.t30[band] / measured.t20[band] - 1.0), modal ? 0.15 : 0.1)
                    << entry.fileName << ", channel " << channel << ", " << bandCentres[band] << " Hz: T30 "
                    << measured.t30[band] << " s, T20 " << measured.t20[band] << " s";
            }
        }
    }
}
