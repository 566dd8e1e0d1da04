#pragma once

#include "impulse/QEL_QelSampleBuffer.h"

#include <vector>

/** Where the reader puts the channels of a file while it reads its blocks.

    Each block may add channels and samples to the buffer, keeping what is
    there and filling new room with zeros. Growing an AudioSampleBuffer that
    way copies all of it into a new allocation, so a file of n channels would
    be copied n - 1 times over. The header announces the layout, so room for
    that much is made once, up front; the buffer gets the size the blocks
    asked for when finish() is called. A file that brings more than its
    header announces grows the buffer as it goes, at least doubling it each
    time so that many growing blocks are not copied over and over.
*/
class ChannelStore
{
public:
    /** buffer must be empty (1 channel, 0 samples). Room for the announced
        layout is made only when it fits in maxBytes, the most sample bytes
        the file can still hold, so a header cannot make it allocate more
        than the file could fill. */
    ChannelStore (QEL_QelSampleBuffer& buffer, int64 announcedChannels, int64 announcedSamples, int64 maxBytes);

    /** Whether a block of count samples for the channel stays within what
        the file can account for: a channel index below maxChannels, and a
        buffer of at most sampleLimit samples in all: just under 16 Mi
        samples, so the buffer's block stays within 64 MiB, or as many as the
        bytes the file still holds can carry at four bytes a sample, so that
        a large file's buffer takes no more memory than the file's size
        (claims of samples that the file does not bring cannot swell it). The
        buffer the block would make is counted, room made for the header's
        layout included: it takes the larger channel count and the larger
        sample count of the two. Padding of short channels and a count a bit
        beyond its payload fit easily below 64 MiB; a block beyond the limit
        is damaged and not stored, so it cannot make the reader allocate
        without bound. */
    bool canHold (int channel, int count) const noexcept;

    /** Far more channels than the plug-in uses (at most 4). */
    static constexpr int maxChannels = 1024;

    /** The channel's first count samples, after growing the buffer to hold
        them; samples no block wrote are 0. Valid until the next call;
        canHold (channel, count) must be true. */
    float* makeRoom (int channel, int count);

    /** After a block wrote the channel's first `written` samples (from the
        pointer makeRoom gave), sets those from `written` up to `count` to
        `value`, what a sample whose bytes are missing reads as. A damaged
        file can claim millions of missing samples in block after block; the
        run of them that the channel holds already is not written again, so
        these fills cost no more in all than the samples the file brings. */
    void storeMissing (int channel, int written, int count, float value);

    /** Gives the buffer the channels and samples the blocks asked for. */
    void finish();

private:
    QEL_QelSampleBuffer& buffer;
    int numChannels = 1, numSamples = 0;
    int64 sampleLimit;

    struct Run { int start = 0, end = 0; };
    std::vector<Run> missingRuns;   // per channel: samples known to hold the missing value

    JUCE_DECLARE_NON_COPYABLE (ChannelStore)
};
