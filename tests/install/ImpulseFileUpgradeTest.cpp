// One package file put in place, over a table of what the chosen directory
// may hold beforehand.

#include "ImpulseFixtures.h"
#include "RecordingReporter.h"
#include "install/PackageInstaller.h"
#include "support/FaultInjection.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
    using qeltest::PresetEntry;
    using Presets = std::vector<PresetEntry>;

    // Drives PackageInstaller::installImpulseFile on a scratch folder and checks its log, alerts,
    // result and the files it leaves. Each UpgradeCase row says what to put in the folder and what
    // to expect; the fixture derives the paths, and the parameterized test builds the files, takes
    // their bytes, runs the step and compares. Presets carry short data strings and files a marker
    // value, so that a result shows which file it came from. The last test runs the step twice on
    // one folder, where the second run has to work from what the first left on disk.
    const String fileName ("Club small stereo.qel");
    const String closeOthers ("\nClose all other audio applications and try the installation again!");
    // One value for each source: 0.75 the file already there, 0.25 the package file, 0.5 the
    // leftover backup. They are exact in binary floating point, so EXPECT_EQ can compare them
    // without a tolerance.
    constexpr float oldMarker = 0.75f, newMarker = 0.25f, staleMarker = 0.5f;

    enum class Old { none, file, unreadable, directory };
    enum class Target { installed, oldUntouched, absent, directory };
    enum class Backup { none, copyOfOld, staleUntouched };
    enum class Stale { none, impulseFile, unreadable };   // a backup left by an earlier run

    // The rows are filled in by position, so a field that is moved or put in between shifts the
    // values of the rows in the table.
    struct UpgradeCase
    {
        const char* name;

        // What the chosen directory holds before the call.
        Old old;
        // Written in this order, and only for Old::file; the other states ignore it. The "Read old
        // Preset" log lines follow the same order, as with Vocal before Natural in
        // OldPresetsAllInTheNewFile.
        Presets oldPresets;
        std::optional<Presets> packageFile;   // the unpacked .qelx and its presets; nullopt: missing
        Stale staleBackup;

        // What the call does: its log ({T} stands for the target's path, {B} for the backup's), alerts and result.
        std::vector<String> lines;
        std::vector<String> alerts;
        bool result;

        // What stands on disk afterwards.
        Target target;
        // Compared in order, and only for Target::installed. Numbers in names sort as numbers:
        // Room 10 is merged first, yet Room 2 stands before it in the result.
        Presets installedPresets;
        Backup backup;
        bool packageFileLeft;
    };

    // Names the case in test listings instead of its bytes.
    void PrintTo (const UpgradeCase& c, std::ostream* out) { *out << c.name; }

    // One name, its first letter a capital and a small a-umlaut.
    const String capitalUmlaut = String::fromUTF8 ("\xc3\x84rger"), smallUmlaut = String::fromUTF8 ("\xc3\xa4rger");

    // The data tells the source: n1 and n2 come from the package, while old files use o1 for
    // Natural, so a result with n1 shows that the packaged preset won.
    const Presets factory { { "Natural", "n1" }, { "Vocal", "n2" } };

    // A full run logs backup, read old, delete old, write, merge, save, second write and deletion
    // of the backup; the rows show which parts fall away. Without old presets there is no merge
    // part, and without a name to carry over no "Save". For old Natural, Room 10 and Room 2
    // against the packaged Natural and Vocal, Natural is only checked and the two rooms are
    // merged, which makes four presets. "Create backup" is logged even where the leftover backup
    // is expected to stay as it was.
    const UpgradeCase cases[] = {
        { "NoOldFile", Old::none, {}, factory, Stale::none,
          { "", "Write {T}", "Write (2) {T}" }, {}, true,
          Target::installed, factory, Backup::none, false },

        { "OldFileWithoutPresets", Old::file, {}, factory, Stale::none,
          { "", "Create backup {B}", "Read old {T}", "Delete old {T}", "Write {T}", "Write (2) {T}", "Delete BackupFile {B}" }, {}, true,
          Target::installed, factory, Backup::none, false },

        { "OldPresetsAllInTheNewFile", Old::file, { { "Vocal", "o2" }, { "Natural", "o1" } },
          Presets { { "Drums", "n0" }, { "Natural", "n1" }, { "Vocal", "n2" } }, Stale::none,
          { "", "Create backup {B}", "Read old {T}", "Read old Preset Vocal", "Read old Preset Natural", "Delete old {T}", "Write {T}",
            "Preset merging", "Read new {T}", "Read new Preset Drums", "Read new Preset Natural", "Read new Preset Vocal",
            "Check Vocal", "Check Natural", "Write (2) {T}", "Delete BackupFile {B}" }, {}, true,
          Target::installed, { { "Drums", "n0" }, { "Natural", "n1" }, { "Vocal", "n2" } }, Backup::none, false },

        { "UserPresetsMissingFromTheNewFileAreMerged", Old::file, { { "Natural", "o1" }, { "Room 10", "u10" }, { "Room 2", "u2" } },
          factory, Stale::none,
          { "", "Create backup {B}", "Read old {T}", "Read old Preset Natural", "Read old Preset Room 10", "Read old Preset Room 2",
            "Delete old {T}", "Write {T}", "Preset merging", "Read new {T}", "Read new Preset Natural", "Read new Preset Vocal",
            "Check Natural", "Check Room 10", "Merge user preset Room 10", "Check Room 2", "Merge user preset Room 2",
            "Save {T}", "Write (2) {T}", "Delete BackupFile {B}" }, {}, true,
          Target::installed, { { "Natural", "n1" }, { "Room 2", "u2" }, { "Room 10", "u10" }, { "Vocal", "n2" } }, Backup::none, false },

        { "NamesDifferingOnlyInCaseArePresent", Old::file, { { "natural", "o1" }, { "VOCAL", "o2" } }, factory, Stale::none,
          { "", "Create backup {B}", "Read old {T}", "Read old Preset natural", "Read old Preset VOCAL", "Delete old {T}", "Write {T}",
            "Preset merging", "Read new {T}", "Read new Preset Natural", "Read new Preset Vocal", "Check natural", "Check VOCAL",
            "Write (2) {T}", "Delete BackupFile {B}" }, {}, true,
          Target::installed, factory, Backup::none, false },

        // Of several old presets equal but for case, the first is carried over
        // with its own data, and the later ones count as present once it is.
        { "DuplicateNamesKeepTheFirstWithItsData", Old::file, { { "My Hall", "d1" }, { "MY HALL", "d2" }, { "my hall", "d3" } },
          factory, Stale::none,
          { "", "Create backup {B}", "Read old {T}", "Read old Preset My Hall", "Read old Preset MY HALL", "Read old Preset my hall",
            "Delete old {T}", "Write {T}", "Preset merging", "Read new {T}", "Read new Preset Natural", "Read new Preset Vocal",
            "Check My Hall", "Merge user preset My Hall", "Check MY HALL", "Check my hall", "Save {T}", "Write (2) {T}",
            "Delete BackupFile {B}" }, {}, true,
          Target::installed, { { "My Hall", "d1" }, { "Natural", "n1" }, { "Vocal", "n2" } }, Backup::none, false },

        // A backup beside an existing target is left from an upgrade that
        // failed after deleting the old file: it is kept, not overwritten, and
        // its presets the target lacks (ASCII case ignored) are carried over too.
        { "StaleBackupIsKeptAndItsPresetsCarriedOver", Old::file, { { "Mine", "m" } }, factory, Stale::impulseFile,
          { "", "Create backup {B}", "Read old {T}", "Read old Preset Mine", "Read old Preset Stale", "Delete old {T}", "Write {T}",
            "Preset merging", "Read new {T}", "Read new Preset Natural", "Read new Preset Vocal", "Check Mine",
            "Merge user preset Mine", "Check Stale", "Merge user preset Stale", "Save {T}", "Write (2) {T}",
            "Delete BackupFile {B}" }, {}, true,
          Target::installed, { { "Mine", "m" }, { "Natural", "n1" }, { "Stale", "s" }, { "Vocal", "n2" } }, Backup::none, false },

        // An unreadable leftover holds nothing to carry over: a readable
        // target replaces it as its backup.
        { "UnreadableStaleBackupIsReplacedWhenTheTargetReads", Old::file, { { "Mine", "m" } }, factory, Stale::unreadable,
          { "", "Create backup {B}", "Read old {T}", "Read old Preset Mine", "Delete old {T}", "Write {T}", "Preset merging",
            "Read new {T}", "Read new Preset Natural", "Read new Preset Vocal", "Check Mine", "Merge user preset Mine",
            "Save {T}", "Write (2) {T}", "Delete BackupFile {B}" }, {}, true,
          Target::installed, { { "Mine", "m" }, { "Natural", "n1" }, { "Vocal", "n2" } }, Backup::none, false },

        // Neither can be read: either may be the user's only copy, so both stay.
        { "UnreadableStaleBackupAndTargetAreBothKept", Old::unreadable, {}, factory, Stale::unreadable,
          { "", "Create backup {B}", "Read old {T}", "Can't open old {T}" + closeOthers },
          { "Can't open old {T}" + closeOthers }, false,
          Target::oldUntouched, {}, Backup::staleUntouched, true },

        // Letters outside ASCII must match exactly: "Ärger" is not "ärger".
        { "NonAsciiLettersInNamesMatchOnlyExactly", Old::file, { { capitalUmlaut, "o" } }, Presets { { smallUmlaut, "n" } }, Stale::none,
          { "", "Create backup {B}", "Read old {T}", "Read old Preset " + capitalUmlaut, "Delete old {T}", "Write {T}", "Preset merging",
            "Read new {T}", "Read new Preset " + smallUmlaut, "Check " + capitalUmlaut, "Merge user preset " + capitalUmlaut,
            "Save {T}", "Write (2) {T}", "Delete BackupFile {B}" }, {}, true,
          Target::installed, { { capitalUmlaut, "o" }, { smallUmlaut, "n" } }, Backup::none, false },

        { "StaleBackupIsLeftAloneWithoutTarget", Old::none, {}, factory, Stale::impulseFile,
          { "", "Write {T}", "Write (2) {T}" }, {}, true,
          Target::installed, factory, Backup::staleUntouched, false },

        { "DirectoryAtTheTargetsName", Old::directory, {}, factory, Stale::none,
          { "", "{T} is a Directory" }, { "{T} is a Directory" }, false,
          Target::directory, {}, Backup::none, true },

        { "MissingPackageFileWithAnOldFile", Old::file, { { "Mine", "m" } }, std::nullopt, Stale::none,
          { "", "Create backup {B}", "Read old {T}", "Read old Preset Mine", "Delete old {T}", "Write {T}", "Can't move {T}" },
          { "Can't move {T}" }, false,
          Target::absent, {}, Backup::copyOfOld, false },

        { "UnreadableOldFile", Old::unreadable, {}, factory, Stale::none,
          { "", "Create backup {B}", "Read old {T}", "Can't open old {T}" + closeOthers },
          { "Can't open old {T}" + closeOthers }, false,
          Target::oldUntouched, {}, Backup::copyOfOld, true },
    };

    /** The step as the install run calls it, with no data archive: the
        package file is already unpacked, or missing. */
    bool installInto (const File& directory, qeltest::RecordingReporter& reporter)
    {
        // Each call builds a new installer, so in the retry test the second run has no installer
        // object left over from the first.
        return PackageInstaller (directory, File()).installImpulseFile (fileName, reporter);
    }

    // googletest makes a new fixture object for each row. The members are initialised in the order
    // declared: target needs directory, and packageFile needs target, so they can't be reordered
    // freely.
    class ImpulseFileUpgrade : public testing::TestWithParam<UpgradeCase>
    {
    protected:
        qeltest::ScratchFolder directory { "upgrade" };
        File target = directory / fileName;
        // The suffix is added to the whole name, giving "Club small stereo.qel.setup_backupfile";
        // it has to match the name the installer uses, or the leftover backup would go unnoticed.
        File backup = directory / (fileName + ".setup_backupfile");
        File packageFile = target.withFileExtension ("qelx");

        String expand (const String& line) const
        {
            return line.replace ("{T}", target.getFullPathName()).replace ("{B}", backup.getFullPathName());
        }

        // The result of loadFileAsData is ignored: for a missing file or a directory the block
        // stays empty, so the test can call this for every row before the installer runs.
        MemoryBlock bytesOf (const File& file) const
        {
            MemoryBlock block;
            file.loadFileAsData (block);
            return block;
        }
    };
}

