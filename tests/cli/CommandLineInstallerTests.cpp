// The command-line installer through its built binary: what each command line
// answers, the installation's output against its log file, the dry run
// against the installation that follows it, the check of an installed
// package, a run without any display, and runs killed midway.

#include "InstallerFixtures.h"
#include "impulse/QEL_ImpulseFile.h"
#include "contents/PackageFileNames.h"
#include "install/SettingsFile.h"
#include "platform/SetupLogFile.h"
#include "support/TestEnvironment.h"

#include <BinaryData.h>
#include <QelProductInfo.h>

#include <gtest/gtest.h>
#include <csignal>
#include <sys/stat.h>

namespace
{
    using qeltest::runInstaller;

    // The folder the test expects when no impulse path is stored. It is looked up at call time in
    // the test's own process, so call it while the ScopedHome whose Documents folder is meant is
    // alive.
    File documentsImpulseFolder()
    {
        return File::getSpecialLocation (File::userDocumentsDirectory).getChildFile ("QEL Impulses");
    }

    String storedImpulsePath()
    {
        return openSettingsFile()->getValue (impulsePathSetting, "<none>");
    }

    /** Per package file in install order, the presets its step merged. */
    std::map<String, int> mergesPerFile (const StringArray& installOutput)
    {
        std::map<String, int> merges;
        auto names = getPackageFileNames();
        // Starts before the first file, so lines ahead of the first empty line belong to no file.
        // With "", "Merge user preset A", "Merge user preset B", "", the first empty line moves
        // this to 0, both merges count for names[0], and the second empty line moves on to
        // names[1]. The range check above the increment drops merge lines seen before the first
        // file or after the last.
        int file = -1;

        for (auto& line : installOutput)
        {
            // Each file's lines start with an empty line.
            if (line.isEmpty())
                ++file;
            else if (line.startsWith ("Merge user preset ") && isPositiveAndBelow (file, names.size()))
                ++merges[names[file]];
        }

        // A file that merged nothing has no entry here, so callers look with count() before they
        // index.
        return merges;
    }

    // Names of the files and folders directly inside `directory`, hidden ones included, so a
    // leftover temporary whose name starts with a dot shows up too. Directory iteration has no
    // fixed order, hence the sort, which is case-sensitive and must match the sort of the list it
    // is compared with.
    StringArray childNames (const File& directory)
    {
        StringArray names;
        for (auto& entry : RangedDirectoryIterator (directory, false, "*", File::findFilesAndDirectories))
            names.add (entry.getFile().getFileName());
        names.sort (false);
        return names;
    }

    // Checks a finished installation in two ways. The directory listing must equal the package's
    // names exactly, so one file too many fails as surely as one missing. Then each old file of
    // the scene must still hold the presets listed as carried; other presets in the file, such as
    // the factory ones, are allowed.
    void expectPackageWithPresets (const File& directory, const qeltest::UpgradeScene& scene, const String& context)
    {
        StringArray expected (getPackageFileNames());
        // Package order is install order, not alphabetical by rule, so the copy is sorted the same
        // way as childNames() sorts.
        expected.sort (false);
        EXPECT_EQ (childNames (directory), expected) << "no backup, package or partial file may be left\n" << context;

        for (auto& old : scene.oldFiles)
        {
            auto installed = qeltest::readImpulseFile (directory.getChildFile (old.fileName));
            EXPECT_TRUE (installed.readable) << old.fileName;

            for (auto& preset : old.carried)
                EXPECT_NE (std::find (installed.presets.begin(), installed.presets.end(), preset), installed.presets.end())
                    << preset << " lost from " << old.fileName << "\n" << context;
        }
    }
}

