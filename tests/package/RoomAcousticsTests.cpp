// The package's impulses measured as an acoustician measures a room: octave
// bands, Schroeder's backward integral, ISO 3382 parameters, against what
// real rooms of each kind measure.

#include "ImpulseAnalysis.h"
#include "SynthesisedPackage.h"
#include "package/RoomImpulseSynthesiser.h"
#include "package/RoomAcoustics.h"

#include <gtest/gtest.h>

namespace
{
    // The limits for one kind of room. targetsFor() picks the set by the room's name.
    struct Targets
    {
        double edtRatioLow, edtRatioHigh;   // EDT / T30, mid bands
        double c80Low, c80High;             // dB, mid bands
        double highToMid;                   // at most T30 (8 kHz) / T30 mid
        double earlyCorrelation;            // at most, first two channels, 2.5 to 80 ms after the direct sound
    };

    const Targets largeHall { 0.85, 1.15, -6.0, 2.0, 0.7, 0.6 };
    // Differs from largeHall in the upper C80 limit alone. At -1 dB or less, the energy after the
    // first 80 ms is at least 1.26 times the energy within them.
    const Targets largeReverberant { 0.85, 1.15, -6.0, -1.0, 0.7, 0.6 };
    const Targets medium { 0.8, 1.2, 0.0, 8.0, 0.85, 0.7 };
    // Early sound dominates here, and the treble may last as long as the middle bands but no
    // longer.
    const Targets small { 0.7, 1.3, 5.0, 18.0, 1.0, 0.8 };

    // The map holds pointers to the constants above, so the returned reference stays valid. at()
    // throws for a name it does not know: a new room needs a line here before its files can be
    // measured.
    const Targets& targetsFor (const String& room)
    {
        static const std::map<String, const Targets*> kinds {
            { "Concert Hall medium", &largeHall }, { "Concert Hall Square", &largeHall },
            { "Concert Hall Arena", &largeReverberant }, { "Church medium", &largeReverberant }, { "Swimming Pool", &largeReverberant },
            { "Jazz Studio large", &medium }, { "Club small", &medium },
            { "Recording Studio 2", &small }, { "Recording Studio small", &small }, { "Recording Studio medium", &small },
            { "Jazz Studio small", &small }, { "Living Room", &small } };
        return *kinds.at (room);
    }

    // Goes into the trace of each channel, so a failed limit is shown together with the other
    // figures. Index 6 of t30 is the 8 kHz band.
    String describe (const qeltest::ChannelAcoustics& a)
    {
        return "T30 mid " + String (a.t30Mid, 3) + " s, EDT " + String (a.edtMid, 3) + " s, C80 " + String (a.c80Mid, 1)
             + " dB, T30 8k " + String (a.t30[6], 3) + " s";
    }
}

TEST (RoomAcoustics, EveryFileMeasuresLikeTheRoomItNames)
{
    for (auto& entry : getPackageEntries())
    {
        SCOPED_TRACE (entry.fileName.toStdString());
        auto& impulse = qeltest::synthesisedImpulse (entry);
        auto& targets = targetsFor (entry.room->name);
        auto [left, right] = qeltest::outerChannels (entry);

        for (auto channel : { left, right })
        {
            auto measured = qeltest::measureChannel (impulse.getReadPointer (channel), impulse.getNumSamples(), packageSampleRate);
            SCOPED_TRACE ("channel " + std::to_string (channel) + ": " + describe (measured).toStdString());

            EXPECT_NEAR (measured.t30Mid, entry.room->reverbTime, 0.1 * entry.room->reverbTime);
            // A ratio of 1 means that the sound starts to die away at the same rate as it goes on.
            // With a T30 of 2.0 s, a large hall may have an EDT of 1.7 to 2.3 s.
            EXPECT_GE (measured.edtMid / measured.t30Mid, targets.edtRatioLow);
            EXPECT_LE (measured.edtMid / measured.t30Mid, targets.edtRatioHigh);
            EXPECT_GE (measured.c80Mid, targets.c80Low);
            EXPECT_LE (measured.c80Mid, targets.c80High);
            EXPECT_LE (measured.t30[6] / measured.t30Mid, targets.highToMid);

            for (auto t30 : measured.t30)
                EXPECT_GT (t30, 0.0) << "a band's decay does not reach -35 dB";
        }

        auto direct = qeltest::findDirectSound (impulse.getReadPointer (left), impulse.getNumSamples());
        // One span serves both channels, counted from the left one's direct sound. Starting 2.5 ms
        // later leaves out the direct sound, which would raise the correlation. At 48000 Hz it
        // runs from 120 to 3840 samples after it.
        auto early = qeltest::correlation (impulse.getReadPointer (left), impulse.getReadPointer (right),
                                           direct + (int) (0.0025 * packageSampleRate), direct + (int) (0.08 * packageSampleRate));
        EXPECT_LE (early, targets.earlyCorrelation);
    }
}