TEST_P (ImpulseFileUpgrade, LogsEachStepAndLeavesTheFilesAsExpected)
{
    auto& c = GetParam();

    switch (c.old)
    {
        case Old::none:        break;
        case Old::file:        qeltest::writeImpulseFile (target, oldMarker, c.oldPresets); break;
        case Old::unreadable:  ASSERT_TRUE (target.replaceWithText ("not an impulse file")); break;
        case Old::directory:   ASSERT_TRUE (target.createDirectory()); break;
    }

    if (c.packageFile.has_value())
        qeltest::writeImpulseFile (packageFile, newMarker, *c.packageFile);

    switch (c.staleBackup)
    {
        case Stale::none:         break;
        // MINE matches the target's Mine but for case and has other data. The row that has both
        // and installs expects Mine with "m" and only Stale added, so the target's preset wins
        // over the backup's.
        case Stale::impulseFile:  qeltest::writeImpulseFile (backup, staleMarker, { { "MINE", "x" }, { "Stale", "s" } }); break;
        case Stale::unreadable:   ASSERT_TRUE (backup.replaceWithText ("left over, not an impulse file")); break;
    }

    // Taken after the setup and before the call, as the installer may delete or replace both
    // files.
    auto oldBytes = bytesOf (target);
    auto staleBytes = bytesOf (backup);

    qeltest::RecordingReporter reporter;
    EXPECT_EQ (installInto (directory.get(), reporter), c.result);

    // Each step ends in a line feed, and the empty first entry gives the blank line a log starts
    // with: NoOldFile expects a blank line, then the two write lines. The whole text is compared,
    // so a step that is added, lost or moved fails the row.
    String expectedLog;
    for (auto& line : c.lines)
        expectedLog << expand (line) << "\n";
    EXPECT_EQ (reporter.log, expectedLog);

    std::vector<String> expectedAlerts;
    for (auto& alert : c.alerts)
        expectedAlerts.push_back (expand (alert));
    EXPECT_EQ (reporter.failures, expectedAlerts);

    switch (c.target)
    {
        case Target::installed:
        {
            auto installed = qeltest::readImpulseFile (target);
            ASSERT_TRUE (installed.readable);
            EXPECT_EQ (installed.marker, newMarker) << "the target is not the package's file";
            EXPECT_EQ (installed.presets, c.installedPresets);
            EXPECT_EQ (installed.filename, target.getFullPathName());
            break;
        }
        case Target::oldUntouched:  EXPECT_TRUE (bytesOf (target) == oldBytes); break;
        case Target::absent:        EXPECT_FALSE (target.exists()); break;
        case Target::directory:     EXPECT_TRUE (target.isDirectory()); break;
    }

    switch (c.backup)
    {
        case Backup::none:            EXPECT_FALSE (backup.exists()); break;
        // existsAsFile comes first because bytesOf gives an empty block for a missing file, which
        // must not pass as content. In MissingPackageFileWithAnOldFile this copy is all that is
        // left of the user's presets.
        case Backup::copyOfOld:       EXPECT_TRUE (backup.existsAsFile() && bytesOf (backup) == oldBytes); break;
        case Backup::staleUntouched:  EXPECT_TRUE (backup.existsAsFile() && bytesOf (backup) == staleBytes); break;
    }

    // The package file is used up once it is moved to the target. It stays where the step stops
    // before writing, as with an unreadable old file or a directory in the way; false also fits
    // the row where it never existed.
    EXPECT_EQ (packageFile.existsAsFile(), c.packageFileLeft);
}