// Runs the built installer once per row and compares its exit status and the first line of one
// output stream. All rows share one home and one target directory, and no row both accepts the
// agreement and gives a valid --install, so the checks at the end can demand that nothing was
// created by any of them.
TEST (CommandLineInstaller, AnswersEachCommandLineWithItsStatusAndFirstLine)
{
    qeltest::ScopedHome home;
    qeltest::ScratchFolder scratch ("cli");
    auto directory = scratch / "QEL Impulses";
    auto where = directory.getFullPathName();

    // `onStandardOutput` picks the stream whose first line must equal `firstLine`; the other
    // stream's content is not compared for that row.
    struct Case { StringArray arguments; int status; bool onStandardOutput; String firstLine; };
    const String version = String (QEL_INSTALL_PROGRAM " (") + QelProductInfo::productName + ") " + QelProductInfo::panelVersion;
    const String usage = "Usage: " QEL_INSTALL_PROGRAM " --accept-agreement --install [DIR]";
    const String refused = "Nothing was installed: the package's licence agreement must be accepted first.";
    // Mistakes in the command line win over the missing agreement: "--install DIR elsewhere"
    // answers 2 although the agreement is not accepted either, while a plain "--install DIR"
    // answers 3. An empty directory argument is an error and not the same as giving none. The
    // --verify row answers 4 because the directory does not exist, so a new row must not create
    // it.
    const Case cases[] = {
        { { "--help" },                              0, true,  usage },
        { { "-h" },                                  0, true,  usage },
        { { "--version" },                           0, true,  version },
        { { "--show-agreement" },                    0, true,  String::fromUTF8 (BinaryData::agreement_txt, BinaryData::agreement_txtSize).upToFirstOccurrenceOf ("\n", false, false) },
        { { "--dry-run", where },                    0, true,  "Dry run: installing into " + where + " would do this (nothing is changed)." },
        { { "--dry-run=" + where },                  0, true,  "Dry run: installing into " + where + " would do this (nothing is changed)." },
        { { "--dry-run", "--", where },              0, true,  "Dry run: installing into " + where + " would do this (nothing is changed)." },
        { { "--verify", where },                     4, true,  "Verifying the package in " + where },
        { { "--install", where },                    3, false, refused },
        { { "--install=" + where },                  3, false, refused },
        { {},                                        2, false, QEL_INSTALL_PROGRAM ": nothing to do: give --install, --dry-run or --verify" },
        { { "--accept-agreement" },                  2, false, QEL_INSTALL_PROGRAM ": nothing to do: give --install, --dry-run or --verify" },
        { { "--bogus" },                             2, false, QEL_INSTALL_PROGRAM ": unknown option --bogus" },
        { { "-x", "--install" },                     2, false, QEL_INSTALL_PROGRAM ": unknown option -x" },
        { { "--install=" },                          2, false, QEL_INSTALL_PROGRAM ": option --install= needs a directory" },
        { { "--version=2" },                         2, false, QEL_INSTALL_PROGRAM ": option --version takes no value" },
        { { "--accept-agreement=yes", "--install" }, 2, false, QEL_INSTALL_PROGRAM ": option --accept-agreement takes no value" },
        { { "--install", where, "elsewhere" },       2, false, QEL_INSTALL_PROGRAM ": more than one directory given" },
        { { "--install=" + where, "elsewhere" },     2, false, QEL_INSTALL_PROGRAM ": more than one directory given" },
        { { "--verify", "--dry-run" },               2, false, QEL_INSTALL_PROGRAM ": only one of --install, --dry-run, --verify, --show-agreement, --help and --version at a time" },
        { { "--version", where },                    2, false, QEL_INSTALL_PROGRAM ": unexpected argument \"" + where + "\"" },
        { { "--dry-run", "" },                       2, false, QEL_INSTALL_PROGRAM ": the directory is empty" },
    };

    for (auto& c : cases)
    {
        auto outcome = runInstaller (c.arguments);
        auto context = c.arguments.joinIntoString (" ") + "\n" + outcome.describe();

        // Tells a normal exit from an end by a signal, so that a crash is reported as such and not
        // just as a wrong status.
        EXPECT_TRUE (outcome.exited) << context;
        EXPECT_EQ (outcome.exitStatus, c.status) << context;
        auto& stream = c.onStandardOutput ? outcome.standardOutput : outcome.standardError;
        EXPECT_EQ (stream.upToFirstOccurrenceOf ("\n", false, false), c.firstLine) << context;

        if (c.status == 2)
        {
            // The line feeds on both sides require the usage to stand as a whole line of its own
            // after the error message, not as part of it.
            EXPECT_TRUE (outcome.standardError.contains ("\n" + usage + "\n")) << context;
        }
        else if (c.status == 3)
        {
            // A refusal has to tell the user which command shows the agreement that is to be
            // accepted.
            EXPECT_TRUE (outcome.standardError.contains ("\"" QEL_INSTALL_PROGRAM " --show-agreement\"")) << context;
        }
    }

    // The whole agreement, and the exit statuses in the help.
    EXPECT_EQ (runInstaller ({ "--show-agreement" }).standardOutput,
               String::fromUTF8 (BinaryData::agreement_txt, BinaryData::agreement_txtSize));
    auto help = runInstaller ({ "--help" }).standardOutput;
    for (auto status : { "0  done", "1  a step failed", "2  the command line is wrong", "3  the agreement was not accepted", "4  verify found problems" })
        EXPECT_TRUE (help.contains (status)) << status;

    // None of them installed, stored or logged anything.
    EXPECT_FALSE (directory.exists());
    // The test itself has not opened the settings file up to here, so a file found at this place
    // could only come from one of the runs.
    EXPECT_FALSE (getSettingsFileLocation().exists());
    EXPECT_FALSE (getSetupLogFile().exists());
}

