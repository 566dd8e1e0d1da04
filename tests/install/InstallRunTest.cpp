// The whole install run, from the Install button, with the real package.
// This program is laid out as a bundle (Contents/MacOS/<program>), and the
// build puts the package's data archive into its Contents/Resources, so the
// run finds its archive exactly as the setup program does.

#include "ImpulseFixtures.h"
#include "InstallRunDriver.h"
#include "support/TestEnvironment.h"
#include "install/PackageFileNames.h"
#include "install/SettingsFile.h"
#include "package/PackageRooms.h"
#include "platform/BundleLocation.h"

#include <gtest/gtest.h>
#include <iostream>

namespace
{
    using qeltest::InstallRunOutcome;

    // Lists files and folders of the top level only, hidden ones included, so a backup or package
    // file left behind makes a comparison with installedNames fail. The order findChildFiles
    // returns is not fixed, hence the sort.
    StringArray filesIn (const File& directory)
    {
        StringArray names;
        for (auto& file : directory.findChildFiles (File::findFilesAndDirectories, false, "*", File::FollowSymlinks::no))
            names.add (file.getFileName());
        names.sort (false);
        return names;
    }

    // Cuts the four characters of ".qel" and adds the given extension, so "A.qel" with ".qelx"
    // gives "A.qelx". It sorts with case counted, as filesIn does, because the two arrays are
    // compared element by element.
    StringArray installedNames (const String& extension)
    {
        StringArray names;
        for (auto& name : getPackageFileNames())
            names.add (name.dropLastCharacters (4) + extension);
        names.sort (false);
        return names;
    }

    // The fallback "(absent)" tells a setting that was never stored from one stored as an empty
    // string.
    String storedDirectory()
    {
        auto settings = openSettingsFile();
        return settings->getValue ("DEFAULT_IMPULSE_PATH", "(absent)");
    }

    // The count is asserted first because alerts[0] must exist for the checks below. A wrong count
    // ends this helper only, and the calling test goes on.
    void expectSuccessAlertOnly (const InstallRunOutcome& run)
    {
        ASSERT_EQ (run.alerts.size(), 1u);
        EXPECT_EQ (run.alerts[0].title, "");
        EXPECT_EQ (run.alerts[0].message, "Installation successfully!");
        EXPECT_EQ (run.alerts[0].icon, MessageBoxIconType::InfoIcon);
        EXPECT_EQ (run.alerts[0].buttons, StringArray ("OK"));
    }

    // Keeps the order of the alerts, so one comparison checks their number, text and sequence.
    std::vector<String> messagesOf (const InstallRunOutcome& run)
    {
        std::vector<String> messages;
        for (auto& alert : run.alerts)
            messages.push_back (alert.message);
        return messages;
    }

    /** Every package file installed at its place: readable, the right
        channels, its own path inside, and at least the factory presets. */
    void expectPackageInstalled (const File& directory)
    {
        // The checks in this loop are EXPECTs, so one bad file does not hide the state of those
        // after it.
        for (auto& entry : getPackageEntries())
        {
            auto file = directory.getChildFile (entry.fileName);
            auto installed = qeltest::readImpulseFile (file);
            EXPECT_TRUE (installed.readable) << entry.fileName;
            EXPECT_EQ (installed.channels, entry.getNumChannels()) << entry.fileName;
            EXPECT_EQ (installed.filename, file.getFullPathName());

            // A preset is looked up by name and data together, so a factory preset whose data
            // changed counts as lacking. Extra presets pass here;
            // SecondRunKeepsThePresetsTheUserAdded checks the exact number.
            for (auto& preset : entry.room->presets)
                EXPECT_NE (std::find (installed.presets.begin(), installed.presets.end(), qeltest::PresetSpec { preset.name, preset.data }),
                           installed.presets.end())
                    << entry.fileName << " lacks " << preset.name;
        }
    }

    // Only prints figures for whoever reads the test output; no test depends on them.
    void report (const char* what, const InstallRunOutcome& run)
    {
        std::cout << what << ": " << run.seconds << " s, " << qeltest::countLines (run.log) << " log lines" << std::endl;
    }
}

