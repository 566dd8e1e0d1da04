// Two copies of the built program started by one user on one folder that
// holds old files with the user's presets, Install pressed in both: the
// second stops before it changes anything, says why, and the first installs
// every file with every preset kept.

#include "DesktopDriver.h"
#include "ImpulseFixtures.h"
#include "SetupProgramWindows.h"
#include "install/PackageFileNames.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace qeltest;
using namespace qeltest::setupProgram;

namespace
{
    /** Starts a copy of the program and accepts its agreement; its main
        window, which is none of `known`. */
    std::optional<XWindow> startToMainWindow (const DesktopDriver& desktop, Program& program,
                                              const std::vector<XWindow>& known)
    {
        if (! program.start ({ QEL_SETUP_PROGRAM }))
            return {};

        auto agreement = desktop.waitForWindow (agreementTitle, 20000);

        if (! agreement || ! desktop.clickUntilGone (*agreement, [&] { desktop.click (*agreement, agreementContent, agreeButton); }))
            return {};

        auto mainWindow = desktop.waitForNewWindow (known, 5000);
        return mainWindow && mainWindow->name == mainTitle ? mainWindow : std::nullopt;
    }

    /** Moves a window so that its top left corner lies at x, 0; the window
        where it now is. */
    XWindow movedTo (const DesktopDriver& desktop, const XWindow& window, int x)
    {
        desktop.run ({ "xdotool", "windowmove", "--sync", window.id, String (x), "0" });

        for (auto& moved : desktop.visibleWindows())
            if (moved.id == window.id)
                return moved;

        ADD_FAILURE() << "window " << window.id << " went";
        return window;
    }
}

TEST (TwoCopies, OnOneFolderTheSecondStopsBeforeChangingAnythingAndEveryPresetIsKept)
{
    ASSERT_TRUE (haveProgram ("xdotool")) << "xdotool is needed (scripts/packages/test.txt)";

    ScopedHome home;
    auto directory = File::getSpecialLocation (File::userDocumentsDirectory).getChildFile ("QEL Impulses");
    auto names = getPackageFileNames();
    const std::vector<PresetEntry> userPresets { { "My own vocal", "<PRESET gain=\"0.5\"/>" },
                                                 { "My drum room", "<PRESET decay=\"1.25\"/>" } };

    ASSERT_TRUE (directory.createDirectory().wasOk());
    for (auto& name : names)
        writeImpulseFile (directory.getChildFile (name), 0.75f, userPresets, name.contains ("true stereo") ? 4 : 2);

    DesktopDriver desktop;
    Program first, second;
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
    desktop.click (*secondWindow, panelContent, installButton);   // Close
    ASSERT_TRUE (second.process.waitForProcessToFinish (10000)) << "Close did not end the second copy";

    ASSERT_TRUE (desktop.waitForSuccessMessage (*firstWindow, 180000));
    desktop.click (*firstWindow, panelContent, installButton);
    ASSERT_TRUE (first.process.waitForProcessToFinish (10000)) << "Close did not end the first copy";

    StringArray found;
    for (auto& file : directory.findChildFiles (File::findFilesAndDirectories, false, "*", File::FollowSymlinks::no))
        found.add (file.getFileName());
    found.sort (false);
    auto expected = names;
    expected.sort (false);
    EXPECT_EQ (found, expected) << "every file, and no backup or package file left";

    for (auto& name : names)
    {
        auto installed = readImpulseFile (directory.getChildFile (name));
        EXPECT_TRUE (installed.readable) << name;
        EXPECT_NE (installed.marker, 0.75f) << name << " is still the old file";

        for (auto& preset : userPresets)
            EXPECT_NE (std::find (installed.presets.begin(), installed.presets.end(), preset), installed.presets.end())
                << preset.name << " lost from " << name;
    }
}
