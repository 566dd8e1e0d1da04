/*
 * Starts Xvfb, learns over a pipe which display number it chose, and points DISPLAY at it. Xvfb
 * reports the number once it accepts connections, so reading it is also the wait for readiness.
 */
#include "support/XvfbServer.h"

#include <stdexcept>
#include <unistd.h>

namespace qeltest
{
    std::string startXvfb (const std::string& screen, RunningProgram& server)
    {
        int fds[2];
        if (pipe (fds) != 0)
            return {};

        // -noreset: a server's extra setup (its monitors) would go with its
        // reset when the last client leaves.
        auto started = server.start ({ "Xvfb", "-displayfd", String (fds[1]), "-screen", "0", String (screen),
                                       "-nolisten", "tcp", "-noreset" },
                                     {}, { -1, -1, { fds[0] } });
        // The test's own write end must be closed before reading: otherwise a server that dies
        // early would leave read blocked instead of giving end of file.
        close (fds[1]);
        std::string number;
        char c;
        while (started && read (fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close (fds[0]);

        if (number.empty())
            server.stop();

        return number;
    }

    XvfbServer::XvfbServer()
    {
        auto number = startXvfb ("1280x1024x24", server);

        if (number.empty())
            throw std::runtime_error ("could not start Xvfb: is the xvfb package installed?");

        display = std::stoi (number);
        setenv ("DISPLAY", (":" + number).c_str(), 1);
    }
}
