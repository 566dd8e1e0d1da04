// The whole installation with the real package (the archive the build makes,
// QEL_DATA_ARCHIVE), and without an archive.

#include "ImpulseFixtures.h"
#include "RecordingReporter.h"
#include "support/ChildRunner.h"
#include "support/FileContent.h"
#include "support/SettingsLayout.h"
#include "support/ProgramRunner.h"
#include "support/TestEnvironment.h"
#include "contents/PackageFileNames.h"
#include "install/InstallDirectoryLock.h"
#include "install/PackageInstaller.h"
#include "install/SettingsFile.h"
#include "package/PackageRooms.h"
#include "platform/DurableFiles.h"
#include "platform/DurableZipArchive.h"

#include <gtest/gtest.h>

#include <optional>
#include <functional>
#include <iostream>

namespace
{
    // Starts with a line break, so a failure that ends in it takes two lines of the log but stays
    // one entry in the list of failures.
    const String closeOthers ("\nClose all other audio applications and try the installation again!");

    // What one run gave back: the installer's own result, what it told its reporter, and how long
    // it took. The tests compare the first two, as a run must both return and report its failure.
    struct RunOutcome
    {
        bool result = false;
        qeltest::RecordingReporter reported;
        // Wall time, printed by report() and checked by no test, so a slow machine can't fail one.
        double seconds = 0.0;
    };

    // Builds a new PackageInstaller for each call, so the second run of an upgrade test meets the
    // first one's work on disk and not in an object kept between them. The archive defaults to the
    // real package; the archive tests pass their own.
    RunOutcome runInstallation (const File& directory, const File& archive = File (QEL_DATA_ARCHIVE))
    {
        RunOutcome outcome;
        auto start = Time::getMillisecondCounterHiRes();
        outcome.result = PackageInstaller (directory, archive).run (outcome.reported);
        outcome.seconds = (Time::getMillisecondCounterHiRes() - start) / 1000.0;
        return outcome;
    }

    /** The run stopped with `line` alone, alerted, before any package file. */
    void expectStoppedBeforeAnyFile (const RunOutcome& run, const String& line)
    {
        EXPECT_FALSE (run.result);
        // The whole log is compared, so even "Please wait..." must not have been written: the stop
        // has to come before that line.
        EXPECT_EQ (run.reported.log, line + "\n");
        // Exactly one alert: unlike a failure in a file's step, no separate "Installation aborted"
        // may follow, as the line is the whole report.
        EXPECT_EQ (run.reported.failures, std::vector<String> { line });
        EXPECT_TRUE (run.reported.packageFiles.empty());
    }

    /** The package files started, 1 to last, each of 24. */
    std::vector<std::pair<int, int>> startedUpTo (int last)
    {
        // Pairs of the file's number, counted from 1, and the total: for last = 7 the list runs
        // from (1, 24) to (7, 24). A file is in it once its step starts, so one that fails there
        // counts too.
        std::vector<std::pair<int, int>> started;
        for (int k = 1; k <= last; ++k)
            started.emplace_back (k, 24);
        return started;
    }

    String freshFileLines (const File& directory, const String& fileName)
    {
        // The lines of a file that had no old copy: no backup, no reading and no merging in
        // between. The leading line break leaves a blank line between two files.
        auto target = directory.getChildFile (fileName).getFullPathName();
        return "\nWrite " + target + "\nWrite (2) " + target + "\n";
    }

    StringArray filesIn (const File& directory)
    {
        StringArray names;
        // Takes files and folders, hidden ones too, but doesn't go down into folders. A forgotten
        // backup, package or lock file therefore shows up in the tests that compare this list.
        for (auto& file : directory.findChildFiles (File::findFilesAndDirectories, false, "*", File::FollowSymlinks::no))
            names.add (file.getFileName());
        // findChildFiles promises no order and StringArray compares in order, so the names are
        // sorted here. installedNames() must sort by the same case-sensitive rule, or equal sets
        // would differ.
        names.sort (false);
        return names;
    }

    StringArray installedNames (const String& extension)
    {
        StringArray names;
        // Cuts the four characters of ".qel" before putting the new extension on, so "Living Room
        // true stereo.qel" with ".qel" comes back unchanged. A package name with an extension of
        // another length would be cut wrongly.
        for (auto& name : getPackageFileNames())
            names.add (name.dropLastCharacters (4) + extension);
        names.sort (false);
        return names;
    }

