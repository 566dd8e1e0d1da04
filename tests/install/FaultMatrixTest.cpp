// Real faults at each step of an installation, one table: the failure must be
// reported with its own line and alert, and the user's old impulse file (at
// its target or in its backup) and the plug-in's settings must survive byte
// for byte.
//
// The panel runs in this process; the faults are put on the folders and on
// this process itself, never in a forked child (which could not use the
// display): immutable files and folders, a file size limit, an effective uid
// of nobody, mounts in a private mount namespace this process enters, and the
// fault shim for calls no real fault reaches on its own.

#include "ImpulseFixtures.h"
#include "InstallRunDriver.h"
#include "install/PackageFileNames.h"
#include "install/SettingsFile.h"
#include "support/FaultInjection.h"
#include "support/GuiHarness.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <csignal>
#include <dlfcn.h>
#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
    using qeltest::PresetSpec;
    using Presets = std::vector<PresetSpec>;

    const String closeOthers ("\nClose all other audio applications and try the installation again!");
    constexpr float oldMarker = 0.75f, newMarker = 0.25f;

    //==============================================================================
    // Faults, each undone when it goes out of scope.
    struct Fault
    {
        virtual ~Fault() = default;

        /** Called once the run is over; the rest stays in force while the
            test looks at what the run left (a tmpfs must stay mounted). */
        virtual void runEnded() {}

        String whyNot;   // set when this machine can't produce it
    };

    struct FileSizeLimit : Fault
    {
        explicit FileSizeLimit (rlim_t bytes)
        {
            std::signal (SIGXFSZ, SIG_IGN);
            getrlimit (RLIMIT_FSIZE, &saved);
            rlimit limit { bytes, saved.rlim_max };
            if (setrlimit (RLIMIT_FSIZE, &limit) != 0)
                whyNot = "setrlimit (RLIMIT_FSIZE) refused";
        }

        ~FileSizeLimit() override   { setrlimit (RLIMIT_FSIZE, &saved); }

        rlimit saved {};
    };

    struct Immutable : Fault
    {
        explicit Immutable (const File& f) : file (f)
        {
            whyNot = qeltest::whyImmutableUnavailable (f.getParentDirectory());
            if (whyNot.isEmpty() && ! file.isSet())
                whyNot = "chattr +i failed on " + f.getFullPathName();
        }

        qeltest::ScopedImmutable file;
    };

    struct Unprivileged : Fault
    {
        Unprivileged()
        {
            if (geteuid() != 0)
                whyNot = "needs root to act as nobody and back";
            else if (setegid (65534) != 0 || seteuid (65534) != 0)
                whyNot = "seteuid (65534) refused";
        }

        ~Unprivileged() override    { runEnded(); }

        void runEnded() override
        {
            if (whyNot.isEmpty() && geteuid() != 0 && (seteuid (0) != 0 || setegid (0) != 0))
                std::abort();   // the rest of the process would run as nobody
        }
    };

    /** This process's own mount namespace, entered once; the mounts in it vanish with the process. */
    String enterPrivateMountNamespace()
    {
        static const String why = []
        {
            if (geteuid() != 0)
                return String ("needs root for a private mount namespace");
            if (unshare (CLONE_NEWNS) != 0)
                return "unshare (CLONE_NEWNS) refused: " + String (std::strerror (errno));
            if (mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                return "making / private refused: " + String (std::strerror (errno));
            return String();
        }();
        return why;
    }

    struct Mount : Fault
    {
        /** A small, full tmpfs over folder (its files copied in first), or folder read-only. */
        Mount (const File& f, bool fullTmpfs) : folder (f)
        {
            whyNot = enterPrivateMountNamespace();
            if (whyNot.isNotEmpty())
                return;

            auto path = folder.getFullPathName().toStdString();

            if (fullTmpfs)
            {
                qeltest::ScratchFolder keep ("tmpfs-content");
                for (auto& child : folder.findChildFiles (File::findFiles, false))
                    child.copyFileTo (keep / child.getFileName());

                if (mount ("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=262144,mode=0755") != 0)
                {
                    whyNot = "mounting a tmpfs refused";
                    return;
                }

                mounted = true;
                for (auto& child : keep.get().findChildFiles (File::findFiles, false))
                    child.copyFileTo (folder.getChildFile (child.getFileName()));

                if (! qeltest::fillDisk (folder))
                    whyNot = "the tmpfs did not fill";
            }
            else
            {
                mounted = mount (path.c_str(), path.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0;
                if (! mounted || mount (nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
                    whyNot = "a read-only bind mount was refused";
            }
        }

        ~Mount() override
        {
            if (mounted)
                umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH);
        }

        File folder;
        bool mounted = false;
    };

    struct Shim : Fault
    {
        Shim (const String& paths, const String& calls)
        {
            reload = reinterpret_cast<void (*)()> (dlsym (RTLD_DEFAULT, "qel_faultshim_reload"));
            if (reload == nullptr)
            {
                whyNot = "the fault shim is not linked in";
                return;
            }

            setenv ("QEL_FAULT_PATHS", paths.toRawUTF8(), 1);
            setenv ("QEL_FAULT_CALLS", calls.toRawUTF8(), 1);
            setenv ("QEL_FAULT_ERRNO", "EIO", 1);
            setenv ("QEL_FAULT_AFTER_BYTES", "-1", 1);
            unsetenv ("QEL_FAULT_LOG");
            reload();
        }

        ~Shim() override
        {
            if (reload != nullptr)
            {
                unsetenv ("QEL_FAULT_PATHS");
                reload();
            }
        }

        void (*reload)() = nullptr;
    };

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
            return text.replace ("{T}", target.getFullPathName()).replace ("{B}", backup.getFullPathName())
                       .replace ("{D}", directory.getFullPathName());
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
        std::function<std::unique_ptr<Fault> (Scene&)> fault;
        std::vector<String> alerts;    // {T} target, {B} backup, {D} directory
        Kept kept;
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

    // An old file whose presets the new file has too, so nothing is merged.
    void oldWithoutUserPresets (Scene& s)
    {
        qeltest::writeImpulseFile (s.target, oldMarker, { { "Natural", "o1" } }, 1);
        qeltest::writeImpulseFile (s.packageFile, newMarker, factory, 2);
    }

    // A readable backup left by an earlier failed upgrade, holding every preset
    // of the target too: it is kept as it is, never copied over.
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

    std::unique_ptr<Fault> sizeLimit (rlim_t bytes)      { return std::make_unique<FileSizeLimit> (bytes); }

    const String dirLine ("Can't Create Directory {D} . Installation aborted.");
    const String fileAborted ("Installation aborted");

    int64 sizeOf (const File& f) { return f.getSize(); }

    const MatrixCase cases[] = {
        //==============================================================================
        // Settings write: the run goes on, reports nothing, and the file stays as it was.
        { "SettingsWrite_FileSizeLimit", Run::wholeInstallation, stopAtFirstFile,
          [] (Scene&) { return sizeLimit (16); }, { "{T} is a Directory", fileAborted }, Kept::settingsUntouched },
        { "SettingsWrite_ImmutableFile", Run::wholeInstallation, stopAtFirstFile,
          [] (Scene& s) -> std::unique_ptr<Fault> { return std::make_unique<Immutable> (s.settings); },
          { "{T} is a Directory", fileAborted }, Kept::settingsUntouched },
        { "SettingsWrite_ImmutableFolder", Run::wholeInstallation, stopAtFirstFile,
          [] (Scene& s) -> std::unique_ptr<Fault> { return std::make_unique<Immutable> (s.settings.getParentDirectory()); },
          { "{T} is a Directory", fileAborted }, Kept::settingsUntouched },
        { "SettingsWrite_FullDisk", Run::wholeInstallation, stopAtFirstFile,
          [] (Scene& s) -> std::unique_ptr<Fault> { return std::make_unique<Mount> (s.settings.getParentDirectory(), true); },
          { "{T} is a Directory", fileAborted }, Kept::settingsUntouched },
        { "SettingsWrite_ReadOnlyMount", Run::wholeInstallation, stopAtFirstFile,
          [] (Scene& s) -> std::unique_ptr<Fault> { return std::make_unique<Mount> (s.settings.getParentDirectory(), false); },
          { "{T} is a Directory", fileAborted }, Kept::settingsUntouched },
        { "SettingsWrite_ShimFailsFsync", Run::wholeInstallation, stopAtFirstFile,
          [] (Scene&) -> std::unique_ptr<Fault> { return std::make_unique<Shim> ("*QEL.settings*", "fsync"); },
          { "{T} is a Directory", fileAborted }, Kept::settingsUntouched },
        // As nobody neither the settings nor the directory can be written.
        { "SettingsWriteAndDirectoryCreation_Unprivileged", Run::wholeInstallation, [] (Scene&) {},
          [] (Scene&) -> std::unique_ptr<Fault> { return std::make_unique<Unprivileged>(); },
          { dirLine }, Kept::settingsUntouched },

        //==============================================================================
        // Directory creation.
        { "DirectoryCreation_ImmutableParent", Run::wholeInstallation, [] (Scene&) {},
          [] (Scene& s) -> std::unique_ptr<Fault> { return std::make_unique<Immutable> (s.parent); }, { dirLine }, Kept::settingsUntouched },
        { "DirectoryCreation_ReadOnlyMount", Run::wholeInstallation, [] (Scene&) {},
          [] (Scene& s) -> std::unique_ptr<Fault> { return std::make_unique<Mount> (s.parent, false); }, { dirLine }, Kept::settingsUntouched },
        { "DirectoryCreation_FileInTheWay", Run::wholeInstallation, [] (Scene& s) { s.directory.replaceWithText ("in the way"); },
          [] (Scene&) { return std::unique_ptr<Fault>(); }, { dirLine }, Kept::settingsUntouched },

        //==============================================================================
        // Unpacking: the package's entries are far above 64 KiB, the old file far below.
        // The first entry fails, so its step can't move it into place.
        { "Unpack_FileSizeLimit", Run::wholeInstallation, [] (Scene& s) { oldAndPackage (s); },
          [] (Scene&) { return sizeLimit (65536); }, { "Can't move {T}", fileAborted }, Kept::oldInBackup },
        // The leftover package file removed after the failed unpack frees
        // just enough of the full disk for the backup.
        { "Unpack_FullDisk", Run::wholeInstallation, [] (Scene& s) { oldAndPackage (s); },
          [] (Scene& s) -> std::unique_ptr<Fault> { return std::make_unique<Mount> (s.directory, true); },
          { "Can't move {T}", fileAborted }, Kept::oldInBackup },
        { "Unpack_ShimCutsTheEntry", Run::wholeInstallation, [] (Scene& s) { oldAndPackage (s); },
          [] (Scene&) -> std::unique_ptr<Fault> { return std::make_unique<Shim> ("*.qelx.*.partial", "write"); },
          { "Can't move {T}", fileAborted }, Kept::oldInBackup },

        //==============================================================================
        // Backup copy.
        { "BackupCopy_FileSizeLimit", Run::fileStep, oldAndPackage,
          [] (Scene& s) { return sizeLimit ((rlim_t) sizeOf (s.target) / 2); }, { "Can't write backupfile {B}" }, Kept::oldAtTarget },
        { "BackupCopy_FullDisk", Run::fileStep, oldAndPackage,
          [] (Scene& s) -> std::unique_ptr<Fault> { return std::make_unique<Mount> (s.directory, true); },
          { "Can't write backupfile {B}" }, Kept::oldAtTarget },
        { "BackupCopy_ImmutableFolder", Run::fileStep, oldAndPackage,
          [] (Scene& s) -> std::unique_ptr<Fault> { return std::make_unique<Immutable> (s.directory); },
          { "Can't write backupfile {B}" }, Kept::oldAtTarget },
        { "BackupCopy_ReadOnlyMount", Run::fileStep, oldAndPackage,
          [] (Scene& s) -> std::unique_ptr<Fault> { return std::make_unique<Mount> (s.directory, false); },
          { "Can't write backupfile {B}" }, Kept::oldAtTarget },
        { "BackupCopy_DirectoryInTheWay", Run::fileStep,
          [] (Scene& s) { oldAndPackage (s); s.backup.getChildFile ("inside").create(); },
          [] (Scene&) { return std::unique_ptr<Fault>(); }, { "Can't write backupfile {B}" }, Kept::oldAtTarget },
        { "BackupCopy_ShimFailsFsync", Run::fileStep, oldAndPackage,
          [] (Scene&) -> std::unique_ptr<Fault> { return std::make_unique<Shim> ("*setup_backupfile*", "fsync"); },
          { "Can't write backupfile {B}" }, Kept::oldAtTarget },

        //==============================================================================
        // Reading the old file: the copy before it reads the same bytes, so no
        // fault of the disk reaches the read alone; a damaged old file stands in.
        { "OldRead_DamagedFile", Run::fileStep,
          [] (Scene& s) { s.target.replaceWithText ("damaged"); qeltest::writeImpulseFile (s.packageFile, newMarker, factory); },
          [] (Scene&) { return std::unique_ptr<Fault>(); }, { "Can't open old {T}" + closeOthers }, Kept::oldAtTarget },

        //==============================================================================
        // Deleting the old file.
        { "OldDelete_ImmutableFile", Run::fileStep, oldAndPackage,
          [] (Scene& s) -> std::unique_ptr<Fault> { return std::make_unique<Immutable> (s.target); },
          { "Can't overwrite {T}" + closeOthers }, Kept::oldAtTarget },
        { "OldDelete_ShimFailsUnlink", Run::fileStep, oldAndPackage,
          [] (Scene& s) -> std::unique_ptr<Fault> { return std::make_unique<Shim> (s.target.getFullPathName(), "unlink"); },
          { "Can't overwrite {T}" + closeOthers }, Kept::oldAtTarget },

        //==============================================================================
        // Moving the package file into place.
        { "Move_ImmutablePackageFile", Run::fileStep, oldAndPackage,
          [] (Scene& s) -> std::unique_ptr<Fault> { return std::make_unique<Immutable> (s.packageFile); },
          { "Can't move {T}" }, Kept::oldInBackup },
        // A folder of the package file's name is moved like a file, and the
        // step finds it no impulse file when it reads it back.
        { "Move_DirectoryInTheWay", Run::fileStep,
          [] (Scene& s) { qeltest::writeImpulseFile (s.target, oldMarker, userPresets, 1); s.packageFile.getChildFile ("inside").create(); },
          [] (Scene&) { return std::unique_ptr<Fault>(); }, { "Can't open new {T}" + closeOthers }, Kept::oldInBackup },
        { "Move_ShimFailsRename", Run::fileStep, oldAndPackage,
          [] (Scene& s) -> std::unique_ptr<Fault> { return std::make_unique<Shim> (s.packageFile.getFullPathName(), "rename"); },
          { "Can't move {T}" }, Kept::oldInBackup },

        //==============================================================================
        // The merge save: the merged file is larger than the old one and the backup.
        { "MergeSave_FileSizeLimit", Run::fileStep, oldAndPackage,
          [] (Scene& s) { return sizeLimit ((rlim_t) sizeOf (s.target) + 64); }, { "Can't save {T}for merging" }, Kept::oldInBackup },
        { "MergeSave_ShimFailsFsync", Run::fileStep, oldAndPackage,
          [] (Scene& s) -> std::unique_ptr<Fault> {
              return std::make_unique<Shim> (s.target.getSiblingFile ("." + s.target.getFileName() + ".[0-9a-f]*.partial").getFullPathName(), "fsync"); },
          { "Can't save {T}for merging" }, Kept::oldInBackup },

        //==============================================================================
        // Reading the new file back: as for the old file, no disk fault reaches
        // a read alone; a damaged package file stands in.
        { "RewriteLoad_DamagedPackageFile", Run::fileStep,
          [] (Scene& s) { qeltest::writeImpulseFile (s.target, oldMarker, {}, 1); s.packageFile.replaceWithText ("damaged"); },
          [] (Scene&) { return std::unique_ptr<Fault>(); }, { "Can't open (2) new {T}" + closeOthers }, Kept::oldInBackup },

        //==============================================================================
        // The rewrite save: nothing merged, and the rewritten file (it carries
        // its path) is larger than the old one.
        { "RewriteSave_FileSizeLimit", Run::fileStep, oldWithoutUserPresets,
          [] (Scene& s) { return sizeLimit ((rlim_t) sizeOf (s.target) + 64); }, { "Can't save (2) {T}" }, Kept::oldInBackup },
        { "RewriteSave_ShimFailsRename", Run::fileStep, oldWithoutUserPresets,
          [] (Scene& s) -> std::unique_ptr<Fault> {
              return std::make_unique<Shim> (s.target.getSiblingFile ("." + s.target.getFileName() + ".[0-9a-f]*.partial").getFullPathName(), "rename"); },
          { "Can't save (2) {T}" }, Kept::oldInBackup },

        //==============================================================================
        // Deleting the backup: the kept backup of an earlier failed upgrade is
        // not copied over, so it can be made immutable beforehand.
        { "BackupDelete_ImmutableBackup", Run::fileStep, oldPackageAndKeptBackup,
          [] (Scene& s) -> std::unique_ptr<Fault> { return std::make_unique<Immutable> (s.backup); },
          { "Can't delete backupfile {B}" }, Kept::oldInBackup },
        { "BackupDelete_ShimFailsUnlink", Run::fileStep, oldAndPackage,
          [] (Scene& s) -> std::unique_ptr<Fault> { return std::make_unique<Shim> (s.backup.getFullPathName(), "unlink"); },
          { "Can't delete backupfile {B}" }, Kept::oldInBackup },
    };

    class FaultMatrix : public testing::TestWithParam<MatrixCase> {};
}

TEST_P (FaultMatrix, FailureIsReportedAndNothingIsLost)
{
    auto& c = GetParam();
    Scene s;

    // The plug-in's settings, with a pair of its own besides ours.
    {
        std::unique_ptr<PropertiesFile> settings (openSettingsFile());
        settings->setValue ("DEFAULT_IMPULSE_PATH", "/elsewhere");
        settings->setValue ("PLUGIN_OWN_SETTING", "kept");
    }
    auto settingsBytes = qeltest::fileBytes (s.settings);
    ASSERT_GT (settingsBytes.getSize(), 0u);

    ASSERT_TRUE (s.parent.createDirectory());
    if (c.run == Run::fileStep)
    {
        ASSERT_TRUE (s.directory.createDirectory());
    }

    c.arrange (s);
    auto oldBytes = qeltest::fileBytes (s.target);
    auto backupBefore = qeltest::fileBytes (s.backup);

    qeltest::GuiHarness gui;
    auto [panel, log] = qeltest::makePanelInDirectory (gui, s.directory);
    ASSERT_NE (log, nullptr);

    auto fault = c.fault (s);
    if (fault != nullptr && fault->whyNot.isNotEmpty())
        GTEST_SKIP() << fault->whyNot;

    auto result = c.run == Run::fileStep ? panel->installImpulseFile (s.target.getFileName())
                                         : panel->runInstallation();
    if (fault != nullptr)
        fault->runEnded();

    EXPECT_FALSE (result);

    std::vector<String> alerts, expected;
    for (auto& alert : gui.alerts())
    {
        alerts.push_back (alert.message);
        EXPECT_EQ (alert.title, "!");
        EXPECT_EQ (alert.icon, MessageBoxIconType::WarningIcon);
    }
    for (auto& alert : c.alerts)
        expected.push_back (s.expand (alert));
    EXPECT_EQ (alerts, expected);

    // The log ends with the alerted lines, in order.
    String expectedEnd;
    for (auto& line : expected)
        expectedEnd << line << "\n";
    EXPECT_TRUE (log->getText().endsWith (expectedEnd)) << log->getText();

    // The user's old file, byte for byte.
    switch (c.kept)
    {
        case Kept::oldAtTarget:
            EXPECT_TRUE (qeltest::fileBytes (s.target) == oldBytes) << "old file not intact at its target";
            if (backupBefore.getSize() > 0)
            {
                EXPECT_TRUE (qeltest::fileBytes (s.backup) == backupBefore) << "an earlier backup was touched";
            }
            break;
        case Kept::oldInBackup:
        {
            auto expectedBackup = backupBefore.getSize() > 0 ? backupBefore : oldBytes;
            EXPECT_TRUE (s.backup.existsAsFile() && qeltest::fileBytes (s.backup) == expectedBackup) << "old file not intact in the backup";
            break;
        }
        case Kept::settingsUntouched:
            if (oldBytes.getSize() > 0)
            {
                EXPECT_TRUE (qeltest::fileBytes (s.target) == oldBytes);
            }
            break;
    }

    // The settings: untouched by a failed write; else only our pair changed.
    if (c.kept == Kept::settingsUntouched && ! String (c.name).startsWith ("DirectoryCreation"))
    {
        EXPECT_TRUE (qeltest::fileBytes (s.settings) == settingsBytes) << "the settings file changed";
    }
    else
    {
        std::unique_ptr<PropertiesFile> settings (openSettingsFile());
        EXPECT_EQ (settings->getValue ("PLUGIN_OWN_SETTING"), "kept");
        EXPECT_EQ (settings->getAllProperties().size(), 2);
        if (c.run == Run::fileStep)
            EXPECT_TRUE (qeltest::fileBytes (s.settings) == settingsBytes);
        else
            EXPECT_EQ (settings->getValue ("DEFAULT_IMPULSE_PATH"), s.directory.getFullPathName());
    }
}

INSTANTIATE_TEST_SUITE_P (Steps, FaultMatrix, testing::ValuesIn (cases),
                          [] (const testing::TestParamInfo<MatrixCase>& param) { return std::string (param.param.name); });
