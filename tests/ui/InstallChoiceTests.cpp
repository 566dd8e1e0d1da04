// Install with no folder, or a folder that is not a full path: the files
// would land below whatever the working directory is and that would be
// stored as the plug-in's default. The panel refuses and lets the user choose
// again.

#include "support/GuiHarness.h"
#include "support/FileContent.h"
#include "support/SettingsLayout.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace qeltest;

namespace
{
    // Compared word for word. The typed-path test also uses it to tell this refusal from the alert
    // that a started run shows.
    const String refusal ("Please choose the folder for the impulse files (a full path).");

    /** Makes a scratch folder the working directory while it exists. */
    struct ScopedWorkingDirectory
    {
        ScratchFolder folder { "cwd" };
        // Initialised before the constructor's body changes the directory, so it holds the old
        // one. The destructor's body runs before the members are destroyed, so the process has
        // left the folder by the time that goes.
        File previous = File::getCurrentWorkingDirectory();

        ScopedWorkingDirectory()   { folder.get().setAsCurrentWorkingDirectory(); }
        ~ScopedWorkingDirectory()  { previous.setAsCurrentWorkingDirectory(); }
    };

    class InstallChoiceTest : public testing::Test
    {
    protected:
        // The order of these members matters: the home has to exist before the settings path is
        // worked out from it and before the GUI harness is made. They are destroyed in reverse.
        ScopedHome home;
        ScopedWorkingDirectory workingDirectory;
        GuiHarness gui;
        File settings = settingsFileUnderHome();

        /** Clicks Install and checks that it was refused with the alert and
            left the form view and the settings as they were. */
        void expectInstallRefused (SetupWindow& window, const MemoryBlock& settingsBefore)
        {
            auto& panel = GuiHarness::panelOf (window);
            // Drops earlier alerts so that the count of one below belongs to this click.
            gui.clearAlerts();
            ASSERT_TRUE (gui.click (*GuiHarness::findButton (panel, "Install")));

            ASSERT_EQ (gui.alerts().size(), 1u);
            auto& alert = gui.alerts().front();
            alert.expectWarning();
            EXPECT_EQ (alert.message, refusal);

            auto* log = GuiHarness::findChild<TextEditor> (panel, "new text editor");
            ASSERT_NE (log, nullptr);
            // isShowing also needs the parents to be visible, so this proves more than the
            // button's own flag. For the hidden Close button the flag itself is checked.
            EXPECT_TRUE (GuiHarness::findButton (panel, "Install")->isShowing()) << "the form view stays";
            EXPECT_TRUE (GuiHarness::findButton (panel, "Cancel")->isShowing());
            EXPECT_FALSE (GuiHarness::findButton (panel, "Close")->isVisible());
            EXPECT_FALSE (log->isVisible());
            EXPECT_TRUE (log->isEmpty()) << "no run started";

            // Comparing bytes also catches a settings file that was rewritten with other content
            // or in another order, not just a changed folder.
            EXPECT_EQ (fileBytes (settings), settingsBefore) << "nothing is stored";
            // The scratch working directory starts empty, so a name such as "QEL Impulses"
            // resolved against it would show up as a child.
            EXPECT_EQ (workingDirectory.folder.get().getNumberOfChildFiles (File::findFilesAndDirectories), 0)
                << "nothing lands in the working directory";
            EXPECT_FALSE (gui.quitRequested());
        }

        static FilenameComponent& chooserOf (SetupWindow& window)
        {
            auto* chooser = GuiHarness::findChild<FilenameComponent> (GuiHarness::panelOf (window), "new component");
            // The ASSERT macros return without a value, so they can't be used in a function that
            // returns a reference. The exception fails the test instead.
            if (chooser == nullptr)
                throw std::runtime_error ("no directory chooser");
            return *chooser;
        }
    };
}