    String storedDirectory()
    {
        auto settings = openSettingsFile();
        // The fallback text tells an entry that was never stored from one stored empty.
        return settings->getValue ("DEFAULT_IMPULSE_PATH", "(absent)");
    }

    void expectSuccess (const RunOutcome& run)
    {
        EXPECT_TRUE (run.result);
        // Prints the log on failure, since it shows which step the run had reached.
        EXPECT_TRUE (run.reported.failures.empty()) << run.reported.log;
        // Compares the sequence and not just the count: a file skipped, started twice or taken out
        // of order fails here.
        EXPECT_EQ (run.reported.packageFiles, startedUpTo (24));
    }

    /** Every package file installed at its place: readable, the right
        channels, its own path inside, and at least the factory presets. */
    void expectPackageInstalled (const File& directory)
    {
        // Goes by the package's own entries, so the expected channels and presets come from the
        // same tables as the package and need no copy in the tests.
        for (auto& entry : getPackageEntries())
        {
            auto file = directory.getChildFile (entry.fileName);
            auto installed = qeltest::readImpulseFile (file);
            EXPECT_TRUE (installed.readable) << entry.fileName;
            EXPECT_EQ (installed.channels, entry.getNumChannels()) << entry.fileName;
            // The header must hold the full path in this folder, so a file copied into place
            // without having its header rewritten fails.
            EXPECT_EQ (installed.filename, file.getFullPathName());

            // Looks for each factory preset by name and data together and allows others beside it,
            // so the check serves fresh installs and upgrades alike. It doesn't notice duplicates;
            // the upgrade test counts the presets for that.
            for (auto& preset : entry.room->presets)
                EXPECT_NE (std::find (installed.presets.begin(), installed.presets.end(), qeltest::PresetEntry { preset.name, preset.data }),
                           installed.presets.end())
                    << entry.fileName << " lacks " << preset.name;
        }
    }

    void report (const char* what, const RunOutcome& run)
    {
        // Keeps just the line breaks and counts them, blank lines included. A fresh install gives
        // 73: one for "Please wait..." and three for each of the 24 files.
        std::cout << what << ": " << run.seconds << " s, " << run.reported.log.retainCharacters ("\n").length() << " log lines" << std::endl;
    }
}

TEST (InstallRun, InstallsIntoADirectoryCreatedWithItsParents)
{
    qeltest::ScratchFolder scratch ("run");
    // None of the three levels exists yet, so the run has to make the parents as well as the
    // folder itself.
    auto directory = scratch.get().getChildFile ("not yet").getChildFile ("there").getChildFile ("QEL Impulses");

    auto run = runInstallation (directory);
    report ("fresh install", run);

    // Built in the order of getPackageFileNames() and compared whole, so an extra line, such as a
    // backup of a file that was never there, fails the test.
    String expectedLog ("Please wait...\n");
    for (auto& name : getPackageFileNames())
        expectedLog << freshFileLines (directory, name);
    EXPECT_EQ (run.reported.log, expectedLog);

    expectSuccess (run);
    EXPECT_EQ (storedDirectory(), directory.getFullPathName());

    // Nothing but the .qel files may remain: the package files unpacked beside them (.qelx) must
    // be gone by the end.
    EXPECT_EQ (filesIn (directory), installedNames (".qel"));
    expectPackageInstalled (directory);
}

// The plug-in is not pointed at a folder that could not be made.
TEST (InstallRun, PathNamingAnOrdinaryFileAbortsWithoutStoringTheSetting)
{
    qeltest::ScratchFolder scratch ("run");
    auto notAFolder = scratch / "QEL Impulses";
    ASSERT_TRUE (notAFolder.replaceWithText ("an ordinary file"));
    // Read before the run and compared afterwards, not expected to be "(absent)": this test sets
    // up no home of its own, so an earlier test may have stored a directory.
    auto storedBefore = storedDirectory();

    auto run = runInstallation (notAFolder);

    auto line = "Can't Create Directory " + notAFolder.getFullPathName()
                + ": File exists. Something of that name is in the way: choose another folder. Installation aborted.";
    expectStoppedBeforeAnyFile (run, line);

    EXPECT_EQ (storedDirectory(), storedBefore);
    // The ordinary file is still the one thing in the folder: the refused run left no lock file or
    // half-made folder beside it.
    EXPECT_EQ (filesIn (scratch.get()), StringArray ("QEL Impulses"));
    EXPECT_EQ (notAFolder.loadFileAsString(), "an ordinary file");
}