// Standard output is the run's log, line for line as the log file holds it
// under its header; standard error holds the failures, as the alerts show them.
TEST (CommandLineInstaller, PrintsTheLinesOfItsLogFile)
{
    qeltest::ScopedHome home;
    qeltest::ScratchFolder scratch ("cli");
    auto directory = scratch / "QEL Impulses";
    // Old files with presets are laid down first, so the run compared with its log also goes
    // through the steps of an upgrade.
    auto scene = qeltest::makeUpgradeScene();
    scene.lay (directory);

    auto installed = runInstaller ({ "--accept-agreement", "--install", directory.getFullPathName() });
    ASSERT_EQ (installed.exitStatus, 0) << installed.describe();
    EXPECT_EQ (installed.standardError, "");

    auto run = qeltest::lastRunInLogFile();
    // Stops the test before the lines are indexed and before the counts below could become
    // negative.
    ASSERT_GT (run.size(), 2) << getSetupLogFile().loadFileAsString();
    EXPECT_TRUE (run[0].startsWith ("QEL Extra Package Setup " + String (QelProductInfo::panelVersion) + ", installation into "
                                    + directory.getFullPathName() + " started ")) << run[0];
    // Drops the header, which is in the log file only. For a run of 5 logged lines, it takes 4
    // from the second one on, and these must be the whole of standard output, closing message
    // included.
    EXPECT_EQ (installed.outputLines(), StringArray (run.begin() + 1, run.size() - 1));
    EXPECT_EQ (run[run.size() - 1], "Installation successfully!");
    EXPECT_EQ (storedImpulsePath(), directory.getFullPathName());
    expectPackageWithPresets (directory, scene, installed.describe());

    // A step that fails: the same lines, the failures also on standard error,
    // and the log's closing line names the first of them.
    auto damaged = directory.getChildFile (getPackageFileNames()[3]);
    // The directory now holds a complete package, so this one file is the only obstacle the second
    // run meets.
    ASSERT_TRUE (damaged.replaceWithText ("damaged old file"));
    auto failed = runInstaller ({ "--accept-agreement", "--install=" + directory.getFullPathName() });
    EXPECT_EQ (failed.exitStatus, 1) << failed.describe();

    const String firstFailure = "Can't open old " + damaged.getFullPathName();
    // Standard error holds the failure, the advice and the abort as three lines, in this order and
    // with nothing else.
    EXPECT_EQ (failed.standardError, firstFailure + "\nClose all other audio applications and try the installation again!\nInstallation aborted\n");
    run = qeltest::lastRunInLogFile();
    ASSERT_GT (run.size(), 2);
    // A failed run has one more line that is in the log file only, the closing "Installation
    // failed: ...", so both ends are cut: of 5 logged lines, the middle 3 are compared.
    EXPECT_EQ (failed.outputLines(), StringArray (run.begin() + 1, run.size() - 2));
    EXPECT_EQ (run[run.size() - 1], "Installation failed: " + firstFailure);
    // The old file that could not be opened must keep its content, since it may be all the user
    // has of it.
    EXPECT_TRUE (damaged.loadFileAsString() == "damaged old file");
}

// No directory given: the stored one, else the one the window offers; a
// relative one is taken from the working directory.
TEST (CommandLineInstaller, InstallsWhereTheWindowWouldOrWhereItIsTold)
{
    qeltest::ScratchFolder scratch ("cli");

    // An empty `expected` stands for the Documents folder. That folder can't be written into the
    // table, because it depends on the home that each pass of the loop sets up for itself.
    struct Case { const char* name; std::optional<String> stored; StringArray arguments; File expected; };
    const Case cases[] = {
        { "nothing stored",  std::nullopt,                               {},                   File() },
        { "a folder stored", (scratch / "Stored Impulses").getFullPathName(), {},             scratch / "Stored Impulses" },
        { "a relative one",  std::nullopt,                               { "Relative/IRs" },   scratch / "Relative/IRs" },
    };

    for (auto& c : cases)
    {
        // A new home for each case, because a successful run stores its directory and would
        // otherwise hand it to the next case as the stored one.
        qeltest::ScopedHome home;
        if (c.stored)
            openSettingsFile()->setValue (impulsePathSetting, *c.stored);
        // Resolved here, with this pass's home already in place.
        auto expected = c.expected == File() ? documentsImpulseFolder() : c.expected;

        qeltest::InstallerStart start;
        start.arguments = StringArray { "--accept-agreement", "--install" };
        start.arguments.addArray (c.arguments);
        // The relative case depends on this: "Relative/IRs" has to end up below the scratch
        // folder, wherever the test program itself was started.
        start.workingDirectory = scratch.get();
        auto outcome = runInstaller (start);

        EXPECT_EQ (outcome.exitStatus, 0) << c.name << "\n" << outcome.describe();
        // The last of the 24 package files; it can be read only if the run got through to the end
        // of the package.
        EXPECT_TRUE (qeltest::readImpulseFile (expected.getChildFile (getPackageFileNames()[23])).readable) << c.name;
        // The full path is stored even when a relative one was given, so a later run from another
        // working directory finds the same folder.
        EXPECT_EQ (storedImpulsePath(), expected.getFullPathName()) << c.name;
        expected.deleteRecursively();
    }

    // A stored path that is not a full one is not guessed at.
    qeltest::ScopedHome home;
    // With no directory on the command line, the stored one is used. A relative value answers with
    // the status of a wrong command line instead of being resolved against whatever the working
    // directory happens to be.
    openSettingsFile()->setValue (impulsePathSetting, "Impulses");
    auto outcome = runInstaller ({ "--accept-agreement", "--install" });
    EXPECT_EQ (outcome.exitStatus, 2) << outcome.describe();
    EXPECT_TRUE (outcome.standardError.startsWith ("The stored impulse-file directory \"Impulses\" is not a full path")) << outcome.describe();
}

