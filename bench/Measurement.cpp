/*
 * Summarises repeated benchmark measurements and reads the process's own memory use from Linux's
 * /proc. The statistics are worked out afresh from the stored values at each call, so more values
 * may be added in between. For memory growth, the peak is reset first, then the resident set is
 * read before and after the measured call.
 */
#include "bench/Measurement.h"

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace qelbench
{
    // Sorts a copy, so the stored values keep their order; an even count averages the middle two:
    // 1, 2, 4, 9 gives 3.
    double Figure::median() const
    {
        jassert (! values.empty());
        auto sorted = values;
        std::sort (sorted.begin(), sorted.end());
        auto middle = sorted.size() / 2;
        return sorted.size() % 2 != 0 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2.0;
    }

    double Figure::min() const
    {
        return *std::min_element (values.begin(), values.end());
    }

    double Figure::max() const
    {
        return *std::max_element (values.begin(), values.end());
    }

    String Figure::describe (int decimals) const
    {
        // Must come first: the three statistics below need at least one value.
        if (values.empty())
            return "-";

        // The framework's String (double, 0) means "as many digits as needed".
        auto text = [decimals] (double value) { return decimals > 0 ? String (value, decimals) : String (roundToInt (value)); };
        return text (median()) + " (" + text (min()) + "-" + text (max()) + ")";
    }

    ResidentSet readResidentSet()
    {
        ResidentSet set;
        auto lines = StringArray::fromLines (File ("/proc/self/status").loadFileAsString());

        for (auto& line : lines)
        {
            // The number parse stops at the unit: "VmRSS: 1234 kB" gives 1234, stored below as
            // 1263616 bytes.
            auto kilobytes = line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();

            if (line.startsWith ("VmRSS:"))
                set.now = kilobytes * 1024;
            else if (line.startsWith ("VmHWM:"))
                set.peak = kilobytes * 1024;
            else if (line.startsWith ("RssFile:"))
                set.fileBacked = kilobytes * 1024;
        }

        return set;
    }

    bool resetPeakResident()
    {
        // Writing 5 to clear_refs sets the peak back to the present resident set.
        auto handle = ::open ("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);

        if (handle < 0)
            return false;

        auto written = ::write (handle, "5", 1);
        ::close (handle);
        return written == 1;
    }
}
