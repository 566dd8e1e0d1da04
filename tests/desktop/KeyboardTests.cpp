// The built program used with the keyboard alone, driven with xdotool: each
// row of the table gives the keys pressed in the agreement, then what is
// done in the main window, and how the run ends. Beside it, the focus ring
// and the agreement's scroll keys, read from the screen.

#include "WindowCapture.h"
#include "install/ImpulseFixtures.h"
#include "desktop/SetupProgramWindows.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace qeltest;
using namespace qeltest::setupProgram;

namespace
{
    /** One thing done or awaited in the main window. */
    struct Step
    {
        // The kind decides how value is read in the test's switch. A nothingHappens step leaves
        // value empty, as it has nothing to press, type or compare.
        enum Kind { keys, text, alert, nothingHappens } kind;
        String value;   // key names; text to type ("{home}" is the test's home); the alert's title
    };

    // One step may hold several presses: the string is split at spaces when it runs, so "Tab
    // ctrl+a" is two presses, one after the other. Text that contains spaces has to go through
    // typed() instead.
    Step keys (const char* names)             { return { Step::keys, names }; }
    Step typed (const char* text)             { return { Step::text, text }; }
    Step alertTitled (const char* title)      { return { Step::alert, title }; }
    Step nothingHappens()                     { return { Step::nothingHappens, {} }; }

    // Where the files must be when the program has ended. The test checks both folders against
    // this, so naming one also demands that the other does not exist.
    enum class Installed { nothing, defaultFolder, typedFolder };

    struct KeyCase
    {
        const char* label;
        const char* agreementKeys;
        // When false, the main window steps are not run and the program must end from the
        // agreement keys alone.
        bool agrees;
        std::vector<Step> mainWindowSteps;   // each ends the program at its end
        Installed installed;
    };

    // GoogleTest finds this through the namespace of KeyCase, so the two must stay together;
    // without it a failing row is described by its raw bytes.
    void PrintTo (const KeyCase& c, std::ostream* os) { *os << c.label; }

    // The placeholder stays in the table because the home does not exist until a test has started.
    // The test fills it in twice, for the keystrokes and for the folder it looks for afterwards,
    // and both must give the same path.
    const char* const typedFolder = "{home}/Typed Impulses";

    class KeyboardTest : public testing::TestWithParam<KeyCase> {};

    // A function and not a constant, so that the documents folder is looked up while the test's
    // own home is alive, not when the program of tests is loaded.
    File defaultFolder()   { return File::getSpecialLocation (File::userDocumentsDirectory).getChildFile ("QEL Impulses"); }

    /** True when `area` shows the same in both: a scroll by even one line
        changes tens of thousands of its pixels, a glyph drawn again a
        handful. */
    bool samePixels (const Image& a, const Image& b, Rectangle<int> area)
    {
        int changed = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    ++changed;
        // The limit grows with the width of the area: for 616 by 344 pixels, 615 of the 211904 may
        // differ and 616 are too many. Colours are compared exactly, without the tolerance used
        // for the ring.
        return changed < area.getWidth();
    }

    /** The program started with a home of its own, its agreement on screen. */
    struct StartedProgram
    {
        // The order of the members matters: the home is set up before the program can start and,
        // as members are destroyed in reverse, is still there when the program's object goes.
        ScopedHome home;
        RunningProgram program;
        DesktopDriver desktop;
        std::optional<XWindow> agreement;

        StartedProgram()
        {
            if (program.start ({ QEL_SETUP_PROGRAM }))
                agreement = desktop.waitForWindow (agreementTitle, mustHappenWithinMs);

            // The window shows before the framework has given its first button
            // the focus, later on a loaded machine: a key sent in between is
            // lost. The ring drawn round "I Agree" says the focus is there;
            // Tabs sent as soon as it showed still went astray under the
            // sanitizers, so the focus is given its second as well.
            if (agreement)
                agreementFocused = waitForFocus (*agreement, agreementContent, agreeButton);
            if (agreementFocused)
                Thread::sleep (1000);
        }

        Image shotShowing (const XWindow& window, Rectangle<int> content, const std::function<bool (const Image&)>& shows) const
        {
            return qeltest::shotShowing (desktop, window, content, shows);
        }

        bool waitForFocus (const XWindow& window, Rectangle<int> content, Rectangle<int> button) const
        {
            return qeltest::waitForFocus (desktop, window, content, button);
        }

        bool agreementFocused = false;
    };
}

