#pragma once

// Kept apart from the framework's headers: Xlib's type names clash with its.

#include <cstdint>
#include <string>
#include <vector>

namespace qeltest
{
    /** The pixels (0xRRGGBB, rows top to bottom) of an area of the root
        window of the X server `display`; empty when it cannot be read. */
    std::vector<std::uint32_t> readScreenPixels (const std::string& display, int x, int y, int width, int height);
}
