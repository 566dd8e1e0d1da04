// The built program driven as users meet it: two copies writing one log file,
// the log of a finished run, a typed folder with white space round it, a quit
// from the title bar while a run fails, and a double click on Install. Each
// checks what is on disk afterwards, not what the program says.

#include "DesktopDriver.h"
#include "SetupProgramRuns.h"
#include "install/ImpulseFixtures.h"
#include "SetupProgramWindows.h"
#include "contents/PackageFileNames.h"
#include "install/SettingsFile.h"
#include "support/FileContent.h"
#include "support/SettingsLayout.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <csignal>

using namespace qeltest;
using namespace qeltest::setupProgram;

namespace
{
    // The chooser's text box, left of its browse button.
    const Rectangle<int> directoryBox (24, 416, 560, 32);

    const std::vector<PresetEntry> userPresets { { "My own vocal", "<PRESET gain=\"0.5\"/>" },
                                                 { "My drum room", "<PRESET decay=\"1.25\"/>" } };

    File impulseFolderUnderHome()
    {
        return File::getSpecialLocation (File::userDocumentsDirectory).getChildFile ("QEL Impulses");
    }

    /** The impulse folder under the home, made, with an old copy of each named
        package file that holds the user's presets. */
    File impulseFolderWithOldFiles (const StringArray& names)
    {
        auto directory = impulseFolderUnderHome();
        directory.createDirectory();

        for (auto& name : names)
            writeImpulseFile (directory.getChildFile (name), 0.75f, userPresets, name.contains ("true stereo") ? 4 : 2);

        return directory;
    }

    File setupLogUnderHome (const File& home)
    {
        return home.getChildFile (".local/state/QEL Extra Package Setup/setup.log");
    }

    StringArray linesOf (const File& file)
    {
        StringArray lines;
        lines.addLines (file.loadFileAsString());
        return lines;
    }

    /** Starts a copy of the program in `workingFolder` (as a desktop menu
        starts it in the home folder) and accepts its agreement; its main
        window, which is none of `known`. */
    std::optional<XWindow> startInFolderToMainWindow (const DesktopDriver& desktop, RunningProgram& program,
                                                      const File& workingFolder, const std::vector<XWindow>& known)
    {
        return startToMainWindow (desktop, program, known, { "env", "-C", workingFolder.getFullPathName(), QEL_SETUP_PROGRAM });
    }

    /** A window that is none of `known`, looked for while the program runs;
        nothing when the program ended first or none came in time. */
    std::optional<XWindow> newWindowWhileRunning (const DesktopDriver& desktop, RunningProgram& program,
                                                  const std::vector<XWindow>& known, int timeoutMs)
    {
        for (auto end = Time::getMillisecondCounter() + (uint32) timeoutMs; Time::getMillisecondCounter() < end; Thread::sleep (100))
        {
            if (! program.isRunning())
                return {};

            for (auto& window : desktop.visibleWindows())
                if (std::none_of (known.begin(), known.end(), [&] (const XWindow& k) { return k.id == window.id; }))
                    return window;
        }

        return {};
    }

    void expectEveryPackageFileWithUserPresets (const File& directory, const StringArray& withOldFiles)
    {
        auto expected = getPackageFileNames();
        expected.sort (false);
        EXPECT_EQ (namesIn (directory).joinIntoString (" | "), expected.joinIntoString (" | ")) << "every package file, and nothing else, in " << directory.getFullPathName();

        for (auto& name : expected)
            EXPECT_TRUE (readImpulseFile (directory.getChildFile (name)).readable) << name << " can't be read";

        for (auto& name : withOldFiles)
        {
            auto installed = readImpulseFile (directory.getChildFile (name));
            EXPECT_NE (installed.marker, 0.75f) << name << " is still the old file";

            for (auto& preset : userPresets)
                EXPECT_NE (std::find (installed.presets.begin(), installed.presets.end(), preset), installed.presets.end())
                    << preset.name << " lost from " << name;
        }
    }
}

