#pragma once

// Kept apart from the framework's headers: Xlib's type names clash with its.

#include <string>
#include <vector>

namespace qeltest
{
    struct MonitorArea
    {
        int x, y, width, height;
    };

    /** Divides the one screen of the X server `display` into `monitors`
        (RandR 1.5). The first takes over the server's output, so no monitor
        is left spanning the others. True when the server then reports
        exactly these monitors. */
    bool divideIntoMonitors (const std::string& display, const std::vector<MonitorArea>& monitors);
}
