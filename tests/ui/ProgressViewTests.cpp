// A whole installation through the main window, with the package's data
// archive in this test program's bundle: what the progress view shows when
// the run has ended, kept as a screenshot.

#include "support/GuiHarness.h"
#include "support/TestEnvironment.h"
#include "Screenshots.h"

#include <gtest/gtest.h>

using namespace qeltest;

TEST (ProgressViewTest, ShowsTheWholeLogAndCloseWhenTheRunHasEnded)
{
    ScopedHome home;
    GuiHarness gui;
    auto window = gui.makeMainWindow (AgreementAnswer::agree);
    auto& panel = GuiHarness::panelOf (*window);
    auto directory = home.get().getChildFile ("Music/QEL Impulses");
    GuiHarness::typeInto (*GuiHarness::findChild<FilenameComponent> (panel, "new component"), directory.getFullPathName());

    // The window as the user sees it behind the success message.
    Image shot;
    String logShown;
    auto* log = GuiHarness::findChild<TextEditor> (panel, "new text editor");
    ASSERT_NE (log, nullptr);
    gui.onAlertShown = [&] (const AlertRecord& alert)
    {
        if (alert.message != "Installation successfully!")
            return;
        shot = window->createComponentSnapshot (window->getLocalBounds());
        logShown = log->getText();
    };

    ASSERT_TRUE (gui.click (*GuiHarness::findButton (panel, "Install")));

    ASSERT_EQ (gui.alerts().size(), 1u) << "only the success message";
    ASSERT_TRUE (shot.isValid()) << "no success message";
    keepScreenshot (shot, "progress-view");

    EXPECT_TRUE (logShown.startsWith ("Please wait...\n"));
    EXPECT_TRUE (logShown.contains (directory.getChildFile ("Living Room true stereo.qel").getFullPathName()))
        << "the last file's lines are in the log";
    EXPECT_TRUE (log->isShowing());
    EXPECT_TRUE (GuiHarness::findButton (panel, "Close")->isShowing());
    EXPECT_FALSE (GuiHarness::findButton (panel, "Install")->isVisible());

    // The newest lines are scrolled into view: the log's bottom rows hold
    // text, and the shot is the panel in its progress view, log over the group.
    auto logArea = log->getScreenBounds() - window->getScreenPosition();
    int dark = 0;
    for (int y = logArea.getBottom() - 60; y < logArea.getBottom() - 8; ++y)
        for (int x = logArea.getX() + 4; x < logArea.getX() + 300; ++x)
            if (shot.getPixelAt (x, y).getBrightness() < 0.3f)
                ++dark;
    EXPECT_GT (dark, 100) << "lines at the bottom of the log";
}
