// The built program where a user's slips and the system's limits meet an
// installation: two copies on one folder, a double click on Install, a path
// typed with trailing spaces, a settings folder the user can't write. Each
// test drives the real executable with xdotool and checks what is on disk.

#include "DesktopDriver.h"
#include "SetupProgramRuns.h"
#include "install/ImpulseFixtures.h"
#include "SetupProgramWindows.h"
#include "contents/PackageFileNames.h"
#include "support/ChildRunner.h"
#include "support/FileContent.h"
#include "support/SettingsLayout.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace qeltest;
using namespace qeltest::setupProgram;

namespace
{
    const std::vector<PresetEntry> userPresets { { "My own vocal", "<PRESET gain=\"0.5\"/>" },
                                                 { "My drum room", "<PRESET decay=\"1.25\"/>" } };

    /** Old copies of the package files named, each holding the user's presets. */
    void writeOldFiles (const File& directory, const StringArray& names)
    {
        ASSERT_TRUE (directory.createDirectory().wasOk());
        for (auto& name : names)
            writeImpulseFile (directory.getChildFile (name), 0.75f, userPresets, name.contains ("true stereo") ? 4 : 2);
    }

    /** The package installed in directory, nothing else there, the user's
        presets in each file of `withUserPresets`. */
    void expectInstalledKeepingPresets (const File& directory, const StringArray& withUserPresets)
    {
        StringArray found;
        for (auto& file : directory.findChildFiles (File::findFilesAndDirectories, false, "*", File::FollowSymlinks::no))
            found.add (file.getFileName());
        found.sort (false);
        auto expected = getPackageFileNames();
        expected.sort (false);
        EXPECT_EQ (found, expected) << "every file, and no backup or package file left";

        for (auto& name : getPackageFileNames())
        {
            auto installed = readImpulseFile (directory.getChildFile (name));
            EXPECT_TRUE (installed.readable) << name;
            EXPECT_NE (installed.marker, 0.75f) << name << " is still the old file";

            for (auto& preset : userPresets)
            {
                auto kept = std::find (installed.presets.begin(), installed.presets.end(), preset) != installed.presets.end();
                EXPECT_TRUE (kept || ! withUserPresets.contains (name)) << preset.name << " lost from " << name;
            }
        }
    }

    Point<int> centreOf (const XWindow& window, Rectangle<int> control)
    {
        auto frame = DesktopDriver::measureFrame (window, panelContent);
        return { window.bounds.getX() + frame.x + control.getCentreX(), window.bounds.getY() + frame.y + control.getCentreY() };
    }

    String setupLog (const File& home)
    {
        return home.getChildFile (".local/state/QEL Extra Package Setup/setup.log").loadFileAsString();
    }

    const Rectangle<int> directoryBox (24, 416, 400, 32);   // the typing part of the chooser
}

TEST (TwoCopies, OnOneFolderTheSecondStopsBeforeChangingAnythingAndEveryPresetIsKept)
{
    ASSERT_TRUE (haveProgram ("xdotool")) << "xdotool is needed (scripts/packages/test.txt)";

    ScopedHome home;
    auto directory = File::getSpecialLocation (File::userDocumentsDirectory).getChildFile ("QEL Impulses");
    writeOldFiles (directory, getPackageFileNames());

    DesktopDriver desktop;
    RunningProgram first, second;
    auto firstWindow = startToMainWindow (desktop, first, desktop.visibleWindows());
    ASSERT_TRUE (firstWindow.has_value()) << "the first copy's main window did not appear";
    auto secondWindow = startToMainWindow (desktop, second, desktop.visibleWindows());
    ASSERT_TRUE (secondWindow.has_value()) << "the second copy's main window did not appear";

    // Both windows are centred on the screen; side by side, each button is
    // clicked in its own copy. Their Install buttons stay clear of each other.
    firstWindow = movedTo (desktop, *firstWindow, 0);
    secondWindow = movedTo (desktop, *secondWindow, 590);

    desktop.click (*firstWindow, panelContent, installButton);
    Thread::sleep (500);
    desktop.click (*secondWindow, panelContent, installButton);

    // The second copy's alert, long before the first has done its 24 files.
    auto alert = desktop.waitForNewWindow ({ *firstWindow, *secondWindow }, 20000);
    ASSERT_TRUE (alert.has_value()) << "the second copy showed no alert";
    EXPECT_EQ (alert->name, "!");
    desktop.pressKeys ({ "Return" });
    ASSERT_TRUE (desktop.waitUntilGone (*alert, 5000));
    EXPECT_FALSE (desktop.waitForNewWindow ({ *firstWindow, *secondWindow }, 1500).has_value())
        << "a second alert followed: the second copy went on";
    desktop.click (*secondWindow, panelContent, installButton);   // Close
    ASSERT_TRUE (second.waitForExit (10000).has_value()) << "Close did not end the second copy";

    ASSERT_TRUE (desktop.waitForSuccessMessage (*firstWindow, 180000));
    desktop.click (*firstWindow, panelContent, installButton);
    ASSERT_TRUE (first.waitForExit (10000).has_value()) << "Close did not end the first copy";

    expectInstalledKeepingPresets (directory, getPackageFileNames());
}

