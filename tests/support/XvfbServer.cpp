#include "support/XvfbServer.h"

#include <csignal>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qeltest
{
    std::string startXvfb (const std::string& screen, pid_t& pid)
    {
        pid = -1;
        int fds[2];
        if (pipe (fds) != 0)
            return {};

        // Spawned rather than forked: a fork of a test process would copy all
        // of it only to replace it at once. -noreset: a server's extra setup
        // (its monitors) would go with its reset when the last client leaves.
        auto fdText = std::to_string (fds[1]);
        const char* arguments[] = { "Xvfb", "-displayfd", fdText.c_str(), "-screen", "0", screen.c_str(),
                                    "-nolisten", "tcp", "-noreset", nullptr };
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addclose (&actions, fds[0]);

        if (posix_spawnp (&pid, "Xvfb", &actions, nullptr, const_cast<char**> (arguments), environ) != 0)
            pid = -1;

        posix_spawn_file_actions_destroy (&actions);

        close (fds[1]);
        std::string number;
        char c;
        while (pid > 0 && read (fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close (fds[0]);

        if (pid > 0 && number.empty())
        {
            stopXvfb (pid);
            pid = -1;
        }

        return number;
    }

    // Xvfb has been seen to lose a SIGTERM and go on running, which would hang
    // the test process at its end: after a few seconds it is killed.
    void stopXvfb (pid_t pid)
    {
        if (pid <= 0)
            return;

        kill (pid, SIGTERM);

        for (int waited = 0; waited < 50; ++waited)
        {
            if (waitpid (pid, nullptr, WNOHANG) == pid)
                return;

            usleep (100 * 1000);
        }

        kill (pid, SIGKILL);
        waitpid (pid, nullptr, 0);
    }

    XvfbServer::XvfbServer()
    {
        auto number = startXvfb ("1280x1024x24", pid);

        if (number.empty())
            throw std::runtime_error ("could not start Xvfb: is the xvfb package installed?");

        display = std::stoi (number);
        setenv ("DISPLAY", (":" + number).c_str(), 1);
    }

    XvfbServer::~XvfbServer()
    {
        stopXvfb (pid);
    }
}