TEST (RoomAcoustics, RoomsKeepTheirOrderAndFilesTheirLength)
{
    std::map<String, double> measured;

    for (auto& entry : getPackageEntries())
    {
        auto& impulse = qeltest::synthesisedImpulse (entry);

        // Long enough for the decay, and not much longer (the archive's size).
        auto seconds = impulse.getNumSamples() / packageSampleRate;
        EXPECT_GE (seconds, entry.room->reverbTime) << entry.fileName;
        // A reverb time of 2.0 s allows 2.0 to 3.8 s of samples. The fixed 0.2 s gives the
        // shortest rooms some slack.
        EXPECT_LE (seconds, 1.8 * entry.room->reverbTime + 0.2) << entry.fileName;

        if (! entry.trueStereo)
            measured[entry.room->name] = qeltest::measureChannel (impulse.getReadPointer (0), impulse.getNumSamples(), packageSampleRate).t30Mid;
    }

    // What a listener expects of the rooms.
    EXPECT_LT (measured["Recording Studio small"], 0.35);
    EXPECT_LT (measured["Living Room"], 0.5);
    // These compare measured values with each other, so retuning the rooms is free as long as
    // their order holds.
    EXPECT_LT (measured["Recording Studio small"], measured["Recording Studio medium"]);
    EXPECT_LT (measured["Jazz Studio small"], measured["Jazz Studio large"]);
    EXPECT_LT (measured["Club small"], measured["Concert Hall medium"]);
    EXPECT_LT (measured["Concert Hall medium"], measured["Church medium"]);
    EXPECT_GT (measured["Church medium"], 2.5);
    EXPECT_GT (measured["Concert Hall Arena"], 3.0);
    EXPECT_GT (measured["Concert Hall Arena"], measured["Concert Hall Square"]);
}

TEST (RoomAcoustics, TrueStereoSourcesArriveWithOppositeTimeDifferences)
{
    // 0 left to left, 1 left to right, 2 right to left, 3 right to right.
    for (auto& entry : getPackageEntries())
    {
        // A stereo file has no separate paths for a left and a right source to compare.
        if (! entry.trueStereo)
            continue;

        auto& impulse = qeltest::synthesisedImpulse (entry);
        auto onset = [&] (int channel) { return qeltest::findDirectSound (impulse.getReadPointer (channel), impulse.getNumSamples()); };

        // At least a tenth of a millisecond: a source a few metres off one side.
        EXPECT_GE (onset (1) - onset (0), 5) << entry.fileName;
        // The mirror image of the left source: the right one reaches the right microphone first.
        // Five samples at 48000 Hz are 0.104 ms, or about 3.6 cm of extra path at 343 m/s.
        EXPECT_GE (onset (2) - onset (3), 5) << entry.fileName;
    }
}

