#pragma once

#include "support/ProgramRunner.h"

#include <string>

namespace qeltest
{
    /** Starts Xvfb in `server` with one screen of `screen`
        ("<width>x<height>x<depth>"). Gives its display number as text; empty
        (with the server stopped) when it could not be started. */
    std::string startXvfb (const std::string& screen, RunningProgram& server);

    /** A private X server for one test process. Sets DISPLAY while it runs.
        Fails loudly (throws) when Xvfb cannot be started. */
    class XvfbServer
    {
    public:
        XvfbServer();

        int getDisplayNumber() const noexcept { return display; }

    private:
        RunningProgram server;
        int display = -1;
    };
}
