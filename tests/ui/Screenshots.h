#pragma once

#include "platform/JuceHeader.h"

namespace qeltest
{
    /** Keeps `image` as <test tmp>/screenshots/<name>.png, beside the other
        files of the tests' run (scripts/refresh-screenshots.sh copies the
        README's pictures from there). Fails the test when it cannot. */
    void keepScreenshot (const Image& image, const String& name);
}
