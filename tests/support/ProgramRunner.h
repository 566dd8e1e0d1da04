#pragma once

#include "platform/JuceHeader.h"

#include <optional>
#include <sys/types.h>
#include <utility>
#include <vector>

/*  The one way tests (and the benchmark) start another program: spawned, with
    an argument list and no shell between, in the test's environment with the
    changes given. runProgram runs one to its end; RunningProgram is the same
    start for a program that runs beside the test (a server, the program under
    test) until it is stopped. Forking the test itself is ChildRunner's job.
*/
namespace qeltest
{
    /** Changes to the environment a program starts with: a value sets the
        variable, nothing removes it. */
    using EnvironmentChanges = std::vector<std::pair<String, std::optional<String>>>;

    /** How a program ended: its exit status, 128 + the signal's number when a
        signal ended it, -1 when it could not be started or did not end in time. */
    struct ProgramRun
    {
        int exitCode = -1;
        String standardOutput, standardError;
    };

    /** Runs arguments[0] (looked up on PATH unless it names a folder) with the
        rest as its arguments, to its end, and collects both outputs. One that
        is still running after timeoutMs is killed; standardError then says so. */
    ProgramRun runProgram (const StringArray& arguments, const EnvironmentChanges& environment = {},
                           int timeoutMs = 120000);

    /** Where a RunningProgram's output goes: into the given file descriptors,
        or /dev/null. Descriptors named in closeInChild are closed in the
        program; every other one the test holds open is inherited. */
    struct ProgramStreams
    {
        int standardOutput = -1;
        int standardError = -1;
        std::vector<int> closeInChild;
    };

    /** A program started beside the test; stopped when the object goes. */
    class RunningProgram
    {
    public:
        RunningProgram() = default;
        ~RunningProgram();

        /** Starts arguments[0] as runProgram does, its input /dev/null; false
            when it could not be started. One object starts one program. */
        bool start (const StringArray& arguments, const EnvironmentChanges& environment = {},
                    const ProgramStreams& streams = {});

        bool started() const noexcept { return pid > 0; }
        pid_t getProcessId() const noexcept { return pid; }

        bool isRunning();

        /** Waits up to timeoutMs for the program's end; its exit code as
            ProgramRun gives it, or nothing while it runs on. */
        std::optional<int> waitForExit (int timeoutMs);

        /** Ends it at once (SIGKILL) and waits for it. */
        void kill();

        /** Asks it to end (SIGTERM), kills it when it has not ended after a
            few seconds (Xvfb has been seen to lose a SIGTERM), and waits. */
        void stop();

    private:
        pid_t pid = -1;
        std::optional<int> exitCode;

        JUCE_DECLARE_NON_COPYABLE (RunningProgram)
    };

    /** True when the named program is on PATH. */
    bool haveProgram (const String& name);
}
