// The built program's windows as the desktop sees them: their class (which
// the desktop entry names), their icon, what the program leaves in HOME, and
// both windows on a desktop that asks for twice the pixels only through the
// X resources (Xft.dpi), read back from the screen.

#include "WindowCapture.h"
#include "desktop/SetupProgramWindows.h"
#include "support/TestEnvironment.h"
#include "ui/Screenshots.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

using namespace qeltest;
using namespace qeltest::setupProgram;

namespace
{
    String desktopEntryValue (const String& key)
    {
        for (auto& line : StringArray::fromLines (File (QEL_DESKTOP_ENTRY).loadFileAsString()))
            if (line.startsWith (key + "="))
                return line.fromFirstOccurrenceOf ("=", false, false);
        return {};
    }

    void expectClassAndIcon (const DesktopDriver& desktop, const XWindow& window)
    {
        SCOPED_TRACE (window.name.toStdString());
        // WM_CLASS(STRING) = "<instance>", "<class>"
        auto wmClass = windowProperty (desktop, window, "WM_CLASS");
        EXPECT_TRUE (wmClass.endsWith ("\"" + desktopEntryValue ("StartupWMClass") + "\"")) << wmClass;
        EXPECT_TRUE (windowProperty (desktop, window, "_NET_WM_ICON").contains ("Icon (128 x 128)"))
            << "no 128 px icon on the window";
    }
}

TEST (Desktop, BothWindowsCarryTheDesktopEntrysClassAndTheIcon)
{
    ASSERT_TRUE (haveProgram ("xdotool") && haveProgram ("xprop")) << "xdotool and xprop are needed (scripts/packages/test.txt)";
    ASSERT_EQ (desktopEntryValue ("StartupWMClass"), "QEL Extra Package Setup");

    ScopedHome home;
    RunningProgram program;
    ASSERT_TRUE (program.start ({ QEL_SETUP_PROGRAM }));
    DesktopDriver desktop;

    auto agreement = desktop.waitForWindow (agreementTitle, mustHappenWithinMs);
    ASSERT_TRUE (agreement.has_value()) << "no agreement window appeared";
    expectClassAndIcon (desktop, *agreement);

    ASSERT_TRUE (waitForFocus (desktop, *agreement, agreementContent, agreeButton)) << "\"I Agree\" never took the focus";
    desktop.pressKeys ({ "Return" });
    auto mainWindow = desktop.waitForWindow (mainTitle, mustHappenWithinMs);
    ASSERT_TRUE (mainWindow.has_value()) << "the main window did not appear";
    expectClassAndIcon (desktop, *mainWindow);

    ASSERT_TRUE (waitForFocus (desktop, *mainWindow, panelContent, installButton)) << "Install never took the focus";
    desktop.pressKeys ({ "Escape" });
    ASSERT_TRUE (program.waitForExit (mustHappenWithinMs).has_value());
}

TEST (Desktop, OutsideADesktopSessionNothingIsLeftInHome)
{
    ASSERT_TRUE (haveProgram ("xdotool")) << "xdotool is needed (scripts/packages/test.txt)";
    ASSERT_TRUE (File ("/usr/bin/gsettings").existsAsFile()) << "the framework's helper is what this checks (libglib2.0-bin)";

    ScopedHome home;
    RunningProgram program;
    ASSERT_TRUE (program.start ({ "env", "-u", "XDG_RUNTIME_DIR", QEL_SETUP_PROGRAM }));
    DesktopDriver desktop;
    auto agreement = desktop.waitForWindow (agreementTitle, mustHappenWithinMs);
    ASSERT_TRUE (agreement.has_value()) << "no agreement window appeared";
    ASSERT_TRUE (waitForFocus (desktop, *agreement, agreementContent, agreeButton)) << "\"I Agree\" never took the focus";
    desktop.pressKeys ({ "Escape" });
    ASSERT_TRUE (program.waitForExit (mustHappenWithinMs).has_value());

    StringArray left;
    for (auto& file : home.get().findChildFiles (File::findFilesAndDirectories, true, "*", File::FollowSymlinks::no))
        left.add (file.getRelativePathFrom (home.get()));
    EXPECT_TRUE (left.isEmpty()) << left.joinIntoString (", ");
}

