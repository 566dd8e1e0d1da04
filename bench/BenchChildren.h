#pragma once

#include "platform/JuceHeader.h"

#include <map>
#include <optional>

namespace qelbench
{
    /** Measurements that need a process of their own: a fresh heap for peak
        memory, and the upgrade and install runs, kept apart from what the
        benchmark's own process has allocated.

        A child prints one "key value" line per measurement on stdout and
        exits with 0; anything else is a failure, explained on stderr. */
    int runChild (const StringArray& arguments);

    /** Starts this program as a child with the arguments and returns the
        values it printed under each key. Throws std::runtime_error when the
        child fails. */
    std::map<String, Array<double>> measureInChild (const StringArray& arguments, int timeoutMs, int fsyncDelayMs = 0);

    /** As measureInChild, but nothing when the child does not end within the
        time (it is killed then). */
    std::optional<std::map<String, Array<double>>> measureInChildWithin (const StringArray& arguments, int timeoutMs);
}