TEST_P (KeyboardTest, KeysAloneAnswerBothWindows)
{
    ASSERT_TRUE (haveProgram ("xdotool")) << "xdotool is needed (scripts/packages/test.txt)";
    auto& c = GetParam();

    StartedProgram started;
    auto& desktop = started.desktop;
    ASSERT_TRUE (started.agreement.has_value()) << "no agreement window appeared";
    ASSERT_TRUE (started.agreementFocused) << "\"I Agree\" never took the focus";
    auto typedDirectory = File (String (typedFolder).replace ("{home}", started.home.get().getFullPathName()));

    desktop.pressKeys (StringArray::fromTokens (c.agreementKeys, false));

    if (c.agrees)
    {
        ASSERT_TRUE (desktop.waitUntilGone (*started.agreement, mustHappenWithinMs)) << "the keys did not answer the agreement";
        auto mainWindow = desktop.waitForWindow (mainTitle, mustHappenWithinMs);
        ASSERT_TRUE (mainWindow.has_value()) << "the main window did not appear after the agreement";
        ASSERT_TRUE (started.waitForFocus (*mainWindow, panelContent, installButton)) << "Install never took the focus";

        for (auto& step : c.mainWindowSteps)
        {
            SCOPED_TRACE (step.value.toStdString());
            switch (step.kind)
            {
                case Step::keys:
                    desktop.pressKeys (StringArray::fromTokens (step.value, false));
                    break;
                case Step::text:
                    desktop.type (step.value.replace ("{home}", started.home.get().getFullPathName()));
                    break;
                case Step::alert:
                {
                    auto alert = desktop.waitForNewWindow ({ *mainWindow }, 180000);
                    ASSERT_TRUE (alert.has_value()) << "no alert appeared";
                    EXPECT_EQ (alert->name, step.value);
                    break;
                }
                case Step::nothingHappens:
                    Thread::sleep (1500);
                    ASSERT_FALSE (desktop.waitForNewWindow ({ *mainWindow }, 500).has_value()) << "a window appeared";
                    ASSERT_TRUE (started.program.isRunning());
                    break;
            }
        }
    }

    ASSERT_TRUE (started.program.waitForExit (mustHappenWithinMs).has_value()) << "the keys did not end the program";
    EXPECT_EQ (started.program.waitForExit (0), std::optional<int> (0));
    EXPECT_EQ (defaultFolder().exists(), c.installed == Installed::defaultFolder);
    EXPECT_EQ (typedDirectory.exists(), c.installed == Installed::typedFolder);

    auto installedInto = c.installed == Installed::typedFolder ? typedDirectory : defaultFolder();
    if (c.installed != Installed::nothing)
    {
        EXPECT_EQ (installedInto.getNumberOfChildFiles (File::findFiles), 24);
    }
}

// xdotool key names: Return, space, Escape, Tab, shift+Tab, ctrl+a.
INSTANTIATE_TEST_SUITE_P (
    Program, KeyboardTest,
    testing::Values (
        // The agreement opens on "I Agree"; Tab goes to "Cancel", then the text.
        KeyCase { "returnAgrees",               "Return",              true,  { keys ("Escape") }, Installed::nothing },
        KeyCase { "spaceAgrees",                "space",               true,  { keys ("Escape") }, Installed::nothing },
        KeyCase { "escapeDeclines",             "Escape",              false, {}, Installed::nothing },
        KeyCase { "tabReturnDeclines",          "Tab Return",          false, {}, Installed::nothing },
        KeyCase { "tabSpaceDeclines",           "Tab space",           false, {}, Installed::nothing },
        KeyCase { "threeTabsComeRoundToAgree",  "Tab Tab Tab Return",  true,  { keys ("Escape") }, Installed::nothing },
        KeyCase { "twoShiftTabsReachCancel",    "shift+Tab shift+Tab Return", false, {}, Installed::nothing },

        // The main window opens on Install; Tab goes path box, "...", Cancel.
        KeyCase { "keyboardOnlyInstall",        "Return", true,
                  { keys ("Return"), alertTitled (""), keys ("space"), keys ("Return") }, Installed::defaultFolder },
        KeyCase { "escapeIsCancel",             "Return", true, { keys ("Escape") }, Installed::nothing },
        KeyCase { "tabsReachCancel",            "Return", true, { keys ("Tab Tab Tab Return") }, Installed::nothing },
        KeyCase { "shiftTabSpaceOnCancel",      "Return", true, { keys ("shift+Tab space") }, Installed::nothing },
        KeyCase { "returnInPathBoxInstalls",    "Return", true,
                  { keys ("Tab ctrl+a"), typed (typedFolder), keys ("Return"), alertTitled (""), keys ("Return"),
                    keys ("Escape") }, Installed::typedFolder },
        KeyCase { "returnInPathBoxKeepsARelativePath", "Return", true,
                  { keys ("Tab ctrl+a"), typed ("relative"), keys ("Return"), nothingHappens(),
                    keys ("shift+Tab Return"), alertTitled ("!"), keys ("space"), keys ("Escape") }, Installed::nothing },
        KeyCase { "escapeInPathBoxIsCancel",    "Return", true, { keys ("Tab ctrl+a"), typed ("/x"), keys ("Escape") }, Installed::nothing }),
    [] (const testing::TestParamInfo<KeyCase>& param) { return std::string (param.param.label); });