TEST (RoomAcoustics, ReflectionsHandOverToTheTailWithoutAStep)
{
    // Decay-corrected energy of the room's six channels in four octave bands,
    // over the first and the second half of the handover (half a mixing time
    // to one and a half) and the mixing time after it: a level that jumps
    // anywhere there shows as a difference between neighbouring spans.
    for (auto& room : getPackageRooms())
    {
        SCOPED_TRACE (room.name.toStdString());
        auto mixingTime = RoomAcoustics (room).mixingTime;
        // One element for each channel and band: two stereo and four true stereo channels in four
        // bands make 24 for a room.
        std::vector<std::pair<std::vector<double>, int>> corrected; // running energy, direct sound

        for (auto& entry : getPackageEntries())
        {
            // Compared by address, so the outer loop has to take the room by reference; a copy
            // would match no entry.
            if (entry.room != &room)
                continue;

            auto& impulse = qeltest::synthesisedImpulse (entry);
            for (int channel = 0; channel < impulse.getNumChannels(); ++channel)
                for (auto centre : { 500.0, 1000.0, 2000.0, 4000.0 })
                {
                    auto* samples = impulse.getReadPointer (channel);
                    auto band = qeltest::octaveBand (samples, impulse.getNumSamples(), packageSampleRate, centre);
                    auto direct = qeltest::findDirectSound (samples, impulse.getNumSamples());
                    auto t30 = qeltest::decayTime (qeltest::decayCurve (band, direct), packageSampleRate, -5.0, -35.0);
                    // The next step divides by t30.
                    ASSERT_GT (t30, 0.0);

                    // running[i] is the energy before sample i, so the energy of a span is one
                    // subtraction. The extra element holds the total.
                    std::vector<double> running (band.size() + 1, 0.0);
                    // The constant is ln (10^6), a fall of 60 dB in energy. One t30 after the
                    // direct sound the energy is down to a millionth and the factor is a million,
                    // so an even decay comes out flat.
                    for (size_t i = 0; i < band.size(); ++i)
                        running[i + 1] = running[i] + band[i] * band[i] * std::exp (13.815510557964274 / t30 * ((double) i - direct) / packageSampleRate);
                    // Scales every curve to a total of 1, so that no loud channel or band
                    // outweighs the others. The total is the last element and is divided last, so
                    // it stays intact until the others are done.
                    for (auto& value : running)
                        value /= running.back();
                    corrected.emplace_back (std::move (running), direct);
                }
        }

        // Takes its limits in mixing times after the direct sound and divides by the span's
        // length, so spans of 0.5 and 1.0 compare directly. Impulses have to last 2.5 mixing times
        // past the direct sound, or the index leaves the curve.
        auto level = [&] (double from, double to)
        {
            double sum = 0.0;
            for (auto& [running, direct] : corrected)
                sum += running[(size_t) (direct + (int) (to * mixingTime * packageSampleRate))]
                     - running[(size_t) (direct + (int) (from * mixingTime * packageSampleRate))];
            return 10.0 * std::log10 (sum / (to - from));
        };

        auto first = level (0.5, 1.0), second = level (1.0, 1.5), after = level (1.5, 2.5);
        EXPECT_LE (std::abs (first - second), 1.0) << first << " then " << second << " dB";
        EXPECT_LE (std::abs (second - after), 1.0) << second << " then " << after << " dB";
    }
}

TEST (RoomAcoustics, OneLevelSoundsAlikeInEveryRoomAndNothingClips)
{
    std::vector<double> energies;

    for (auto& entry : getPackageEntries())
    {
        auto& impulse = qeltest::synthesisedImpulse (entry);
        // Loudness is judged by the first channel, while the peak below is taken over all of them.
        energies.push_back (qeltest::energy (impulse.getReadPointer (0), impulse.getNumSamples()));
        EXPECT_LT (impulse.getMagnitude (0, impulse.getNumSamples()), 1.0f) << entry.fileName;
    }

    auto [quietest, loudest] = std::minmax_element (energies.begin(), energies.end());
    // 3 dB means that the loudest file has at most about twice the energy of the quietest.
    EXPECT_LE (10.0 * std::log10 (*loudest / *quietest), 3.0);
}
