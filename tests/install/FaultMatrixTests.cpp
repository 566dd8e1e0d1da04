// Real faults at each step of an installation, one table: the failure must be
// reported with its own line as a failure, and the user's old impulse file (at
// its target or in its backup) and the plug-in's settings must survive byte
// for byte.
//
// Each case installs in a forked child that runs under its fault (a file size
// limit, the ids of nobody, a full tmpfs or a read-only mount in the child's
// own mount namespace, the fault shim); immutable files and folders are set up
// around the child. What a mount hides vanishes with the child, so for those
// cases the child checks the files itself.

#include "ImpulseFixtures.h"
#include "RecordingReporter.h"
#include "install/InstallSpace.h"
#include "contents/PackageFileNames.h"
#include "install/PackageInstaller.h"
#include "install/SettingsFile.h"
#include "support/FaultInjection.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
    using qeltest::PresetEntry;
    using Presets = std::vector<PresetEntry>;

    const String closeOthers ("\nClose all other audio applications and try the installation again!");
    constexpr float oldMarker = 0.75f, newMarker = 0.25f;
    constexpr int64 tmpfsBytes = 262144;

    //==============================================================================
    /** The fault of one case: the conditions of the child that installs, and
        an immutable file or folder held around it. */
    struct Fault
    {
        qeltest::ChildConditions child;
        std::unique_ptr<qeltest::ScopedImmutable> immutable;
        File fullTmpfs;     // the folder under child's tmpfs: its files are copied in, then the rest filled
        bool fillTmpfs = true;
        String whyNot;      // set when this machine can't produce it
    };

    Fault noFault()                                 { return {}; }

    Fault sizeLimit (int64 bytes)
    {
        Fault f;
        f.child.withFileSizeLimit (bytes);
        return f;
    }

    Fault immutable (const File& file)
    {
        Fault f;
        f.whyNot = qeltest::whyImmutableUnavailable (file.getParentDirectory());
        if (f.whyNot.isEmpty())
        {
            f.immutable = std::make_unique<qeltest::ScopedImmutable> (file);
            if (! f.immutable->isSet())
                f.whyNot = "chattr +i failed on " + file.getFullPathName();
        }
        return f;
    }

    Fault unprivileged()
    {
        Fault f;
        f.child.asUnprivileged();
        return f;
    }

    /** A small tmpfs over folder holding folder's files, full. */
    Fault fullDisk (const File& folder)
    {
        Fault f;
        f.child.withTmpfs (folder, tmpfsBytes);
        f.fullTmpfs = folder;
        return f;
    }

    /** A roomy tmpfs over folder holding folder's files, that can hold only
        `inodes` files and folders (its root among them). */
    Fault fewInodes (const File& folder, int64 inodes)
    {
        Fault f;
        f.child.withTmpfs (folder, 512 * 1024 * 1024, inodes);
        f.fullTmpfs = folder;
        f.fillTmpfs = false;
        return f;
    }

    Fault readOnly (const File& folder)
    {
        Fault f;
        f.child.withReadOnly (folder);
        return f;
    }

    Fault shim (const String& paths, const String& calls)
    {
        qeltest::ShimFaults faults;
        faults.paths = paths;
        faults.calls = calls;

        Fault f;
        f.child.withShim (faults);
        return f;
    }

    //==============================================================================
    /** The files of one case: the settings, the chosen directory's parent and the
        directory itself, the first package file's target, package file and backup. */
    struct Scene
    {
        qeltest::ScratchFolder scratch { "matrix" };
        File settings = getSettingsFileLocation();
        File parent = scratch / "Music";
        File directory = parent.getChildFile ("QEL Impulses");
        File target = directory.getChildFile (getPackageFileNames()[0]);
        File packageFile = target.withFileExtension ("qelx");
        File backup = target.getSiblingFile (target.getFileName() + ".setup_backupfile");

        String expand (const String& text) const
        {
            auto expanded = text.replace ("{T}", target.getFullPathName()).replace ("{B}", backup.getFullPathName())
                                .replace ("{D}", directory.getFullPathName()).replace ("{Q}", packageFile.getFileName())
                                .replace ("{S}", settings.getFullPathName())
                                .replace ("{F}", settings.getParentDirectory().getFullPathName());

            if (expanded.contains ("{N}"))
            {
                constexpr int64 megabyte = 1024 * 1024;
                auto needed = getBytesNeededToInstall (File (QEL_DATA_ARCHIVE), directory).value_or (0);
                expanded = expanded.replace ("{N}", String ((needed + megabyte - 1) / megabyte));
            }

            return expanded;
        }
    };

    enum class Run { wholeInstallation, fileStep };
    enum class Kept { oldAtTarget, oldInBackup, settingsUntouched };

    struct MatrixCase
    {
        const char* name;
        Run run;
        // What stands in the directory beforehand, then the fault, applied just before the run.
        std::function<void (Scene&)> arrange;
        std::function<Fault (Scene&)> fault;
        std::vector<String> alerts;    // {T} target, {B} backup, {D} directory, {N} MB the package needs there
        Kept kept;
        bool leavesNothingNew = false; // the directory holds just what it held before
    };

    void PrintTo (const MatrixCase& c, std::ostream* out) { *out << c.name; }

    const Presets userPresets { { "Mine", "m" } };
    const Presets factory { { "Natural", "n1" }, { "Vocal", "n2" } };

    // An old file of one channel with a preset the new file lacks, and a package file of two.
    void oldAndPackage (Scene& s)
    {
        s.directory.createDirectory();
        qeltest::writeImpulseFile (s.target, oldMarker, userPresets, 1);
        qeltest::writeImpulseFile (s.packageFile, newMarker, factory, 2);
    }

    // An old file with the user's preset, and nothing unpacked yet.
    void oldFileOnly (Scene& s)
    {
        s.directory.createDirectory();
        qeltest::writeImpulseFile (s.target, oldMarker, userPresets, 1);
    }

    // An old file whose presets the new file has too, so nothing is merged.
    void oldWithoutUserPresets (Scene& s)
    {
        qeltest::writeImpulseFile (s.target, oldMarker, { { "Natural", "o1" } }, 1);
        qeltest::writeImpulseFile (s.packageFile, newMarker, factory, 2);
    }

    // A readable backup left by an earlier run that stopped, holding a preset
    // the target lacks: it is refreshed from the target before the target goes.
    void oldPackageAndKeptBackup (Scene& s)
    {
        oldAndPackage (s);
        qeltest::writeImpulseFile (s.backup, oldMarker, { { "Earlier", "e" }, { "Mine", "m" } }, 1);
    }

    // The run stops at its first file: a folder holds the target's name.
    void stopAtFirstFile (Scene& s)
    {
        s.target.createDirectory();
    }

    // The system's reasons and their hints, as the user reads them.
    const String notPermitted (": Operation not permitted. Choose a folder you can write to.");
    const String denied (": Permission denied. Choose a folder you can write to.");
    const String readOnlyVolume (": Read-only file system. Choose a folder on a volume that is not read-only.");
    const String noSpace (": No space left on device. Free some space or choose another folder.");
    const String tooLarge (": File too large. The system limits the size of your files: choose another folder or lift the limit.");
    const String ioError (": Input/output error. The disk may be failing: copy your files elsewhere and check the disk.");
    const String folderInTheWay (": Is a directory. A folder stands where a file must go: move it away and try again.");
    const String fileInTheWay (": File exists. Something of that name is in the way: choose another folder.");

    String dirLine (const String& reason)   { return "Can't Create Directory {D}" + reason + " Installation aborted."; }
    String unpackLine (const String& reason, const String& entry = "{Q}")
    {
        return "Can't unpack " + entry + " into {D}" + reason + " Installation aborted.";
    }
    String settingsLine (const String& reason)
    {
        return "Can't store {D} as QEL2's impulse directory in {S}" + reason
               + ". The package is installed, but QEL2 will not look there: make {F} writable and run the setup again,"
                 " or choose the folder in QEL2.";
    }
    const String fileAborted ("Installation aborted");
    const String folderAtTarget ("{T} is a Directory: a folder stands where the impulse file must go. Move it away (keeping what is in it) and try again.");

    int64 sizeOf (const File& f) { return f.getSize(); }

    const MatrixCase cases[] = {
        //==============================================================================
        // Settings write: the run goes on to its first file, which stops it, and the file stays as it was.
        { "SettingsWrite_FileSizeLimit", Run::wholeInstallation, stopAtFirstFile,
          [] (Scene&) { return sizeLimit (16); }, { unpackLine (tooLarge) }, Kept::settingsUntouched },
        { "SettingsWrite_ImmutableFile", Run::wholeInstallation, stopAtFirstFile,
          [] (Scene& s) { return immutable (s.settings); },
          { folderAtTarget, fileAborted }, Kept::settingsUntouched },
        { "SettingsWrite_ImmutableFolder", Run::wholeInstallation, stopAtFirstFile,
          [] (Scene& s) { return immutable (s.settings.getParentDirectory()); },
          { folderAtTarget, fileAborted }, Kept::settingsUntouched },
        { "SettingsWrite_FullDisk", Run::wholeInstallation, stopAtFirstFile,
          [] (Scene& s) { return fullDisk (s.settings.getParentDirectory()); },
          { folderAtTarget, fileAborted }, Kept::settingsUntouched },
        { "SettingsWrite_ReadOnlyMount", Run::wholeInstallation, stopAtFirstFile,
          [] (Scene& s) { return readOnly (s.settings.getParentDirectory()); },
          { folderAtTarget, fileAborted }, Kept::settingsUntouched },
        { "SettingsWrite_ShimFailsFsync", Run::wholeInstallation, stopAtFirstFile,
          [] (Scene&) { return shim ("*QEL.settings*", "fsync"); },
          { folderAtTarget, fileAborted }, Kept::settingsUntouched },
        // The package installs, the setting can't be stored: the run fails, saying both.
        { "SettingsWrite_ImmutableFolderAfterInstalling", Run::wholeInstallation, [] (Scene&) {},
          [] (Scene& s) { return immutable (s.settings.getParentDirectory()); },
          { settingsLine (": Operation not permitted") }, Kept::settingsUntouched },
        { "SettingsWrite_ReadOnlyMountAfterInstalling", Run::wholeInstallation, [] (Scene&) {},
          [] (Scene& s) { return readOnly (s.settings.getParentDirectory()); },
          { settingsLine (": Read-only file system") }, Kept::settingsUntouched },
        // As nobody neither the settings nor the directory can be written.
        { "SettingsWriteAndDirectoryCreation_Unprivileged", Run::wholeInstallation, [] (Scene&) {},
          [] (Scene&) { return unprivileged(); },
          { dirLine (denied) }, Kept::settingsUntouched },

        //==============================================================================
        // Directory creation.
        { "DirectoryCreation_ImmutableParent", Run::wholeInstallation, [] (Scene&) {},
          [] (Scene& s) { return immutable (s.parent); }, { dirLine (notPermitted) }, Kept::settingsUntouched },
        { "DirectoryCreation_ReadOnlyMount", Run::wholeInstallation, [] (Scene&) {},
          [] (Scene& s) { return readOnly (s.parent); }, { dirLine (readOnlyVolume) }, Kept::settingsUntouched },
        { "DirectoryCreation_FileInTheWay", Run::wholeInstallation, [] (Scene& s) { s.directory.replaceWithText ("in the way"); },
          [] (Scene&) { return noFault(); }, { dirLine (fileInTheWay) }, Kept::settingsUntouched },

        //==============================================================================
        // Unpacking: the package's entries are far above 64 KiB, the old file far below.
        // The first entry fails, so its step can't move it into place.
        { "Unpack_FileSizeLimit", Run::wholeInstallation, [] (Scene& s) { oldAndPackage (s); },
          [] (Scene&) { return sizeLimit (65536); }, { unpackLine (tooLarge) }, Kept::oldAtTarget },
        // A disk already full is refused before anything is unpacked.
        { "SpaceCheck_FullDisk", Run::wholeInstallation, [] (Scene& s) { oldAndPackage (s); },
          [] (Scene& s) { return fullDisk (s.directory); },
          { "Not enough free space in {D}: {N} MB needed, 0 MB free. Installation aborted." }, Kept::oldAtTarget },
        { "Unpack_ShimCutsTheEntry", Run::wholeInstallation, [] (Scene& s) { oldAndPackage (s); },
          [] (Scene&) { return shim ("*.qelx.*.partial", "write"); },
          { unpackLine (ioError) }, Kept::oldAtTarget },
        // Folders the package can't be unpacked into, as the user meets them:
        // nothing of the run is left there.
        { "Unpack_ReadOnlyEmptyFolder", Run::wholeInstallation, [] (Scene& s) { s.directory.createDirectory(); },
          [] (Scene& s) { return readOnly (s.directory); }, { unpackLine (readOnlyVolume) }, Kept::oldAtTarget, true },
        { "Unpack_ReadOnlyFolderWithOldFiles", Run::wholeInstallation, oldFileOnly,
          [] (Scene& s) { return readOnly (s.directory); }, { unpackLine (readOnlyVolume) }, Kept::oldAtTarget, true },
        // As nobody, in a folder of root's: neither the setting nor the package can be written.
        { "Unpack_UnprivilegedInAForeignFolder", Run::wholeInstallation, oldFileOnly,
          [] (Scene&) { return unprivileged(); }, { unpackLine (denied) }, Kept::settingsUntouched, true },
        { "Unpack_OutOfInodes", Run::wholeInstallation, oldFileOnly,
          // Its root and the old file, then eight entries: the ninth finds no inode.
          [] (Scene& s) { return fewInodes (s.directory, 10); },
          { unpackLine (noSpace, getPackageFileNames()[8].replace (".qel", ".qelx")) }, Kept::oldAtTarget, true },

        //==============================================================================
        // Backup copy.
        { "BackupCopy_FileSizeLimit", Run::fileStep, oldAndPackage,
          [] (Scene& s) { return sizeLimit (sizeOf (s.target) / 2); }, { "Can't write backupfile {B}" + tooLarge }, Kept::oldAtTarget },
        { "BackupCopy_FullDisk", Run::fileStep, oldAndPackage,
          [] (Scene& s) { return fullDisk (s.directory); },
          { "Can't write backupfile {B}" + noSpace }, Kept::oldAtTarget },
        { "BackupCopy_ImmutableFolder", Run::fileStep, oldAndPackage,
          [] (Scene& s) { return immutable (s.directory); },
          { "Can't write backupfile {B}" + notPermitted }, Kept::oldAtTarget },
        { "BackupCopy_ReadOnlyMount", Run::fileStep, oldAndPackage,
          [] (Scene& s) { return readOnly (s.directory); },
          { "Can't write backupfile {B}" + readOnlyVolume }, Kept::oldAtTarget },
        { "BackupCopy_DirectoryInTheWay", Run::fileStep,
          [] (Scene& s) { oldAndPackage (s); s.backup.getChildFile ("inside").create(); },
          [] (Scene&) { return noFault(); }, { "Can't write backupfile {B}" + folderInTheWay }, Kept::oldAtTarget },
        { "BackupCopy_ShimFailsFsync", Run::fileStep, oldAndPackage,
          [] (Scene&) { return shim ("*setup_backupfile*", "fsync"); },
          { "Can't write backupfile {B}" + ioError }, Kept::oldAtTarget },

        //==============================================================================
        // Reading the old file: the copy before it reads the same bytes, so no
        // fault of the disk reaches the read alone; a damaged old file stands in.
        { "OldRead_DamagedFile", Run::fileStep,
          [] (Scene& s) { s.target.replaceWithText ("damaged"); qeltest::writeImpulseFile (s.packageFile, newMarker, factory); },
          [] (Scene&) { return noFault(); }, { "Can't open old {T}" + closeOthers }, Kept::oldAtTarget },

        //==============================================================================
        // Deleting the old file.
        { "OldDelete_ImmutableFile", Run::fileStep, oldAndPackage,
          [] (Scene& s) { return immutable (s.target); },
          { "Can't overwrite {T}" + notPermitted }, Kept::oldAtTarget },
        { "OldDelete_ShimFailsUnlink", Run::fileStep, oldAndPackage,
          [] (Scene& s) { return shim (s.target.getFullPathName(), "unlink"); },
          { "Can't overwrite {T}" + ioError }, Kept::oldAtTarget },

        //==============================================================================
        // Moving the package file into place.
        { "Move_ImmutablePackageFile", Run::fileStep, oldAndPackage,
          [] (Scene& s) { return immutable (s.packageFile); },
          { "Can't move {T}" + notPermitted }, Kept::oldInBackup },
        // A folder of the package file's name is moved like a file, and the
        // step finds it no impulse file when it reads it back.
        { "Move_DirectoryInTheWay", Run::fileStep,
          [] (Scene& s) { qeltest::writeImpulseFile (s.target, oldMarker, userPresets, 1); s.packageFile.getChildFile ("inside").create(); },
          [] (Scene&) { return noFault(); }, { "Can't open new {T}" + closeOthers }, Kept::oldInBackup },
        { "Move_ShimFailsRename", Run::fileStep, oldAndPackage,
          [] (Scene& s) { return shim (s.packageFile.getFullPathName(), "rename"); },
          { "Can't move {T}" + ioError }, Kept::oldInBackup },

        //==============================================================================
        // The merge save: the merged file is larger than the old one and the backup.
        { "MergeSave_FileSizeLimit", Run::fileStep, oldAndPackage,
          [] (Scene& s) { return sizeLimit (sizeOf (s.target) + 64); }, { "Can't save {T}for merging" + tooLarge }, Kept::oldInBackup },
        { "MergeSave_ShimFailsFsync", Run::fileStep, oldAndPackage,
          [] (Scene& s) {
              return shim (s.target.getSiblingFile ("." + s.target.getFileName() + ".[0-9a-f]*.partial").getFullPathName(), "fsync"); },
          { "Can't save {T}for merging" + ioError }, Kept::oldInBackup },

        //==============================================================================
        // Reading the new file back: as for the old file, no disk fault reaches
        // a read alone; a damaged package file stands in.
        { "RewriteLoad_DamagedPackageFile", Run::fileStep,
          [] (Scene& s) { qeltest::writeImpulseFile (s.target, oldMarker, {}, 1); s.packageFile.replaceWithText ("damaged"); },
          [] (Scene&) { return noFault(); }, { "Can't open (2) new {T}" + closeOthers }, Kept::oldInBackup },

        //==============================================================================
        // The rewrite save: nothing merged, and the rewritten file (it carries
        // its path) is larger than the old one.
        { "RewriteSave_FileSizeLimit", Run::fileStep, oldWithoutUserPresets,
          [] (Scene& s) { return sizeLimit (sizeOf (s.target) + 64); }, { "Can't save (2) {T}" + tooLarge }, Kept::oldInBackup },
        { "RewriteSave_ShimFailsRename", Run::fileStep, oldWithoutUserPresets,
          [] (Scene& s) {
              return shim (s.target.getSiblingFile ("." + s.target.getFileName() + ".[0-9a-f]*.partial").getFullPathName(), "rename"); },
          { "Can't save (2) {T}" + ioError }, Kept::oldInBackup },

        //==============================================================================
        // Refreshing a kept backup: when it can't be replaced, the target and
        // the backup both stay as they were.
        { "BackupRefresh_ImmutableBackup", Run::fileStep, oldPackageAndKeptBackup,
          [] (Scene& s) { return immutable (s.backup); },
          { "Can't write backupfile {B}" + notPermitted }, Kept::oldAtTarget },

        // Deleting the backup.
        { "BackupDelete_ShimFailsUnlink", Run::fileStep, oldAndPackage,
          [] (Scene& s) { return shim (s.backup.getFullPathName(), "unlink"); },
          { "Can't delete backupfile {B}" + ioError }, Kept::oldInBackup },
    };

    /** What stood on disk before the run. */
    struct Before
    {
        MemoryBlock target, backup, settings;
    };

    using Check = std::function<void (bool, const String&)>;

    void checkReported (bool result, const qeltest::RecordingReporter& reporter, const std::vector<String>& expected, const Check& check)
    {
        check (! result, "the installation reported success");
        check (reporter.failures == expected, "failures reported: " + StringArray (reporter.failures.data(), (int) reporter.failures.size())
                                                                         .joinIntoString (" | "));

        // The log ends with the failure lines, in order.
        String expectedEnd;
        for (auto& line : expected)
            expectedEnd << line << "\n";
        check (reporter.log.endsWith (expectedEnd), "the log does not end with the failures: " + reporter.log);
    }

    void checkNothingLost (const Scene& s, const MatrixCase& c, const Before& before, const Check& check)
    {
        // The user's old file, byte for byte.
        switch (c.kept)
        {
            case Kept::oldAtTarget:
                check (qeltest::fileBytes (s.target) == before.target, "old file not intact at its target");
                if (before.backup.getSize() > 0)
                    check (qeltest::fileBytes (s.backup) == before.backup, "an earlier backup was touched");
                break;
            case Kept::oldInBackup:
            {
                auto expectedBackup = before.backup.getSize() > 0 ? before.backup : before.target;
                check (s.backup.existsAsFile() && qeltest::fileBytes (s.backup) == expectedBackup, "old file not intact in the backup");
                break;
            }
            case Kept::settingsUntouched:
                if (before.target.getSize() > 0)
                    check (qeltest::fileBytes (s.target) == before.target, "old file not intact at its target");
                break;
        }

        if (c.leavesNothingNew)
        {
            auto expected = before.target.getSize() > 0 ? StringArray (s.target.getFileName()) : StringArray();
            check (qeltest::namesIn (s.directory) == expected,
                   "the directory holds " + qeltest::namesIn (s.directory).joinIntoString (", "));
        }

        // The settings: untouched by a failed write; else only our pair changed.
        if (c.kept == Kept::settingsUntouched)
        {
            check (qeltest::fileBytes (s.settings) == before.settings, "the settings file changed");
        }
        else
        {
            auto settings = openSettingsFile();
            check (settings->getValue ("PLUGIN_OWN_SETTING") == "kept", "the plug-in's own setting was lost");
            check (settings->getAllProperties().size() == 2, "the settings hold other pairs than before");

            if (c.run == Run::fileStep)
                check (qeltest::fileBytes (s.settings) == before.settings, "the file step changed the settings");
            else
                check (settings->getValue (impulsePathSetting) == s.directory.getFullPathName(), "the chosen directory was not stored");
        }
    }

    class FaultMatrix : public testing::TestWithParam<MatrixCase> {};
}

