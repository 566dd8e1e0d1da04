#pragma once

#include "platform/JuceHeader.h"

#include <chrono>
#include <vector>

namespace qelbench
{
    /** Wall-clock time of one call, in milliseconds. */
    template <typename Function>
    double millisecondsOf (Function&& function)
    {
        auto start = std::chrono::steady_clock::now();
        function();
        return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    }

    /** Several measurements of one quantity, summarised as median, min and max. */
    class Figure
    {
    public:
        void add (double value)                 { values.push_back (value); }
        bool isEmpty() const noexcept           { return values.empty(); }
        size_t size() const noexcept            { return values.size(); }

        double median() const;
        double min() const;
        double max() const;

        /** "1.23 (1.10-1.40)": median, then min and max. */
        String describe (int decimals) const;

    private:
        std::vector<double> values;
    };

    /** The process's resident set, in bytes, from one read of
        /proc/self/status (so that the figures are of one moment); 0 for a
        figure unknown. */
    struct ResidentSet
    {
        int64 now = 0;          ///< VmRSS
        int64 peak = 0;         ///< VmHWM: the most since the process started or the peak was reset
        int64 fileBacked = 0;   ///< RssFile: pages of mapped files (the program's code, its libraries)
    };

    ResidentSet readResidentSet();

    /** Starts a new peak: from here on the peak counts from the present
        resident set. False when the kernel does not offer it. */
    bool resetPeakResident();

    /** The peak memory that the call takes beyond what the process held
        before it, in bytes: the growth of the peak resident set, less the
        pages of mapped files that came in meanwhile. Those are code run for
        the first time in the process (for a first load about 330 KB of the
        program, libc and zlib, 0.85 times a 0.38 MB file), the same whatever
        the file, shared with the page cache, and no memory that the call
        allocates. Code first run after the peak is subtracted too, so the
        figure can be short by that (a few pages). A call that maps a file
        would need another measure. */
    template <typename Function>
    int64 peakResidentGrowthOf (Function&& function)
    {
        resetPeakResident();
        auto before = readResidentSet();
        function();
        auto after = readResidentSet();
        return after.peak - before.now - (after.fileBacked - before.fileBacked);
    }
}
