#pragma once

#include "support/GuiHarness.h"

namespace qeltest
{
    /** One start of the program as far as the install run goes: the main
        window is built (the agreement accepted), the directory typed into the
        chooser and Install clicked. Holds what the run left on screen. */
    struct InstallRunOutcome
    {
        String log;                       // the status log's whole text
        std::vector<AlertRecord> alerts;  // every alert, oldest first
        bool progressView = false;        // log and Close shown, Install and Cancel hidden
    };

    InstallRunOutcome runInstallThroughPanel (const File& directory);
}