TEST (InstallRun, FailureAtTheSeventhFileStopsTheRun)
{
    qeltest::ScratchFolder directory ("run");
    auto names = getPackageFileNames();
    // Index 6 is the seventh name, so six files go through before the failure and seventeen are
    // still to come.
    auto seventh = directory / names[6];
    // Text that is no impulse file makes reading the old copy fail. The installer must stop there,
    // because going on would lose presets it couldn't read.
    ASSERT_TRUE (seventh.replaceWithText ("damaged old file"));

    auto run = runInstallation (directory.get());

    auto failure = "Can't open old " + seventh.getFullPathName() + closeOthers;
    EXPECT_FALSE (run.result);
    // Two failures in this order: the cause first, then the abort.
    EXPECT_EQ (run.reported.failures, (std::vector<String> { failure, "Installation aborted" }));
    EXPECT_TRUE (run.reported.log.endsWith ("\nRead old " + seventh.getFullPathName() + "\n" + failure + "\nInstallation aborted\n"))
        << run.reported.log;
    // The seventh step had started when it failed, so it is counted; the eighth must not be.
    EXPECT_EQ (run.reported.packageFiles, startedUpTo (7));

    // Checks three groups: files done before the failure, the failing one, and those whose step
    // never began.
    for (int i = 0; i < 24; ++i)
    {
        auto installed = directory / names[i];
        // The name the file has when unpacked: withFileExtension swaps ".qel" for ".qelx" in the
        // same folder.
        auto packageFile = installed.withFileExtension ("qelx");
        SCOPED_TRACE (names[i].toStdString());

        if (i < 6)
        {
            // Files finished before the failure stay installed; an abort doesn't roll them back.
            EXPECT_TRUE (qeltest::readImpulseFile (installed).readable);
            EXPECT_FALSE (packageFile.exists());
        }
        else if (i == 6)
        {
            EXPECT_EQ (installed.loadFileAsString(), "damaged old file");
            // The backup is made before the old file is read, so after the abort the old content
            // is there twice: at its own place and in the backup.
            EXPECT_EQ ((directory / (names[i] + ".setup_backupfile")).loadFileAsString(), "damaged old file");
            EXPECT_FALSE (packageFile.exists()) << "the stopped run takes away what it unpacked";
        }
        else
        {
            EXPECT_FALSE (installed.exists());
            EXPECT_FALSE (packageFile.exists()) << "the stopped run takes away what it unpacked";
        }
    }
}

TEST (InstallRun, SecondRunKeepsThePresetsTheUserAdded)
{
    qeltest::ScratchFolder directory ("run");

    // The first run supplies real installed files, so the second meets factory presets in all of
    // them and user presets in three.
    expectSuccess (runInstallation (directory.get()));

    // The user's own presets, saved by the plug-in into three of the files.
    const StringArray withUserPresets { "Recording Studio 2 stereo.qel", "Church medium true stereo.qel", "Living Room true stereo.qel" };
    for (auto& name : withUserPresets)
    {
        // The data holds the file's name, so a preset merged into the wrong file would not be
        // found below.
        qeltest::addPresetToFile (directory / name, "My Vocal Take", "wet=-4.0;user=" + name);
        qeltest::addPresetToFile (directory / name, "Room 10", "wet=-1.0");
    }

    auto second = runInstallation (directory.get());
    report ("upgrade", second);

    expectSuccess (second);
    EXPECT_EQ (filesIn (directory.get()), installedNames (".qel"));
    expectPackageInstalled (directory.get());

    for (auto& entry : getPackageEntries())
    {
        auto installed = qeltest::readImpulseFile (directory / entry.fileName);
        // An exact count, because factory presets merged a second time would still pass
        // expectPackageInstalled(). A file with n factory presets must have n + 2 if the user
        // added to it, and n if not.
        auto expected = entry.room->presets.size() + (withUserPresets.contains (entry.fileName) ? 2u : 0u);
        EXPECT_EQ (installed.presets.size(), expected) << entry.fileName;

        if (withUserPresets.contains (entry.fileName))
        {
            EXPECT_NE (std::find (installed.presets.begin(), installed.presets.end(),
                                  qeltest::PresetEntry { "My Vocal Take", "wet=-4.0;user=" + entry.fileName }), installed.presets.end());
            EXPECT_NE (std::find (installed.presets.begin(), installed.presets.end(),
                                  qeltest::PresetEntry { "Room 10", "wet=-1.0" }), installed.presets.end());
        }
    }

    // Every file was backed up and its backup removed; only the three merged.
    EXPECT_EQ (StringArray::fromLines (second.reported.log).indexOf ("Please wait..."), 0);
    // Counted from the log, as the finished files don't show whether one was saved again without
    // need.
    int backups = 0, merges = 0, saves = 0;
    for (auto& line : StringArray::fromLines (second.reported.log))
    {
        backups += line.startsWith ("Delete BackupFile ") ? 1 : 0;
        merges += line.startsWith ("Merge user preset ") ? 1 : 0;
        saves += line.startsWith ("Save ") ? 1 : 0;
    }
    EXPECT_EQ (backups, 24);
    // Three files with two user presets each make 6 merges; a factory preset taken for the user's
    // own would raise the number.
    EXPECT_EQ (merges, 6);
    // One save for each file that gained presets, not one for each preset.
    EXPECT_EQ (saves, 3);
}

