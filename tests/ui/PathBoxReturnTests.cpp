// Return pressed twice in the path box, the second press coming before the
// program took the first, as on a busy machine: one run, and the box's list
// of folders stays shut.

#include "support/GuiHarness.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace qeltest;

namespace
{
    /** Notes, from the message loop, whether a popup menu was ever open,
        and shuts it: a menu left open would hold the run's message back. */
    class MenuWatcher : private Timer
    {
    public:
        MenuWatcher()             { startTimer (1); }
        ~MenuWatcher() override   { stopTimer(); }

        bool menuSeen = false;

    private:
        void timerCallback() override
        {
            if (PopupMenu::dismissAllActiveMenus())
                menuSeen = true;
        }
    };

    int count (const String& text, const String& line)
    {
        int found = 0;
        for (auto& each : StringArray::fromLines (text))
            found += each == line ? 1 : 0;
        return found;
    }
}

TEST (PathBoxReturn, PressedTwiceBeforeTheFirstIsTakenStartsOneRunAndOpensNoList)
{
    struct Case
    {
        const char* label;
        bool secondAfterTheFirstIsTaken;   // else both come before the loop runs
    };
    const Case cases[] = { { "both presses waiting at once", false },
                           { "the second waiting behind what the first set off", true } };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        ScopedHome home;
        GuiHarness gui;
        auto window = gui.makeMainWindow (AgreementAnswer::agree);
        auto& panel = GuiHarness::panelOf (*window);
        auto* chooser = GuiHarness::findChild<FilenameComponent> (panel, "new component");
        auto* log = GuiHarness::findChild<TextEditor> (panel, "new text editor");
        ASSERT_NE (chooser, nullptr);
        ASSERT_NE (log, nullptr);

        auto* boxLabel = GuiHarness::findAll<Label> (*chooser).front();
        boxLabel->showEditor();
        auto* editor = boxLabel->getCurrentTextEditor();
        ASSERT_NE (editor, nullptr);
        editor->setText (home.get().getChildFile ("Music/QEL Impulses").getFullPathName());
        ASSERT_TRUE (editor->hasKeyboardFocus (false));
        GuiHarness::pump (200);   // the panel hears of the focus from the message loop

        auto* peer = window->getPeer();
        ASSERT_NE (peer, nullptr);
        MenuWatcher menus;
        const KeyPress returnKey (KeyPress::returnKey);

        peer->handleKeyPress (returnKey);
        if (c.secondAfterTheFirstIsTaken)
            MessageManager::callAsync ([peer, returnKey] { peer->handleKeyPress (returnKey); });
        else
            peer->handleKeyPress (returnKey);

        ASSERT_TRUE (GuiHarness::pumpUntil ([&] { return ! gui.alerts().empty(); }, 120000)) << "the run never ended";
        GuiHarness::pump (300);

        EXPECT_EQ (count (log->getText(), "Please wait..."), 1) << "one run, not two:\n" << log->getText().getLastCharacters (400);
        ASSERT_EQ (gui.alerts().size(), 1u);
        EXPECT_TRUE (gui.alerts().front().message.startsWith ("Installation successfully!")) << gui.alerts().front().message;
        EXPECT_FALSE (menus.menuSeen) << "the second Return opened the box's list";
    }
}