// The second copy's refusal is written to the same log file while the first
// copy still writes its run there: both copies' lines must stay, whole.
TEST (TwoCopiesOnOneFolder, BothCopiesLinesStayWholeInTheLogFile)
{
    ASSERT_TRUE (haveProgram ("xdotool")) << "xdotool is needed (scripts/packages/test.txt)";

    ScopedHome home;
    ScopedEnvironmentVariable stateHome ("XDG_STATE_HOME", std::nullopt);
    auto directory = impulseFolderUnderHome();
    ASSERT_TRUE (directory.createDirectory().wasOk());

    DesktopDriver desktop;
    RunningProgram first, second;
    auto firstWindow = startInFolderToMainWindow (desktop, first, home.get(), desktop.visibleWindows());
    ASSERT_TRUE (firstWindow.has_value()) << "the first copy's main window did not appear";
    auto secondWindow = startInFolderToMainWindow (desktop, second, home.get(), desktop.visibleWindows());
    ASSERT_TRUE (secondWindow.has_value()) << "the second copy's main window did not appear";
    firstWindow = movedTo (desktop, *firstWindow, 0);
    secondWindow = movedTo (desktop, *secondWindow, 590);

    desktop.click (*firstWindow, panelContent, installButton);
    Thread::sleep (1000);
    desktop.click (*secondWindow, panelContent, installButton);

    auto alert = desktop.waitForNewWindow ({ *firstWindow, *secondWindow }, 20000);
    ASSERT_TRUE (alert.has_value()) << "the second copy showed no alert";
    EXPECT_EQ (alert->name, "!");
    desktop.pressKeys ({ "Return" });
    ASSERT_TRUE (desktop.waitUntilGone (*alert, 5000));
    // The alert can come and go within a double click's time of the press
    // on Install, and Close takes no press that soon.
    Thread::sleep (1000);
    desktop.click (*secondWindow, panelContent, installButton);   // Close
    ASSERT_TRUE (second.waitForExit (10000).has_value()) << "Close did not end the second copy";

    ASSERT_TRUE (desktop.waitForSuccessMessage (*firstWindow, 120000));
    desktop.click (*firstWindow, panelContent, installButton);
    ASSERT_TRUE (first.waitForExit (10000).has_value()) << "Close did not end the first copy";

    expectEveryPackageFileWithUserPresets (directory, {});

    auto lines = linesOf (setupLogUnderHome (home.get()));
    const auto header = "installation into " + directory.getFullPathName() + " started ";
    const auto refusal = "Another installation into " + directory.getFullPathName() + " is running. Try again when it has finished.";
    int headers = 0, refusals = 0;

    for (auto& line : lines)
    {
        headers += line.startsWith ("QEL Extra Package Setup ") && line.contains (header) ? 1 : 0;
        refusals += line == refusal ? 1 : 0;
    }

    EXPECT_EQ (headers, 2) << "each copy's header line, whole:\n"
                           << lines.joinIntoString ("\n");
    EXPECT_EQ (refusals, 1) << "the second copy's refusal, whole:\n"
                            << lines.joinIntoString ("\n");
    EXPECT_EQ (lines.indexOf ("Please wait..."), 1) << "the first copy's lines after its header";
}

// A log file that ends after the last file's step reads like a run killed
// there; a finished run says so in its last line.
TEST (SetupLogFile, EndsARunThatSucceededWithTheSuccessLine)
{
    ASSERT_TRUE (haveProgram ("xdotool")) << "xdotool is needed (scripts/packages/test.txt)";

    ScopedHome home;
    ScopedEnvironmentVariable stateHome ("XDG_STATE_HOME", std::nullopt);
    auto directory = impulseFolderUnderHome();
    ASSERT_TRUE (directory.createDirectory().wasOk());
    writeImpulseFile (directory.getChildFile ("Living Room stereo.qel"), 0.75f, userPresets);

    DesktopDriver desktop;
    RunningProgram program;
    auto mainWindow = startInFolderToMainWindow (desktop, program, home.get(), desktop.visibleWindows());
    ASSERT_TRUE (mainWindow.has_value()) << "the main window did not appear";
    desktop.click (*mainWindow, panelContent, installButton);
    ASSERT_TRUE (desktop.waitForSuccessMessage (*mainWindow, 120000));
    desktop.click (*mainWindow, panelContent, installButton);
    ASSERT_TRUE (program.waitForExit (10000).has_value()) << "Close did not end the program";

    expectEveryPackageFileWithUserPresets (directory, { "Living Room stereo.qel" });

    auto lines = linesOf (setupLogUnderHome (home.get()));
    lines.removeEmptyStrings();
    ASSERT_FALSE (lines.isEmpty()) << "no log file";
    EXPECT_EQ (lines[lines.size() - 1], "Installation successfully!") << "the log ends:\n"
                                                                      << lines.joinIntoString ("\n", jmax (0, lines.size() - 4));
}