// The other tests take the 24 for granted, for instance when they index the package names from 0
// to 23.
TEST (InstallRun, BundleHoldsThePackageArchive)
{
    ASSERT_TRUE (getDataArchive().existsAsFile()) << getDataArchive().getFullPathName();
    ZipFile archive (getDataArchive());
    EXPECT_EQ (archive.getNumEntries(), 24);
}

TEST (InstallRun, InstallsIntoADirectoryCreatedWithItsParents)
{
    qeltest::ScratchFolder scratch ("run");
    auto directory = scratch.get().getChildFile ("not yet").getChildFile ("there").getChildFile ("QEL Impulses");

    auto run = qeltest::runInstallThroughPanel (directory);
    report ("fresh install", run);

    // The whole log is compared, so the files must come in the order of getPackageFileNames, and
    // any further line, such as one about a backup, fails the test.
    String expectedLog ("Please wait...\n");
    for (auto& name : getPackageFileNames())
        expectedLog << qeltest::freshFileLines (directory, name);
    EXPECT_EQ (run.log, expectedLog);

    expectSuccessAlertOnly (run);
    EXPECT_TRUE (run.progressView);
    EXPECT_EQ (storedDirectory(), directory.getFullPathName());

    EXPECT_EQ (filesIn (directory), installedNames (".qel"));
    expectPackageInstalled (directory);
}

TEST (InstallRun, PathNamingAnOrdinaryFileAbortsAfterStoringTheSetting)
{
    qeltest::ScratchFolder scratch ("run");
    auto notAFolder = scratch / "QEL Impulses";
    ASSERT_TRUE (notAFolder.replaceWithText ("an ordinary file"));

    auto run = qeltest::runInstallThroughPanel (notAFolder);

    // This abort gives a single alert that already says the installation is aborted, unlike a
    // failure at a package file, where "Installation aborted" follows as a second alert.
    auto line = "Can't Create Directory " + notAFolder.getFullPathName() + " . Installation aborted.";
    EXPECT_EQ (run.log, line + "\n");
    ASSERT_EQ (run.alerts.size(), 1u);
    EXPECT_EQ (run.alerts[0].message, line);
    EXPECT_EQ (run.alerts[0].title, "!");
    EXPECT_EQ (run.alerts[0].icon, MessageBoxIconType::WarningIcon);
    EXPECT_TRUE (run.progressView);

    // The setting is stored before the folder is made, so it names this path although the run
    // failed.
    EXPECT_EQ (storedDirectory(), notAFolder.getFullPathName());
    EXPECT_EQ (filesIn (scratch.get()), StringArray ("QEL Impulses"));
    EXPECT_EQ (notAFolder.loadFileAsString(), "an ordinary file");
}

TEST (InstallRun, FailureAtTheSeventhFileStopsTheRun)
{
    qeltest::ScratchFolder directory ("run");
    auto names = getPackageFileNames();
    // Index 6 is the seventh file. Its text is no impulse file, so the upgrade stops when it reads
    // the old copy, with six files done and seventeen still to come.
    auto seventh = directory / names[6];
    ASSERT_TRUE (seventh.replaceWithText ("damaged old file"));

    auto run = qeltest::runInstallThroughPanel (directory.get());

    auto failure = "Can't open old " + seventh.getFullPathName() + qeltest::closeOthersSuffix;
    EXPECT_EQ (messagesOf (run), (std::vector<String> { failure, "Installation aborted" }));
    // Only the end of the log is compared, since the lines of the six installed files stand before
    // it.
    EXPECT_TRUE (run.log.endsWith ("\nRead old " + seventh.getFullPathName() + "\n" + failure + "\nInstallation aborted\n")) << run.log;
    EXPECT_TRUE (run.progressView);

    // The package files are all unpacked before the first is installed, so the stop leaves three
    // states: installed with the package file used up (0 to 5), stopped midway (6), and unpacked
    // only (7 to 23).
    for (int i = 0; i < 24; ++i)
    {
        auto installed = directory / names[i];
        auto packageFile = installed.withFileExtension ("qelx");
        SCOPED_TRACE (names[i].toStdString());

        if (i < 6)
        {
            EXPECT_TRUE (qeltest::readImpulseFile (installed).readable);
            EXPECT_FALSE (packageFile.exists());
        }
        else if (i == 6)
        {
            // The old file is still in place and its backup is complete, so the user's content
            // exists twice after the stop.
            EXPECT_EQ (installed.loadFileAsString(), "damaged old file");
            EXPECT_EQ ((directory / (names[i] + ".setup_backupfile")).loadFileAsString(), "damaged old file");
            EXPECT_TRUE (packageFile.existsAsFile());
        }
        else
        {
            // Nothing was installed under the final name, but the unpacked package file is whole
            // and readable.
            EXPECT_FALSE (installed.exists());
            EXPECT_TRUE (qeltest::readImpulseFile (packageFile).readable);
        }
    }
}