// Close takes Install's place: the second click of a double click on Install
// lands on it and is no quit request. The run goes on with its pauses and
// ends with its message.
TEST (DoubleClickOnInstall, RunsTheInstallationToItsMessage)
{
    ASSERT_TRUE (haveProgram ("xdotool")) << "xdotool is needed (scripts/packages/test.txt)";

    ScopedHome home;
    auto directory = File::getSpecialLocation (File::userDocumentsDirectory).getChildFile ("QEL Impulses");

    DesktopDriver desktop;
    RunningProgram program;
    auto mainWindow = startToMainWindow (desktop, program, desktop.visibleWindows());
    ASSERT_TRUE (mainWindow.has_value()) << "the main window did not appear";

    auto install = centreOf (*mainWindow, installButton);
    desktop.run ({ "xdotool", "mousemove", "--sync", String (install.x), String (install.y) });
    desktop.run ({ "xdotool", "click", "--repeat", "2", "--delay", "120", "1" });

    ASSERT_TRUE (desktop.waitForSuccessMessage (*mainWindow, 180000)) << setupLog (home.get());
    EXPECT_TRUE (program.isRunning()) << "the program ended with the message";
    expectInstalledKeepingPresets (directory, {});

    desktop.click (*mainWindow, panelContent, installButton);
    ASSERT_TRUE (program.waitForExit (10000).has_value()) << "Close did not end the program";
}

// A path typed with trailing spaces is the folder without them: the real
// folder with the user's presets is upgraded and stored, no twin is made.
TEST (TypedPath, WithTrailingSpacesInstallsIntoTheFolderWithoutThem)
{
    ASSERT_TRUE (haveProgram ("xdotool")) << "xdotool is needed (scripts/packages/test.txt)";

    ScopedHome home;
    auto directory = home.get().getChildFile ("Impulses/QEL Impulses");
    auto withPresets = StringArray (getPackageFileNames()[0], getPackageFileNames()[23]);
    writeOldFiles (directory, withPresets);

    DesktopDriver desktop;
    RunningProgram program;
    auto mainWindow = startToMainWindow (desktop, program, desktop.visibleWindows());
    ASSERT_TRUE (mainWindow.has_value()) << "the main window did not appear";

    desktop.click (*mainWindow, panelContent, directoryBox);
    Thread::sleep (300);
    desktop.pressKeys ({ "ctrl+a" });
    desktop.type (directory.getFullPathName() + "   ");
    // Return in the box starts the installation with the typed path.
    desktop.pressKeys ({ "Return" });

    ASSERT_TRUE (desktop.waitForSuccessMessage (*mainWindow, 180000)) << setupLog (home.get());
    desktop.click (*mainWindow, panelContent, installButton);
    ASSERT_TRUE (program.waitForExit (10000).has_value()) << "Close did not end the program";

    EXPECT_EQ (namesIn (directory.getParentDirectory()), StringArray ("QEL Impulses")) << "no folder with the spaces";
    expectInstalledKeepingPresets (directory, withPresets);

    std::unique_ptr<PropertiesFile> settings (new PropertiesFile (settingsFileUnderHome(), PropertiesFile::Options()));
    EXPECT_EQ (settings->getValue ("DEFAULT_IMPULSE_PATH"), directory.getFullPathName());
}

// As a user whose settings folder is read-only: the package is installed,
// and the run ends with the failure to store the setting, not with success.
TEST (ReadOnlySettingsFolder, TheRunInstallsThePackageAndSaysTheSettingWasNotStored)
{
    ASSERT_TRUE (haveProgram ("xdotool")) << "xdotool is needed (scripts/packages/test.txt)";
    ASSERT_TRUE (haveProgram ("setpriv")) << "setpriv is needed (util-linux)";
    if (! runningAsRoot())
        GTEST_SKIP() << "needs root to start the program as another user; CI runs as root";

    ScopedHome home;
    auto directory = File::getSpecialLocation (File::userDocumentsDirectory).getChildFile ("QEL Impulses");
    writeOldFiles (directory, { getPackageFileNames()[0] });
    auto settings = settingsFileUnderHome();
    writeBytes (settings, binarySettings ({ { "VOLUME", "0.8" } }));   // the chooser shows the default folder
    const auto settingsBefore = fileBytes (settings);

    // The home is the user's; the settings folder is theirs but read-only.
    ASSERT_EQ (runProgram ({ "chown", "-R", "65534:65534", home.get().getFullPathName() }).exitCode, 0);
    ASSERT_EQ (runProgram ({ "chmod", "0555", settings.getParentDirectory().getFullPathName() }).exitCode, 0);

    DesktopDriver desktop;
    RunningProgram program;
    auto mainWindow = startToMainWindow (desktop, program, desktop.visibleWindows(),
                                         { "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                           "env", "HOME=" + home.get().getFullPathName(), QEL_SETUP_PROGRAM });
    ASSERT_TRUE (mainWindow.has_value()) << "the main window did not appear";

    desktop.click (*mainWindow, panelContent, installButton);
    auto alert = desktop.waitForNewWindow ({ *mainWindow }, 180000);
    ASSERT_TRUE (alert.has_value()) << "the run ended without a message";
    EXPECT_EQ (alert->name, "!") << "the run reported success";
    desktop.pressKeys ({ "Return" });
    ASSERT_TRUE (desktop.waitUntilGone (*alert, 5000));

    EXPECT_FALSE (desktop.waitForNewWindow ({ *mainWindow }, 2000).has_value()) << "a second message followed";
    desktop.click (*mainWindow, panelContent, installButton);
    ASSERT_TRUE (program.waitForExit (10000).has_value()) << "Close did not end the program";

    auto log = setupLog (home.get());
    EXPECT_TRUE (log.contains ("Can't store " + directory.getFullPathName() + " as QEL2's impulse directory in "
                               + settings.getFullPathName() + ": Permission denied.")) << log;
    EXPECT_EQ (fileBytes (settings), settingsBefore);
    expectInstalledKeepingPresets (directory, { getPackageFileNames()[0] });
    runProgram ({ "chmod", "0755", settings.getParentDirectory().getFullPathName() });
}
