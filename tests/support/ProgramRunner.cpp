/*
 * Runs other programs as child processes with their streams, environment and time under the test's
 * control. RunningProgram starts a child once, polls for its end and remembers the exit code, so
 * the process is reaped a single time. Its destructor ends a child that is still running.
 * runProgram builds on it: it connects two pipes, reads both to their end, then waits for the
 * exit, with one deadline covering the reading and the waiting.
 */
#include "support/ProgramRunner.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qeltest
{
    namespace
    {
        int exitCodeOf (int status)
        {
            if (WIFEXITED (status))
                return WEXITSTATUS (status);

            // A program ended by a signal gets 128 plus the signal number, as in a shell: SIGKILL,
            // number 9, gives 137.
            return WIFSIGNALED (status) ? 128 + WTERMSIG (status) : -1;
        }

        /** The test's environment with the changes applied, as "NAME=value" texts. */
        std::vector<std::string> environmentWith (const EnvironmentChanges& changes)
        {
            std::map<std::string, std::string> variables;

            for (auto** entry = environ; *entry != nullptr; ++entry)
            {
                std::string text (*entry);
                // Only the first equals sign separates, so "A=b=c" becomes the name A with the
                // value "b=c". An entry without one is left out.
                auto equals = text.find ('=');

                if (equals != std::string::npos)
                    variables[text.substr (0, equals)] = text.substr (equals + 1);
            }

            for (auto& [name, value] : changes)
            {
                // A change without a value removes the variable, while an empty text keeps it set
                // to nothing.
                if (value.has_value())
                    variables[name.toStdString()] = value->toStdString();
                else
                    variables.erase (name.toStdString());
            }

            std::vector<std::string> texts;

            for (auto& [name, value] : variables)
                texts.push_back (name + "=" + value);

            return texts;
        }

        std::vector<char*> pointersTo (std::vector<std::string>& texts)
        {
            // The pointers lead into the strings themselves, so the texts must stay alive and
            // unchanged until the spawn call is over. The closing null marks the end of the array
            // for the system.
            std::vector<char*> pointers;

            for (auto& text : texts)
                pointers.push_back (text.data());

            pointers.push_back (nullptr);
            return pointers;
        }

        // Reads whatever the two pipes hold until both are closed or the time is up.
        bool readBoth (int outFd, int errFd, String& out, String& err, uint32 deadline)
        {
            MemoryOutputStream outBytes, errBytes;
            // Both pipes are watched together: if one were read to its end first, a child that
            // filled the other would block, and neither side would get any further.
            std::vector<pollfd> open { { outFd, POLLIN, 0 }, { errFd, POLLIN, 0 } };
            char buffer[4096];

            while (! open.empty())
            {
                auto now = Time::getMillisecondCounter();

                if (now >= deadline)
                    return false;

                if (poll (open.data(), (nfds_t) open.size(), (int) (deadline - now)) < 0 && errno != EINTR)
                    return false;

                // Goes backwards so that erasing an entry does not shift those still to be
                // visited.
                for (auto i = open.size(); i-- > 0;)
                {
                    if (open[i].revents == 0)
                        continue;

                    // A closed pipe also wakes the poll; reading it then gives 0, which takes it
                    // off the list. Data left in the pipe is delivered before that.
                    auto n = read (open[i].fd, buffer, sizeof (buffer));

                    if (n > 0)
                        (open[i].fd == outFd ? outBytes : errBytes).write (buffer, (size_t) n);
                    else if (n == 0 || errno != EINTR)
                        open.erase (open.begin() + (long) i);
                }
            }

            // Filled only when both pipes have ended; on a timeout or a failed poll the caller's
            // strings stay as they were.
            out = outBytes.toUTF8();
            err = errBytes.toUTF8();
            return true;
        }
    }

    //==============================================================================
    bool RunningProgram::start (const StringArray& arguments, const EnvironmentChanges& environment,
                                const ProgramStreams& streams)
    {
        jassert (! started());

        if (arguments.isEmpty() || started())
            return false;

        std::vector<std::string> argumentTexts;

        for (auto& argument : arguments)
            argumentTexts.push_back (argument.toStdString());

        auto environmentTexts = environmentWith (environment);
        auto argv = pointersTo (argumentTexts);
        auto envp = pointersTo (environmentTexts);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

        // A negative descriptor means the stream is not wanted and goes to the null device.
        for (auto [fd, target] : { std::pair (streams.standardOutput, STDOUT_FILENO),
                                   std::pair (streams.standardError, STDERR_FILENO) })
        {
            if (fd >= 0)
                posix_spawn_file_actions_adddup2 (&actions, fd, target);
            else
                posix_spawn_file_actions_addopen (&actions, target, "/dev/null", O_WRONLY, 0);
        }

        // File actions run in the order they were added, so these closes come after the
        // duplication. The child keeps its standard streams and loses the original descriptors.
        for (auto fd : streams.closeInChild)
            posix_spawn_file_actions_addclose (&actions, fd);

        // The error comes back as the return value, and the pid has no defined content after a
        // failure, so it is reset.
        if (posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid = -1;

        posix_spawn_file_actions_destroy (&actions);
        return started();
    }

    RunningProgram::~RunningProgram()
    {
        if (isRunning())
            stop();
    }

    bool RunningProgram::isRunning()
    {
        // Asking also reaps: if the child has just ended, the zero-timeout wait stores its exit
        // code.
        return started() && ! exitCode.has_value() && ! waitForExit (0).has_value();
    }

    std::optional<int> RunningProgram::waitForExit (int timeoutMs)
    {
        // A reaped pid may be given to another process, so after the first result the stored code
        // is returned and the system is not asked again.
        if (! started() || exitCode.has_value())
            return exitCode;

        // The child is checked before the clock, so a timeout of 0 or less makes exactly one check
        // without sleeping. Longer waits check about every 20 ms.
        for (auto end = Time::getMillisecondCounter() + (uint32) jmax (0, timeoutMs);; Thread::sleep (20))
        {
            int status = 0;
            auto waited = waitpid (pid, &status, WNOHANG);

            // Zero means the child is still running. An error other than an interruption means
            // there is no status to be had, which is recorded as -1 so that later calls do not
            // wait again.
            if (waited == pid || (waited < 0 && errno != EINTR))
            {
                exitCode = waited == pid ? exitCodeOf (status) : -1;
                return exitCode;
            }

            if (Time::getMillisecondCounter() >= end)
                return std::nullopt;
        }
    }

    void RunningProgram::kill()
    {
        // The check keeps the signal from going to a pid whose process has already been reaped.
        if (! isRunning())
            return;

        ::kill (pid, SIGKILL);
        // The signal cannot be caught, but the child still has to be reaped, which also stores its
        // exit code.
        waitForExit (60000);
    }

    void RunningProgram::stop()
    {
        if (! isRunning())
            return;

        ::kill (pid, SIGTERM);

        // The program gets five seconds to end by itself before it is killed.
        if (! waitForExit (5000).has_value())
            kill();
    }

    //==============================================================================
    ProgramRun runProgram (const StringArray& arguments, const EnvironmentChanges& environment, int timeoutMs)
    {
        int outPipe[2], errPipe[2];

        if (pipe (outPipe) != 0)
            return { -1, {}, "no pipe for " + arguments.joinIntoString (" ") };

        if (pipe (errPipe) != 0)
        {
            close (outPipe[0]);
            close (outPipe[1]);
            return { -1, {}, "no pipe for " + arguments.joinIntoString (" ") };
        }

        RunningProgram program;
        // The child is told to close all four pipe ends, as it writes through the copies on its
        // standard streams.
        program.start (arguments, environment, { outPipe[1], errPipe[1], { outPipe[0], errPipe[0], outPipe[1], errPipe[1] } });
        // The parent must give up its write ends before reading, or the pipes would never report
        // their end, even after the child has gone.
        close (outPipe[1]);
        close (errPipe[1]);

        ProgramRun run;
        auto deadline = Time::getMillisecondCounter() + (uint32) jmax (0, timeoutMs);
        auto readToEnd = program.started() && readBoth (outPipe[0], errPipe[0], run.standardOutput, run.standardError, deadline);
        close (outPipe[0]);
        close (errPipe[0]);

        if (! program.started())
            return { -1, {}, "could not start " + arguments.joinIntoString (" ") };

        // Computed in 64 bits because the unsigned difference would wrap once the deadline has
        // passed: a deadline of 1000 at time 1200 gives -200 and so 0, not a huge wait.
        auto left = (int) jmax ((int64) 0, (int64) deadline - (int64) Time::getMillisecondCounter());
        // A program can close its output and keep running, so the end of both pipes is not taken
        // for its exit.
        auto exitCode = readToEnd ? program.waitForExit (left) : std::nullopt;

        if (! exitCode.has_value())
        {
            program.kill();
            run.standardError << arguments.joinIntoString (" ") << " did not end within " << timeoutMs << " ms\n";
            return run;
        }

        run.exitCode = *exitCode;
        return run;
    }

    bool haveProgram (const String& name)
    {
        // Relative entries are resolved against the current folder and absolute ones are used as
        // they are. A match must be a file this process may execute, so a folder of that name does
        // not count.
        for (auto& folder : StringArray::fromTokens (SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin"), ":", ""))
            if (auto program = File::getCurrentWorkingDirectory().getChildFile (folder).getChildFile (name);
                program.existsAsFile() && access (program.getFullPathName().toRawUTF8(), X_OK) == 0)
                return true;

        return false;
    }
}
