/*
 * Runs one installation through the panel's own controls and copies what it left on screen into a
 * plain outcome. The window lives only as long as the call, so nothing in the outcome refers to
 * it. Log and alerts are read straight after the click, so the run must be over when click
 * returns.
 */
#include "InstallRunDriver.h"

#include <gtest/gtest.h>

namespace qeltest
{
    InstallRunOutcome runInstallThroughPanel (const File& directory)
    {
        InstallRunOutcome outcome;

        GuiHarness gui;
        auto window = gui.makeMainWindow (AgreementAnswer::agree);
        auto& panel = GuiHarness::panelOf (*window);

        auto* chooser = GuiHarness::findChild<FilenameComponent> (panel, "new component");
        auto* log = GuiHarness::findChild<TextEditor> (panel, "new text editor");
        auto* install = GuiHarness::findButton (panel, "Install");
        auto* cancel = GuiHarness::findButton (panel, "Cancel");
        auto* close = GuiHarness::findButton (panel, "Close");
        // ASSERT macros need a void function; here a missing control records a failure and returns
        // the empty outcome.
        if (chooser == nullptr || log == nullptr || install == nullptr || cancel == nullptr || close == nullptr)
        {
            ADD_FAILURE() << "the panel lacks its controls";
            return outcome;
        }

        GuiHarness::typeInto (*chooser, directory.getFullPathName());
        // Alerts raised by the typing are dropped, so only those of the click are reported.
        gui.clearAlerts();

        EXPECT_TRUE (gui.click (*install));

        outcome.log = log->getText();
        outcome.alerts = gui.alerts();
        outcome.progressView = log->isVisible() && close->isVisible() && ! install->isVisible() && ! cancel->isVisible();
        return outcome;
    }
}
