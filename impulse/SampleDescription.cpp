/*
 * Writes the sample pool part of a header: the channel count on the pool, then one appended entry
 * per channel, numbered from 0.
 */
#include "impulse/SampleDescription.h"
#include "impulse/QEL_ImpulseFile.h"

void describeSamples (XmlElement& header, int numChannels, int numSamples,
                      const std::function<String (int channel)>& describeChannel, const String& originalFile)
{
    auto* pool = getOrCreateChild (&header, "IRSamplePool");
    pool->setAttribute ("number", numChannels);

    // Entries are added to whatever the pool already holds, so the caller should pass a header
    // without any.
    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto* data = pool->createNewChildElement ("AudioSampleData");
        data->setAttribute ("channel", channel);
        data->setAttribute ("NumSamples", numSamples);
        data->setAttribute ("Description", describeChannel (channel));

        if (originalFile.isNotEmpty())
            data->setAttribute ("OriginalFile", originalFile);
    }
}
