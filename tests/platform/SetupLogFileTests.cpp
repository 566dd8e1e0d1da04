// The log file every run's status log goes to as well: where it lies, that
// each line is out of the process as soon as it is added, that runs append,
// and that a log that can't be written fails nothing.

#include "platform/SetupLogFile.h"
#include "support/FaultInjection.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <csignal>

TEST (SetupLogFile, LiesInTheUsersStateFolder)
{
    qeltest::ScopedHome home;
    qeltest::ScratchFolder state ("state");
    auto underHome = home.get().getChildFile (".local/state/QEL Extra Package Setup/setup.log");

    struct Case { const char* name; std::optional<String> stateHome; File expected; };
    const Case cases[] = {
        { "XDG_STATE_HOME set",      state.get().getFullPathName(), state / "QEL Extra Package Setup/setup.log" },
        { "XDG_STATE_HOME unset",    std::nullopt,                  underHome },
        { "XDG_STATE_HOME empty",    String(),                      underHome },
        { "XDG_STATE_HOME relative", String ("relative/state"),     underHome },
    };

    for (auto& c : cases)
    {
        qeltest::ScopedEnvironmentVariable stateHome ("XDG_STATE_HOME", c.stateHome);
        EXPECT_EQ (getSetupLogFile().getFullPathName(), c.expected.getFullPathName()) << c.name;
    }
}

// A run killed in the middle leaves every line logged before it; the next run
// appends under its own header, after an empty line.
TEST (SetupLogFile, LinesSurviveAKillAndRunsAppend)
{
    qeltest::ScratchFolder scratch ("log");
    auto file = scratch / "not yet/there/setup.log";

    auto child = qeltest::runInChild ({}, [&] (qeltest::Findings&)
    {
        SetupLogFile log (file, "first run");
        log.addLine ("Please wait...");
        log.addLine ("Can't open old /x.qel\nClose all other audio applications and try the installation again!");
        std::raise (SIGKILL);
    });
    EXPECT_EQ (child.signal, SIGKILL) << child.describe();

    const String firstRun ("first run\nPlease wait...\nCan't open old /x.qel\nClose all other audio applications and try the installation again!\n");
    EXPECT_EQ (file.loadFileAsString(), firstRun);

    {
        SetupLogFile log (file, "second run");
        log.addLine ({});
        log.addLine ("Installation aborted");
    }
    EXPECT_EQ (file.loadFileAsString(), firstRun + "\nsecond run\n\nInstallation aborted\n");
}

TEST (SetupLogFile, ALogThatCantBeWrittenFailsNothing)
{
    qeltest::ScratchFolder scratch ("log");
    auto plainFile = scratch / "plain";
    ASSERT_TRUE (plainFile.replaceWithText ("in the way"));
    auto folderInTheWay = scratch / "setup.log";
    ASSERT_TRUE (folderInTheWay.createDirectory());

    for (auto& file : { plainFile.getChildFile ("QEL Extra Package Setup/setup.log"), folderInTheWay })
    {
        SetupLogFile log (file, "header");
        log.addLine ("a line");
        EXPECT_FALSE (file.existsAsFile()) << file.getFullPathName();
    }

    EXPECT_EQ (plainFile.loadFileAsString(), "in the way");
    EXPECT_TRUE (folderInTheWay.isDirectory());
}