// White space typed round the folder is a slip: the folder meant is the one
// without it, upgraded with the user's presets and stored as the default, and
// no second folder is made, neither with the spaces nor below the working
// folder, where a leading space turns the path into a relative one.
TEST (TypedImpulsePath, WhiteSpaceRoundItInstallsIntoTheFolderMeant)
{
    ASSERT_TRUE (haveProgram ("xdotool")) << "xdotool is needed (scripts/packages/test.txt)";

    struct Case
    {
        const char* label;
        String before, after;
    };
    const Case cases[] = {
        { "leading spaces", "   ", "" },
        { "trailing spaces", "", "   " },
    };

    const StringArray withOldFiles { "Recording Studio 2 stereo.qel", "Club small true stereo.qel" };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        ScopedHome home;
        ScopedEnvironmentVariable stateHome ("XDG_STATE_HOME", std::nullopt);
        auto directory = impulseFolderWithOldFiles (withOldFiles);
        ASSERT_TRUE (directory.isDirectory());

        DesktopDriver desktop;
        RunningProgram program;
        auto mainWindow = startInFolderToMainWindow (desktop, program, home.get(), desktop.visibleWindows());
        ASSERT_TRUE (mainWindow.has_value()) << "the main window did not appear";

        desktop.click (*mainWindow, panelContent, directoryBox);
        desktop.pressKeys ({ "ctrl+a" });
        desktop.run ({ "xdotool", "type", "--delay", "20", c.before + directory.getFullPathName() + c.after });
        desktop.pressKeys ({ "Return" });   // starts the installation
        ASSERT_TRUE (desktop.waitForSuccessMessage (*mainWindow, 120000));
        desktop.click (*mainWindow, panelContent, installButton);
        ASSERT_TRUE (program.waitForExit (10000).has_value()) << "Close did not end the program";

        expectEveryPackageFileWithUserPresets (directory, withOldFiles);
        const StringArray expectedInHome { ".cache", ".local", "Documents", "Music" };   // .cache: the fonts'
        for (auto& entry : RangedDirectoryIterator (home.get(), false, "*", File::findFilesAndDirectories))
            EXPECT_TRUE (expectedInHome.contains (entry.getFile().getFileName()))
                << "made in the home folder: \"" << entry.getFile().getFileName() << "\"";
        EXPECT_EQ (namesIn (directory.getParentDirectory()).joinIntoString (" | "), "QEL Impulses") << "a second impulse folder";

        auto settings = openSettingsFile();
        EXPECT_EQ (settings->getAllProperties().size(), 1);
        EXPECT_EQ (settings->getValue ("DEFAULT_IMPULSE_PATH"), directory.getFullPathName());

        auto lines = linesOf (setupLogUnderHome (home.get()));
        ASSERT_FALSE (lines.isEmpty()) << "no log file";
        EXPECT_TRUE (lines[0].contains ("installation into " + directory.getFullPathName() + " started "))
            << "the log names the folder installed into: " << lines[0];
    }
}

