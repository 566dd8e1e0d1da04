// The built program itself, started under the test's X server with a home
// of its own, driven the way a person would: accept the agreement, press
// Install, dismiss the success message, press Close.
//
// Without a window manager, JUCE draws its own frame inside each window: a
// border round the content and a title bar above it. Clicks are aimed at
// content coordinates plus that frame, which the test measures from the
// window sizes rather than assuming it.

#include "ImpulseFixtures.h"
#include "support/TestEnvironment.h"
#include "install/PackageFileNames.h"
#include "install/SettingsFile.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
    const String agreementTitle ("QEL2 License and Legal Information");
    const String mainTitle ("QEL Setup");
    const Rectangle<int> agreementContent (0, 0, 650, 500);
    const Rectangle<int> panelContent (0, 0, 680, 620);
    const Rectangle<int> agreeButton (320, 456, 150, 24);
    const Rectangle<int> installButton (456, 576, 216, 24);   // Close takes its place

    String run (const StringArray& command)
    {
        ChildProcess process;
        if (! process.start (command, ChildProcess::wantStdOut))
            return {};
        auto output = process.readAllProcessOutput();
        process.waitForProcessToFinish (10000);
        return output.trim();
    }

    struct Window
    {
        String id;
        String name;
        Rectangle<int> bounds;   // on the screen, frame included
    };

    std::vector<Window> visibleWindows()
    {
        static const auto screenSize = run ({ "xdotool", "getdisplaygeometry" });
        std::vector<Window> windows;
        // "^" matches every name, the empty one of an alert included (ChildProcess drops empty arguments).
        for (auto& id : StringArray::fromLines (run ({ "xdotool", "search", "--onlyvisible", "--name", "^" })))
        {
            if (id.isEmpty())
                continue;

            Window window { id, run ({ "xdotool", "getwindowname", id }), {} };
            StringPairArray values;
            for (auto& line : StringArray::fromLines (run ({ "xdotool", "getwindowgeometry", "--shell", id })))
                values.set (line.upToFirstOccurrenceOf ("=", false, false), line.fromFirstOccurrenceOf ("=", false, false));
            window.bounds = { values["X"].getIntValue(), values["Y"].getIntValue(),
                              values["WIDTH"].getIntValue(), values["HEIGHT"].getIntValue() };

            // A screen-sized window is the X server's, not one of the program's.
            if (String (window.bounds.getWidth()) + " " + String (window.bounds.getHeight()) != screenSize)
                windows.push_back (window);
        }
        return windows;
    }

    std::optional<Window> waitForWindow (const String& name, int timeoutMs)
    {
        for (auto end = Time::getMillisecondCounter() + (uint32) timeoutMs; Time::getMillisecondCounter() < end; Thread::sleep (100))
            for (auto& window : visibleWindows())
                if (window.name == name)
                    return window;
        return std::nullopt;
    }

    bool waitUntilGone (const String& name, int timeoutMs)
    {
        for (auto end = Time::getMillisecondCounter() + (uint32) timeoutMs; Time::getMillisecondCounter() < end; Thread::sleep (100))
        {
            auto windows = visibleWindows();
            if (std::none_of (windows.begin(), windows.end(), [&] (const Window& w) { return w.name == name; }))
                return true;
        }
        return false;
    }

    /** Where content coordinates lie in a window: the frame JUCE draws round
        the content, measured from the window's size. */
    struct Frame
    {
        int left, top;

        static Frame measure (const Window& window, Rectangle<int> content)
        {
            auto border = (window.bounds.getWidth() - content.getWidth()) / 2;
            return { border, window.bounds.getHeight() - content.getHeight() - border };
        }

        void click (const Window& window, Rectangle<int> control) const
        {
            auto x = window.bounds.getX() + left + control.getCentreX();
            auto y = window.bounds.getY() + top + control.getCentreY();
            run ({ "xdotool", "mousemove", "--sync", String (x), String (y), "click", "1" });
        }
    };

    /** Kills the program (the one process this test started) if it is still running. */
    struct ProgramGuard
    {
        ChildProcess& process;
        ~ProgramGuard()
        {
            if (process.isRunning())
                process.kill();
        }
    };
}

TEST (EndToEnd, APersonInstallsThePackageWithTheBuiltProgram)
{
    ASSERT_TRUE (qeltest::haveProgram ("xdotool")) << "xdotool is needed (scripts/packages/test.txt)";

    qeltest::ScopedHome home;
    auto directory = File::getSpecialLocation (File::userDocumentsDirectory).getChildFile ("QEL Impulses");
    ASSERT_TRUE (directory.isAChildOf (home.get()));

    ChildProcess program;
    ASSERT_TRUE (program.start (StringArray { QEL_SETUP_PROGRAM }, 0)) << QEL_SETUP_PROGRAM;
    ProgramGuard guard { program };

    // The agreement, before the main window.
    auto agreement = waitForWindow (agreementTitle, 20000);
    ASSERT_TRUE (agreement.has_value()) << "no agreement window appeared";
    auto agreementFrame = Frame::measure (*agreement, agreementContent);
    EXPECT_EQ (agreementFrame.left, 1);
    EXPECT_EQ (agreementFrame.top, 27);
    agreementFrame.click (*agreement, agreeButton);

    ASSERT_TRUE (waitUntilGone (agreementTitle, 5000)) << "clicking I Agree did not close the agreement";
    auto mainWindow = waitForWindow (mainTitle, 5000);
    ASSERT_TRUE (mainWindow.has_value()) << "the main window did not appear after the agreement";
    auto mainFrame = Frame::measure (*mainWindow, panelContent);
    EXPECT_EQ (mainFrame.left, agreementFrame.left);
    EXPECT_EQ (mainFrame.top, agreementFrame.top);

    // Install, then wait for the success message: an alert with an empty title.
    // A warning alert ("!") means the run failed.
    mainFrame.click (*mainWindow, installButton);

    std::optional<Window> alert;
    for (auto end = Time::getMillisecondCounter() + 180000u; ! alert && Time::getMillisecondCounter() < end; Thread::sleep (200))
    {
        for (auto& window : visibleWindows())
        {
            ASSERT_NE (window.name, "!") << "the installation raised a warning";
            if (window.id != mainWindow->id && window.name.isEmpty())
                alert = window;
        }
    }
    ASSERT_TRUE (alert.has_value()) << "no success message appeared";

    run ({ "xdotool", "key", "Return" });
    auto dismissed = false;
    for (auto end = Time::getMillisecondCounter() + 5000u; ! dismissed && Time::getMillisecondCounter() < end; Thread::sleep (100))
    {
        auto windows = visibleWindows();
        dismissed = std::none_of (windows.begin(), windows.end(), [&] (const Window& w) { return w.id == alert->id; });
    }
    ASSERT_TRUE (dismissed) << "Return did not dismiss the success message";

    // Close ends the program.
    mainFrame.click (*mainWindow, installButton);
    ASSERT_TRUE (program.waitForProcessToFinish (10000)) << "Close did not end the program";
    EXPECT_EQ (program.getExitCode(), 0u);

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
