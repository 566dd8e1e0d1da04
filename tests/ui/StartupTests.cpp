/*
 * Starts the setup program's panel or main window inside a temporary home folder and checks what
 * the user meets: the agreement, the form and its directory chooser, and the ways to quit. The
 * tests follow one path: write a settings file or leave it out, build the window through the
 * harness with a ready answer to the agreement, then look at the components and count the quit
 * requests. Where a test is about the settings, it compares their bytes before and after. The
 * settings must be in place before the window is built.
 */
#include "support/GuiHarness.h"
#include "support/FileContent.h"
#include "support/SettingsLayout.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace qeltest;

namespace
{
    class StartupTest : public testing::Test
    {
    protected:
        // Members are built in this order and destroyed in reverse, so the temporary home is in
        // force before the harness starts and before the settings path is worked out, and it
        // outlasts both.
        ScopedHome home;
        GuiHarness gui;
        File settings = settingsFileUnderHome();

        String homePath() const { return home.get().getFullPathName(); }

        // Throws instead of using ASSERT_NE, since gtest's fatal assertions need a function
        // returning void. gtest reports the exception as a failure of the running test.
        static FilenameComponent& chooserOf (QEL_SetupWindow& panel)
        {
            auto* chooser = GuiHarness::findChild<FilenameComponent> (panel, "new component");
            if (chooser == nullptr)
                throw std::runtime_error ("no directory chooser");
            return *chooser;
        }
    };

    struct ChooserCase
    {
        // Becomes the last part of the test's name, so it must be unique in the table and hold
        // only letters, digits and underscores.
        const char* label;
        SettingsPairs stored;          // empty: no settings file at all
        const char* userDirsDocuments; // XDG_DOCUMENTS_DIR, relative to HOME; null for none
        String expected;               // "$HOME" stands for the home folder
    };

    // gtest finds this by argument-dependent lookup, so it has to stay in the namespace of
    // ChooserCase. Without it a failure would print the struct's raw bytes.
    void PrintTo (const ChooserCase& c, std::ostream* os) { *os << c.label; }

    class ChooserStartTest : public StartupTest,
                             public testing::WithParamInterface<ChooserCase> {};
}

TEST_P (ChooserStartTest, ShowsTheStoredOrDefaultDirectory)
{
    auto& c = GetParam();
    auto withHome = [this] (const String& text) { return text.replace ("$HOME", homePath()); };

    if (! c.stored.empty())
    {
        // The table is static while the home folder belongs to the running test, so "$HOME" can be
        // filled in only here.
        SettingsPairs stored;
        for (auto& [name, value] : c.stored)
            stored.emplace_back (name, withHome (value));
        writeBytes (settings, binarySettings (stored));
    }
    const auto before = fileBytes (settings);

    if (c.userDirsDocuments != nullptr)
    {
        // JUCE takes a folder from user-dirs.dirs only when it exists, and otherwise falls back to
        // its default, so the folder has to be made.
        ASSERT_TRUE (home.get().getChildFile (c.userDirsDocuments).createDirectory());
        auto userDirs = home.get().getChildFile (".config/user-dirs.dirs");
        ASSERT_TRUE (userDirs.getParentDirectory().createDirectory());
        // "$HOME" is written literally here, as desktops do: "Dokumente" gives the line
        // XDG_DOCUMENTS_DIR="$HOME/Dokumente".
        ASSERT_TRUE (userDirs.replaceWithText ("XDG_DOCUMENTS_DIR=\"$HOME/" + String (c.userDirsDocuments) + "\"\n"));
    }

    auto panel = gui.makePanel (AgreementAnswer::agree);
    auto& chooser = chooserOf (*panel);
    const auto expected = withHome (c.expected);

    EXPECT_EQ (chooser.getCurrentFileText(), expected);
    if (expected.isNotEmpty())
    {
        EXPECT_EQ (chooser.getCurrentFile(), File (expected));
    }
    // Indexing a StringArray past its end gives an empty string, so an empty list fails the
    // comparison instead of crashing.
    EXPECT_EQ (chooser.getRecentlyUsedFilenames()[0], expected);
    // For the rows with absolute /srv paths, this also requires that the machine running the tests
    // has no such directory.
    EXPECT_FALSE (File (expected).exists()) << "start-up must not create the directory";

    EXPECT_EQ (gui.agreementsAnswered(), 1);
    EXPECT_FALSE (gui.quitRequested());
    EXPECT_TRUE (gui.alerts().empty());
    EXPECT_EQ (settings.exists(), ! c.stored.empty());
    EXPECT_EQ (fileBytes (settings), before) << "start-up only reads the settings";
}