// Every "upgrade" and its count of presets comes true in the installation
// that follows, and the dry run changed nothing: not a byte, not a time, not
// a name, no setting and no log.
TEST (CommandLineInstaller, DryRunChangesNothingAndForetellsTheInstallation)
{
    qeltest::ScopedHome home;
    qeltest::ScratchFolder scratch ("cli");
    auto directory = scratch / "QEL Impulses";
    auto scene = qeltest::makeUpgradeScene();
    scene.lay (directory);
    // Makes a settings file exist before the dry run, so that the snapshots have its content and
    // time to compare and not merely its absence.
    openSettingsFile()->setValue ("VOLUME", "0.8");

    // The settings and log files lie outside the scratch folder and so are named separately.
    auto before = qeltest::takeSnapshot (scratch.get(), { getSettingsFileLocation(), getSetupLogFile() });
    Thread::sleep (20);   // a time set anew would then differ
    auto dryRun = runInstaller ({ "--dry-run", directory.getFullPathName() });
    auto after = qeltest::takeSnapshot (scratch.get(), { getSettingsFileLocation(), getSetupLogFile() });

    ASSERT_EQ (dryRun.exitStatus, 0) << dryRun.describe();
    EXPECT_TRUE (before == after) << before.describeDifference (after);
    EXPECT_FALSE (getSetupLogFile().exists());

    auto report = dryRun.outputLines();
    EXPECT_EQ (report[1], "Directory: exists, writable");
    EXPECT_TRUE (report[2].startsWith ("Room: ") && report[2].contains (" MB needed, ")) << report[2];
    EXPECT_EQ (report[report.size() - 1], "20 new, 4 upgrade, 0 would stop: the installation would go through.");

    auto installed = runInstaller ({ "--accept-agreement", "--install", directory.getFullPathName() });
    ASSERT_EQ (installed.exitStatus, 0) << installed.describe();
    // The merges that really happened, taken from the installer's own output; the loop below holds
    // the dry run's forecast against them.
    auto merges = mergesPerFile (installed.outputLines());

    int upgrades = 0;
    for (auto& name : getPackageFileNames())
    {
        // Looks before indexing, since operator[] on the map would add an entry for a file that
        // merged nothing.
        auto carried = merges.count (name) != 0 ? merges[name] : 0;
        auto scenery = std::find_if (scene.oldFiles.begin(), scene.oldFiles.end(), [&] (auto& old) { return old.fileName == name; });

        // A package file without an old counterpart in the scene must be announced as new, and
        // then nothing may have been merged into it.
        if (scenery == scene.oldFiles.end())
        {
            EXPECT_TRUE (report.contains ("new: " + name)) << name << "\n" << dryRun.standardOutput;
            EXPECT_EQ (carried, 0) << name;
            continue;
        }

        ++upgrades;
        // The report uses the singular for exactly one: "1 user preset", but "0 user presets" and
        // "2 user presets".
        auto count = String (carried) + (carried == 1 ? " user preset" : " user presets");
        EXPECT_TRUE (report.contains ("upgrade: " + name + " (" + count + " carried over)")) << name << "\n" << dryRun.standardOutput;
        // Closes the circle: the forecast equals the merges, and the merges equal what the scene
        // says should be carried. Without this, a preset missed by both the dry run and the
        // installation would go unnoticed.
        EXPECT_EQ (carried, (int) scenery->carried.size()) << name;
    }
    // Each old file of the scene must have been met in the package's list; one with a name unknown
    // to the package would otherwise be skipped in silence.
    EXPECT_EQ (upgrades, 4);
    expectPackageWithPresets (directory, scene, installed.describe());

    // Nothing made where nothing was.
    auto notThere = scratch / "not yet/QEL Impulses";
    auto fresh = runInstaller ({ "--dry-run", notThere.getFullPathName() });
    EXPECT_EQ (fresh.exitStatus, 0) << fresh.describe();
    // Neither "not yet" nor the folder in it exists, so the report names the nearest folder that
    // does, the scratch folder.
    EXPECT_EQ (fresh.outputLines()[1], "Directory: would be made in " + scratch.get().getFullPathName() + ", writable");
    EXPECT_FALSE ((scratch / "not yet").exists());
    // Still the directory of the real installation above; a dry run must not store the one it was
    // given.
    EXPECT_EQ (storedImpulsePath(), directory.getFullPathName());
}

