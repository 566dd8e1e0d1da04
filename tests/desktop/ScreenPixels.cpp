/*
 * Copies an area of the screen in one request and flattens it row by row, so the pixel at (column,
 * row) has index row * width + column.
 */
#include "ScreenPixels.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>

namespace qeltest
{
    std::vector<std::uint32_t> readScreenPixels (const std::string& display, int x, int y, int width, int height)
    {
        std::unique_ptr<Display, int (*) (Display*)> server (XOpenDisplay (display.c_str()), XCloseDisplay);
        if (server == nullptr || width <= 0 || height <= 0)
            return {};

        auto* picture = XGetImage (server.get(), DefaultRootWindow (server.get()), x, y,
                                   (unsigned int) width, (unsigned int) height, AllPlanes, ZPixmap);
        if (picture == nullptr)
            return {};

        // The mask keeps the low 24 bits, so whatever a 32-bit pixel has in its top byte can't
        // upset comparisons: 0xff336699 becomes 0x336699.
        std::vector<std::uint32_t> pixels;
        pixels.reserve ((size_t) width * (size_t) height);
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column)
                pixels.push_back ((std::uint32_t) XGetPixel (picture, column, row) & 0xffffffu);

        XDestroyImage (picture);
        return pixels;
    }
}