namespace
{
    const ChooserCase chooserCases[] = {
        { "noSettingsFile", {}, nullptr, "$HOME/Documents/QEL Impulses" },
        { "settingsWithoutThePath", { { "Zoom", "2" } }, nullptr, "$HOME/Documents/QEL Impulses" },
       #if JUCE_LINUX || JUCE_BSD
        // The XDG user folders are the Linux desktop's; a Mac's documents
        // folder is always ~/Documents.
        { "documentsFolderFromUserDirs", {}, "Dokumente", "$HOME/Dokumente/QEL Impulses" },
       #endif
        { "storedPath", { { "Zoom", "2" }, { "DEFAULT_IMPULSE_PATH", "/srv/audio/QEL Impulses" } }, nullptr,
          "/srv/audio/QEL Impulses" },
        { "storedPathInOtherLetterCase", { { "default_Impulse_Path", "/srv/audio/Other Case" } }, nullptr,
          "/srv/audio/Other Case" },
        { "storedPathThatDoesNotExist", { { "DEFAULT_IMPULSE_PATH", "$HOME/gone/never made" } }, nullptr,
          "$HOME/gone/never made" },
    };
}

// The label completes the test's name, as in
// Settings/ChooserStartTest.ShowsTheStoredOrDefaultDirectory/storedPath, which is what a
// --gtest_filter has to match.
INSTANTIATE_TEST_SUITE_P (
    Settings, ChooserStartTest, testing::ValuesIn (chooserCases),
    [] (const testing::TestParamInfo<ChooserCase>& param) { return std::string (param.param.label); });

TEST_F (StartupTest, AgreementComesFirstThenTheMainWindowInItsFormView)
{
    writeBytes (settings, binarySettings ({ { "DEFAULT_IMPULSE_PATH", "/srv/impulses" } }));

    // The checks in the callback count for nothing if it is never called; this flag, asserted once
    // the window is made, rules that out.
    bool checkedAgreement = false;
    // Has to be set before makeMainWindow, because the agreement is shown and answered during that
    // call.
    gui.onAgreementShown = [&] (QEL_SetupWindow::EULA& agreement)
    {
        checkedAgreement = true;
        EXPECT_EQ (agreement.getName(), "QEL2 License and Legal Information");
        EXPECT_TRUE (agreement.isShowing());
        EXPECT_TRUE (agreement.isCurrentlyModal());
        // A fatal assertion in here leaves only the lambda: the failure is recorded, but the test
        // goes on with the main window.
        ASSERT_NE (agreement.getContentComponent(), nullptr);
        EXPECT_EQ (agreement.getContentComponent()->getBounds().getWidth(), 650);
        EXPECT_EQ (agreement.getContentComponent()->getBounds().getHeight(), 500);

        // Passes both when the main window does not exist yet and when it is on the desktop but
        // hidden.
        for (int i = 0; i < Desktop::getInstance().getNumComponents(); ++i)
        {
            if (auto* window = dynamic_cast<SetupWindow*> (Desktop::getInstance().getComponent (i)))
            {
                EXPECT_FALSE (window->isVisible()) << "the main window is shown only after the agreement";
            }
        }
    };

    auto window = gui.makeMainWindow (AgreementAnswer::agree);
    ASSERT_TRUE (checkedAgreement);
    EXPECT_EQ (gui.agreementsAnswered(), 1);

    EXPECT_EQ (window->getName(), "QEL Setup");
    EXPECT_TRUE (window->isShowing());
    EXPECT_FALSE (window->isResizable());
    EXPECT_FALSE (window->isUsingNativeTitleBar());
    EXPECT_NE (window->getCloseButton(), nullptr);
    EXPECT_EQ (window->getMinimiseButton(), nullptr);
    EXPECT_EQ (window->getMaximiseButton(), nullptr);

    auto& panel = GuiHarness::panelOf (*window);
    EXPECT_EQ (panel.getWidth(), 680);
    EXPECT_EQ (panel.getHeight(), 620);
    EXPECT_EQ (panel.getParentComponent(), window.get());

    // userArea leaves out taskbars and docks, so it is the usable part of the screen that counts.
    // Centres are whole numbers and halves get rounded, hence the tolerance of one pixel.
    auto screen = Desktop::getInstance().getDisplays().getDisplayForRect (window->getScreenBounds())->userArea;
    EXPECT_NEAR (window->getScreenBounds().getCentreX(), screen.getCentreX(), 1);
    EXPECT_NEAR (window->getScreenBounds().getCentreY(), screen.getCentreY(), 1);

    auto* label = GuiHarness::findChild<Label> (panel, "new label");
    ASSERT_NE (label, nullptr);
    EXPECT_EQ (label->getText(), "Install Version 2.4.11z7");
    EXPECT_EQ (chooserOf (panel).getCurrentFileText(), "/srv/impulses");

    // The form view: the log and "Close" are hidden.
    auto* log = GuiHarness::findChild<TextEditor> (panel, "new text editor");
    ASSERT_NE (log, nullptr);
    EXPECT_FALSE (log->isVisible());
    EXPECT_TRUE (log->isEmpty());
    EXPECT_FALSE (GuiHarness::findButton (panel, "Close")->isVisible());
    EXPECT_TRUE (GuiHarness::findButton (panel, "Install")->isShowing());
    EXPECT_TRUE (GuiHarness::findButton (panel, "Cancel")->isShowing());
    EXPECT_FALSE (gui.quitRequested());
}

