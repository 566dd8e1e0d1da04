// The command-line installer and the window, each from the same starting
// state: the installer's standard output is the window's status log line for
// line, and its standard error holds what the window's alerts said.

#include "InstallerFixtures.h"
#include "../install/InstallRunDriver.h"
#include "contents/PackageFileNames.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

TEST (CommandLineInstallerAgainstTheWindow, LogsWhatTheWindowShows)
{
    qeltest::ScopedHome home;
    qeltest::ScratchFolder scratch ("cli-window");
    auto directory = scratch / "QEL Impulses";
    auto scene = qeltest::makeUpgradeScene();
    auto damaged = directory.getChildFile (getPackageFileNames()[9]);

    for (bool withDamagedFile : { false, true })
    {
        SCOPED_TRACE (withDamagedFile ? "a damaged old file" : "an upgrade");
        auto layScene = [&]
        {
            scene.lay (directory);
            if (withDamagedFile)
            {
                EXPECT_TRUE (damaged.replaceWithText ("damaged old file"));
            }
        };

        layScene();
        auto printed = qeltest::runInstaller ({ "--accept-agreement", "--install", directory.getFullPathName() });
        layScene();
        auto shown = qeltest::runInstallThroughPanel (directory);

        auto windowLines = StringArray::fromLines (shown.log.trimCharactersAtEnd ("\n"));
        ASSERT_GT (windowLines.size(), 40) << shown.log;
        StringArray alerts;
        for (auto& alert : shown.alerts)
            alerts.add (alert.message);

        if (withDamagedFile)
        {
            EXPECT_EQ (printed.exitStatus, 1) << printed.describe();
            EXPECT_EQ (printed.outputLines(), windowLines);
            EXPECT_EQ (printed.standardError, alerts.joinIntoString ("\n") + "\n");
            EXPECT_EQ (alerts.size(), 2) << alerts.joinIntoString ("\n");
        }
        else
        {
            // The window's last word is its alert; the installer prints it.
            EXPECT_EQ (printed.exitStatus, 0) << printed.describe();
            windowLines.add (alerts.joinIntoString ("\n"));
            EXPECT_EQ (printed.outputLines(), windowLines);
            EXPECT_EQ (alerts, StringArray ("Installation successfully!"));
            EXPECT_EQ (printed.standardError, "");
        }
    }
}
