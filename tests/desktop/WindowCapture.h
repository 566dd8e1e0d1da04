#pragma once

#include "desktop/DesktopDriver.h"

#include <functional>

namespace qeltest
{
    /** What the X server shows of `window`'s content now, as the user sees
        it (the frame the framework draws left out); invalid when it cannot be
        read. `contentSize` is the content's size in the program's own units
        and `scale` the program's scale: the picture is contentSize * scale. */
    Image captureContent (const DesktopDriver& desktop, const XWindow& window,
                          Rectangle<int> contentSize, float scale = 1.0f);

    /** Shots of `window`'s content until one shows what `shows` looks for
        and still does, unchanged, 400 ms later, or `timeoutMs` went by: what
        the program changes is drawn when it gets to it, which load puts off.
        The last shot taken. */
    Image shotShowing (const DesktopDriver& desktop, const XWindow& window, Rectangle<int> contentSize,
                       const std::function<bool (const Image&)>& shows, float scale = 1.0f, int timeoutMs = 60000);

    /** Pixels in the two-pixel band round `control` that have the colour of
        the ring round a focused button. */
    int ringPixels (const Image& shot, Rectangle<int> control);

    /** True when `shot` shows the focus ring round `control`. */
    bool ringOn (const Image& shot, Rectangle<int> control);

    /** Waits until `button` (in the program's units) has the keyboard focus,
        as its ring on the screen shows: keys sent before the framework gives
        a new window's button the focus are lost. False when it never came. */
    bool waitForFocus (const DesktopDriver& desktop, const XWindow& window, Rectangle<int> contentSize,
                       Rectangle<int> button, float scale = 1.0f);

    /** The value of an X property of `window`, as xprop prints it. */
    String windowProperty (const DesktopDriver& desktop, const XWindow& window, const String& property);
}
