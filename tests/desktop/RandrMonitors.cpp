/*
 * Gives a running X server a new set of monitors through RandR, then asks the server how many it
 * has. The function opens its own connection and releases it on every return path.
 */
#include "RandrMonitors.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <memory>

namespace qeltest
{
    bool divideIntoMonitors (const std::string& display, const std::vector<MonitorArea>& monitors)
    {
        std::unique_ptr<Display, decltype (&XCloseDisplay)> x (XOpenDisplay (display.c_str()), &XCloseDisplay);
        if (x == nullptr || monitors.empty())
            return false;

        int major = 0, minor = 0;
        // Monitor objects came with RandR 1.5, so 1.4 is refused here, before any call that needs
        // them.
        if (XRRQueryVersion (x.get(), &major, &minor) == 0 || (major == 1 && minor < 5))
            return false;

        auto root = DefaultRootWindow (x.get());
        std::unique_ptr<XRRScreenResources, decltype (&XRRFreeScreenResources)>
            resources (XRRGetScreenResources (x.get(), root), &XRRFreeScreenResources);
        if (resources == nullptr || resources->noutput < 1)
            return false;

        for (size_t i = 0; i < monitors.size(); ++i)
        {
            // Only the first monitor gets room for an output, which outputs[0] below fills; the
            // others are plain areas without one.
            std::unique_ptr<XRRMonitorInfo, decltype (&XRRFreeMonitors)>
                monitor (XRRAllocateMonitor (x.get(), i == 0 ? 1 : 0), &XRRFreeMonitors);
            auto name = "QEL-TEST-" + std::to_string (i);
            monitor->name = XInternAtom (x.get(), name.c_str(), False);
            monitor->primary = i == 0;
            monitor->x = monitors[i].x;
            monitor->y = monitors[i].y;
            monitor->width = monitors[i].width;
            monitor->height = monitors[i].height;
            monitor->mwidth = monitors[i].width / 4;   // about 100 dpi
            monitor->mheight = monitors[i].height / 4;
            if (i == 0)
                monitor->outputs[0] = resources->outputs[0];
            XRRSetMonitor (x.get(), root, monitor.get());
        }

        // Xlib queues requests. This sends them and waits until the server has handled them.
        XSync (x.get(), False);
        int count = 0;
        // False includes inactive monitors in the count. On failure count stays 0, which can't
        // equal the non-empty list's size.
        if (auto* set = XRRGetMonitors (x.get(), root, False, &count))
            XRRFreeMonitors (set);
        return count == (int) monitors.size();
    }
}