TEST_P (FaultMatrix, FailureIsReportedAndNothingIsLost)
{
    auto& c = GetParam();
    Scene s;

    // The plug-in's settings, with a pair of its own besides ours.
    {
        auto settings = openSettingsFile();
        settings->setValue (impulsePathSetting, "/elsewhere");
        settings->setValue ("PLUGIN_OWN_SETTING", "kept");
    }

    ASSERT_TRUE (s.parent.createDirectory());
    if (c.run == Run::fileStep)
    {
        ASSERT_TRUE (s.directory.createDirectory());
    }

    c.arrange (s);
    const Before before { qeltest::fileBytes (s.target), qeltest::fileBytes (s.backup), qeltest::fileBytes (s.settings) };
    ASSERT_GT (before.settings.getSize(), 0u);

    auto fault = c.fault (s);
    if (fault.whyNot.isNotEmpty())
        GTEST_SKIP() << fault.whyNot;
    QEL_SKIP_UNLESS_POSSIBLE (fault.child);

    // A tmpfs hides what the folder held: the child puts it back before filling the rest.
    qeltest::ScratchFolder tmpfsContent ("tmpfs-content");
    if (fault.fullTmpfs != File())
    {
        for (auto& file : fault.fullTmpfs.findChildFiles (File::findFiles, false))
        {
            ASSERT_TRUE (file.copyFileTo (tmpfsContent / file.getFileName()));
        }
    }

    std::vector<String> expected;
    for (auto& alert : c.alerts)
        expected.push_back (s.expand (alert));

    // What the child's mounts hide from this process, the child checks itself.
    auto checkInChild = fault.child.needsMountNamespace();

    auto child = qeltest::runInChild (fault.child, [&] (qeltest::Findings& findings)
    {
        Check check = [&] (bool ok, const String& what) { findings.check (ok, what); };

        if (fault.fullTmpfs != File())
        {
            for (auto& file : tmpfsContent.get().findChildFiles (File::findFiles, false))
                file.copyFileTo (fault.fullTmpfs.getChildFile (file.getFileName()));

            if (fault.fillTmpfs && ! qeltest::fillDisk (fault.fullTmpfs))
                return findings.fail ("the tmpfs did not fill");
        }

        qeltest::RecordingReporter reporter;
        PackageInstaller installer (s.directory, File (QEL_DATA_ARCHIVE));
        auto result = c.run == Run::fileStep ? installer.installImpulseFile (s.target.getFileName(), reporter)
                                             : installer.run (reporter);

        checkReported (result, reporter, expected, check);

        if (checkInChild)
            checkNothingLost (s, c, before, check);
    });

    EXPECT_TRUE (child.ok()) << child.describe();

    if (! checkInChild)
    {
        checkNothingLost (s, c, before, [] (bool ok, const String& what) { EXPECT_TRUE (ok) << what; });
    }
}

