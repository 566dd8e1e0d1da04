/*
 * Takes the setup program from its launch through the agreement to its main window, and checks the
 * folder an installation leaves. The two start functions differ in how they find the main window
 * and report trouble: one looks for a window not yet known and quietly returns nothing, the other
 * goes by title and records a test failure for each step.
 */
#include "SetupProgramRuns.h"
#include "SetupProgramWindows.h"
#include "install/ImpulseFixtures.h"
#include "contents/PackageFileNames.h"

#include <gtest/gtest.h>

namespace qeltest::setupProgram
{
    // For tests with several copies open: main windows share a title, so `known` must list the
    // windows visible before this start. Otherwise an earlier copy's window could be taken for the
    // new one.
    std::optional<XWindow> startToMainWindow (const DesktopDriver& desktop, RunningProgram& program,
                                              const std::vector<XWindow>& known, const StringArray& command)
    {
        if (! program.start (command))
            return {};

        auto agreement = desktop.waitForWindow (agreementTitle, 20000);

        if (! agreement || ! desktop.clickUntilGone (*agreement, [&] { desktop.click (*agreement, agreementContent, agreeButton); }))
            return {};

        auto mainWindow = desktop.waitForNewWindow (known, 5000);
        return mainWindow && mainWindow->name == mainTitle ? mainWindow : std::nullopt;
    }

    // Clicks are worked out from a window's recorded bounds, which are out of date after a move.
    // Callers must go on with the returned window, whose bounds are read again from the desktop.
    XWindow movedTo (const DesktopDriver& desktop, const XWindow& window, int x)
    {
        desktop.run ({ "xdotool", "windowmove", "--sync", window.id, String (x), "0" });

        for (auto& moved : desktop.visibleWindows())
            if (moved.id == window.id)
                return moved;

        ADD_FAILURE() << "window " << window.id << " went";
        return window;
    }

    // Each failure is recorded where it happens, so callers need only stop when the result is
    // empty.
    std::optional<AgreedWindows> startAndAgree (const DesktopDriver& desktop, RunningProgram& program,
                                                const EnvironmentChanges& environment, const StringArray& command)
    {
        if (! program.start (command, environment))
        {
            ADD_FAILURE() << "could not start " << command.joinIntoString (" ");
            return {};
        }

        auto agreement = desktop.waitForWindow (agreementTitle, 20000);
        if (! agreement.has_value())
        {
            ADD_FAILURE() << "no agreement window appeared";
            return {};
        }

        if (! desktop.clickUntilGone (*agreement, [&] { desktop.click (*agreement, agreementContent, agreeButton); }))
        {
            ADD_FAILURE() << "clicking I Agree did not close the agreement";
            return {};
        }

        auto mainWindow = desktop.waitForWindow (mainTitle, 5000);
        if (! mainWindow.has_value())
        {
            ADD_FAILURE() << "the main window did not appear after the agreement";
            return {};
        }

        return AgreedWindows { *agreement, *mainWindow };
    }

    // Compares names first, then opens each file. Subfolders are listed too, so a stray one also
    // breaks the comparison, and both lists are sorted because the order of a folder listing is
    // not fixed.
    void expectPackageIn (const File& directory)
    {
        auto expected = getPackageFileNames();
        StringArray found;
        for (auto& file : directory.findChildFiles (File::findFilesAndDirectories, false, "*", File::FollowSymlinks::no))
            found.add (file.getFileName());
        expected.sort (false);
        found.sort (false);
        EXPECT_EQ (found, expected) << "no backup or package file may be left";

        for (auto& name : getPackageFileNames())
        {
            auto installed = readImpulseFile (directory.getChildFile (name));
            EXPECT_TRUE (installed.readable) << name;
            EXPECT_EQ (installed.channels, name.contains ("true stereo") ? 4 : 2) << name;
            // The path stored inside the file must be its final place; one still naming another
            // location fails here.
            EXPECT_EQ (installed.filename, directory.getChildFile (name).getFullPathName());
        }
    }
}