namespace
{
    struct DeclineCase
    {
        const char* label;
        AgreementAnswer answer;
        bool settingsFileExists;
    };

    void PrintTo (const DeclineCase& c, std::ostream* os) { *os << c.label; }

    class DeclineTest : public StartupTest,
                        public testing::WithParamInterface<DeclineCase> {};
}

TEST_P (DeclineTest, NotAgreeingAsksToQuitAndWritesNothing)
{
    auto& c = GetParam();
    // JUCE counts months from 0, so this is 3 June 2002, 08:30. A file rewritten with identical
    // bytes would pass the content check but lose this old time.
    const Time longAgo (2002, 5, 3, 8, 30);
    if (c.settingsFileExists)
    {
        writeBytes (settings, binarySettings ({ { "DEFAULT_IMPULSE_PATH", "/srv/x" }, { "Zoom", "1" } }));
        ASSERT_TRUE (settings.setLastModificationTime (longAgo));
    }
    const auto before = fileBytes (settings);

    auto window = gui.makeMainWindow (c.answer);

    EXPECT_EQ (gui.agreementsAnswered(), 1);
    EXPECT_EQ (gui.quitRequests(), 1);
    EXPECT_TRUE (gui.alerts().empty());
    // Destroys the window before the files are checked, so that anything written during its
    // destruction is caught too.
    window.reset();

    EXPECT_EQ (settings.existsAsFile(), c.settingsFileExists);
    EXPECT_EQ (fileBytes (settings), before);
    if (c.settingsFileExists)
    {
        EXPECT_EQ (settings.getLastModificationTime(), longAgo);
    }
    else
    {
        EXPECT_FALSE (home.get().getChildFile ("Music").exists()) << "no folders are made either";
    }
}

// Both ways of not agreeing, each with and without a settings file.
INSTANTIATE_TEST_SUITE_P (
    Answers, DeclineTest,
    testing::Values (DeclineCase { "cancelWithoutSettings", AgreementAnswer::decline, false },
                     DeclineCase { "cancelWithSettings", AgreementAnswer::decline, true },
                     DeclineCase { "closeButtonWithoutSettings", AgreementAnswer::closeWindow, false },
                     DeclineCase { "closeButtonWithSettings", AgreementAnswer::closeWindow, true }),
    [] (const testing::TestParamInfo<DeclineCase>& param) { return std::string (param.param.label); });

TEST_F (StartupTest, CancelOnThePanelAsksToQuitAndWritesNothing)
{
    writeBytes (settings, binarySettings ({ { "DEFAULT_IMPULSE_PATH", "/srv/x" } }));
    const auto before = fileBytes (settings);

    auto window = gui.makeMainWindow (AgreementAnswer::agree);
    auto& panel = GuiHarness::panelOf (*window);
    // Shows that agreeing did not itself ask to quit, so the single request counted below comes
    // from the click.
    ASSERT_FALSE (gui.quitRequested());

    // This is the component's name, not its caption, and has to be spelt as the panel spells it.
    // The caption is checked separately below.
    auto* cancel = GuiHarness::findChild<TextButton> (panel, "new buton");
    ASSERT_NE (cancel, nullptr);
    EXPECT_EQ (cancel->getButtonText(), "Cancel");
    ASSERT_TRUE (gui.click (*cancel));

    EXPECT_EQ (gui.quitRequests(), 1);
    EXPECT_TRUE (gui.alerts().empty());
    // As in the decline test, destruction comes before the comparison so that a late write would
    // show.
    window.reset();
    EXPECT_EQ (fileBytes (settings), before);
}

TEST_F (StartupTest, CloseButtonAsksToQuitOnceShown)
{
    auto window = gui.makeMainWindow (AgreementAnswer::agree);
    auto& panel = GuiHarness::panelOf (*window);

    // The install run shows it in place of "Install".
    auto* close = GuiHarness::findButton (panel, "Close");
    ASSERT_NE (close, nullptr);
    close->setVisible (true);
    GuiHarness::findButton (panel, "Install")->setVisible (false);

    ASSERT_TRUE (gui.click (*close));
    EXPECT_EQ (gui.quitRequests(), 1);
}

TEST_F (StartupTest, TypedDirectoryBecomesTheChoiceWithoutBeingStored)
{
    writeBytes (settings, binarySettings ({ { "DEFAULT_IMPULSE_PATH", "/srv/stored" } }));
    const auto before = fileBytes (settings);

    auto window = gui.makeMainWindow (AgreementAnswer::agree);
    auto& chooser = chooserOf (GuiHarness::panelOf (*window));

    // The path differs from the stored one, so the checks below can't pass on the value read at
    // start-up.
    GuiHarness::typeInto (chooser, "/srv/typed in/QEL Impulses");
    EXPECT_EQ (chooser.getCurrentFile(), File ("/srv/typed in/QEL Impulses"));
    EXPECT_EQ (chooser.getCurrentFileText(), "/srv/typed in/QEL Impulses");
    EXPECT_EQ (fileBytes (settings), before) << "only the install run stores the choice";
}
