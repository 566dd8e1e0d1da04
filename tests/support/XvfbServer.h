#pragma once

#include "platform/JuceHeader.h"

#include <string>
#include <sys/types.h>

namespace qeltest
{
    /** Starts Xvfb with one screen of `screen` ("<width>x<height>x<depth>"),
        spawned rather than forked: it is another program. Gives its display
        number as text, with its process in `pid`; empty (and pid -1) when it
        could not be started. Stop it with stopXvfb. */
    std::string startXvfb (const std::string& screen, pid_t& pid);
    void stopXvfb (pid_t pid);

    /** A private X server for one test process. Sets DISPLAY while it runs.
        Fails loudly (throws) when Xvfb cannot be started. */
    class XvfbServer
    {
    public:
        XvfbServer();
        ~XvfbServer();

        int getDisplayNumber() const noexcept { return display; }

    private:
        pid_t pid = -1;
        int display = -1;
    };
}