TEST_F (InstallChoiceTest, AStoredEmptyPathStartsEmptyAndInstallIsRefused)
{
    writeBytes (settings, binarySettings ({ { "Zoom", "2" }, { "DEFAULT_IMPULSE_PATH", "" } }));
    const auto before = fileBytes (settings);
    {
        // The inner scope ends this reader before the window is made. containsKey is asked because
        // getValue would give an empty string for a missing key as well.
        PropertiesFile::Options options;
        options.storageFormat = PropertiesFile::storeAsBinary;
        PropertiesFile stored (settings, options);
        ASSERT_TRUE (stored.containsKey ("DEFAULT_IMPULSE_PATH")) << "the setting is there, and empty";
    }

    auto window = gui.makeMainWindow (AgreementAnswer::agree);
    auto& chooser = chooserOf (*window);
    EXPECT_EQ (chooser.getCurrentFileText(), "") << "the stored value, not the default folder";
    for (auto& entry : chooser.getRecentlyUsedFilenames())
        EXPECT_EQ (entry, "") << "no folder is offered in its place";

    expectInstallRefused (*window, before);
}

namespace
{
    struct TypedCase
    {
        const char* label;
        const char* typed;
    };

    // GoogleTest finds this through the argument's namespace and prints the label in place of the
    // struct's raw bytes.
    void PrintTo (const TypedCase& c, std::ostream* os) { *os << c.label; }

    class TypedPathTest : public InstallChoiceTest,
                          public testing::WithParamInterface<TypedCase> {};
}

TEST_P (TypedPathTest, InstallIsRefusedAndAFullPathCanBeChosenNext)
{
    // The stored folder is a full path, so the refusal must come from the typed text and not from
    // what was stored.
    writeBytes (settings, binarySettings ({ { "DEFAULT_IMPULSE_PATH", "/srv/stored" } }));
    const auto before = fileBytes (settings);

    auto window = gui.makeMainWindow (AgreementAnswer::agree);
    GuiHarness::typeInto (chooserOf (*window), GetParam().typed);
    // Makes sure the chooser kept the text as typed, blanks included; a trimmed entry would turn
    // this into a different case.
    ASSERT_EQ (chooserOf (*window).getCurrentFileText(), GetParam().typed);
    expectInstallRefused (*window, before);

    // Choosing again: a full path starts the run, which switches the view
    // and stores the folder (it then stops for want of a data archive here).
    auto chosen = home.get().getChildFile ("chosen/QEL Impulses");
    GuiHarness::typeInto (chooserOf (*window), chosen.getFullPathName());
    // Without this the refusal from the first click would still be at the front of the list and
    // the comparison with it below would fail.
    gui.clearAlerts();
    ASSERT_TRUE (gui.click (*GuiHarness::findButton (GuiHarness::panelOf (*window), "Install")));

    EXPECT_FALSE (GuiHarness::findButton (GuiHarness::panelOf (*window), "Install")->isVisible());
    EXPECT_TRUE (GuiHarness::findButton (GuiHarness::panelOf (*window), "Close")->isShowing());
    EXPECT_TRUE (chosen.isDirectory());
    ASSERT_FALSE (gui.alerts().empty());
    EXPECT_NE (gui.alerts().front().message, refusal);

    // Reads the file anew from disk, so the check covers what was saved and not what the panel
    // holds in memory.
    PropertiesFile::Options options;
    options.storageFormat = PropertiesFile::storeAsBinary;
    PropertiesFile stored (settings, options);
    EXPECT_EQ (stored.getValue ("DEFAULT_IMPULSE_PATH"), chosen.getFullPathName());
}

// The label becomes the end of the test's name, as in
// "Refused/TypedPathTest.InstallIsRefusedAndAFullPathCanBeChosenNext/blank". Labels must therefore
// be unique and made of letters, digits or underscores, without spaces.
INSTANTIATE_TEST_SUITE_P (
    Refused, TypedPathTest,
    testing::Values (TypedCase { "emptied", "" },
                     TypedCase { "blank", "   " },
                     TypedCase { "folderName", "QEL Impulses" },
                     TypedCase { "dotSlash", "./QEL Impulses" },
                     TypedCase { "parent", "../QEL Impulses" },
                     TypedCase { "spacesRoundAFolderName", " QEL Impulses " }),
    [] (const testing::TestParamInfo<TypedCase>& param) { return std::string (param.param.label); });
