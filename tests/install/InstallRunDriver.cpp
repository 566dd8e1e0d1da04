#include "InstallRunDriver.h"

#include <gtest/gtest.h>

namespace qeltest
{
    const String closeOthersSuffix ("\nClose all other audio applications and try the installation again!");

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
        if (chooser == nullptr || log == nullptr || install == nullptr || cancel == nullptr || close == nullptr)
        {
            ADD_FAILURE() << "the panel lacks its controls";
            return outcome;
        }

        GuiHarness::typeInto (*chooser, directory.getFullPathName());
        gui.clearAlerts();

        auto start = Time::getMillisecondCounterHiRes();
        EXPECT_TRUE (gui.click (*install));
        outcome.seconds = (Time::getMillisecondCounterHiRes() - start) / 1000.0;

        outcome.log = log->getText();
        outcome.alerts = gui.alerts();
        outcome.progressView = log->isVisible() && close->isVisible() && ! install->isVisible() && ! cancel->isVisible();
        return outcome;
    }

    PanelInDirectory makePanelInDirectory (GuiHarness& gui, const File& directory)
    {
        PanelInDirectory result;
        result.panel = gui.makePanel (AgreementAnswer::agree);
        auto* chooser = GuiHarness::findChild<FilenameComponent> (*result.panel, "new component");
        result.log = GuiHarness::findChild<TextEditor> (*result.panel, "new text editor");

        if (chooser == nullptr || result.log == nullptr)
        {
            ADD_FAILURE() << "the panel lacks its chooser or its log";
            result.log = nullptr;
            return result;
        }

        GuiHarness::typeInto (*chooser, directory.getFullPathName());
        gui.clearAlerts();
        return result;
    }

    String freshFileLines (const File& directory, const String& fileName)
    {
        auto target = directory.getChildFile (fileName).getFullPathName();
        return "\nWrite " + target + "\nWrite (2) " + target + "\n";
    }

    int countLines (const String& log)
    {
        return log.retainCharacters ("\n").length();
    }
}
