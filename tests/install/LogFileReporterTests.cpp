// An installation run's log file, written by the installer whoever shows the
// run: its lines are the reported ones under the run's header, closed by how
// the run ended, and it reaches the disk only before a failure is shown and
// at the run's end, never once per line.

#include "ImpulseFixtures.h"
#include "RecordingReporter.h"
#include "contents/PackageFileNames.h"
#include "install/PackageInstaller.h"
#include "platform/SetupLogFile.h"
#include "support/ChildRunner.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

TEST (LogFileReporter, WritesEveryRunAndSyncsOnlyAtFailuresAndTheEnd)
{
    qeltest::ScopedHome home;
    qeltest::ScratchFolder scratch ("log-reporter");
    auto directory = scratch / "QEL Impulses";
    auto syncLog = scratch / "syncs";

    struct Case { const char* name; bool damagedOldFile; int failures; String closingLine; };
    const Case cases[] = {
        { "installed", false, 0, "Installation successfully!" },
        { "stopped",   true,  2, "Installation failed: Can't open old " + directory.getChildFile (getPackageFileNames()[2]).getFullPathName() },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        directory.deleteRecursively();
        ASSERT_TRUE (directory.createDirectory());
        if (c.damagedOldFile)
        {
            ASSERT_TRUE (directory.getChildFile (getPackageFileNames()[2]).replaceWithText ("damaged old file"));
        }
        syncLog.deleteFile();
        getSetupLogFile().deleteFile();

        // Every sync of the log fails, so the shim notes each one; a log
        // that can't be synced is no failure of the run.
        qeltest::ShimFaults faults;
        faults.paths = "*/setup.log";
        faults.calls = "fsync,fdatasync";
        faults.log = syncLog;
        qeltest::ChildConditions conditions;
        conditions.withShim (faults);

        auto child = qeltest::runInChild (conditions, [&] (qeltest::Findings& findings)
        {
            qeltest::RecordingReporter reporter;
            auto installed = PackageInstaller (directory, File (QEL_DATA_ARCHIVE)).run (reporter);
            findings.check (installed == (c.failures == 0), "the run ended otherwise");
            findings.check ((int) reporter.failures.size() == c.failures, String ((int) reporter.failures.size()) + " failures");

            auto logged = StringArray::fromLines (getSetupLogFile().loadFileAsString().trimCharactersAtEnd ("\n"));
            auto shown = StringArray::fromLines (reporter.log.trimCharactersAtEnd ("\n"));
            findings.check (logged[0].contains (", installation into " + directory.getFullPathName() + " started "), "header " + logged[0]);
            findings.check (StringArray (logged.begin() + 1, logged.size() - 2) == shown, "the log file's lines are not the reported ones");
            findings.check (logged[logged.size() - 1] == c.closingLine, "closing line " + logged[logged.size() - 1]);
            findings.check (logged.size() > 10, "only " + String (logged.size()) + " lines");
        });
        EXPECT_TRUE (child.ok()) << child.describe();

        auto syncs = StringArray::fromLines (syncLog.loadFileAsString().trimCharactersAtEnd ("\n"));
        EXPECT_EQ (syncs.size(), c.failures + 1) << syncLog.loadFileAsString();
    }
}
