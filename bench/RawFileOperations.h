#pragma once

#include "platform/JuceHeader.h"

namespace qelbench
{
    /** The baselines: the least a program must do to move the same bytes
        with the same guarantees. They go through the same POSIX calls as the
        impulse file writer's durable write: a new temporary beside the file,
        written, synced and closed, renamed over the file, the folder synced.
        Each throws std::runtime_error on any failure, so a broken baseline
        never passes for a fast one. */

    /** Reads the whole file into a new block of its size (not timed: the
        bytes a write baseline writes). */
    MemoryBlock readWholeFile (const File& file);

    /** Reads the whole file into fresh memory placed as the reader places a
        file's samples: the storage of a sample buffer of `channels`
        channels, made as the reader makes it (cleared, so fresh pages).
        Where in a page the bytes land changes a read's speed by up to 70 %. */
    AudioBuffer<float> readWholeFileLikeTheReader (const File& file, int channels);

    /** Writes the bytes durably over `file`, as a save does. */
    void writeFileDurablyRaw (const File& file, const void* data, size_t numBytes);

    /** readWholeFile, then writeFileDurablyRaw. */
    void copyFileDurablyRaw (const File& source, const File& destination);
}
