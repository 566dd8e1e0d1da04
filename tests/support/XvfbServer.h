#pragma once

#include "platform/JuceHeader.h"

namespace qeltest
{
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
