/*
 * Runs the installer as a child process and collects its output and the way it ended.
 * runInstaller() connects the child to a pipe or terminal, spawns it with an adjusted environment,
 * and hands the reading ends to readUntilClosed(), which can also kill the child or stop listening
 * early. Only when both streams are closed is the child waited for and its status decoded.
 */
#include "InstallerProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace qeltest
{
    namespace
    {
        // A change with a value replaces or adds the variable, and one without a value removes it.
        // Inherited entries named in the changes are dropped first, so no name that is changed
        // appears twice.
        std::vector<std::string> makeEnvironment (const std::map<String, std::optional<String>>& changes)
        {
            std::vector<std::string> result;

            for (auto** entry = environ; *entry != nullptr; ++entry)
            {
                String variable (*entry);
                if (changes.count (variable.upToFirstOccurrenceOf ("=", false, false)) == 0)
                    result.push_back (*entry);
            }

            for (auto& [name, value] : changes)
                if (value.has_value())
                    result.push_back ((name + "=" + *value).toStdString());

            return result;
        }

        /** Reads what the descriptors give until both are closed. */
        void readUntilClosed (int outFd, int errFd, InstallerOutcome& outcome, pid_t pid, const InstallerStart& start)
        {
            MemoryOutputStream out, err;
            bool killed = false;
            // Both streams are polled together, because draining one first could block the child
            // on a full buffer of the other.
            pollfd fds[] = { { outFd, POLLIN, 0 }, { errFd, POLLIN, 0 } };

            while (fds[0].fd >= 0 || fds[1].fd >= 0)
            {
                if (::poll (fds, 2, -1) < 0)
                {
                    if (errno == EINTR)
                        continue;
                    break;
                }

                for (auto& fd : fds)
                {
                    // poll() ignores negative descriptors, so setting one to -1 takes it out of
                    // the loop without moving the other.
                    if (fd.fd < 0 || fd.revents == 0)
                        continue;

                    char buffer[4096];
                    auto n = ::read (fd.fd, buffer, sizeof (buffer));

                    if (n < 0 && errno == EINTR)
                        continue;

                    // A terminal whose other side is gone reads EIO instead of 0.
                    if (n <= 0)
                    {
                        ::close (fd.fd);
                        fd.fd = -1;
                        continue;
                    }

                    (&fd == &fds[0] ? out : err).write (buffer, (size_t) n);
                }

                // The condition sees all standard output so far, not just the latest piece, so
                // text split over two reads is still found. The signal is sent once, and reading
                // goes on for what the child had already written. The child has not been waited
                // for yet, so its pid cannot have passed to another process.
                if (start.killWhen && ! killed && start.killWhen (out.toString()))
                {
                    ::kill (pid, start.killSignal);
                    killed = true;
                }

                // With the reading end closed, later writes by the child to standard output meet a
                // broken pipe, while standard error is still read. The kept output may go past the
                // first line, since one read takes up to 4096 bytes.
                if (start.stopReadingAfterFirstLine && fds[0].fd >= 0 && out.toString().containsChar ('\n'))
                {
                    ::close (fds[0].fd);
                    fds[0].fd = -1;
                }
            }

            outcome.standardOutput = out.toString();
            outcome.standardError = err.toString();
        }
    }

    StringArray InstallerOutcome::outputLines() const
    {
        // The final newline would otherwise yield an extra empty line: "a\nb\n" gives two lines.
        // Just one is dropped, so a blank last line still counts.
        return StringArray::fromLines (standardOutput.endsWith ("\n") ? standardOutput.dropLastCharacters (1) : standardOutput);
    }

    String InstallerOutcome::describe() const
    {
        return (exited ? "exit status " + String (exitStatus) : "signal " + String (signal))
                 + "\n--- standard output:\n" + standardOutput + "--- standard error:\n" + standardError;
    }

    InstallerOutcome runInstaller (const InstallerStart& start)
    {
        InstallerOutcome outcome;
        int outPipe[2], errPipe[2] = { -1, -1 };

        if (::pipe2 (outPipe, O_CLOEXEC) != 0)
            return outcome;

        // The terminal's two sides take the same places as a pipe's ends, index 0 for reading and
        // 1 for the child, so the code below treats both alike. O_NOCTTY keeps it from becoming
        // the test's controlling terminal.
        if (start.stderrOnTerminal)
        {
            errPipe[0] = ::posix_openpt (O_RDWR | O_NOCTTY | O_CLOEXEC);
            if (errPipe[0] < 0 || ::grantpt (errPipe[0]) != 0 || ::unlockpt (errPipe[0]) != 0)
                return outcome;
            errPipe[1] = ::open (::ptsname (errPipe[0]), O_RDWR | O_NOCTTY | O_CLOEXEC);
        }
        else if (::pipe2 (errPipe, O_CLOEXEC) != 0)
        {
            return outcome;
        }

        // The duplicates made in the child stay open over exec, whereas the original descriptors
        // close there because of O_CLOEXEC. Standard input is empty, so the child cannot wait for
        // typing.
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init (&actions);
        ::posix_spawn_file_actions_adddup2 (&actions, outPipe[1], STDOUT_FILENO);
        ::posix_spawn_file_actions_adddup2 (&actions, errPipe[1], STDERR_FILENO);
        ::posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        if (start.workingDirectory != File())
            ::posix_spawn_file_actions_addchdir_np (&actions, start.workingDirectory.getFullPathName().toRawUTF8());

        std::vector<std::string> arguments { QEL_INSTALL_CLI };
        for (auto& argument : start.arguments)
            arguments.push_back (argument.toStdString());
        auto environment = makeEnvironment (start.environment);

        // These arrays point into the strings above, which must stay alive and unchanged until the
        // spawn returns. Both need a closing null pointer.
        std::vector<char*> argv, envp;
        for (auto& a : arguments)     argv.push_back (a.data());
        for (auto& e : environment)   envp.push_back (e.data());
        argv.push_back (nullptr);
        envp.push_back (nullptr);

        pid_t pid = 0;
        // The parent closes its copies of the writing ends right after this; while they were open,
        // reading would never reach the end.
        auto spawned = ::posix_spawn (&pid, QEL_INSTALL_CLI, &actions, nullptr, argv.data(), envp.data());
        ::posix_spawn_file_actions_destroy (&actions);
        ::close (outPipe[1]);
        ::close (errPipe[1]);

        // posix_spawn() returns the error number itself, so zero means success.
        if (spawned != 0)
        {
            ::close (outPipe[0]);
            ::close (errPipe[0]);
            outcome.standardError = "could not start " QEL_INSTALL_CLI;
            return outcome;
        }

        // Reading comes before waiting: a child with more output than the pipe holds would block,
        // and waitpid() would never return.
        readUntilClosed (outPipe[0], errPipe[0], outcome, pid, start);

        int status = 0;
        while (::waitpid (pid, &status, 0) < 0 && errno == EINTR) {}

        // An exit with status 2 gives exitStatus 2 and signal 0; death by SIGKILL gives exitStatus
        // -1 and signal 9.
        outcome.exited = WIFEXITED (status);
        outcome.exitStatus = outcome.exited ? WEXITSTATUS (status) : -1;
        outcome.signal = WIFSIGNALED (status) ? WTERMSIG (status) : 0;
        return outcome;
    }

    InstallerOutcome runInstaller (const StringArray& arguments)
    {
        InstallerStart start;
        start.arguments = arguments;
        return runInstaller (start);
    }
}
