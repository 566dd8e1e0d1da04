#pragma once

#include "platform/JuceHeader.h"

namespace qelbench
{
    /** The baselines: the least a program must do to move the same bytes.
        They go through the same POSIX calls as the impulse file writer's
        checked stream, with the same policy: create a new file, write,
        sync, close. Each throws std::runtime_error on any failure, so a
        broken baseline never passes for a fast one. */

    /** Reads the whole file into a new block of its size. */
    MemoryBlock readWholeFile (const File& file);

    /** Writes the bytes to a file that must not exist yet, then syncs and closes it. */
    void writeNewFileSynced (const File& file, const void* data, size_t numBytes);

    /** readWholeFile, then writeNewFileSynced. */
    void copyFileSynced (const File& source, const File& destination);
}
