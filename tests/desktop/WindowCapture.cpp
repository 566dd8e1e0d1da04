/*
 * Copies a window's content from the screen into an image, leaving out the frame, and reads X
 * properties by running xprop.
 */
#include "WindowCapture.h"
#include "ScreenPixels.h"

namespace qeltest
{
    Image captureContent (const DesktopDriver& desktop, const XWindow& window,
                          Rectangle<int> contentSize, float scale)
    {
        // Screen pixels, not program units: 650 x 500 at scale 1.5 becomes 975 x 750.
        auto content = (contentSize.toFloat() * scale).toNearestInt();
        auto frame = DesktopDriver::measureFrame (window, content);
        auto pixels = readScreenPixels (desktop.getDisplay().toStdString(),
                                        window.bounds.getX() + frame.x, window.bounds.getY() + frame.y,
                                        content.getWidth(), content.getHeight());
        if (pixels.empty())
            return {};

        // Left uncleared, since the loops below set every pixel.
        Image image (Image::RGB, content.getWidth(), content.getHeight(), false);
        // Pixels lie row by row: at width 650, x 3, y 2 is index 1303.
        for (int y = 0; y < content.getHeight(); ++y)
            for (int x = 0; x < content.getWidth(); ++x)
                image.setPixelAt (x, y, Colour (0xff000000 | pixels[(size_t) (y * content.getWidth() + x)]));
        return image;
    }

    String windowProperty (const DesktopDriver& desktop, const XWindow& window, const String& property)
    {
        return desktop.run ({ "xprop", "-id", window.id, property });
    }
}
