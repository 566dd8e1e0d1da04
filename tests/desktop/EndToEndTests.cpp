// The built program itself, started under the test's X server with a home
// of its own, driven the way a person would: accept the agreement, press
// Install, dismiss the success message, press Close.

#include "DesktopDriver.h"
#include "ImpulseFixtures.h"
#include "SetupProgramWindows.h"
#include "support/TestEnvironment.h"
#include "contents/PackageFileNames.h"
#include "install/SettingsFile.h"

#include <gtest/gtest.h>

#include <optional>

using namespace qeltest::setupProgram;

TEST (EndToEnd, APersonInstallsThePackageWithTheBuiltProgram)
{
    ASSERT_TRUE (qeltest::haveProgram ("xdotool")) << "xdotool is needed (scripts/packages/test.txt)";

    qeltest::ScopedHome home;
    auto directory = File::getSpecialLocation (File::userDocumentsDirectory).getChildFile ("QEL Impulses");
    ASSERT_TRUE (directory.isAChildOf (home.get()));

    qeltest::RunningProgram program;
    ASSERT_TRUE (program.start ({ QEL_SETUP_PROGRAM })) << QEL_SETUP_PROGRAM;

    // The agreement, before the main window; JUCE's own frame is one pixel
    // of border and a 27-pixel title bar.
    qeltest::DesktopDriver desktop;
    auto agreement = desktop.waitForWindow (agreementTitle, 20000);
    ASSERT_TRUE (agreement.has_value()) << "no agreement window appeared";
    EXPECT_EQ (qeltest::DesktopDriver::measureFrame (*agreement, agreementContent), Point<int> (1, 27));
    ASSERT_TRUE (desktop.clickUntilGone (*agreement, [&] { desktop.click (*agreement, agreementContent, agreeButton); }))
        << "clicking I Agree did not close the agreement";

    auto mainWindow = desktop.waitForWindow (mainTitle, 5000);
    ASSERT_TRUE (mainWindow.has_value()) << "the main window did not appear after the agreement";
    EXPECT_EQ (qeltest::DesktopDriver::measureFrame (*mainWindow, panelContent), Point<int> (1, 27));

    // Install, then the success message; a warning ("!") means the run failed.
    desktop.click (*mainWindow, panelContent, installButton);
    ASSERT_TRUE (desktop.waitForSuccessMessage (*mainWindow, 180000));

    // Close ends the program.
    desktop.click (*mainWindow, panelContent, installButton);
    auto exitCode = program.waitForExit (10000);
    ASSERT_TRUE (exitCode.has_value()) << "Close did not end the program";
    EXPECT_EQ (*exitCode, 0);

    // What the person now has.
    StringArray expected, found;
    for (auto& name : getPackageFileNames())
        expected.add (name);
    for (auto& file : directory.findChildFiles (File::findFilesAndDirectories, false, "*", File::FollowSymlinks::no))
        found.add (file.getFileName());
    expected.sort (false);
    found.sort (false);
    EXPECT_EQ (found, expected) << "no backup or package file may be left";

    for (auto& name : getPackageFileNames())
    {
        auto installed = qeltest::readImpulseFile (directory.getChildFile (name));
        EXPECT_TRUE (installed.readable) << name;
        EXPECT_EQ (installed.channels, name.contains ("true stereo") ? 4 : 2) << name;
        EXPECT_EQ (installed.filename, directory.getChildFile (name).getFullPathName());
    }

    auto settings = openSettingsFile();
    EXPECT_TRUE (getSettingsFileLocation().existsAsFile());
    EXPECT_EQ (settings->getValue ("DEFAULT_IMPULSE_PATH"), directory.getFullPathName());
}
