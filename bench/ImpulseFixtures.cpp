/*
 * Builds synthetic impulse documents for the benchmark from a table of sizes, generated noise and
 * generated preset strings, and saves them. makeImpulseDocument does the main work;
 * makeImpulseDocumentWithPresets calls it without presets and then fills the header's preset list
 * itself. The noise seed is fixed and each preset string depends only on a number, so one case
 * gives the same samples and presets in every run.
 */
#include "bench/ImpulseFixtures.h"
#include "impulse/QEL_ImpulseFile.h"
#include "impulse/SampleDescription.h"

#include <cmath>
#include <stdexcept>

namespace qelbench
{
    String ImpulseCase::describe() const
    {
        // The rate is divided as an integer: 48000 shows as 48, and 44100 would show as 44.
        return String (channels) + " ch " + String (seconds) + " s " + String (sampleRate / 1000) + " kHz"
                 + (scrambled ? " scrambled" : "");
    }

    std::vector<ImpulseCase> getImpulseCases (bool quick)
    {
        std::vector<ImpulseCase> cases {
            { 2, 1, 48000, false },
            { 2, 10, 48000, false },
            { 4, 10, 96000, false },
            { 4, 10, 96000, true },
            { 2, 60, 96000, false },
            { 4, 60, 96000, false },
            { 4, 300, 96000, false },
        };

        // Cutting the tail relies on the two smallest cases standing first in the table.
        if (quick)
            cases.resize (2);

        return cases;
    }

    std::unique_ptr<QEL_ImpulseFile> makeImpulseDocument (const ImpulseCase& impulse, const StringPairArray& presets)
    {
        // The narrowing to int holds for the table above: its longest case has 300 * 96000 =
        // 28,800,000 samples per channel.
        auto numSamples = (int) impulse.numSamples();
        auto document = std::make_unique<QEL_ImpulseFile>();

        document->samples = new QEL_QelSampleBuffer (impulse.channels, numSamples, impulse.sampleRate);
        document->sampleSource = 1;

        // A room's tail: noise decaying by 60 dB over the whole length.
        Random random (4711);
        // exp (decayPerSample * i) starts at 1 and nears 0.001 at the end. With 48000 samples the
        // step is about -0.000144, and halfway the factor is about 0.032, or -30 dB.
        auto decayPerSample = std::log (0.001) / numSamples;

        for (int channel = 0; channel < impulse.channels; ++channel)
        {
            auto* samples = document->samples->getWritePointer (channel);

            // The noise is scaled from 0..1 to -1..1. One generator runs on through the channels,
            // so they don't repeat each other.
            for (int i = 0; i < numSamples; ++i)
                samples[i] = (random.nextFloat() * 2.0f - 1.0f) * (float) std::exp (decayPerSample * i);
        }

        auto* header = document->header;
        header->setAttribute ("samplerate", impulse.sampleRate);
        header->setAttribute ("ChannelConf", 2);

        // Only the header is marked here; the sample buffer gets the same noise as an unscrambled
        // case of equal size.
        if (impulse.scrambled)
            header->setAttribute ("crypted", "true");

        describeSamples (*header, impulse.channels, numSamples,
                         [] (int channel) { return "Bench channel " + String (channel + 1); }, "bench.wav");

        for (int i = 0; i < presets.size(); ++i)
            document->addPreset (presets.getAllKeys()[i], presets.getAllValues()[i]);

        return document;
    }

    namespace
    {
        String presetData (int variant)
        {
            // Variant 3, for example, gives wet=-9, predelay=15 and highcut=15000.
            return "wet=" + String (-6 - variant) + ";dry=0;predelay=" + String (variant * 5)
                     + ";length=100;lowcut=40;highcut=" + String (18000 - variant * 1000);
        }
    }

    StringPairArray getPackagePresets()
    {
        StringPairArray presets;
        presets.set ("Natural", presetData (0));
        presets.set ("Drum Room", presetData (1));
        presets.set ("Vocal Booth", presetData (2));
        return presets;
    }

    StringPairArray getUserPresets()
    {
        StringPairArray presets;
        // "Natural" is also a package preset, but there it has variant 0, so the two sets share a
        // name with different data.
        presets.set ("Natural", presetData (3));
        presets.set ("My Snare", presetData (4));
        presets.set ("My Vocals", presetData (5));
        return presets;
    }

    String userPresetName (int index)
    {
        // The zeros make text order match number order up to 999999: 000002 sorts before 000010,
        // while a plain 10 would sort before 2.
        return "User preset " + String (index).paddedLeft ('0', 6);
    }

    std::unique_ptr<QEL_ImpulseFile> makeImpulseDocumentWithPresets (const ImpulseCase& impulse, int count)
    {
        auto document = makeImpulseDocument (impulse, {});
        auto* presets = getOrCreateChild (document->header, "presets");

        for (int i = 0; i < count; ++i)
        {
            auto* preset = presets->createNewChildElement ("Preset");
            preset->setAttribute ("preset_name", userPresetName (i));
            // The data repeats after eight presets, which keeps highcut between 18000 and 11000
            // however large count is.
            preset->setAttribute ("preset_data", presetData (i % 8));
        }

        return document;
    }

    void saveOrThrow (QEL_ImpulseFile& document, const File& file)
    {
        if (! document.save (file.getFullPathName()))
            throw std::runtime_error (("Can't save " + file.getFullPathName()).toStdString());
    }
}
