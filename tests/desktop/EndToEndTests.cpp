// The built program itself, started under the test's X server with a home
// of its own, driven the way a person would: accept the agreement, press
// Install, dismiss the success message, press Close.

#include "SetupProgramRuns.h"
#include "SetupProgramWindows.h"
#include "support/TestEnvironment.h"
#include "install/SettingsFile.h"

#include <gtest/gtest.h>

using namespace qeltest::setupProgram;

TEST (EndToEnd, APersonInstallsThePackageWithTheBuiltProgram)
{
    ASSERT_TRUE (qeltest::haveProgram ("xdotool")) << "xdotool is needed (scripts/packages/test.txt)";

    qeltest::ScopedHome home;
    auto directory = File::getSpecialLocation (File::userDocumentsDirectory).getChildFile ("QEL Impulses");
    ASSERT_TRUE (directory.isAChildOf (home.get()));

    // The agreement, before the main window; JUCE's own frame is one pixel
    // of border and a 27-pixel title bar.
    qeltest::RunningProgram program;
    qeltest::DesktopDriver desktop;
    auto windows = startAndAgree (desktop, program);
    ASSERT_TRUE (windows.has_value());
    EXPECT_EQ (qeltest::DesktopDriver::measureFrame (windows->agreement, agreementContent), Point<int> (1, 27));
    auto& mainWindow = windows->mainWindow;
    EXPECT_EQ (qeltest::DesktopDriver::measureFrame (mainWindow, panelContent), Point<int> (1, 27));

    // Install, then the success message; a warning ("!") means the run failed.
    desktop.click (mainWindow, panelContent, installButton);
    ASSERT_TRUE (desktop.waitForSuccessMessage (mainWindow, 180000));

    // Close ends the program.
    desktop.click (mainWindow, panelContent, installButton);
    auto exitCode = program.waitForExit (10000);
    ASSERT_TRUE (exitCode.has_value()) << "Close did not end the program";
    EXPECT_EQ (*exitCode, 0);

    // What the person now has.
    expectPackageIn (directory);

    auto settings = openSettingsFile();
    EXPECT_TRUE (getSettingsFileLocation().existsAsFile());
    EXPECT_EQ (settings->getValue ("DEFAULT_IMPULSE_PATH"), directory.getFullPathName());
}