// What would stop the installation is named as the installation's step
// would name it, and the installation then stops at the first of them.
TEST (CommandLineInstaller, DryRunNamesWhatWouldStopTheInstallation)
{
    qeltest::ScopedHome home;
    qeltest::ScratchFolder scratch ("cli");
    auto directory = scratch / "QEL Impulses";
    auto names = getPackageFileNames();
    ASSERT_TRUE (directory.createDirectory());

    // Three different obstacles at three different files: an old file that can't be read, a folder
    // in place of an impulse file, and a folder in place of a package file, which has the impulse
    // file's name with the extension qelx.
    auto damaged = directory.getChildFile (names[2]);
    ASSERT_TRUE (damaged.replaceWithText ("damaged old file"));
    auto folderAtTarget = directory.getChildFile (names[5]);
    ASSERT_TRUE (folderAtTarget.createDirectory());
    auto folderAtPackageFile = directory.getChildFile (names[9]).withFileExtension ("qelx");
    ASSERT_TRUE (folderAtPackageFile.createDirectory());

    auto dryRun = runInstaller ({ "--dry-run", directory.getFullPathName() });
    EXPECT_EQ (dryRun.exitStatus, 1) << dryRun.describe();
    auto report = dryRun.outputLines();
    EXPECT_TRUE (report.contains ("would stop: " + names[2] + ": Can't open old " + damaged.getFullPathName()
                                  + ": it does not read as an impulse file")) << dryRun.standardOutput;
    EXPECT_TRUE (report.contains ("would stop: " + names[5] + ": " + folderAtTarget.getFullPathName() + " is a Directory"
                                  + ": a folder stands where the impulse file must go. Move it away (keeping what is in it) and try again."))
        << dryRun.standardOutput;
    EXPECT_TRUE (report.contains ("would stop: " + names[9] + ": Can't unpack " + folderAtPackageFile.getFileName() + " into "
                                  + directory.getFullPathName() + ": a folder is in the way at " + folderAtPackageFile.getFullPathName())) << dryRun.standardOutput;
    // 24 files less the 3 obstacles leave 21 new ones. The damaged file exists but counts as
    // "would stop", not as an upgrade, so each file is counted once.
    EXPECT_EQ (report[report.size() - 1], "21 new, 0 upgrade, 3 would stop: the installation would stop.");

    auto installed = runInstaller ({ "--accept-agreement", "--install", directory.getFullPathName() });
    EXPECT_EQ (installed.exitStatus, 1);
    // Unpacking comes before any file's step, so the folder in the package
    // file's place is the first.
    EXPECT_TRUE (installed.standardError.startsWith ("Can't unpack " + folderAtPackageFile.getFileName() + " into "
                                                     + directory.getFullPathName() + ": ")) << installed.describe();

    // A plain file where the directory would be.
    auto plainFile = scratch / "a file";
    ASSERT_TRUE (plainFile.replaceWithText ("in the way"));
    auto blocked = runInstaller ({ "--dry-run", plainFile.getChildFile ("QEL Impulses").getFullPathName() });
    EXPECT_EQ (blocked.exitStatus, 1);
    // The obstacle concerns the directory itself, so it is reported on the directory's line and
    // names the parent that is not a folder.
    EXPECT_EQ (blocked.outputLines()[1], "Directory: would stop: Can't Create Directory " + plainFile.getChildFile ("QEL Impulses").getFullPathName()
                                           + " (" + plainFile.getFullPathName() + " is not a folder)");
}

