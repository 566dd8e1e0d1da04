// The log file every run's status log goes to as well: where it lies, that
// each line is out of the process as soon as it is added, that runs append,
// that two runs at once interleave whole lines, and that a log that can't be
// written fails nothing.

#include "platform/SetupLogFile.h"
#include "support/FaultInjection.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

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

// Two runs at once append to the same file: each line lands whole, after
// whatever the other wrote, and in its own run's order.
TEST (SetupLogFile, TwoRunsAtOnceInterleaveWholeLines)
{
    qeltest::ScratchFolder scratch ("log");
    auto file = scratch / "setup.log";
    const int linesPerRun = 3000;
    auto lineOf = [] (int run, int i) { return "run " + String (run) + " line " + String (i) + " " + String::repeatedString ("x", 1 + i % 90); };

    std::vector<pid_t> writers;
    for (int run = 1; run <= 2; ++run)
    {
        auto pid = ::fork();
        ASSERT_GE (pid, 0);
        if (pid == 0)
        {
            SetupLogFile log (file, "header of run " + String (run));
            for (int i = 0; i < linesPerRun; ++i)
                log.addLine (lineOf (run, i));
            ::_exit (0);
        }
        writers.push_back (pid);
    }
    for (auto pid : writers)
    {
        int status = 0;
        ASSERT_EQ (::waitpid (pid, &status, 0), pid);
        ASSERT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);
    }

    int next[3] = {};
    int headers = 0;
    for (auto& line : StringArray::fromLines (file.loadFileAsString().trimCharactersAtEnd ("\n")))
    {
        if (line.isEmpty())
            continue;
        if (line.startsWith ("header of run "))
        {
            ++headers;
            continue;
        }
        auto run = line.fromFirstOccurrenceOf ("run ", false, false).getIntValue();
        ASSERT_TRUE (run == 1 || run == 2) << line;
        ASSERT_EQ (line, lineOf (run, next[run])) << "a line cut or out of order";
        ++next[run];
    }
    EXPECT_EQ (headers, 2);
    EXPECT_EQ (next[1], linesPerRun);
    EXPECT_EQ (next[2], linesPerRun);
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
