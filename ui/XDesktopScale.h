#pragma once

// Kept apart from the framework's headers: Xlib's type names clash with its.

#include <optional>

namespace XDesktopScale
{
    /** The scale a desktop without an XSETTINGS manager asks of windows on
        the X display `displayName`: GDK_SCALE (a whole number) if set, else
        the X resource Xft.dpi over 96, in steps of a quarter. None when an
        XSETTINGS manager runs (the framework reads the scale it gives) or
        neither is set. */
    std::optional<double> read (const char* displayName);
}
