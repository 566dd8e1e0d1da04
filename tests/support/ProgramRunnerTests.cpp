// runProgram and RunningProgram must report what the program did, or every
// test that starts a program checks nothing.

#include "support/ProgramRunner.h"

#include <gtest/gtest.h>

using namespace qeltest;

TEST (ProgramRunner, GivesTheExitCodeAndBothStreamsApart)
{
    // The script writes different text to each stream and exits with 7, neither success nor the -1
    // of a failed start, so swapped or merged streams or a default result would fail.
    auto run = runProgram ({ "sh", "-c", "printf 'out text'; printf 'err text' >&2; exit 7" });

    EXPECT_EQ (run.exitCode, 7);
    EXPECT_EQ (run.standardOutput, "out text");
    EXPECT_EQ (run.standardError, "err text");
}

TEST (ProgramRunner, HandsOverArgumentsAsTheyAreAndChangesOnlyTheNamedVariables)
{
    // Both are set in the test process for the child to inherit: one must pass through unnamed,
    // the other must be there for its removal to show.
    setenv ("QEL_RUNNER_KEPT", "kept", 1);
    setenv ("QEL_RUNNER_REMOVED", "present", 1);

    // With `sh -c` the word after the script becomes $0, so "two words; $HOME" is $1 and the empty
    // string is $2. The form ${NAME-unset} gives "unset" only for an absent variable, not for an
    // empty one.
    auto run = runProgram ({ "sh", "-c", "printf '%s|%s|%s|%s|%s' \"$1\" \"$2\" \"$QEL_RUNNER_KEPT\" \"${QEL_RUNNER_REMOVED-unset}\" \"$QEL_RUNNER_SET\"",
                             "sh", "two words; $HOME", "" },
                           { { "QEL_RUNNER_REMOVED", std::nullopt }, { "QEL_RUNNER_SET", "set" } });

    EXPECT_EQ (run.exitCode, 0) << run.standardError;
    EXPECT_EQ (run.standardOutput, "two words; $HOME||kept|unset|set");
}

TEST (ProgramRunner, AProgramThatDidNotRunOrEndIsNeverASuccess)
{
    // clang-format off
    struct Case { const char* what; StringArray arguments; int timeoutMs; int exitCode; const char* error; };
    const Case cases[] =
    {
        { "not on PATH",            { "qel-no-such-program" },        10000, -1,            "could not start qel-no-such-program" },
        { "ended by a signal",      { "sh", "-c", "kill -TERM $$" },  10000, 128 + SIGTERM, "" },
        { "still running, killed",  { "sleep", "30" },                200,   -1,            "did not end within 200 ms" },
    };
    // clang-format on

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto run = runProgram (c.arguments, {}, c.timeoutMs);
        EXPECT_EQ (run.exitCode, c.exitCode);
        EXPECT_TRUE (run.standardError.contains (c.error)) << run.standardError;
    }
}

TEST (ProgramRunner, ARunningProgramRunsUntilStoppedAndIsStoppedWithItsObject)
{
    pid_t pid = -1;
    {
        RunningProgram program;
        ASSERT_TRUE (program.start ({ "sleep", "30" }));
        pid = program.getProcessId();

        EXPECT_TRUE (program.isRunning());
        EXPECT_FALSE (program.waitForExit (100).has_value());
    }

    // Signal 0 delivers nothing and only asks whether the process id exists. An ended child that
    // nobody has waited for still counts, so this passes only when the destructor has both ended
    // and reaped it.
    EXPECT_NE (kill (pid, 0), 0) << "the program outlived its object";

    RunningProgram quick;
    ASSERT_TRUE (quick.start ({ "sh", "-c", "exit 3" }));
    EXPECT_EQ (quick.waitForExit (10000), std::optional<int> (3));
    EXPECT_FALSE (quick.isRunning());

    RunningProgram missing;
    EXPECT_FALSE (missing.start ({ "qel-no-such-program" }));
}

TEST (ProgramRunner, FindsProgramsOnPath)
{
    EXPECT_TRUE (haveProgram ("sh"));
    EXPECT_FALSE (haveProgram ("qel-no-such-program"));
}