// A named pipe where an old file would be read is named by the dry run and
// stops the installation's step, both without waiting on it for a writer.
TEST (CommandLineInstaller, ANamedPipeAtATargetIsNamedAndNotReadFrom)
{
    qeltest::ScopedHome home;
    qeltest::ScratchFolder scratch ("cli");
    auto directory = scratch / "QEL Impulses";
    auto names = getPackageFileNames();
    ASSERT_TRUE (directory.createDirectory());
    auto fifo = directory.getChildFile (names[3]);
    // Opening a named pipe for reading normally blocks until something opens it for writing, and
    // nothing here does. An installer that simply opened the target would hang this test instead
    // of failing it.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0644), 0);
    // The same sentence is expected from both runs; the dry run puts "would stop: " and the file's
    // name in front of it.
    const auto line = "Can't open old " + fifo.getFullPathName() + ": " + fifo.getFullPathName()
                      + " is a named pipe (FIFO), not a file. Move it away and try again.";

    auto dryRun = runInstaller ({ "--dry-run", directory.getFullPathName() });
    EXPECT_EQ (dryRun.exitStatus, 1) << dryRun.describe();
    EXPECT_TRUE (dryRun.outputLines().contains ("would stop: " + names[3] + ": " + line)) << dryRun.standardOutput;

    auto run = runInstaller ({ "--accept-agreement", "--install", directory.getFullPathName() });
    EXPECT_EQ (run.exitStatus, 1) << run.describe();
    EXPECT_TRUE ((run.standardOutput + run.standardError).contains (line)) << run.describe();

    struct stat status {};
    // lstat looks at the entry itself without opening it, so this check can't block on the pipe
    // either.
    EXPECT_EQ (::lstat (fifo.getFullPathName().toRawUTF8(), &status), 0);
    EXPECT_TRUE (S_ISFIFO (status.st_mode)) << "the named pipe was replaced";
}

// Installs a whole package, shows that a user's own preset does not count as damage, then damages
// three files in different ways, adds three leftovers, and expects each to be named in a single
// report.
TEST (CommandLineInstaller, VerifyFindsEachKindOfDamage)
{
    qeltest::ScopedHome home;
    qeltest::ScratchFolder scratch ("cli");
    auto directory = scratch / "QEL Impulses";
    auto names = getPackageFileNames();

    ASSERT_EQ (runInstaller ({ "--accept-agreement", "--install", directory.getFullPathName() }).exitStatus, 0);
    qeltest::addPresetToFile (directory.getChildFile (names[1]), "My Own", "<PRESET gain=\"0.3\"/>");

    auto whole = runInstaller ({ "--verify", directory.getFullPathName() });
    EXPECT_EQ (whole.exitStatus, 0) << whole.describe();
    EXPECT_TRUE (whole.outputLines().contains ("ok: " + names[1] + " (user presets: My Own)")) << whole.standardOutput;
    EXPECT_TRUE (whole.outputLines().contains ("ok: " + names[2] + " (no user presets)")) << whole.standardOutput;
    EXPECT_EQ (whole.outputLines()[25], "All 24 package files are installed and whole.");

    // One sample's lowest bit flipped on disk: the file still reads.
    auto flipped = directory.getChildFile (names[4]);
    {
        MemoryBlock bytes;
        ASSERT_TRUE (flipped.loadFileAsData (bytes));
        bytes[bytes.getSize() - 8] ^= 1;
        ASSERT_TRUE (flipped.replaceWithData (bytes.getData(), bytes.getSize()));
        // Makes sure the flipped bit did not break the file's structure: the problem must be found
        // by comparing samples, not by a failure to read.
        ASSERT_TRUE (qeltest::readImpulseFile (flipped).readable);
    }

    ASSERT_TRUE (directory.getChildFile (names[7]).deleteFile());

    // A factory preset taken out.
    {
        QEL_ImpulseFile document;
        auto file = directory.getChildFile (names[10]);
        ASSERT_TRUE (document.load (file.getFullPathName()));
        auto* presets = getOrCreateChild (document.header, "presets");
        auto* first = presets->getFirstChildElement();
        ASSERT_NE (first, nullptr);
        // Copied before the element goes, because removeChildElement with true deletes it.
        auto factoryName = first->getStringAttribute ("preset_name");
        presets->removeChildElement (first, true);
        ASSERT_TRUE (document.save (file.getFullPathName()));

        // The leftovers carry the names of files 12 to 14, which stay undamaged themselves, so
        // these must still be reported as ok beside them.
        auto leftBackup = directory.getChildFile (names[12] + ".setup_backupfile");
        auto leftPackageFile = directory.getChildFile (names[13]).withFileExtension ("qelx");
        auto leftTemporary = directory.getChildFile ("." + names[14] + ".0123456789abcdef.partial");
        for (auto& leftover : { leftBackup, leftPackageFile, leftTemporary })
            ASSERT_TRUE (leftover.replaceWithText ("left by a killed run"));

        auto found = runInstaller ({ "--verify", directory.getFullPathName() });
        EXPECT_EQ (found.exitStatus, 4) << found.describe();
        auto report = found.outputLines();

        const StringArray problems {
            "problem: " + names[4] + ": its samples differ from the package's",
            "problem: " + names[7] + ": missing",
            "problem: " + names[10] + ": factory preset \"" + factoryName + "\" is missing",
            "problem: leftover of an interrupted installation: " + leftBackup.getFullPathName(),
            "problem: leftover of an interrupted installation: " + leftPackageFile.getFullPathName(),
            "problem: leftover of an interrupted installation: " + leftTemporary.getFullPathName(),
        };
        for (auto& problem : problems)
            EXPECT_TRUE (report.contains (problem)) << problem << "\n" << found.standardOutput;

        int okLines = 0;
        for (auto& line : report)
            okLines += line.startsWith ("ok: ") ? 1 : 0;
        // Only files 4, 7 and 10 lose their "ok" line: 24 - 3 = 21. The leftovers are extra
        // problems and take no file's line away, which makes 3 + 3 = 6 in the summary.
        EXPECT_EQ (okLines, 21) << found.standardOutput;
        EXPECT_EQ (report[report.size() - 1], "6 problems found.");
    }
}