// A quit asked for during a run that then fails: the run goes to its end,
// its failure is shown, and only then does the program end. Here the settings
// folder can't be made (a file stands there), which fails the run after the
// package files are in place.
TEST (QuitDuringARun, TheRunEndsAndItsFailureIsShownFirst)
{
    ASSERT_TRUE (haveProgram ("xdotool")) << "xdotool is needed (scripts/packages/test.txt)";

    struct Case
    {
        const char* label;
        bool titleBar;
    };
    const Case cases[] = { { "the title bar's close button", true }, { "Close", false } };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        ScopedHome home;
        ScopedEnvironmentVariable stateHome ("XDG_STATE_HOME", std::nullopt);
        auto directory = impulseFolderUnderHome();
        ASSERT_TRUE (directory.createDirectory().wasOk());
        auto settingsFolder = settingsFileUnderHome().getParentDirectory();
        ASSERT_TRUE (settingsFolder.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (settingsFolder.replaceWithText ("in the way"));

        DesktopDriver desktop;
        RunningProgram program;
        auto mainWindow = startInFolderToMainWindow (desktop, program, home.get(), desktop.visibleWindows());
        ASSERT_TRUE (mainWindow.has_value()) << "the main window did not appear";
        mainWindow = movedTo (desktop, *mainWindow, 0);

        desktop.click (*mainWindow, panelContent, installButton);
        Thread::sleep (1000);   // past a double click's time: a real quit request

        if (c.titleBar)
            desktop.clickCloseButton (*mainWindow, panelContent);
        else
            desktop.click (*mainWindow, panelContent, installButton);   // Close

        auto alert = newWindowWhileRunning (desktop, program, { *mainWindow }, 120000);
        EXPECT_TRUE (alert.has_value()) << "the program ended without showing why the run failed";

        if (alert.has_value())
        {
            EXPECT_EQ (alert->name, "!");
            desktop.pressKeys ({ "Return" });
        }

        EXPECT_TRUE (program.waitForExit (20000).has_value()) << "the quit asked for did not come after the run";

        auto lines = linesOf (setupLogUnderHome (home.get()));
        lines.removeEmptyStrings();
        ASSERT_FALSE (lines.isEmpty()) << "no log file";
        EXPECT_TRUE (lines[lines.size() - 1].startsWith ("Installation failed: Can't store " + directory.getFullPathName()))
            << lines[lines.size() - 1];
        expectEveryPackageFileWithUserPresets (directory, {});
    }
}

// Close takes Install's place: the second click of a double click on Install
// must not quit. The run ends with its message, the window stays, and only a
// later Close ends the program.
TEST (DoubleClickOnInstall, InstallsOnceAndTheWindowStays)
{
    ASSERT_TRUE (haveProgram ("xdotool")) << "xdotool is needed (scripts/packages/test.txt)";

    ScopedHome home;
    ScopedEnvironmentVariable stateHome ("XDG_STATE_HOME", std::nullopt);
    auto directory = impulseFolderUnderHome();
    ASSERT_TRUE (directory.createDirectory().wasOk());
    writeImpulseFile (directory.getChildFile ("Church medium stereo.qel"), 0.75f, userPresets);

    DesktopDriver desktop;
    RunningProgram program;
    auto mainWindow = startInFolderToMainWindow (desktop, program, home.get(), desktop.visibleWindows());
    ASSERT_TRUE (mainWindow.has_value()) << "the main window did not appear";

    auto frame = DesktopDriver::measureFrame (*mainWindow, panelContent);
    auto x = mainWindow->bounds.getX() + frame.x + installButton.getCentreX();
    auto y = mainWindow->bounds.getY() + frame.y + installButton.getCentreY();
    desktop.run ({ "xdotool", "mousemove", "--sync", String (x), String (y) });
    desktop.run ({ "xdotool", "click", "--repeat", "2", "--delay", "100", "1" });

    ASSERT_TRUE (desktop.waitForSuccessMessage (*mainWindow, 120000)) << "the run's message did not come";
    EXPECT_TRUE (program.isRunning()) << "the double click quit the program";
    auto windows = desktop.visibleWindows();
    EXPECT_TRUE (std::any_of (windows.begin(), windows.end(), [&] (const XWindow& w) { return w.id == mainWindow->id; }))
        << "the main window went";

    desktop.click (*mainWindow, panelContent, installButton);
    ASSERT_TRUE (program.waitForExit (10000).has_value()) << "Close did not end the program";

    expectEveryPackageFileWithUserPresets (directory, { "Church medium stereo.qel" });
    auto lines = linesOf (setupLogUnderHome (home.get()));
    EXPECT_EQ (std::count (lines.begin(), lines.end(), String ("Please wait...")), 1) << "one run, not two";
}

