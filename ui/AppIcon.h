#pragma once

#include "platform/JuceHeader.h"

/** The program's icon: the logo's lettering, black, on a light rounded
    square (so it shows on dark panels and docks as well), drawn from paths so
    that it is sharp at every size. Below 48 pixels the subtitle, which could
    not be read there, is left out and the name fills the square. */
namespace AppIcon
{
    /** The icon as a picture of `size` x `size` pixels. */
    Image draw (int size);

    /** The icon as a scalable SVG document. */
    String toSvg();

    /** Gives a window on the desktop the icon that taskbars and window
        lists show (_NET_WM_ICON on X11), leaving the framework's own title
        bar as it is drawn. */
    void showOnWindow (Component& window);
}