// Nothing of the program opens a display: with none named, or one named
// that no server answers for, it installs and checks as anywhere else.
TEST (CommandLineInstaller, RunsWithoutADisplay)
{
    qeltest::ScopedHome home;
    qeltest::ScratchFolder scratch ("cli");

    // The framework opens its X library by name at run time: a program
    // without that name can't open one.
    MemoryBlock program;
    ASSERT_TRUE (File (QEL_INSTALL_CLI).loadFileAsData (program));
    // Built with its size, because a program contains zero bytes and a string made from the
    // pointer alone would end at the first one.
    const std::string bytes ((const char*) program.getData(), program.getSize());
    for (const std::string xName : { "libX11", "libxcb", "XOpenDisplay" })
        EXPECT_EQ (bytes.find (xName), std::string::npos) << "the program holds " << xName;

    // :99, or the first display after it that no server here has claimed.
    int unused = 99;
    // An X server for display N keeps a socket at /tmp/.X11-unix/XN and a lock at /tmp/.XN-lock;
    // either one means the number is taken.
    while (File ("/tmp/.X11-unix/X" + String (unused)).exists() || File ("/tmp/.X" + String (unused) + "-lock").exists())
        ++unused;

    // An empty optional stands for DISPLAY not being set, the other for a display that nothing
    // serves. Each gets its own directory, so the second run is a full installation too.
    for (auto display : { std::optional<String>(), std::optional<String> (":" + String (unused)) })
    {
        auto directory = scratch / ("QEL Impulses " + display.value_or ("unset"));
        qeltest::InstallerStart start;
        start.environment = { { "DISPLAY", display }, { "XAUTHORITY", std::nullopt } };

        start.arguments = StringArray { "--accept-agreement", "--install", directory.getFullPathName() };
        auto installed = runInstaller (start);
        EXPECT_EQ (installed.exitStatus, 0) << installed.describe();

        start.arguments = StringArray { "--verify", directory.getFullPathName() };
        auto verified = runInstaller (start);
        EXPECT_EQ (verified.exitStatus, 0) << verified.describe();
    }
}

// A reader of the output that goes away, or a terminal that hangs up, ends
// nothing: the installation runs to its end and its log file has every line.
TEST (CommandLineInstaller, AnOutputClosedEarlyOrAHangUpStopsNothing)
{
    qeltest::ScopedHome home;
    qeltest::ScratchFolder scratch ("cli");

    for (bool hangUp : { false, true })
    {
        SCOPED_TRACE (hangUp ? "SIGHUP" : "output closed");
        auto directory = scratch / (hangUp ? "hung up" : "closed");

        qeltest::InstallerStart start;
        start.arguments = StringArray { "--accept-agreement", "--install", directory.getFullPathName() };
        bool hungUp = false;
        if (hangUp)
        {
            start.killSignal = SIGHUP;
            // Waits for a "Write " line, so the signal arrives while files are being installed.
            // The assignment is intended: it passes the answer on and also records it for the
            // check after the run.
            start.killWhen = [&] (const String& output) { return hungUp = output.contains ("\nWrite "); };
        }
        else
        {
            // Once the reading end is closed, further writes fail and raise SIGPIPE, which ends a
            // process that leaves it at its default action.
            start.stopReadingAfterFirstLine = true;
        }
        auto outcome = runInstaller (start);

        EXPECT_EQ (outcome.exitStatus, 0) << outcome.describe();
        // Shows that the hang-up case really reached its moment; without it, a run that was never
        // sent the signal would pass as well.
        EXPECT_EQ (hungUp, hangUp);
        auto run = qeltest::lastRunInLogFile();
        EXPECT_EQ (run[run.size() - 1], "Installation successfully!") << run.joinIntoString ("\n");
        // The closing line alone would not show that the lines in between were logged while the
        // output was gone, hence a lower bound on their number.
        EXPECT_GT (run.size(), 70);
        EXPECT_TRUE (qeltest::readImpulseFile (directory.getChildFile (getPackageFileNames()[23])).readable);
    }
}

