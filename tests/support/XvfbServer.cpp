#include "support/XvfbServer.h"

#include <csignal>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace qeltest
{
    XvfbServer::XvfbServer()
    {
        int fds[2];
        if (pipe (fds) != 0)
            throw std::runtime_error ("pipe failed");

        pid = fork();
        if (pid == 0)
        {
            close (fds[0]);
            auto fdText = std::to_string (fds[1]);
            execlp ("Xvfb", "Xvfb", "-displayfd", fdText.c_str(), "-screen", "0", "1280x1024x24",
                    "-nolisten", "tcp", "-noreset", (char*) nullptr);
            _exit (127);
        }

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
