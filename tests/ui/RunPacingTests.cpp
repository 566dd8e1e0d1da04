// A whole run through the main window, its status log watched from the
// message loop: each line stands on its own for its pause before the next
// comes, and the run's alerts come only once the last line's pause is over.

#include "support/GuiHarness.h"
#include "support/SettingsLayout.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace qeltest;

namespace
{
    /** Notes, from the message loop, each time the log's text changed. The
        loop runs only in the log's pauses, so each change is a line shown.
        A change happened after the watcher's previous look and before the
        look that saw it; on a loaded machine the two can be far apart. */
    class LogWatcher : private Timer
    {
    public:
        explicit LogWatcher (TextEditor& logToWatch) : log (logToWatch) { startTimer (1); }
        ~LogWatcher() override { stopTimer(); }

        struct Seen
        {
            double lookedBefore, at;
            String text;
        };

        std::vector<Seen> seen;

    private:
        TextEditor& log;
        double lastLook = Time::getMillisecondCounterHiRes();

        void timerCallback() override
        {
            auto now = Time::getMillisecondCounterHiRes();
            auto text = log.getText();

            if (seen.empty() || seen.back().text != text)
                seen.push_back ({ lastLook, now, text });

            lastLook = now;
        }
    };

    int linesIn (const String& text)
    {
        return text.length() - text.removeCharacters ("\n").length();
    }
}

TEST (RunPacing, EveryLineStandsItsPauseAndTheAlertsComeAfterTheLast)
{
    struct Case
    {
        const char* label;
        bool settingsBlocked;   // a file where the settings' folder goes: the run fails at its end
        String alertStart;
    };
    const Case cases[] = { { "a run that succeeds", false, "Installation successfully!" },
                           { "a run that fails at its end", true, "Can't store " } };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        ScopedHome home;

        if (c.settingsBlocked)
        {
            auto settingsFolder = settingsFileUnderHome().getParentDirectory();
            ASSERT_TRUE (settingsFolder.getParentDirectory().createDirectory().wasOk());
            ASSERT_TRUE (settingsFolder.replaceWithText ("in the way"));
        }

        GuiHarness gui;
        auto window = gui.makeMainWindow (AgreementAnswer::agree);
        auto& panel = GuiHarness::panelOf (*window);
        auto directory = home.get().getChildFile ("Music/QEL Impulses");
        GuiHarness::typeInto (*GuiHarness::findChild<FilenameComponent> (panel, "new component"), directory.getFullPathName());
        auto* log = GuiHarness::findChild<TextEditor> (panel, "new text editor");
        ASSERT_NE (log, nullptr);

        std::vector<std::pair<double, AlertRecord>> alerts;
        gui.onAlertShown = [&] (const AlertRecord& alert) { alerts.push_back ({ Time::getMillisecondCounterHiRes(), alert }); };

        LogWatcher watcher (*log);
        ASSERT_TRUE (gui.click (*GuiHarness::findButton (panel, "Install")));

        auto& seen = watcher.seen;
        ASSERT_GT (seen.size(), 50u) << "the lines of a whole run";
        ASSERT_FALSE (alerts.empty());
        EXPECT_TRUE (alerts.back().second.message.startsWith (c.alertStart)) << alerts.back().second.message;

        const double pauseMs = 100.0;
        int crowded = 0, tooSoon = 0;
        for (size_t i = 1; i < seen.size(); ++i)
        {
            // One line more each time: no line went by without the loop running.
            if (linesIn (seen[i].text) != linesIn (seen[i - 1].text) + 1 && crowded++ < 5)
                ADD_FAILURE() << "change " << i << " added " << linesIn (seen[i].text) - linesIn (seen[i - 1].text)
                              << " lines at once, after:\n"
                              << seen[i - 1].text.getLastCharacters (200);

            // The longest the gap to the previous line can have been: from
            // the look before that line was seen to the look that saw this
            // one. Only a gap that is surely shorter than the pause fails, so
            // a watcher held up on a loaded machine can't fail the run. Its
            // first sight of the empty log is when its timer first ran, not
            // when a pause began.
            auto longestGap = seen[i].at - seen[i - 1].lookedBefore;

            if (seen[i - 1].text.isNotEmpty() && longestGap < pauseMs && tooSoon++ < 5)
                ADD_FAILURE() << "line " << linesIn (seen[i].text) << " came at most " << longestGap
                              << " ms after the one before: " << seen[i].text.getLastCharacters (120);
        }

        // Every alert, the run's message or its failures, waits out the last
        // line's pause.
        for (auto& [at, alert] : alerts)
            EXPECT_GE (at - seen.back().lookedBefore, pauseMs) << "the alert \"" << alert.message << "\" came during the last line's pause";

        EXPECT_EQ (seen.back().text, log->getText()) << "the watcher saw the log as it ended";
    }
}