// The progress is for a person at a terminal, never in a log of standard error.
TEST (CommandLineInstaller, ShowsItsProgressOnlyOnATerminal)
{
    qeltest::ScopedHome home;
    qeltest::ScratchFolder scratch ("cli");
    auto names = getPackageFileNames();

    // Two empty targets, so both runs go through the same steps and their outputs can be compared.
    auto pipedInto = scratch / "piped", terminalInto = scratch / "terminal";

    qeltest::InstallerStart start;
    start.arguments = StringArray { "--accept-agreement", "--install", pipedInto.getFullPathName() };
    auto piped = runInstaller (start);
    EXPECT_EQ (piped.exitStatus, 0) << piped.describe();
    EXPECT_EQ (piped.standardError, "");

    start.arguments = StringArray { "--accept-agreement", "--install", terminalInto.getFullPathName() };
    start.stderrOnTerminal = true;
    auto onTerminal = runInstaller (start);
    EXPECT_EQ (onTerminal.exitStatus, 0) << onTerminal.describe();
    // The terminal on standard error must not change standard output; apart from the directory's
    // path, both runs print the same.
    EXPECT_EQ (onTerminal.standardOutput, piped.standardOutput.replace (pipedInto.getFullPathName(), terminalInto.getFullPathName()));
    // The count is of files already finished, so it runs from "0 of 24 installed, now" the first
    // file to "23 of 24 installed, now" the last. The carriage return and ESC[K go back to the
    // start of the line and erase it, so that a shorter name leaves no rest of a longer one.
    for (int k = 0; k < names.size(); ++k)
        EXPECT_TRUE (onTerminal.standardError.contains ("\r\x1b[K" + String (k) + " of 24 installed, now " + names[k])) << k;
    EXPECT_TRUE (onTerminal.standardError.endsWith ("\r\x1b[K")) << "the last progress is cleared";
}

// Killed (SIGKILL) at moments spread over an upgrade of files holding the
// user's presets, then run to its end: every preset is in its file and
// nothing of the killed runs is left.
TEST (CommandLineInstaller, AnInstallationKilledAnywhereAndRunAgainKeepsEveryUserPreset)
{
    qeltest::ScopedHome home;
    qeltest::ScratchFolder scratch ("cli");
    auto directory = scratch / "QEL Impulses";
    auto names = getPackageFileNames();
    const StringArray install { "--accept-agreement", "--install", directory.getFullPathName() };

    // A complete package comes first, so that each later run is an upgrade that has to carry
    // presets over.
    ASSERT_EQ (runInstaller (install).exitStatus, 0);

    qeltest::UpgradeScene scene;
    for (int i = 0; i < names.size(); ++i)
    {
        // Each file gets a preset with a name and data of its own, for example "My preset 12" with
        // gain 0.12, so a preset that ended up in the wrong file would not be taken for the right
        // one.
        qeltest::PresetEntry preset { "My preset " + String (i), "<PRESET gain=\"0." + String (i) + "\"/>" };
        qeltest::addPresetToFile (directory.getChildFile (names[i]), preset.name, preset.data);
        // The preset is entered both as what the old file holds and as what must be carried over,
        // which expectPackageWithPresets() reads at the end.
        scene.oldFiles.push_back ({ names[i], { preset }, false, { preset } });
    }

    auto linesStartingWith = [] (const String& output, const String& step)
    {
        int count = 0;
        for (auto& line : StringArray::fromLines (output))
            count += line.startsWith (step) ? 1 : 0;
        return count;
    };

    struct Kill { String atStep; int count; };
    // Unpacking, then steps of the first, early, middle and late files; the
    // last point leaves two files' work, so the kill lands before the end.
    const Kill kills[] = { { "Please wait...", 1 }, { "Delete old ", 1 }, { "Merge user preset ", 6 },
                           { "Write ", 30 }, { "Delete BackupFile ", 18 }, { "Read old Preset ", 90 },
                           { "Delete old ", 22 } };

    // The directory is not restored between kills: each run starts from what the one before left
    // behind, so recovery from a recovery is tested as well.
    for (auto& kill : kills)
    {
        qeltest::InstallerStart start;
        start.arguments = install;
        // At least, not exactly, because several lines may arrive between two looks at the output.
        // The count covers this run's output, not that of earlier runs.
        start.killWhen = [&] (const String& output) { return linesStartingWith (output, kill.atStep) >= kill.count; };
        auto killed = runInstaller (start);
        // A run that finished before its kill point would show no signal here, so the test can't
        // pass without having interrupted the installer each time.
        EXPECT_EQ (killed.signal, SIGKILL) << kill.atStep << " " << kill.count << "\n" << killed.describe();
    }

    auto last = runInstaller (install);
    EXPECT_EQ (last.exitStatus, 0) << last.describe();
    // The exact listing catches backups, package files and temporaries of all the killed runs, and
    // the scene catches a preset lost in any of them.
    expectPackageWithPresets (directory, scene, last.describe());
    EXPECT_EQ (runInstaller ({ "--verify", directory.getFullPathName() }).exitStatus, 0);
}