TEST (InstallRun, SecondRunKeepsThePresetsTheUserAdded)
{
    qeltest::ScratchFolder directory ("run");

    auto first = qeltest::runInstallThroughPanel (directory.get());
    expectSuccessAlertOnly (first);

    // The user's own presets, saved by the plug-in into three of the files.
    const StringArray withUserPresets { "Recording Studio 2 stereo.qel", "Church medium true stereo.qel", "Living Room true stereo.qel" };
    for (auto& name : withUserPresets)
    {
        // The file's own name is part of the data, so a preset merged into the wrong file would
        // not be found below.
        qeltest::addPresetToFile (directory / name, "My Vocal Take", "wet=-4.0;user=" + name);
        qeltest::addPresetToFile (directory / name, "Room 10", "wet=-1.0");
    }

    auto second = qeltest::runInstallThroughPanel (directory.get());
    report ("upgrade", second);

    expectSuccessAlertOnly (second);
    EXPECT_EQ (filesIn (directory.get()), installedNames (".qel"));
    expectPackageInstalled (directory.get());

    for (auto& entry : getPackageEntries())
    {
        auto installed = qeltest::readImpulseFile (directory / entry.fileName);
        // The exact count also catches presets that were doubled or carried into other files: a
        // room with 5 factory presets must hold 7 in the three changed files and 5 elsewhere.
        auto expected = entry.room->presets.size() + (withUserPresets.contains (entry.fileName) ? 2u : 0u);
        EXPECT_EQ (installed.presets.size(), expected) << entry.fileName;

        if (withUserPresets.contains (entry.fileName))
        {
            EXPECT_NE (std::find (installed.presets.begin(), installed.presets.end(),
                                  qeltest::PresetSpec { "My Vocal Take", "wet=-4.0;user=" + entry.fileName }), installed.presets.end());
            EXPECT_NE (std::find (installed.presets.begin(), installed.presets.end(),
                                  qeltest::PresetSpec { "Room 10", "wet=-1.0" }), installed.presets.end());
        }
    }

    // Every file was backed up and its backup removed; only the three merged.
    EXPECT_EQ (StringArray::fromLines (second.log).indexOf ("Please wait..."), 0);
    // Three files with two user presets each give 6 merges. A file is saved once after its merges,
    // and not at all without one, which gives 3 saves against 24 backups.
    int backups = 0, merges = 0, saves = 0;
    for (auto& line : StringArray::fromLines (second.log))
    {
        backups += line.startsWith ("Delete BackupFile ") ? 1 : 0;
        merges += line.startsWith ("Merge user preset ") ? 1 : 0;
        saves += line.startsWith ("Save ") ? 1 : 0;
    }
    EXPECT_EQ (backups, 24);
    EXPECT_EQ (merges, 6);
    EXPECT_EQ (saves, 3);
}

TEST (InstallRun, PackageFilesLeftByAnAbortedRunAreReplaced)
{
    qeltest::ScratchFolder directory ("run");
    // The leftovers are plain text, so one installed in place of the freshly unpacked file would
    // fail the readable check in expectPackageInstalled.
    for (auto& name : getPackageFileNames())
        ASSERT_TRUE ((directory / name).withFileExtension ("qelx").replaceWithText ("left over from an aborted run"));

    auto run = qeltest::runInstallThroughPanel (directory.get());

    expectSuccessAlertOnly (run);
    // Equal lists also show that no "qelx" file remains once the run has succeeded.
    EXPECT_EQ (filesIn (directory.get()), installedNames (".qel"));
    expectPackageInstalled (directory.get());
}
