#include "support/XvfbServer.h"

#include <csignal>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qeltest
{
    XvfbServer::XvfbServer()
    {
        int fds[2];
        if (pipe (fds) != 0)
            throw std::runtime_error ("pipe failed");

        // Spawned rather than forked: the server is another program, and a fork of
        // a test process would copy all of it only to replace it at once.
        auto fdText = std::to_string (fds[1]);
        const char* arguments[] = { "Xvfb", "-displayfd", fdText.c_str(), "-screen", "0", "1280x1024x24",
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
        while (read (fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close (fds[0]);

        if (pid < 0 || number.empty())
            throw std::runtime_error ("could not start Xvfb: is the xvfb package installed?");

        display = std::stoi (number);
        setenv ("DISPLAY", (":" + number).c_str(), 1);
    }

    XvfbServer::~XvfbServer()
    {
        if (pid > 0)
        {
            kill (pid, SIGTERM);
            waitpid (pid, nullptr, 0);
        }
    }
}
