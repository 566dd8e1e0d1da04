// Where the reader puts a file's samples: what the blocks claim against what
// the file holds.

#include "impulse/ChannelStore.h"

#include <gtest/gtest.h>
#include <random>

// Blocks bring some samples and claim more, which read as the missing value;
// the store skips the missing ones a channel holds already. Whatever order
// the blocks come in, each channel holds what writing every block out in
// full gives.
TEST (ChannelStore, MissingSamplesReadAsIfEachBlockWroteThemAll)
{
    constexpr float missing = -7.0f;
    constexpr int numChannels = 3, longest = 5000;
    std::mt19937 random (25);

    QEL_QelSampleBuffer buffer (1, 0, 48000.0);
    ChannelStore store (buffer, 0, 0, 1 << 20);
    std::vector<std::vector<float>> expected (numChannels);
    int numSamples = 0, channelsUsed = 1;

    for (int block = 1; block <= 3000; ++block)
    {
        auto channel = (int) (random() % numChannels);
        auto count = (int) (random() % longest);
        auto written = block % 4 == 0 ? count : (int) (random() % (unsigned) (count + 1)) / (block % 3 + 1);

        ASSERT_TRUE (store.canHold (channel, count));
        auto* samples = store.makeRoom (channel, count);
        std::fill (samples, samples + written, (float) block);
        store.storeMissing (channel, written, count, missing);

        auto& model = expected[(size_t) channel];
        model.resize (jmax (model.size(), (size_t) count));
        std::fill (model.begin(), model.begin() + written, (float) block);
        std::fill (model.begin() + written, model.begin() + count, missing);
        numSamples = jmax (numSamples, count);
        channelsUsed = jmax (channelsUsed, channel + 1);
    }

    store.finish();
    ASSERT_EQ (buffer.getNumChannels(), channelsUsed);
    ASSERT_EQ (buffer.getNumSamples(), numSamples);

    for (int channel = 0; channel < channelsUsed; ++channel)
    {
        auto model = expected[(size_t) channel];
        model.resize ((size_t) numSamples, 0.0f);    // samples no block reached are zeros
        std::vector<float> held (buffer.getReadPointer (channel), buffer.getReadPointer (channel) + numSamples);
        EXPECT_EQ (held, model) << "channel " << channel;
    }
}

// Beyond the 64 MiB any file may fill, a file's buffer holds no more samples
// than its bytes can carry: claims cannot make it larger than the file.
TEST (ChannelStore, ALargeFileHoldsNoMoreSamplesThanItsBytesCarry)
{
    QEL_QelSampleBuffer buffer (1, 0, 48000.0);
    constexpr int64 fileBytes = (int64) 400 << 20;
    ChannelStore store (buffer, 0, 0, fileBytes);

    EXPECT_TRUE (store.canHold (0, (int) (fileBytes / 4)));
    EXPECT_FALSE (store.canHold (0, (int) (fileBytes / 4) + 1));
    EXPECT_TRUE (store.canHold (3, (int) (fileBytes / 16)));
    EXPECT_FALSE (store.canHold (3, (int) (fileBytes / 16) + 1));

    QEL_QelSampleBuffer small (1, 0, 48000.0);
    ChannelStore smallFile (small, 0, 0, 1000);
    EXPECT_TRUE (smallFile.canHold (1, (8 << 20) - 2048)) << "a small file may still fill 64 MiB";
    EXPECT_FALSE (smallFile.canHold (1, (8 << 20) - 2047));
}