TEST (InstallRun, PackageFilesLeftByAnAbortedRunAreReplaced)
{
    qeltest::ScratchFolder directory ("run");
    // Junk under the name of every package file: if unpacking kept a file that was already there,
    // its step would be given this text instead of an impulse file.
    for (auto& name : getPackageFileNames())
        ASSERT_TRUE ((directory / name).withFileExtension ("qelx").replaceWithText ("left over from an aborted run"));

    expectSuccess (runInstallation (directory.get()));
    EXPECT_EQ (filesIn (directory.get()), installedNames (".qel"));
    expectPackageInstalled (directory.get());
}

// An archive that is not there or can't be opened is reported before any old
// file is touched: the old copy, a leftover package file and the folder stay
// exactly as they were, and only the setting has been stored.
// "Please wait..." is logged before anything is unpacked (the panel shows it
// while the unpacking runs), and every package file is unpacked before the
// first file's step.
TEST (InstallRun, UnpacksAfterThePleaseWaitLine)
{
    qeltest::ScratchFolder directory ("overlap");

    // Looks into the folder from inside logLine, that is, while the run is at that point, so the
    // order of logging and unpacking can be seen without timing.
    struct UnpackWatcher : qeltest::RecordingReporter
    {
        File directory;
        // Stays empty if "Please wait..." never comes, which a plain 0 could not tell from an
        // empty folder.
        std::optional<int> filesAtPleaseWait;
        StringArray packageFilesAtFirstStep;

        void logLine (const String& text) override
        {
            // Later lines look for package files until some are found, and then the list is left
            // alone. It so keeps the state at the first step, before the steps take the package
            // files away.
            if (text == "Please wait...")
                filesAtPleaseWait = directory.getNumberOfChildFiles (File::findFiles);
            else if (packageFilesAtFirstStep.isEmpty())
                for (auto& name : getPackageFileNames())
                    if (directory.getChildFile (name).withFileExtension ("qelx").existsAsFile())
                        packageFilesAtFirstStep.add (name);

            // Passed on after the look, so the reporter's own log is still complete for the
            // failure message.
            qeltest::RecordingReporter::logLine (text);
        }
    } reporter;
    // Must be set before the run, as the first log line already counts the files in it.
    reporter.directory = directory.get();

    ASSERT_TRUE (PackageInstaller (directory.get(), File (QEL_DATA_ARCHIVE)).run (reporter)) << reporter.log;
    EXPECT_EQ (reporter.filesAtPleaseWait, std::optional<int> (0)) << "unpacked before the line was logged";
    // The names were collected in package order, so equality means that all 24 files were there at
    // once.
    EXPECT_EQ (reporter.packageFilesAtFirstStep, getPackageFileNames()) << "a file step began before the unpacking was done";
}