INSTANTIATE_TEST_SUITE_P (Steps, FaultMatrix, testing::ValuesIn (cases),
                          [] (const testing::TestParamInfo<MatrixCase>& param) { return std::string (param.param.name); });

// The run's unpacking syncs every package file it writes; the move into place
// must not sync it again, so a sync of a .qelx is never needed for success.
TEST (InstallRunSyncs, AnUnpackedFileIsNotSyncedAgainByTheMove)
{
    Scene s;
    ASSERT_TRUE (s.directory.createDirectory());
    qeltest::writeImpulseFile (s.target, oldMarker, { { "Mine", "m" } });

    auto conditions = qeltest::ChildConditions().withShim ({ "*.qelx", "fsync,fdatasync", "EIO", -1, {} });
    QEL_SKIP_UNLESS_POSSIBLE (conditions);

    auto child = qeltest::runInChild (conditions, [&] (qeltest::Findings& findings)
    {
        qeltest::RecordingReporter reporter;
        findings.check (PackageInstaller (s.directory, File (QEL_DATA_ARCHIVE)).run (reporter),
                        "the run failed: " + reporter.log.getLastCharacters (400));
        findings.check (qeltest::readImpulseFile (s.target).readable, "the first package file was not installed");
    });
    EXPECT_TRUE (child.ok()) << child.describe();
}