// A run that has stopped and only waits for its failure to be dismissed is no
// installation running: a second copy on the same folder is not told to wait
// for it. Here both fail alike, at the settings folder a file stands in.
TEST (TwoCopiesOnOneFolder, AFirstCopyShowingItsFailureDoesNotHoldTheFolder)
{
    ASSERT_TRUE (haveProgram ("xdotool")) << "xdotool is needed (scripts/packages/test.txt)";

    ScopedHome home;
    ScopedEnvironmentVariable stateHome ("XDG_STATE_HOME", std::nullopt);
    auto directory = impulseFolderUnderHome();
    ASSERT_TRUE (directory.createDirectory().wasOk());
    auto settingsFolder = settingsFileUnderHome().getParentDirectory();
    ASSERT_TRUE (settingsFolder.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (settingsFolder.replaceWithText ("in the way"));

    DesktopDriver desktop;
    RunningProgram first, second;
    auto firstWindow = startInFolderToMainWindow (desktop, first, home.get(), desktop.visibleWindows());
    ASSERT_TRUE (firstWindow.has_value()) << "the first copy's main window did not appear";
    firstWindow = movedTo (desktop, *firstWindow, 0);
    desktop.click (*firstWindow, panelContent, installButton);

    auto firstAlert = desktop.waitForNewWindow ({ *firstWindow }, 120000);
    ASSERT_TRUE (firstAlert.has_value()) << "the first copy's run showed nothing";
    ASSERT_EQ (firstAlert->name, "!");

    auto secondWindow = startInFolderToMainWindow (desktop, second, home.get(), desktop.visibleWindows());
    ASSERT_TRUE (secondWindow.has_value()) << "the second copy's main window did not appear";
    secondWindow = movedTo (desktop, *secondWindow, 700);
    desktop.click (*secondWindow, panelContent, installButton);

    auto secondAlert = desktop.waitForNewWindow ({ *firstWindow, *firstAlert, *secondWindow }, 120000);
    ASSERT_TRUE (secondAlert.has_value()) << "the second copy's run showed nothing";

    auto lines = linesOf (setupLogUnderHome (home.get()));
    lines.removeEmptyStrings();
    ASSERT_FALSE (lines.isEmpty()) << "no log file";
    EXPECT_TRUE (lines[lines.size() - 1].startsWith ("Installation failed: Can't store " + directory.getFullPathName()))
        << "the second copy's run ended: " << lines[lines.size() - 1];
    EXPECT_FALSE (lines.contains ("Another installation into " + directory.getFullPathName()
                                  + " is running. Try again when it has finished."))
        << "told to wait for a run that had ended";
}

// Keys pressed twice in a row at the start, as a user does who sees nothing
// happen at once: the second press comes while the run holds the window, and
// must not start a second run inside the first.
TEST (KeysPressedTwiceOnInstall, InstallOnceWithTheirMessage)
{
    ASSERT_TRUE (haveProgram ("xdotool")) << "xdotool is needed (scripts/packages/test.txt)";

    struct Case
    {
        const char* label;
        bool inPathBox;
        String key;
    };
    const Case cases[] = { { "Return in the path box", true, "Return" },
                           { "space on Install", false, "space" },
                           { "Return on Install", false, "Return" } };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        ScopedHome home;
        ScopedEnvironmentVariable stateHome ("XDG_STATE_HOME", std::nullopt);
        auto directory = impulseFolderUnderHome();
        ASSERT_TRUE (directory.createDirectory().wasOk());
        writeImpulseFile (directory.getChildFile ("Church medium stereo.qel"), 0.75f, userPresets);

        DesktopDriver desktop;
        RunningProgram program;
        auto mainWindow = startInFolderToMainWindow (desktop, program, home.get(), desktop.visibleWindows());
        ASSERT_TRUE (mainWindow.has_value()) << "the main window did not appear";

        if (c.inPathBox)
            desktop.click (*mainWindow, panelContent, directoryBox);

        desktop.run ({ "xdotool", "key", "--delay", "30", c.key, c.key });

        auto message = newWindowWhileRunning (desktop, program, { *mainWindow }, 120000);
        ASSERT_TRUE (message.has_value()) << "no message came";
        EXPECT_EQ (message->name, "") << "a warning came instead of the run's message";
        desktop.pressKeys ({ "Return" });
        ASSERT_TRUE (desktop.waitUntilGone (*message, 5000));

        // Nothing more: no second run's message.
        auto another = newWindowWhileRunning (desktop, program, { *mainWindow }, 3000);
        EXPECT_FALSE (another.has_value()) << "a second message came: " << (another ? another->name : String());
        if (another.has_value())
        {
            desktop.pressKeys ({ "Return" });
            desktop.waitUntilGone (*another, 5000);
        }

        desktop.click (*mainWindow, panelContent, installButton);   // Close
        ASSERT_TRUE (program.waitForExit (10000).has_value()) << "Close did not end the program";

        expectEveryPackageFileWithUserPresets (directory, { "Church medium stereo.qel" });
        auto lines = linesOf (setupLogUnderHome (home.get()));
        EXPECT_EQ (std::count (lines.begin(), lines.end(), String ("Please wait...")), 1)
            << "one run, not two:\n" << lines.joinIntoString ("\n");
    }
}

