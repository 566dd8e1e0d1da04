// The built program killed (SIGKILL, as a crash or a forced quit would end
// it) at moments spread over an upgrade of files that carry the user's own
// presets, then run once more to its end: the user's presets must all be in
// their installed files and nothing of the interrupted run may be left.

#include "SetupProgramRuns.h"
#include "install/RecordingReporter.h"
#include "SetupProgramWindows.h"
#include "install/ImpulseFixtures.h"
#include "support/TestEnvironment.h"
#include "contents/PackageFileNames.h"
#include "install/PackageInstaller.h"
#include "platform/DurableFiles.h"
#include "platform/DurableZipArchive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <thread>

using namespace qeltest::setupProgram;

namespace
{
    /** Starts the program, accepts the agreement and presses Install; the
        main window, or nothing when a step failed (the test has failed then). */
    std::optional<qeltest::XWindow> startInstall (const qeltest::DesktopDriver& desktop, qeltest::RunningProgram& program)
    {
        auto windows = startAndAgree (desktop, program);
        if (! windows.has_value())
            return {};

        desktop.click (windows->mainWindow, panelContent, installButton);
        return windows->mainWindow;
    }

    /** One run to its end: Install, the success message, Close. */
    void installToTheEnd (const qeltest::DesktopDriver& desktop)
    {
        qeltest::RunningProgram program;
        auto mainWindow = startInstall (desktop, program);
        ASSERT_TRUE (mainWindow.has_value());
        ASSERT_TRUE (desktop.waitForSuccessMessage (*mainWindow, 180000));
        desktop.click (*mainWindow, panelContent, installButton);
        ASSERT_TRUE (program.waitForExit (10000).has_value()) << "Close did not end the program";
    }

    String lastLogLines (const File& home)
    {
        auto log = home.getChildFile (".local/state/QEL Extra Package Setup/setup.log");
        StringArray lines;
        lines.addLines (log.loadFileAsString());
        lines.removeRange (0, lines.size() - 12);
        return lines.joinIntoString ("\n");
    }

    const File dataArchive = File (QEL_SETUP_PROGRAM).getParentDirectory().getSiblingFile ("Resources").getChildFile ("data");

    /** The package as a finished run leaves it: its files unpacked from the
        program's own archive under their installed names. */
    void seedInstalledPackage (const File& directory)
    {
        ASSERT_TRUE (directory.createDirectory().wasOk());
        ASSERT_TRUE (DurableZipArchive (dataArchive).uncompressTo (directory).wasOk()) << dataArchive.getFullPathName();

        for (auto& name : getPackageFileNames())
        {
            ASSERT_TRUE (directory.getChildFile (name).withFileExtension ("qelx").moveFileTo (directory.getChildFile (name)));
        }
    }

    /** How long the pacing of a run into an empty folder is: the moments of
        the kills are shares of it. Counted on a folder of its own, without
        the pacing. */
    int pacingOfAFreshRunMs()
    {
        qeltest::ScratchFolder folder ("killed-install-lines");
        DurableZipArchive (dataArchive).uncompressTo (folder.get());
        qeltest::RecordingReporter reporter;

        for (auto& name : getPackageFileNames())
            PackageInstaller (folder.get(), File()).installImpulseFile (name, reporter);

        // The pause before the first step and after "Please wait...", then one per line.
        auto lines = reporter.log.length() - reporter.log.removeCharacters ("\n").length();
        return 100 * (2 + lines);
    }
}

TEST (KilledInstall, AnUpgradeKilledAtAnyMomentAndRunAgainKeepsEveryUserPreset)
{
    ASSERT_TRUE (qeltest::haveProgram ("xdotool")) << "xdotool is needed (scripts/packages/test.txt)";

    qeltest::ScopedHome home;
    auto directory = File::getSpecialLocation (File::userDocumentsDirectory).getChildFile ("QEL Impulses");
    qeltest::DesktopDriver desktop;

    seedInstalledPackage (directory);
    if (testing::Test::HasFatalFailure())
        return;

    // The user's presets in the first, a middle and the last file of the run.
    auto names = getPackageFileNames();
    struct UserPreset { String file, name, data; };
    const std::vector<UserPreset> userPresets {
        { names[0], "My Kill Test Room", "<PRESET gain=\"0.25\"/>" },
        { names[names.size() / 2], "My Vocal Booth", "<PRESET gain=\"0.5\" predelay=\"12\"/>" },
        { names[names.size() / 2], "my vocal booth 2", "<PRESET gain=\"0.75\"/>" },
        { names[names.size() - 1], "My Last Hall", "<PRESET decay=\"3.5\"/>" },
    };
    for (auto& preset : userPresets)
        qeltest::addPresetToFile (directory.getChildFile (preset.file), preset.name, preset.data);

    StringArray expectedChildren (names);
    expectedChildren.sort (false);

    auto runMs = pacingOfAFreshRunMs();

    // Killed at shares of a fresh run's length, which over the package with
    // the user's presets falls on the unpacking and the first files' upgrades,
    // each run carrying on from what the one before left; then run once more
    // to its end.
    for (double share : { 0.15, 0.5, 0.9 })
    {
        qeltest::RunningProgram program;
        ASSERT_TRUE (startInstall (desktop, program).has_value());
        std::this_thread::sleep_for (std::chrono::milliseconds ((int) (share * runMs)));
        program.kill();
        ASSERT_FALSE (program.isRunning());
    }

    installToTheEnd (desktop);
    if (testing::Test::HasFatalFailure())
        return;

    auto log = lastLogLines (home.get());

    StringArray found;
    for (auto& file : directory.findChildFiles (File::findFilesAndDirectories, false, "*", File::FollowSymlinks::no))
        found.add (file.getFileName());
    found.sort (false);
    EXPECT_EQ (found, expectedChildren) << "no backup, package or partial file may be left\n" << log;

    for (auto& name : names)
        EXPECT_TRUE (qeltest::readImpulseFile (directory.getChildFile (name)).readable) << name << "\n" << log;

    for (auto& preset : userPresets)
    {
        auto installed = qeltest::readImpulseFile (directory.getChildFile (preset.file));
        auto kept = std::find (installed.presets.begin(), installed.presets.end(),
                               qeltest::PresetEntry { preset.name, preset.data });
        EXPECT_NE (kept, installed.presets.end()) << preset.name << " lost from " << preset.file << "\n" << log;
    }
}