// The last argument names each test after its row. googletest wants such names unique and made of
// letters, digits and underscores only, so a row's name can't hold spaces or dashes.
INSTANTIATE_TEST_SUITE_P (Cases, ImpulseFileUpgrade, testing::ValuesIn (cases),
                          [] (const testing::TestParamInfo<UpgradeCase>& param) { return std::string (param.param.name); });

// The mend for a retry: the first run deletes the old file and then fails
// (the package file is damaged), so the user's presets are only in the
// backup. The second run, with a good package file, must carry them over
// instead of copying the leftover target over the backup.
TEST (ImpulseFileUpgradeRetry, PresetsLeftOnlyInTheBackupReachTheInstalledFile)
{
    qeltest::ScratchFolder directory ("retry");
    auto target = directory / fileName;
    auto backup = directory / (fileName + ".setup_backupfile");
    auto packageFile = target.withFileExtension ("qelx");
    auto targetPath = target.getFullPathName();

    // Mine and Room 2 are not in the package, while Natural is there with other data, so the merge
    // must add two presets and pass over one.
    const Presets user { { "Mine", "m" }, { "Natural", "o1" }, { "Room 2", "u2" } };
    qeltest::writeImpulseFile (target, oldMarker, user);
    auto oldBytes = qeltest::fileBytes (target);
    // Plain text can be moved into place but not read as an impulse file, so the run fails only
    // after the old file is gone.
    ASSERT_TRUE (packageFile.replaceWithText ("damaged package file"));

    qeltest::RecordingReporter first;
    ASSERT_FALSE (installInto (directory.get(), first));
    EXPECT_EQ (first.failures, std::vector<String> { "Can't open new " + targetPath + closeOthers });
    EXPECT_TRUE (qeltest::fileBytes (backup) == oldBytes);

    qeltest::writeImpulseFile (packageFile, newMarker, factory);

    qeltest::RecordingReporter second;
    EXPECT_TRUE (installInto (directory.get(), second));
    EXPECT_TRUE (second.failures.empty());

    String expectedLog;
    // The plain texts are wrapped in String because a braced list in a range-for needs a single
    // element type; the concatenations are String already.
    for (auto& line : { String(), "Create backup " + backup.getFullPathName(), "Read old " + targetPath,
                        String ("Read old Preset Mine"), String ("Read old Preset Natural"), String ("Read old Preset Room 2"),
                        "Delete old " + targetPath, "Write " + targetPath, String ("Preset merging"), "Read new " + targetPath,
                        String ("Read new Preset Natural"), String ("Read new Preset Vocal"), String ("Check Mine"),
                        String ("Merge user preset Mine"), String ("Check Natural"), String ("Check Room 2"),
                        String ("Merge user preset Room 2"), "Save " + targetPath, "Write (2) " + targetPath,
                        "Delete BackupFile " + backup.getFullPathName() })
        expectedLog << line << "\n";
    EXPECT_EQ (second.log, expectedLog);

    auto installed = qeltest::readImpulseFile (target);
    ASSERT_TRUE (installed.readable);
    EXPECT_EQ (installed.marker, newMarker);
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas
    // into more macro arguments. Natural has n1, not the user's o1: the package's data stays for a
    // name both have.
    EXPECT_EQ (installed.presets, (Presets { { "Mine", "m" }, { "Natural", "n1" }, { "Room 2", "u2" }, { "Vocal", "n2" } }));
    EXPECT_FALSE (backup.exists());
    EXPECT_FALSE (packageFile.exists());
}
