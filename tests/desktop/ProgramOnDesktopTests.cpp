// The built program as a user starts and ends it: by name through PATH from
// any folder, every way of quitting, without a display, and on a desktop of
// two monitors. Each test drives the real executable with xdotool.
//
// QEL_PROGRAM_DIR, when set, names a folder holding the launcher
// "qel-extra-package-setup" (an installed package's /usr/bin); otherwise a
// link to the built program in a folder of the test's own stands in for it.

#include "SetupProgramRuns.h"
#include "SetupProgramWindows.h"
#include "install/SettingsFile.h"
#include "support/FileContent.h"
#include "support/SettingsLayout.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

using namespace qeltest;
using namespace qeltest::setupProgram;

namespace
{
    const String launcherName ("qel-extra-package-setup");

    // The unique_ptr takes over the opened settings and the value is copied out before they are
    // destroyed. A missing key gives an empty string, which can't match the full paths the tests
    // compare it with.
    String storedImpulsePath()
    {
        std::unique_ptr<PropertiesFile> settings (openSettingsFile());
        return settings->getValue ("DEFAULT_IMPULSE_PATH");
    }

}

TEST (InstalledProgram, StartedByNameFromAnotherFolderInstallsThePackage)
{
    ASSERT_TRUE (haveProgram ("xdotool")) << "xdotool is needed (scripts/packages/test.txt)";

    ScopedHome home;
    ScratchFolder links ("bin"), elsewhere ("elsewhere");

    auto programFolder = SystemStats::getEnvironmentVariable ("QEL_PROGRAM_DIR", {});
    if (programFolder.isEmpty())
    {
        // Made only when QEL_PROGRAM_DIR is unset or empty. From here on both cases look alike: a
        // folder that contains something called launcherName.
        ASSERT_TRUE (File (QEL_SETUP_PROGRAM).createSymbolicLink (links / launcherName, true));
        programFolder = links.get().getFullPathName();
    }
    // exists() follows links, so a link whose target has not been built stops the test here rather
    // than as a puzzling start failure.
    ASSERT_TRUE (File (programFolder).getChildFile (launcherName).exists()) << programFolder;

    // Started by its name alone, through PATH, in a folder that is neither
    // the bundle's nor the link's.
    RunningProgram program;
    DesktopDriver desktop;
    // The launcher's folder goes first in PATH, so it wins over a copy installed elsewhere. In the
    // command, the second "sh" fills $0 and the folder becomes $1, quoted so that spaces survive.
    // exec replaces the shell with the program, so the exit code collected later is the program's
    // own.
    auto windows = startAndAgree (desktop, program,
                                  { { "PATH", programFolder + ":" + SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin") } },
                                  { "sh", "-c", "cd \"$1\" && exec " + launcherName, "sh", elsewhere.get().getFullPathName() });
    ASSERT_TRUE (windows.has_value());
    auto& mainWindow = windows->mainWindow;
    desktop.click (mainWindow, panelContent, installButton);
    ASSERT_TRUE (desktop.waitForSuccessMessage (mainWindow, 180000));

    // The same spot is clicked twice: Close takes Install's place once a run has begun, so
    // installButton also locates Close.
    desktop.click (mainWindow, panelContent, installButton);
    auto exitCode = program.waitForExit (10000);
    ASSERT_TRUE (exitCode.has_value()) << "Close did not end the program";
    EXPECT_EQ (*exitCode, 0);

    auto directory = File::getSpecialLocation (File::userDocumentsDirectory).getChildFile ("QEL Impulses");
    expectPackageIn (directory);
    EXPECT_EQ (storedImpulsePath(), directory.getFullPathName());
    EXPECT_EQ (elsewhere.get().getNumberOfChildFiles (File::findFilesAndDirectories), 0)
        << "nothing lands in the working directory";
}

//==============================================================================
namespace
{
    // The first two end the program at the agreement, before there is a main window, and the test
    // branches on them. The last two click Install first, and they are the cases expected to leave
    // a package.
    enum class QuitBy
    {
        agreementCancel,
        agreementCloseButton,
        panelCancel,
        mainWindowCloseButton,
        closeAfterRun,
        closeDuringRun
    };

    // One row of the table at the end of the suite. The label becomes part of the test's name, so
    // it must be unique and made of letters, digits and underscores only.
    struct QuitCase
    {
        const char* label;
        QuitBy how;
        bool installs;   // the package is installed and its folder stored
    };

    // GoogleTest finds this by argument-dependent lookup, so it has to stay in QuitCase's
    // namespace. Without it a failing case would be printed as raw bytes.
    void PrintTo (const QuitCase& c, std::ostream* os) { *os << c.label; }

    class QuitPathTest : public testing::TestWithParam<QuitCase> {};
}

// Prepares a settings file with known bytes and an old date, quits in the way the parameter says,
// then compares the disk with what that way may leave. Both outcomes start from the same settings,
// so a case differs only in its clicks and in `installs`.
TEST_P (QuitPathTest, EndsTheProgramAndWritesOnlyWhatARunWrites)
{
    ASSERT_TRUE (haveProgram ("xdotool")) << "xdotool is needed (scripts/packages/test.txt)";
    auto& c = GetParam();

    ScopedHome home;
    auto directory = home.get().getChildFile ("Impulses/QEL");
    auto settings = settingsFileUnderHome();
    // The stored path names a folder that is not created here, so its existence afterwards shows
    // that a run took place.
    writeBytes (settings, binarySettings ({ { "Zoom", "2" }, { "DEFAULT_IMPULSE_PATH", directory.getFullPathName() } }));
    // Months count from 0, so this is 9 February 2003, 10:00. With a date this old, even a rewrite
    // with identical bytes shows up as a changed time.
    const Time longAgo (2003, 1, 9, 10, 0);
    ASSERT_TRUE (settings.setLastModificationTime (longAgo));
    const auto before = fileBytes (settings);

    RunningProgram program;
    DesktopDriver desktop;

    // These two start the program directly, because startAndAgree would click the agreement away.
    if (c.how == QuitBy::agreementCancel || c.how == QuitBy::agreementCloseButton)
    {
        ASSERT_TRUE (program.start ({ QEL_SETUP_PROGRAM }));
        auto agreement = desktop.waitForWindow (agreementTitle, 20000);
        ASSERT_TRUE (agreement.has_value()) << "no agreement window appeared";

        // EXPECT rather than ASSERT: if the window stays, the exit code and the files are still
        // looked at.
        if (c.how == QuitBy::agreementCancel)
            EXPECT_TRUE (desktop.clickUntilGone (*agreement, [&] { desktop.click (*agreement, agreementContent, declineButton); }));
        else
            EXPECT_TRUE (desktop.clickUntilGone (*agreement, [&] { desktop.clickCloseButton (*agreement, agreementContent); }));
    }
    else
    {
        auto windows = startAndAgree (desktop, program);
        ASSERT_TRUE (windows.has_value());
        auto* mainWindow = &windows->mainWindow;

        switch (c.how)
        {
            case QuitBy::panelCancel:
                EXPECT_TRUE (desktop.clickUntilGone (*mainWindow, [&] { desktop.click (*mainWindow, panelContent, cancelButton); }));
                break;
            case QuitBy::mainWindowCloseButton:
                EXPECT_TRUE (desktop.clickUntilGone (*mainWindow, [&] { desktop.clickCloseButton (*mainWindow, panelContent); }));
                break;
            case QuitBy::closeAfterRun:
                desktop.click (*mainWindow, panelContent, installButton);
                ASSERT_TRUE (desktop.waitForSuccessMessage (*mainWindow, 180000));
                desktop.click (*mainWindow, panelContent, installButton);
                break;
            case QuitBy::closeDuringRun:
                // Close right away, while the first files are being logged:
                // nobody dismisses any alert from here on.
                desktop.click (*mainWindow, panelContent, installButton);
                // The pause separates this Close from the Install click. Two clicks 120 ms apart
                // count as a double click on Install and don't quit, as DoubleClickOnInstall
                // shows.
                Thread::sleep (1500);
                // A program that had already ended would leave nothing to close, and the case
                // would prove nothing about closing during a run.
                ASSERT_TRUE (program.isRunning());
                desktop.click (*mainWindow, panelContent, installButton);
                break;
            // Handled before the switch. They are listed, with no default, so that compilers which
            // warn about unhandled enumerators point here when a new way of quitting is added.
            case QuitBy::agreementCancel:
            case QuitBy::agreementCloseButton:
                break;
        }
    }

    // Closing during a run does not cut the installation short: the complete package is expected
    // afterwards. That case therefore gets 60 seconds to finish its files, the others 10.
    auto exitCode = program.waitForExit (c.how == QuitBy::closeDuringRun ? 60000 : 10000);
    ASSERT_TRUE (exitCode.has_value()) << "the program did not end";
    EXPECT_EQ (*exitCode, 0);

    if (c.installs)
    {
        expectPackageIn (directory);
        EXPECT_EQ (storedImpulsePath(), directory.getFullPathName());
    }
    else
    {
        // Bytes and time are both compared: the first catches changed content, the second a save
        // that changed nothing.
        EXPECT_EQ (fileBytes (settings), before) << "nothing was to be written";
        EXPECT_EQ (settings.getLastModificationTime(), longAgo);
        EXPECT_FALSE (directory.exists());
    }
}

// The lambda turns labels into test names, such as
// Program/QuitPathTest.EndsTheProgramAndWritesOnlyWhatARunWrites/panelCancel, so a single case can
// be picked with a filter.
INSTANTIATE_TEST_SUITE_P (
    Program, QuitPathTest,
    testing::Values (QuitCase { "agreementCancel",       QuitBy::agreementCancel,       false },
                     QuitCase { "agreementCloseButton",  QuitBy::agreementCloseButton,  false },
                     QuitCase { "panelCancel",           QuitBy::panelCancel,           false },
                     QuitCase { "mainWindowCloseButton", QuitBy::mainWindowCloseButton, false },
                     QuitCase { "closeAfterRun",         QuitBy::closeAfterRun,         true },
                     QuitCase { "closeDuringRun",        QuitBy::closeDuringRun,        true }),
    [] (const testing::TestParamInfo<QuitCase>& param) { return std::string (param.param.label); });

TEST (InstalledProgram, WithoutADisplaySaysSoAndExitsWithOne)
{
    ScopedHome home;
    ScratchFolder scratch ("no-display");
    auto errors = scratch / "stderr.txt";

    // Its error output goes to a file: helpers the framework starts may keep
    // a pipe open long after the program has ended.
    auto errorsFd = open (errors.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE (errorsFd, 0);
    RunningProgram program;
    auto started = program.start ({ QEL_SETUP_PROGRAM }, { { "DISPLAY", std::nullopt } }, { -1, errorsFd, {} });
    // Closed before the assertion on `started`, which leaves the test when it fails and would
    // otherwise leak the descriptor.
    close (errorsFd);
    ASSERT_TRUE (started);
    auto exitCode = program.waitForExit (20000);
    ASSERT_TRUE (exitCode.has_value());

    EXPECT_EQ (*exitCode, 1);
    auto output = errors.loadFileAsString();
    EXPECT_TRUE (output.contains ("QEL Extra Package Setup needs a graphical display")) << output;
    EXPECT_TRUE (output.contains ("DISPLAY is not set")) << output;
    EXPECT_FALSE (home.get().getChildFile ("Music").exists()) << "nothing is written";
}

TEST (InstalledProgram, EachWindowIsCentredOnOneOfTwoMonitors)
{
    ASSERT_TRUE (haveProgram ("xdotool")) << "xdotool is needed (scripts/packages/test.txt)";

    // The monitors lie side by side with centres (640, 512) and (1792, 384). A window centred on
    // the whole 2304-pixel width would have its centre at x = 1152: inside the first monitor, but
    // 512 pixels from that monitor's centre, so the checks below tell the two apart.
    const std::vector<Rectangle<int>> monitors { { 0, 0, 1280, 1024 }, { 1280, 0, 1024, 768 } };
    ExtraXServer server (monitors);
    ASSERT_TRUE (server.getDisplay().isNotEmpty()) << "Xvfb with two monitors did not start";
    DesktopDriver desktop (server.getDisplay());

    // Picks the monitor that holds the window's centre, then requires the whole window to fit on
    // it. A centre at x = 1280 belongs to the second monitor, as right edges are exclusive. The
    // tolerance of one pixel covers halving odd sizes. A failed ASSERT leaves only this lambda, so
    // the test itself goes on.
    auto expectCentredOnOneMonitor = [&monitors] (const XWindow& window)
    {
        SCOPED_TRACE (("window \"" + window.name + "\" at " + window.bounds.toString()).toStdString());
        auto centre = window.bounds.getCentre();
        auto monitor = std::find_if (monitors.begin(), monitors.end(),
                                     [centre] (const Rectangle<int>& m) { return m.contains (centre); });
        ASSERT_NE (monitor, monitors.end()) << "off both monitors";
        EXPECT_TRUE (monitor->contains (window.bounds)) << "across the seam";
        EXPECT_NEAR (centre.x, monitor->getCentreX(), 1);
        EXPECT_NEAR (centre.y, monitor->getCentreY(), 1);
    };

    // An empty stored path makes Install refuse with an alert and write nothing.
    ScopedHome home;
    writeBytes (settingsFileUnderHome(), binarySettings ({ { "DEFAULT_IMPULSE_PATH", "" } }));

    RunningProgram program;
    // The program must get the same display as the DesktopDriver, or the driver would look for its
    // windows on the wrong server.
    auto windows = startAndAgree (desktop, program, { { "DISPLAY", server.getDisplay() } });
    ASSERT_TRUE (windows.has_value());
    // The agreement is closed by now; what is checked are the bounds recorded while it was open.
    expectCentredOnOneMonitor (windows->agreement);
    auto& mainWindow = windows->mainWindow;
    expectCentredOnOneMonitor (mainWindow);

    desktop.click (mainWindow, panelContent, installButton);
    // The main window is passed as already known, so only another window counts as the alert.
    auto alert = desktop.waitForNewWindow ({ mainWindow }, 5000);
    ASSERT_TRUE (alert.has_value()) << "no alert appeared";
    EXPECT_EQ (alert->name, "!");
    expectCentredOnOneMonitor (*alert);

    desktop.pressKeys ({ "Return" });
    ASSERT_TRUE (desktop.waitUntilGone (*alert, 5000));
    desktop.click (mainWindow, panelContent, cancelButton);
    auto exitCode = program.waitForExit (10000);
    ASSERT_TRUE (exitCode.has_value()) << "Cancel did not end the program";
    EXPECT_EQ (*exitCode, 0);
}