//==============================================================================
namespace
{
    /** Pixels of the logo that are fully opaque in `picture` (drawn at
        `origin` of `shot`) and show otherwise there. */
    int logoPixelsOff (const Image& shot, const Image& picture, Point<int> origin)
    {
        int off = 0;
        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 0; x < picture.getWidth(); ++x)
            {
                auto expected = picture.getPixelAt (x, y);
                auto seen = shot.getPixelAt (origin.x + x, origin.y + y);
                if (expected.getAlpha() == 255
                     && (std::abs (seen.getRed() - expected.getRed()) > 2 || std::abs (seen.getBlue() - expected.getBlue()) > 2))
                    ++off;
            }
        return off;
    }

    /** Pixels of `small` that the 2x picture `large`, halved, does not show
        within `tolerance`: the same layout gives only the few of text drawn
        at another size. */
    int layoutPixelsOff (const Image& small, const Image& large, int tolerance)
    {
        auto halved = large.rescaled (small.getWidth(), small.getHeight(), Graphics::highResamplingQuality);
        int off = 0;
        for (int y = 0; y < small.getHeight(); ++y)
            for (int x = 0; x < small.getWidth(); ++x)
                if (std::abs (small.getPixelAt (x, y).getPerceivedBrightness()
                                - halved.getPixelAt (x, y).getPerceivedBrightness()) * 255.0f > (float) tolerance)
                    ++off;
        return off;
    }

    struct Shots
    {
        Image agreement, panel;
        Point<int> agreementFrame, panelFrame;
    };

    /** Both windows of the program on `desktop`, as the screen shows them
        once each has given its first button the focus; none that did not. */
    Shots shootBothWindows (const DesktopDriver& desktop, float scale)
    {
        Shots shots;
        ScopedHome home;
        RunningProgram program;
        if (! program.start ({ "env", "DISPLAY=" + desktop.getDisplay(), QEL_SETUP_PROGRAM }))
            return shots;

        auto agreement = desktop.waitForWindow (agreementTitle, mustHappenWithinMs);
        if (! agreement.has_value())
            return shots;

        // Drawn and ready for the key once its first button shows the focus.
        if (! waitForFocus (desktop, *agreement, agreementContent, agreeButton, scale))
            return shots;
        shots.agreement = captureContent (desktop, *agreement, agreementContent, scale);
        shots.agreementFrame = DesktopDriver::measureFrame (*agreement, (agreementContent.toFloat() * scale).toNearestInt());
        desktop.pressKeys ({ "Return" });

        if (auto mainWindow = desktop.waitForWindow (mainTitle, mustHappenWithinMs))
        {
            if (waitForFocus (desktop, *mainWindow, panelContent, installButton, scale))
                shots.panel = captureContent (desktop, *mainWindow, panelContent, scale);
            shots.panelFrame = DesktopDriver::measureFrame (*mainWindow, (panelContent.toFloat() * scale).toNearestInt());
        }
        desktop.pressKeys ({ "Escape" });
        program.waitForExit (mustHappenWithinMs).has_value();
        return shots;
    }
}

TEST (Desktop, AtXftDpi192BothWindowsAreTwiceTheSizeWithSharpPictures)
{
    ASSERT_TRUE (haveProgram ("xdotool") && haveProgram ("xrdb")) << "xdotool and xrdb are needed (scripts/packages/test.txt)";

    const std::vector<Rectangle<int>> screen { { 0, 0, 3840, 2160 } };
    ExtraXServer plain (screen), doubled (screen);
    ASSERT_TRUE (plain.getDisplay().isNotEmpty() && doubled.getDisplay().isNotEmpty()) << "Xvfb did not start";

    // Only the X resources ask for the double size: no XSETTINGS, no GDK_SCALE.
    ScratchFolder scratch ("xrdb");
    auto resources = scratch / "resources";
    ASSERT_TRUE (resources.replaceWithText ("Xft.dpi: 192\n"));
    DesktopDriver plainDesktop (plain.getDisplay()), doubledDesktop (doubled.getDisplay());
    doubledDesktop.run ({ "xrdb", "-merge", resources.getFullPathName() });
    ASSERT_TRUE (doubledDesktop.run ({ "xrdb", "-query" }).contains ("192"));

    ScopedEnvironmentVariable noGdkScale ("GDK_SCALE", std::nullopt);
    auto once = shootBothWindows (plainDesktop, 1.0f);
    auto twice = shootBothWindows (doubledDesktop, 2.0f);
    ASSERT_TRUE (once.agreement.isValid() && once.panel.isValid()) << "the windows did not appear at 1x, or their first buttons never took the focus";
    ASSERT_TRUE (twice.agreement.isValid() && twice.panel.isValid()) << "the windows did not appear at 2x, or their first buttons never took the focus";
    keepScreenshot (twice.agreement, "agreement-window-2x");
    keepScreenshot (twice.panel, "main-window-2x");

    // The frame the framework draws is doubled too, so the content is exactly twice the size.
    EXPECT_EQ (twice.agreementFrame, once.agreementFrame * 2);
    EXPECT_EQ (twice.panelFrame, once.panelFrame * 2);

    // The same layout: halved, each window is what it is at 1x, but for a
    // small share of pixels along the edges of text drawn at another size.
    EXPECT_LT (layoutPixelsOff (once.agreement, twice.agreement, 40), once.agreement.getWidth() * once.agreement.getHeight() / 50);
    EXPECT_LT (layoutPixelsOff (once.panel, twice.panel, 40), once.panel.getWidth() * once.panel.getHeight() / 50);

    // The logo is the picture made at twice the size, pixel for pixel, not the small one enlarged.
    auto logo2x = ImageCache::getFromMemory (BinaryData::logo2x_png, BinaryData::logo2x_pngSize);
    EXPECT_EQ (logoPixelsOff (twice.panel, logo2x, { 517 * 2, 5 * 2 }), 0);
    EXPECT_EQ (logoPixelsOff (twice.agreement, logo2x, { 158 * 2, 1 * 2 }), 0);
}
