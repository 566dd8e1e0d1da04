/*
 * Builds, reads and changes small impulse files through QEL_ImpulseFile, so that tests can put
 * known files in place and check what a run made of them. The marker and presets that
 * writeImpulseFile stores come back from readImpulseFile as plain values. Each function opens a
 * document of its own, so the file on disk is all they share.
 */
#include "ImpulseFixtures.h"
#include "impulse/QEL_ImpulseFile.h"
#include "impulse/SampleDescription.h"

#include <gtest/gtest.h>

namespace qeltest
{
    // GoogleTest prints presets through this when a comparison fails.
    std::ostream& operator<< (std::ostream& out, const PresetEntry& preset)
    {
        return out << "{" << preset.name << ": " << preset.data << "}";
    }

    // ASSERT_TRUE leaves only this function: after a failed save the calling test runs on unless
    // it checks for the failure itself.
    void writeImpulseFile (const File& file, float marker, const std::vector<PresetEntry>& presets, int channels)
    {
        const int numSamples = 16;
        QEL_ImpulseFile document;

        auto* header = document.header;
        header->setAttribute ("samplerate", "48000");
        header->setAttribute ("ChannelConf", 2);

        describeSamples (*header, channels, numSamples, [] (int) { return "-"; }, "fixture");

        // No element is added for an empty list; readImpulseFile takes a missing one as no
        // presets.
        if (! presets.empty())
        {
            // Written as they stand: addPreset would sort them and fold equal names.
            auto* list = getOrCreateChild (header, "presets");
            for (auto& preset : presets)
            {
                auto* element = list->createNewChildElement ("Preset");
                element->setAttribute ("preset_name", preset.name);
                element->setAttribute ("preset_data", preset.data);
            }
        }

        document.samples = new QEL_QelSampleBuffer (channels, numSamples, 48000.0);
        for (int channel = 0; channel < channels; ++channel)
            FloatVectorOperations::fill (document.samples->getWritePointer (channel), marker, numSamples);
        document.sampleSource = 2;

        ASSERT_TRUE (document.save (file.getFullPathName())) << "can't write fixture " << file.getFullPathName();
    }

    ImpulseOnDisk readImpulseFile (const File& file)
    {
        ImpulseOnDisk result;
        QEL_ImpulseFile document;

        result.readable = document.readQelFile (file.getFullPathName());
        if (! result.readable)
            return result;

        // The marker is the first sample of the first channel; the others are not compared.
        // Without samples, marker and channels stay 0.
        if (document.samples != nullptr && document.samples->getNumSamples() > 0)
        {
            result.channels = document.samples->getNumChannels();
            result.marker = document.samples->getSample (0, 0);
        }

        if (auto* list = document.header->getChildByName ("presets"))
            for (auto* preset : list->getChildWithTagNameIterator ("Preset"))
                result.presets.push_back ({ preset->getStringAttribute ("preset_name"), preset->getStringAttribute ("preset_data") });

        result.filename = document.header->getStringAttribute ("filename");
        return result;
    }

    void addPresetToFile (const File& file, const String& name, const String& data)
    {
        QEL_ImpulseFile document;
        // A failed load returns here, before save could write over the file.
        ASSERT_TRUE (document.load (file.getFullPathName())) << file.getFullPathName();
        document.addPreset (name, data);
        ASSERT_TRUE (document.save (file.getFullPathName())) << file.getFullPathName();
    }
}