// A quit asked for while a run that succeeds is under way, by the keyboard, the
// title bar or a signal: the run goes on to its end with every file and preset,
// and the program then ends by itself.
TEST (QuitDuringARun, ByKeyTitleBarOrSignalTheProgramEndsOnlyOnceTheRunHasInstalledAll)
{
    ASSERT_TRUE (haveProgram ("xdotool")) << "xdotool is needed (scripts/packages/test.txt)";

    struct Case
    {
        const char* label;
        enum { escape, titleBar, interrupt } how;
    };
    // SIGINT: Ctrl+C in the terminal that started it, which the framework
    // turns into a quit past the window's own deferral.
    const Case cases[] = { { "Escape", Case::escape },
                           { "the title bar's close button", Case::titleBar },
                           { "SIGINT", Case::interrupt } };
    const StringArray withOldFiles { "Recording Studio 2 stereo.qel", "Living Room true stereo.qel" };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        ScopedHome home;
        ScopedEnvironmentVariable stateHome ("XDG_STATE_HOME", std::nullopt);
        auto directory = impulseFolderWithOldFiles (withOldFiles);
        ASSERT_TRUE (directory.isDirectory());

        DesktopDriver desktop;
        RunningProgram program;
        auto mainWindow = startInFolderToMainWindow (desktop, program, home.get(), desktop.visibleWindows());
        ASSERT_TRUE (mainWindow.has_value()) << "the main window did not appear";
        mainWindow = movedTo (desktop, *mainWindow, 0);

        desktop.click (*mainWindow, panelContent, installButton);
        Thread::sleep (1500);   // the run is under way, past a double click's time
        ASSERT_TRUE (program.isRunning());

        if (c.how == Case::titleBar)
            desktop.clickCloseButton (*mainWindow, panelContent);
        else if (c.how == Case::escape)
            desktop.pressKeys ({ "Escape" });
        else
            ::kill (program.getProcessId(), SIGINT);

        auto exitCode = program.waitForExit (120000);
        ASSERT_TRUE (exitCode.has_value()) << "the program did not end after the run";
        EXPECT_EQ (*exitCode, 0);

        expectEveryPackageFileWithUserPresets (directory, withOldFiles);
        auto lines = linesOf (setupLogUnderHome (home.get()));
        lines.removeEmptyStrings();
        ASSERT_FALSE (lines.isEmpty()) << "no log file";
        EXPECT_EQ (lines[lines.size() - 1], "Installation successfully!") << "the run was cut short:\n"
                                                                          << lines.joinIntoString ("\n", jmax (0, lines.size() - 6));
    }
}
