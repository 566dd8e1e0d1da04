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

    /** The process's resident set now and its peak so far, in bytes, from
        /proc/self/status; 0 when unknown. */
    int64 residentBytes();
    int64 peakResidentBytes();

    /** Starts a new peak: from here on the peak counts from the present
        resident set. False when the kernel does not offer it. */
    bool resetPeakResident();

    /** The peak resident set that the call adds to what the process held
        before it, in bytes. */
    template <typename Function>
    int64 peakResidentGrowthOf (Function&& function)
    {
        resetPeakResident();
        auto before = residentBytes();
        function();
        return peakResidentBytes() - before;
    }
}
