#include "support/GuiHarness.h"
#include "support/TestEnvironment.h"
#include "ui/StatusLogText.h"

#include <gtest/gtest.h>

#include <optional>

using namespace qeltest;

namespace
{
    /** Counts the times the editor's whole text is set anew: setText assigns
        the editor's text value, and the value then tells its listeners. */
    struct WholeTextReplacements : Value::Listener
    {
        explicit WholeTextReplacements (TextEditor& editor) : text (editor.getTextValue())   { text.addListener (this); }
        ~WholeTextReplacements() override                                                     { text.removeListener (this); }
        void valueChanged (Value&) override                                                   { ++count; }

        Value& text;
        int count = 0;
    };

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

// Each line stands 100 ms before the next one comes, with the message loop
// running; the caller's work after a line takes its time out of that pause
// instead of adding to it.
TEST_F (LogStatusTest, AppendsEachLineAndKeepsItsPauseWhileTheCallerWorks)
{
    int changeMessages = 0;
    log->onTextChange = [&changeMessages] { ++changeMessages; };

    // Times taken around the calls, never from the message loop's own
    // clock: a loaded machine can only make them longer.
    const auto firstCalled = Time::getMillisecondCounterHiRes();
    panel->logStatus ("Installing file /home/user/QEL Impulses/Hall A.qel", false);
    EXPECT_EQ (log->getText(), "Installing file /home/user/QEL Impulses/Hall A.qel\n") << "the line is there when the call returns";

    bool pendingMessageRan = false;
    MessageManager::callAsync ([&pendingMessageRan] { pendingMessageRan = true; });
    Thread::sleep (10);   // the caller's next step

    panel->logStatus ("", false);
    const auto secondShown = Time::getMillisecondCounterHiRes();
    EXPECT_TRUE (pendingMessageRan) << "the message loop runs between two lines";
    EXPECT_GE (secondShown - firstCalled, 100.0) << "the next line came within the pause of the one before";
    EXPECT_LT (secondShown - firstCalled, 1000.0);

    // A step that took longer than the pause: its line comes at once. A pause
    // kept again runs the message loop before the line is added, so a message
    // waiting from before the call would find the log without it; found by
    // what the message sees, not by a time that load could stretch.
    Thread::sleep (300);
    const String thirdLine (CharPointer_UTF8 ("Caf\xc3\xa9 \xe2\x80\x93 second line"));
    std::optional<bool> lineThereForWaitingMessage;
    MessageManager::callAsync ([&] { lineThereForWaitingMessage = log->getText().endsWith (thirdLine + "\n"); });
    const auto thirdCalled = Time::getMillisecondCounterHiRes();
    panel->logStatus (thirdLine, false);

    // The last line's pause, which the run waits out before its end.
    const auto waitStarted = Time::getMillisecondCounterHiRes();
    panel->waitForLogPause();
    EXPECT_GE (Time::getMillisecondCounterHiRes() - thirdCalled, 98.0);
    EXPECT_LT (Time::getMillisecondCounterHiRes() - waitStarted, 1000.0);
    // A loaded machine may have let the pauses end before the message came round.
    GuiHarness::pumpUntil ([&] { return lineThereForWaitingMessage.has_value(); }, 60000);
    ASSERT_TRUE (lineThereForWaitingMessage.has_value()) << "the waiting message never ran";
    EXPECT_TRUE (*lineThereForWaitingMessage) << "a pause over already was kept again";

    EXPECT_EQ (log->getText(), String (CharPointer_UTF8 ("Installing file /home/user/QEL Impulses/Hall A.qel\n"
                                                         "\n"
                                                         "Caf\xc3\xa9 \xe2\x80\x93 second line\n")));
    EXPECT_EQ (log->getCaretPosition(), log->getTotalNumChars()) << "the caret follows the newest line";
    EXPECT_GE (changeMessages, 3) << "each line comes with a change notification";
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
    double alertShownAt = 0.0;
    gui.onAlertShown = [&] (const AlertRecord& alert)
    {
        EXPECT_TRUE (alert.window != nullptr && alert.window->isShowing());
        logWhileAlerted.add (log->getText());
        alertShownAt = Time::getMillisecondCounterHiRes();
    };

    for (auto& text : texts)
    {
        SCOPED_TRACE (text.toStdString());
        gui.clearAlerts();
        logWhileAlerted.clear();

        const auto called = Time::getMillisecondCounterHiRes();
        panel->logStatus (text, true);
        expectedLog << text << "\n";
        EXPECT_GE (alertShownAt - called, 98.0) << "the alert came before the line's pause was over";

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

// What the user sees after each line is every line so far, each with its line
// feed, exactly as logged; the text shown before is never set anew, and what
// the user has selected in the log is not replaced by the next line.
TEST_F (LogStatusTest, EachLineIsAddedToTheTextAlreadyShown)
{
    const String lines[] = { "Please wait...",
                             "",
                             "Read old Preset Two\r\nLines",
                             "Read old Preset Ends in CR\r",
                             CharPointer_UTF8 ("Merge user preset R\xc3\xa4ume \xe2\x80\x93 \xf0\x9f\x8e\xb9"),
                             "Can't open old /x.qel\nClose all other audio applications and try the installation again!",
                             "\n",
                             "Write (2) /home/user/QEL Impulses/Hall A.qel" };
    WholeTextReplacements replacements (*log);
    String expected;

    for (auto& line : lines)
    {
        SCOPED_TRACE (line.toStdString());
        log->setHighlightedRegion ({ 0, log->getTotalNumChars() / 2 });

        panel->logStatus (line, false);
        expected << line << "\n";

        EXPECT_EQ (log->getText(), expected);
        EXPECT_EQ (log->getCaretPosition(), log->getTotalNumChars());
        EXPECT_TRUE (log->getHighlightedRegion().isEmpty());
    }

    EXPECT_EQ (replacements.count, 0) << "the shown text was set anew";
}

namespace
{
    /** The status log's editor, counting the characters handed to it. */
    class CountingEditor : public TextEditor
    {
    public:
        void insertTextAtCaret (const String& text) override
        {
            charactersInserted += text.length();
            TextEditor::insertTextAtCaret (text);
        }

        int64 charactersInserted = 0;
    };
}

// A long run (over many installed files with many presets) hands the editor
// each line once and never its whole text again, so what a line costs us is
// the same at the 4,000th as at the 10th (the editor's own layout still walks
// its text). Without the pacing, so the run takes no time.
TEST (StatusLogText, ALongRunHandsTheEditorEachLineOnce)
{
    ScopedHome home;
    GuiHarness gui;
    CountingEditor log;
    log.setMultiLine (true, true);
    log.setReadOnly (true);
    log.setBounds (0, 0, 664, 472);
    WholeTextReplacements replacements (log);

    String expected;
    int64 lineCharacters = 0;

    for (int i = 1; i <= 4000; ++i)
    {
        auto line = "Check User " + String (i);
        appendStatusLogLine (log, line);
        expected << line << "\n";
        lineCharacters += line.length() + 1;

        if (i % 500 == 0 || i <= 10)
        {
            ASSERT_EQ (log.getText(), expected) << "after line " << i;
        }
    }

    EXPECT_EQ (log.charactersInserted, lineCharacters);
    EXPECT_EQ (log.getCaretPosition(), log.getTotalNumChars());
    MessageManager::getInstance()->runDispatchLoopUntil (10);
    EXPECT_EQ (replacements.count, 0);
}
