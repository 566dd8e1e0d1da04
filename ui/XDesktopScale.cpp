/*
 * Reads the scale over a short-lived display connection of its own, closed on every return path.
 * The order matters: a running XSETTINGS manager ends the search before GDK_SCALE or Xft.dpi is
 * looked at.
 */
#include "ui/XDesktopScale.h"

#include <X11/Xlib.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

namespace
{
    std::optional<double> gdkScale()
    {
        const auto* text = std::getenv ("GDK_SCALE");
        if (text == nullptr || *text == 0)
            return std::nullopt;

        char* end = nullptr;
        const auto value = std::strtol (text, &end, 10);
        // Text after the number rejects the whole value: "2" gives 2.0, while "1.5" stops at the
        // point and gives nothing, leaving Xft.dpi to decide.
        if (*end != 0 || value < 1 || value > 8)
            return std::nullopt;
        return (double) value;
    }

    /** Xft.dpi from the resources the desktop put on the root window. */
    std::optional<double> xftDpi (Display* display)
    {
        // The string belongs to the Display: it isn't freed here and must be read before the
        // display closes.
        const auto* resources = XResourceManagerString (display);
        if (resources == nullptr)
            return std::nullopt;

        std::istringstream lines (resources);
        for (std::string line; std::getline (lines, line);)
        {
            const auto colon = line.find (':');
            if (colon == std::string::npos || line.compare (0, colon, "Xft.dpi") != 0)
                continue;

            char* end = nullptr;
            const auto dpi = std::strtod (line.c_str() + colon + 1, &end);
            // A value that is no number parses as 0 and fails the range, so the search goes on.
            if (dpi >= 48.0 && dpi <= 960.0)
                return dpi;
        }
        return std::nullopt;
    }
}

std::optional<double> XDesktopScale::read (const char* displayName)
{
    std::unique_ptr<Display, int (*) (Display*)> display (XOpenDisplay (displayName), XCloseDisplay);
    if (display == nullptr)
        return std::nullopt;

    const auto selection = "_XSETTINGS_S" + std::to_string (DefaultScreen (display.get()));
    // True looks the atom up without creating it; None means no client has used the name, hence no
    // manager.
    const auto atom = XInternAtom (display.get(), selection.c_str(), True);
    if (atom != None && XGetSelectionOwner (display.get(), atom) != None)
        return std::nullopt;

    if (auto scale = gdkScale())
        return scale;

    // For example, 110 dpi is 1.146, times 4 is 4.58, rounded to 5, giving 1.25.
    if (auto dpi = xftDpi (display.get()))
        return std::round (*dpi / 96.0 * 4.0) / 4.0;

    return std::nullopt;
}
