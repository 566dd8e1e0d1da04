/*
 * Writes a test's picture as a PNG under the run's temporary folder, replacing one of the same
 * name.
 */
#include "Screenshots.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace qeltest
{
    void keepScreenshot (const Image& image, const String& name)
    {
        auto folder = testTempRoot().getChildFile ("screenshots");
        folder.createDirectory();
        auto file = folder.getChildFile (name + ".png");
        // FileOutputStream opens an existing file at its end.
        file.deleteFile();
        FileOutputStream out (file);
        PNGImageFormat png;
        EXPECT_TRUE (out.openedOk() && png.writeImageToStream (image, out)) << file.getFullPathName();
    }
}
