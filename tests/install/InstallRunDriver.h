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
        double seconds = 0.0;             // from the click until the handler returned
    };

    InstallRunOutcome runInstallThroughPanel (const File& directory);

    /** A panel (agreement accepted) whose chooser names `directory`, for
        calling the per-file step directly; alerts recorded so far are cleared.
        `log` is null, with a test failure added, when the panel lacks it. */
    struct PanelInDirectory
    {
        std::unique_ptr<QEL_SetupWindow> panel;
        TextEditor* log = nullptr;
    };

    PanelInDirectory makePanelInDirectory (GuiHarness& gui, const File& directory);

    /** The lines a successful per-file step logs when no old file exists. */
    String freshFileLines (const File& directory, const String& fileName);

    /** Number of lines in a log text. */
    int countLines (const String& log);

    /** The suffix of the alerts that ask the user to close other programs. */
    extern const String closeOthersSuffix;
}
