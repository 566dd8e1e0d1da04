#pragma once

#include "desktop/DesktopDriver.h"

namespace qeltest
{
    /** What the X server shows of `window`'s content now, as the user sees
        it (the frame the framework draws left out); invalid when it cannot be
        read. `contentSize` is the content's size in the program's own units
        and `scale` the program's scale: the picture is contentSize * scale. */
    Image captureContent (const DesktopDriver& desktop, const XWindow& window,
                          Rectangle<int> contentSize, float scale = 1.0f);

    /** The value of an X property of `window`, as xprop prints it. */
    String windowProperty (const DesktopDriver& desktop, const XWindow& window, const String& property);
}