TEST (InstallRunWithoutArchive, IsReportedBeforeAnyFileIsTouched)
{
    // Each case makes its archive inside the scratch folder of its own turn, so nothing is left
    // over from the case before.
    struct Case { const char* name; std::function<File (const qeltest::ScratchFolder&)> makeArchive; };
    const Case cases[] = {
        { "missing",      [] (auto& scratch) { return scratch / "no data archive"; } },
        { "not a zip",    [] (auto& scratch) { auto f = scratch / "data"; f.replaceWithText ("PK but not a zip archive"); return f; } },
        { "empty file",   [] (auto& scratch) { auto f = scratch / "data"; f.create(); return f; } },
        { "a folder",     [] (auto& scratch) { auto f = scratch / "data"; f.createDirectory(); return f; } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        qeltest::ScratchFolder scratch ("no-archive");
        auto archive = c.makeArchive (scratch);
        auto directory = scratch / "QEL Impulses";
        ASSERT_TRUE (directory.createDirectory());

        auto names = getPackageFileNames();
        auto old = directory.getChildFile (names[0]);
        qeltest::writeImpulseFile (old, 0.5f, { { "Mine", "wet=1" } });
        // Belongs to another package file than the old copy, so the two are checked independently:
        // one is the user's, the other an earlier run's.
        auto leftover = directory.getChildFile (names[5]).withFileExtension ("qelx");
        ASSERT_TRUE (leftover.replaceWithText ("left over"));
        auto oldBytes = qeltest::fileBytes (old);

        auto run = runInstallation (directory, archive);

        auto line = "Can't read the package data " + archive.getFullPathName() + ". Installation aborted.";
        expectStoppedBeforeAnyFile (run, line);

        // The directory is stored before the archive is opened, so the setting is there although
        // the run stopped.
        EXPECT_EQ (storedDirectory(), directory.getFullPathName());
        // The list must be given in sorted order, as filesIn() sorts; it holds because the first
        // package name sorts before the sixth.
        EXPECT_EQ (filesIn (directory), StringArray (old.getFileName(), leftover.getFileName()));
        EXPECT_EQ (qeltest::fileBytes (old), oldBytes);
        EXPECT_EQ (leftover.loadFileAsString(), "left over");
    }
}

// An archive whose entries are damaged past its directory still opens: the
// first package file that did not arrive fails in its own step, and package
// files left by an earlier run are not installed as if unpacked now.
TEST (InstallRunWithDamagedArchive, LeftoverPackageFilesAreNotInstalled)
{
    qeltest::ScratchFolder scratch ("leftovers");
    auto directory = scratch / "QEL Impulses";
    ASSERT_TRUE (directory.createDirectory());

    // The real archive with its first entry's data bytes broken: the central
    // directory still reads, the entry's CRC check fails.
    auto archive = scratch / "data";
    MemoryBlock bytes;
    ASSERT_TRUE (File (QEL_DATA_ARCHIVE).loadFileAsData (bytes));
    auto* data = static_cast<uint8*> (bytes.getData());
    // A zip entry's local header has 30 fixed bytes, with the length of the name at offset 26 and
    // of the extra field at 28; the data follows both. With a name of 20 bytes and no extra field
    // it starts at 50. This counts on the first entry lying at the very start of the archive.
    auto firstEntryData = (size_t) (30 + ByteOrder::littleEndianShort (data + 26) + ByteOrder::littleEndianShort (data + 28));
    // Keeps the loop below inside the buffer.
    ASSERT_LT (firstEntryData + 64, bytes.getSize());
    // XOR with a value other than zero changes every byte it meets, whatever was there, so the
    // damage can't leave the data as it was.
    for (size_t i = firstEntryData; i < firstEntryData + 64; ++i)
        data[i] ^= 0x5a;
    ASSERT_TRUE (archive.replaceWithData (bytes.getData(), bytes.getSize()));

    auto names = getPackageFileNames();
    auto first = directory.getChildFile (names[0]);
    // A readable impulse file and not junk: if the run took it for freshly unpacked, the install
    // would go through and the checks below would notice.
    qeltest::writeImpulseFile (first.withFileExtension ("qelx"), 0.5f, {});
    // Has the package files' extension but not one of their names, so clearing leftovers by
    // extension alone would wrongly delete it.
    auto unrelated = directory.getChildFile ("Mine.qelx");
    ASSERT_TRUE (unrelated.replaceWithText ("not ours"));

    auto run = runInstallation (directory, archive);

    // The log ends at the move: no "Write (2)" for the first file and no line for a second one.
    EXPECT_EQ (run.reported.log, "Please wait...\n\nWrite " + first.getFullPathName() + "\nCan't move " + first.getFullPathName()
                                   + "\nInstallation aborted\n");
    EXPECT_FALSE (first.withFileExtension ("qelx").exists());
    EXPECT_FALSE (first.exists());
    EXPECT_TRUE (unrelated.existsAsFile());
}

//==============================================================================
// One installation per folder: while another holds the folder's lock the run
// stops before it changes anything, the settings included. A lock dies with
// its holder.
TEST (InstallRun, AnotherInstallationIntoTheFolderStopsItBeforeAnyChange)
{
    // A home of its own, so that the settings start without a stored directory and "(absent)"
    // below proves that the stopped run wrote none.
    qeltest::ScopedHome home;
    qeltest::ScratchFolder directory ("run");
    qeltest::writeImpulseFile (directory / getPackageFileNames()[0], 0.75f, { { "My own vocal", "v" } });
    auto oldFile = qeltest::fileBytes (directory / getPackageFileNames()[0]);

    {
        // Held until the end of this block; the run after it needs the folder free again.
        InstallDirectoryLock other (directory.get());
        ASSERT_TRUE (other.isFree());

        auto run = runInstallation (directory.get());
        expectStoppedBeforeAnyFile (run, "Another installation into " + directory.get().getFullPathName()
                                            + " is running. Try again when it has finished.");
        EXPECT_EQ (filesIn (directory.get()), StringArray (getPackageFileNames()[0]));
        EXPECT_EQ (qeltest::fileBytes (directory / getPackageFileNames()[0]), oldFile);
        EXPECT_EQ (storedDirectory(), "(absent)");
    }

    auto heldByADeadProcess = qeltest::runInChild ({}, [&] (qeltest::Findings& f)
    {
        InstallDirectoryLock dying (directory.get());
        f.check (dying.isFree(), "the child could not take the lock");
        // Ends the process without running destructors, so the lock object never gets to release
        // anything. The next run can succeed only if the lock goes with the process.
        std::_Exit (0);
    });
    ASSERT_TRUE (heldByADeadProcess.ok()) << heldByADeadProcess.describe();

    auto run = runInstallation (directory.get());
    expectSuccess (run);
    auto installed = qeltest::readImpulseFile (directory / getPackageFileNames()[0]);
    EXPECT_NE (std::find (installed.presets.begin(), installed.presets.end(), qeltest::PresetEntry { "My own vocal", "v" }),
               installed.presets.end());
}

// The files are fine, the plug-in's default is not: the run says both, and
// does not count as a success.
TEST (InstallRun, ASettingThatCannotBeStoredFailsTheRunOnceThePackageIsInstalled)
{
    qeltest::ScopedHome home;
    qeltest::ScratchFolder directory ("run");
    auto settings = getSettingsFileLocation();
    // A folder in the file's place stops the storing even for root, which permissions would not.
    ASSERT_TRUE (settings.createDirectory().wasOk());   // a folder stands where the file goes

    auto run = runInstallation (directory.get());

    auto line = "Can't store " + directory.get().getFullPathName() + " as QEL2's impulse directory in "
                + settings.getFullPathName() + ": a folder stands where the settings file must go. The package is installed, but QEL2 "
                + "will not look there: move " + settings.getFullPathName() + " away and run the setup again, or choose the folder in QEL2.";
    EXPECT_FALSE (run.result);
    // The one failure: "Installation aborted" must not follow, since the files are all in place.
    EXPECT_EQ (run.reported.failures, std::vector<String> { line });
    // The line comes last, after the steps of the files, so the user reads it as the outcome of
    // the run.
    EXPECT_TRUE (run.reported.log.endsWith ("\n" + line + "\n")) << run.reported.log;
    EXPECT_EQ (filesIn (directory.get()), installedNames (".qel"));
    expectPackageInstalled (directory.get());
    EXPECT_TRUE (settings.isDirectory());
}

// A path typed with white space round it is the folder without it.
TEST (InstallRun, WhiteSpaceRoundThePathIsNotPartOfTheFolder)
{
    qeltest::ScopedHome home;
    qeltest::ScratchFolder scratch ("run");
    auto directory = scratch / "QEL Impulses";

    // Two spaces, a tab and a space at the end, as a pasted path may have.
    expectSuccess (runInstallation (File (directory.getFullPathName() + "  \t ")));

    // One folder in all: the blanks made no second one with almost the same name.
    EXPECT_EQ (filesIn (scratch.get()), StringArray ("QEL Impulses"));
    EXPECT_EQ (storedDirectory(), directory.getFullPathName());
    expectPackageInstalled (directory);
}

//==============================================================================
namespace
{
    /** Saves a preset into the old file, as the plug-in would, right after
        the upgrade has read it. */
    class PluginSavingAfterTheRead : public qeltest::RecordingReporter
    {
    public:
        explicit PluginSavingAfterTheRead (const File& oldFile) : target (oldFile) {}

        void logLine (const String& text) override
        {
            // Logged before the save, so the record keeps the run's own order.
            RecordingReporter::logLine (text);

            // The second reading logs the same line again. Without the flag it would save once
            // more, changing the file after each reading, so that it would never match what was
            // read.
            if (! saved && text == "Read old " + target.getFullPathName())
            {
                saved = true;
                qeltest::addPresetToFile (target, "Saved meanwhile", "<PRESET gain=\"0.1\"/>");
            }
        }

    private:
        File target;
        bool saved = false;
    };
}

// The old file is deleted only as it was read: one the plug-in saved since is
// read again, and what it saved is carried into the new file.
TEST (InstallRun, AnOldFileThePluginSavedAfterItWasReadIsReadAgain)
{
    qeltest::ScopedHome home;
    qeltest::ScratchFolder directory ("run");
    auto target = directory / getPackageFileNames()[0];
    qeltest::writeImpulseFile (target, 0.75f, { { "My own vocal", "v" } });
    // installImpulseFile() is called directly here, without run(), so the package files have to be
    // unpacked first.
    DurableZipArchive (File (QEL_DATA_ARCHIVE)).uncompressTo (directory.get());

    PluginSavingAfterTheRead reporter (target);
    EXPECT_TRUE (PackageInstaller (directory.get(), File (QEL_DATA_ARCHIVE)).installImpulseFile (target.getFileName(), reporter))
        << reporter.log;

    auto installed = qeltest::readImpulseFile (target);
    for (auto& preset : { qeltest::PresetEntry { "My own vocal", "v" }, qeltest::PresetEntry { "Saved meanwhile", "<PRESET gain=\"0.1\"/>" } })
        EXPECT_NE (std::find (installed.presets.begin(), installed.presets.end(), preset), installed.presets.end())
            << preset.name << "\n" << reporter.log;
    StringArray lines;
    lines.addLines (reporter.log);
    // One reading before the plug-in's save and one after it. A single one would miss the saved
    // preset; a third would mean a file that hadn't changed was read again.
    EXPECT_EQ (std::count (lines.begin(), lines.end(), "Read old " + target.getFullPathName()), 2)
        << "the old file is read again once:\n" << reporter.log;
}

// A target that is byte for byte the package file, left by a run whose
// package file did not read, is no old file: the step goes on from the
// backup, and says the package file is what does not read.
TEST (InstallRun, ATargetThatIsThePackageFileItselfIsNoOldFile)
{
    qeltest::ScopedHome home;
    qeltest::ScratchFolder directory ("run");
    auto target = directory / getPackageFileNames()[0];
    auto backup = directory / (getPackageFileNames()[0] + ".setup_backupfile");
    ASSERT_TRUE (target.replaceWithText ("not an impulse file"));
    // The same bytes as the target, which is what makes the step treat the target as a copy of the
    // package file.
    ASSERT_TRUE (target.withFileExtension ("qelx").replaceWithText ("not an impulse file"));
    // The one place where the user's preset still is, so the step must not overwrite it with the
    // unreadable target.
    qeltest::writeImpulseFile (backup, 0.75f, { { "My own vocal", "v" } });
    auto backupBytes = qeltest::fileBytes (backup);

    qeltest::RecordingReporter reporter;
    EXPECT_FALSE (PackageInstaller (directory.get(), File (QEL_DATA_ARCHIVE)).installImpulseFile (target.getFileName(), reporter));

    // "new" is the point of the check: a target taken for the user's old file would be reported as
    // "Can't open old" instead.
    EXPECT_EQ (reporter.failures, std::vector<String> { "Can't open new " + target.getFullPathName() + closeOthers })
        << reporter.log;
    EXPECT_EQ (qeltest::fileBytes (backup), backupBytes) << "the user's old file stays in its backup";
}

// A folder its user can't open for reading is locked through a hidden file
// beside it, and a second lock on it is refused all the same.
TEST (InstallDirectoryLock, AFolderThatCannotBeOpenedIsLockedBesideIt)
{
    qeltest::ScratchFolder scratch ("lock");
    auto parent = scratch / "Music";
    auto directory = parent.getChildFile ("QEL Impulses");
    ASSERT_TRUE (directory.createDirectory().wasOk());
    // The parent changes owner too, because the lock file is made beside the folder and its user
    // needs to write there.
    ASSERT_EQ (qeltest::runProgram ({ "chown", "-R", "65534:65534", parent.getFullPathName() }).exitCode, 0);
    // Write and search but no read for the owner: files can be made inside, but the folder itself
    // can't be opened for reading.
    ASSERT_EQ (qeltest::runProgram ({ "chmod", "0300", directory.getFullPathName() }).exitCode, 0);

    qeltest::ChildConditions asNobody;
    // Root isn't bound by the mode bits, so the locks have to be taken in a child without its
    // rights.
    asNobody.asUnprivileged();
    QEL_SKIP_UNLESS_POSSIBLE (asNobody);

    auto result = qeltest::runInChild (asNobody, [&] (qeltest::Findings& f)
    {
        InstallDirectoryLock first (directory);
        f.check (first.isFree(), "the first lock was refused");
        f.check (InstallDirectoryLock::lockFileBeside (directory).existsAsFile(), "no lock file beside the folder");

        // Taken in the same process while the first is still alive, so the refusal must also work
        // between two locks of one program.
        InstallDirectoryLock second (directory);
        f.check (! second.isFree(), "a second lock on the folder was taken");
    });
    EXPECT_TRUE (result.ok()) << result.describe();
}

// A settings file with a byte an older tool wrote: its entries are kept, the
// file itself is kept aside before the setting replaces it, and the log says where.
TEST (InstallRun, ASettingsFileThatDidNotReadInFullIsKeptAsideAndNamedInTheLog)
{
    qeltest::ScopedHome home;
    qeltest::ScratchFolder directory ("run");
    auto settings = qeltest::settingsFileUnderHome();
    // The "@" stands in for the odd byte: it is one byte long and occurs nowhere earlier, so it
    // can be found and replaced without moving anything.
    auto xml = qeltest::xmlSettings ({ { "PLUGIN_WINDOW", "@" }, { "VOLUME", "0.8" } });
    MemoryBlock damaged (xml.toRawUTF8(), xml.getNumBytesAsUTF8());
    // indexOf counts characters, but the buffer is indexed in bytes; the two agree as long as the
    // text before the "@" is plain ASCII. A lone 0xe9 before a quote is not valid UTF-8.
    static_cast<char*> (damaged.getData())[xml.indexOf ("@")] = (char) 0xe9;   // Latin-1
    qeltest::writeBytes (settings, damaged);

    auto run = runInstallation (directory.get());
    expectSuccess (run);

    auto kept = qeltest::namesIn (settings.getParentDirectory(), { "QEL.settings" });
    // Stops the test here if there isn't exactly one, since kept[0] is used next.
    ASSERT_EQ (kept.size(), 1) << kept.joinIntoString (", ");
    auto keptFile = settings.getSiblingFile (kept[0]);
    // Byte for byte, with the odd byte included: the copy is the one place where the original
    // value survives.
    EXPECT_EQ (qeltest::fileBytes (keptFile), damaged);
    EXPECT_TRUE (run.reported.log.contains ("The settings file " + settings.getFullPathName()
                                            + " did not read in full; it is kept as " + keptFile.getFullPathName() + "\n"))
        << run.reported.log;

    auto stored = openSettingsFile();
    EXPECT_EQ (stored->getValue ("VOLUME"), "0.8");
    // These three bytes are U+FFFD, the replacement character: the unreadable byte is replaced,
    // and the entry is kept.
    EXPECT_EQ (stored->getValue ("PLUGIN_WINDOW"), String (CharPointer_UTF8 ("\xef\xbf\xbd")));
    EXPECT_EQ (stored->getValue ("DEFAULT_IMPULSE_PATH"), directory.get().getFullPathName());
}
