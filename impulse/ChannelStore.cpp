#include "impulse/ChannelStore.h"

namespace
{
    // The framework puts the channel pointers into the same block as the
    // samples; this leaves room for them at maxChannels.
    constexpr int64 leastSampleLimit = ((int64) 64 << 20) / (int64) sizeof (float) - 4096;
}

ChannelStore::ChannelStore (QEL_QelSampleBuffer& bufferToFill, int64 announcedChannels, int64 announcedSamples, int64 maxBytes)
    : buffer (bufferToFill),
      sampleLimit (jmax (leastSampleLimit, jmax ((int64) 0, maxBytes) / (int64) sizeof (float)))
{
    jassert (buffer.getNumChannels() == 1 && buffer.getNumSamples() == 0);

    constexpr int64 maxCount = std::numeric_limits<int>::max();

    if (announcedChannels < 1 || announcedSamples < 1 || announcedChannels >= maxCount || announcedSamples > maxCount
         || announcedChannels * announcedSamples > maxBytes / (int64) sizeof (float))
        return;

    // Cleared, not copied: fresh pages read as zeros until a block writes them.
    buffer.setSize ((int) announcedChannels, (int) announcedSamples, false, true);
}

bool ChannelStore::canHold (int channel, int count) const noexcept
{
    if (channel < 0 || channel >= maxChannels || count < 0)
        return false;

    // makeRoom grows the buffer in both dimensions at once, beyond the room
    // made up front where the block asks for more.
    auto channels = (int64) jmax (numChannels, channel + 1, buffer.getNumChannels());
    auto samplesPerChannel = (int64) jmax (numSamples, count, buffer.getNumSamples());
    return channels * samplesPerChannel <= sampleLimit;
}

float* ChannelStore::makeRoom (int channel, int count)
{
    jassert (channel >= 0 && channel < std::numeric_limits<int>::max() && count >= 0);

    numChannels = jmax (numChannels, channel + 1);
    numSamples = jmax (numSamples, count);

    auto roomChannels = (int64) buffer.getNumChannels(), roomSamples = (int64) buffer.getNumSamples();

    if (numChannels > roomChannels || numSamples > roomSamples)
    {
        // Each growth copies the whole buffer, so growing by what one block
        // asks for made a file of many growing blocks take minutes. Room at
        // least doubles in the dimension that grows, within the limit that
        // canHold already checked the block's own needs against.
        auto neededSamples = jmax ((int64) 1, (int64) numSamples, roomSamples);
        auto channels = numChannels > roomChannels
                          ? jmin (jmax ((int64) numChannels, 2 * roomChannels), (int64) maxChannels, sampleLimit / neededSamples)
                          : roomChannels;
        auto samples = numSamples > roomSamples
                          ? jmin (jmax ((int64) numSamples, 2 * roomSamples), sampleLimit / channels, (int64) std::numeric_limits<int>::max())
                          : roomSamples;

        buffer.setSize ((int) channels, (int) samples, true, true);
    }

    return buffer.getWritePointer (channel);
}

void ChannelStore::storeMissing (int channel, int written, int count, float value)
{
    jassert (channel >= 0 && channel < numChannels && written <= count && count <= numSamples);

    if ((size_t) channel >= missingRuns.size())
        missingRuns.resize ((size_t) channel + 1);

    auto* samples = buffer.getWritePointer (channel);
    auto& run = missingRuns[(size_t) channel];
    auto fill = [&] (int from, int to) { std::fill (samples + from, samples + to, value); };

    // The block's own samples replaced the run's start.
    auto knownStart = jmax (run.start, written);

    if (knownStart >= run.end || knownStart > count)
    {
        fill (written, count);
        run = { written, count };
        return;
    }

    fill (written, knownStart);

    if (run.end < count)
        fill (run.end, count);

    run = { written, jmax (run.end, count) };
}

void ChannelStore::finish()
{
    // Room beyond what the blocks asked for holds only zeros; it is dropped
    // without moving the samples.
    buffer.setSize (numChannels, numSamples, true, true, true);
}
