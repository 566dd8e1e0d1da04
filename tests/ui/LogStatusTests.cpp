#include "support/GuiHarness.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace qeltest;

namespace
{
    class LogStatusTest : public testing::Test
    {
    protected:
        ScopedHome home;
        GuiHarness gui;
        std::unique_ptr<QEL_SetupWindow> panel = gui.makePanel (AgreementAnswer::agree);
        TextEditor* log = GuiHarness::findChild<TextEditor> (*panel, "new text editor");

        void SetUp() override
        {
            ASSERT_NE (log, nullptr);
            ASSERT_TRUE (gui.alerts().empty());
        }
    };
}

TEST_F (LogStatusTest, AppendsEachLineAndPumpsTheMessageLoop)
{
    int changeMessages = 0;
    log->onTextChange = [&changeMessages] { ++changeMessages; };

    bool pendingMessageRan = false;
    MessageManager::callAsync ([&pendingMessageRan] { pendingMessageRan = true; });

    const auto started = Time::getMillisecondCounterHiRes();
    panel->logStatus ("Installing file /home/user/QEL Impulses/Hall A.qel", false);
    const auto elapsed = Time::getMillisecondCounterHiRes() - started;

    EXPECT_TRUE (pendingMessageRan) << "the message loop runs during the call";
    EXPECT_GE (elapsed, 99.0);
    EXPECT_LT (elapsed, 1000.0);

    panel->logStatus ("", false);
    panel->logStatus (CharPointer_UTF8 ("Caf\xc3\xa9 \xe2\x80\x93 second line"), false);

    EXPECT_EQ (log->getText(), String (CharPointer_UTF8 ("Installing file /home/user/QEL Impulses/Hall A.qel\n"
                                                         "\n"
                                                         "Caf\xc3\xa9 \xe2\x80\x93 second line\n")));
    EXPECT_EQ (log->getCaretPosition(), log->getTotalNumChars()) << "the caret follows the newest line";
    EXPECT_GE (changeMessages, 3) << "each line replaces the text with a change notification";
    EXPECT_FALSE (log->isVisible()) << "lines are kept while the log is hidden";
    EXPECT_TRUE (gui.alerts().empty());
}

TEST_F (LogStatusTest, AlertedLinesWaitForTheUserToDismissAWarning)
{
    const String texts[] = { "Failed to copy file /home/user/QEL Impulses/Hall A.qel",
                             "",
                             CharPointer_UTF8 ("Preset \xe2\x80\x9c<Warm & \"Wide\">\xe2\x80\x9d\tcould not be merged") };
    String expectedLog;

    // What the log held while the alert was on screen.
    StringArray logWhileAlerted;
    gui.onAlertShown = [&] (const AlertRecord& alert)
    {
        EXPECT_TRUE (alert.window != nullptr && alert.window->isShowing());
        logWhileAlerted.add (log->getText());
    };

    for (auto& text : texts)
    {
        SCOPED_TRACE (text.toStdString());
        gui.clearAlerts();
        logWhileAlerted.clear();

        panel->logStatus (text, true);
        expectedLog << text << "\n";

        ASSERT_EQ (logWhileAlerted.size(), 1);
        EXPECT_EQ (logWhileAlerted[0], expectedLog) << "the line is logged before the alert shows";

        ASSERT_EQ (gui.alerts().size(), 1u);
        auto& alert = gui.alerts().front();
        alert.expectWarning();
        EXPECT_EQ (alert.message, text);
        EXPECT_TRUE (alert.answered) << "the call returns only once the alert was dismissed";
        EXPECT_EQ (alert.window.getComponent(), nullptr) << "the alert is gone";
        EXPECT_EQ (log->getText(), expectedLog) << "the line is in the log too";
    }
}