TEST (Keyboard, TheFocusRingFollowsTabInBothWindows)
{
    ASSERT_TRUE (haveProgram ("xdotool")) << "xdotool is needed (scripts/packages/test.txt)";
    StartedProgram started;
    ASSERT_TRUE (started.agreement.has_value()) << "no agreement window appeared";
    auto& desktop = started.desktop;

    // Each shot is the first that shows the ring where it should be alone.
    auto ringAlone = [] (Rectangle<int> on, Rectangle<int> off)
    {
        return [on, off] (const Image& shot) { return ringOn (shot, on) && ! ringOn (shot, off); };
    };

    auto opened = started.shotShowing (*started.agreement, agreementContent, ringAlone (agreeButton, declineButton));
    ASSERT_TRUE (opened.isValid());
    EXPECT_TRUE (ringOn (opened, agreeButton)) << ringPixels (opened, agreeButton);
    EXPECT_FALSE (ringOn (opened, declineButton)) << ringPixels (opened, declineButton);

    desktop.pressKeys ({ "Tab" });
    auto tabbed = started.shotShowing (*started.agreement, agreementContent, ringAlone (declineButton, agreeButton));
    EXPECT_FALSE (ringOn (tabbed, agreeButton)) << ringPixels (tabbed, agreeButton);
    EXPECT_TRUE (ringOn (tabbed, declineButton)) << ringPixels (tabbed, declineButton);

    desktop.pressKeys ({ "shift+Tab", "Return" });
    auto mainWindow = desktop.waitForWindow (mainTitle, mustHappenWithinMs);
    ASSERT_TRUE (mainWindow.has_value()) << "shift+Tab did not come back to \"I Agree\"";

    auto panel = started.shotShowing (*mainWindow, panelContent, ringAlone (installButton, cancelButton));
    EXPECT_TRUE (ringOn (panel, installButton)) << ringPixels (panel, installButton);
    EXPECT_FALSE (ringOn (panel, cancelButton)) << ringPixels (panel, cancelButton);

    desktop.pressKeys ({ "shift+Tab" });
    auto onCancel = started.shotShowing (*mainWindow, panelContent, ringAlone (cancelButton, installButton));
    EXPECT_FALSE (ringOn (onCancel, installButton)) << ringPixels (onCancel, installButton);
    EXPECT_TRUE (ringOn (onCancel, cancelButton)) << ringPixels (onCancel, cancelButton);

    desktop.pressKeys ({ "Escape" });
    ASSERT_TRUE (started.program.waitForExit (mustHappenWithinMs).has_value());
}

TEST (Keyboard, PageAndArrowKeysScrollTheAgreement)
{
    ASSERT_TRUE (haveProgram ("xdotool")) << "xdotool is needed (scripts/packages/test.txt)";
    StartedProgram started;
    ASSERT_TRUE (started.agreement.has_value()) << "no agreement window appeared";
    ASSERT_TRUE (started.agreementFocused) << "\"I Agree\" never took the focus";
    const Rectangle<int> text (16, 88, 616, 344);

    // The first shot after the keys that shows the text as `like` does, or
    // unlike `unlike`, both when given.
    auto after = [&] (const StringArray& keys, std::vector<Image> unlike, std::optional<Image> like = {})
    {
        started.desktop.pressKeys (keys);
        return started.shotShowing (*started.agreement, agreementContent, [&] (const Image& shot)
        {
            return (! like || samePixels (*like, shot, text))
                && std::none_of (unlike.begin(), unlike.end(), [&] (auto& other) { return samePixels (other, shot, text); });
        });
    };

    auto top = captureContent (started.desktop, *started.agreement, agreementContent);
    ASSERT_TRUE (top.isValid());
    auto paged = after ({ "Next" }, { top });
    EXPECT_FALSE (samePixels (top, paged, text)) << "PageDown did not scroll";
    EXPECT_TRUE (samePixels (top, after ({ "Prior" }, {}, top), text)) << "PageUp did not come back to the top";
    EXPECT_FALSE (samePixels (top, after ({ "Down" }, { top }), text)) << "Down did not scroll";
    EXPECT_TRUE (samePixels (top, after ({ "Up" }, {}, top), text)) << "Up did not come back to the top";

    auto bottom = after ({ "End" }, { top, paged });
    EXPECT_FALSE (samePixels (top, bottom, text)) << "End did not scroll";
    EXPECT_FALSE (samePixels (paged, bottom, text)) << "End stopped a page down";
    EXPECT_TRUE (samePixels (top, after ({ "Home" }, {}, top), text)) << "Home did not come back to the top";
    EXPECT_TRUE (samePixels (bottom, after ({ "ctrl+End" }, {}, bottom), text)) << "Ctrl+End is not End";
    EXPECT_TRUE (samePixels (top, after ({ "ctrl+Home" }, {}, top), text)) << "Ctrl+Home is not Home";

    // The keys scroll from the text too, where the focus goes after "Cancel".
    EXPECT_FALSE (samePixels (top, after ({ "Tab", "Tab", "Next" }, { top }), text)) << "PageDown in the text did not scroll";

    auto windows = started.desktop.visibleWindows();
    EXPECT_TRUE (std::any_of (windows.begin(), windows.end(), [&] (const XWindow& w) { return w.id == started.agreement->id; }))
        << "a scroll key answered the agreement";

    started.desktop.pressKeys ({ "Escape" });
    ASSERT_TRUE (started.program.waitForExit (mustHappenWithinMs).has_value());
}
