// One package file put in place, over a table of what the chosen directory
// may hold beforehand.

#include "ImpulseFixtures.h"
#include "impulse/FileLayout.h"
#include "RecordingReporter.h"
#include "install/PackageInstaller.h"
#include "support/FaultInjection.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace
{
    using qeltest::PresetEntry;
    using Presets = std::vector<PresetEntry>;

    const String fileName ("Club small stereo.qel");
    const String closeOthers ("\nClose all other audio applications and try the installation again!");
    const String folderInTheWay (": a folder stands where the impulse file must go. Move it away (keeping what is in it) and try again.");
    constexpr float oldMarker = 0.75f, newMarker = 0.25f, staleMarker = 0.5f;

    enum class Old { none, file, unreadable, directory };
    enum class Target { installed, oldUntouched, absent, directory };
    enum class Backup { none, copyOfOld, staleUntouched, refreshed };
    enum class Stale { none, impulseFile, cutShort, unreadable };   // a backup left by an earlier run

    struct UpgradeCase
    {
        const char* name;

        // What the chosen directory holds before the call.
        Old old;
        Presets oldPresets;
        std::optional<Presets> packageFile;   // the unpacked .qelx and its presets; nullopt: missing
        Stale staleBackup;

        // What the call does: its log ({T} stands for the target's path, {B} for the backup's), alerts and result.
        std::vector<String> lines;
        std::vector<String> alerts;
        bool result;

        // What stands on disk afterwards.
        Target target;
        Presets installedPresets;
        Backup backup;
        bool packageFileLeft;
        Presets backupPresets = {};           // Backup::refreshed: what the backup holds
    };

    // Names the case in test listings instead of its bytes.
    void PrintTo (const UpgradeCase& c, std::ostream* out) { *out << c.name; }

    // One name, its first letter a capital and a small a-umlaut.
    const String capitalUmlaut = String::fromUTF8 ("\xc3\x84rger"), smallUmlaut = String::fromUTF8 ("\xc3\xa4rger");

    const Presets factory { { "Natural", "n1" }, { "Vocal", "n2" } };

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

        // A backup beside an existing target is left by an earlier run that
        // stopped: it is refreshed from the target, and its presets the target
        // lacks (ASCII case ignored) are carried over too.
        { "StaleBackupIsRefreshedAndItsPresetsCarriedOver", Old::file, { { "Mine", "m" } }, factory, Stale::impulseFile,
          { "", "Create backup {B}", "Read old {T}", "Read old Preset Mine", "Read old Preset Stale", "Delete old {T}", "Write {T}",
            "Preset merging", "Read new {T}", "Read new Preset Natural", "Read new Preset Vocal", "Check Mine",
            "Merge user preset Mine", "Check Stale", "Merge user preset Stale", "Save {T}", "Write (2) {T}",
            "Delete BackupFile {B}" }, {}, true,
          Target::installed, { { "Mine", "m" }, { "Natural", "n1" }, { "Stale", "s" }, { "Vocal", "n2" } }, Backup::none, false },

        // When the step then fails after deleting the target, the backup holds
        // the target's data for the names both hold ("MINE" there, "Mine" in
        // the target), not its own older data, and what only it held.
        { "StaleBackupHoldsTheTargetsDataWhenTheStepFailsLater", Old::file, { { "Mine", "m" } }, std::nullopt, Stale::impulseFile,
          { "", "Create backup {B}", "Read old {T}", "Read old Preset Mine", "Read old Preset Stale", "Delete old {T}", "Write {T}",
            "Can't move {T}" }, { "Can't move {T}" }, false,
          Target::absent, {}, Backup::refreshed, false, { { "Mine", "m" }, { "Stale", "s" } } },

        // Only the preset list of a backup is used, so one whose samples were
        // cut short still gives its presets.
        { "StaleBackupCutShortAfterItsPresetsKeepsThem", Old::file, { { "Mine", "m" } }, factory, Stale::cutShort,
          { "", "Create backup {B}", "Read old {T}", "Read old Preset Mine", "Read old Preset Stale", "Delete old {T}", "Write {T}",
            "Preset merging", "Read new {T}", "Read new Preset Natural", "Read new Preset Vocal", "Check Mine",
            "Merge user preset Mine", "Check Stale", "Merge user preset Stale", "Save {T}", "Write (2) {T}",
            "Delete BackupFile {B}" }, {}, true,
          Target::installed, { { "Mine", "m" }, { "Natural", "n1" }, { "Stale", "s" }, { "Vocal", "n2" } }, Backup::none, false },

        // A target that does not read may be the only copy of newer data: it
        // is neither backed up over the kept backup nor deleted.
        { "StaleBackupBesideAnUnreadableTargetStops", Old::unreadable, {}, factory, Stale::impulseFile,
          { "", "Create backup {B}", "Read old {T}", "Can't open old {T}" + closeOthers },
          { "Can't open old {T}" + closeOthers }, false,
          Target::oldUntouched, {}, Backup::staleUntouched, true },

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

        // A backup without a target: an earlier run stopped after deleting the
        // old file. Its presets go into the new file, and it goes after.
        { "BackupWithoutTargetIsCarriedIntoTheNewFile", Old::none, {}, factory, Stale::impulseFile,
          { "", "Read old {B}", "Read old Preset MINE", "Read old Preset Stale", "Write {T}", "Preset merging", "Read new {T}",
            "Read new Preset Natural", "Read new Preset Vocal", "Check MINE", "Merge user preset MINE", "Check Stale",
            "Merge user preset Stale", "Save {T}", "Write (2) {T}", "Delete BackupFile {B}" }, {}, true,
          Target::installed, { { "MINE", "x" }, { "Natural", "n1" }, { "Stale", "s" }, { "Vocal", "n2" } }, Backup::none, false },

        { "UnreadableBackupWithoutTargetStaysAndStops", Old::none, {}, factory, Stale::unreadable,
          { "", "Read old {B}", "Can't open old {B}" + closeOthers }, { "Can't open old {B}" + closeOthers }, false,
          Target::absent, {}, Backup::staleUntouched, true },

        { "DirectoryAtTheTargetsName", Old::directory, {}, factory, Stale::none,
          { "", "{T} is a Directory" + folderInTheWay }, { "{T} is a Directory" + folderInTheWay }, false,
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
        return PackageInstaller (directory, File()).installImpulseFile (fileName, reporter);
    }

    class ImpulseFileUpgrade : public testing::TestWithParam<UpgradeCase>
    {
    protected:
        qeltest::ScratchFolder directory { "upgrade" };
        File target = directory / fileName;
        File backup = directory / (fileName + ".setup_backupfile");
        File packageFile = target.withFileExtension ("qelx");

        String expand (const String& line) const
        {
            return line.replace ("{T}", target.getFullPathName()).replace ("{B}", backup.getFullPathName());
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
        case Stale::impulseFile:  qeltest::writeImpulseFile (backup, staleMarker, { { "MINE", "x" }, { "Stale", "s" } }); break;
        case Stale::cutShort:
        {
            qeltest::writeImpulseFile (backup, staleMarker, { { "MINE", "x" }, { "Stale", "s" } });
            // Cut a few bytes after the header's terminating zero, in the first sample block.
            auto whole = qeltest::fileBytes (backup);
            auto* bytes = static_cast<const char*> (whole.getData());
            auto headerEnd = (size_t) (std::find (bytes, bytes + whole.getSize(), '\0') - bytes);
            ASSERT_LT (headerEnd + 8, whole.getSize());
            ASSERT_TRUE (backup.replaceWithData (bytes, headerEnd + 8));
            ASSERT_FALSE (qeltest::readImpulseFile (backup).readable);
            break;
        }
        case Stale::unreadable:   ASSERT_TRUE (backup.replaceWithText ("left over, not an impulse file")); break;
    }

    auto oldBytes = qeltest::fileBytes (target);
    auto staleBytes = qeltest::fileBytes (backup);

    qeltest::RecordingReporter reporter;
    EXPECT_EQ (installInto (directory.get(), reporter), c.result);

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
        case Target::oldUntouched:  EXPECT_TRUE (qeltest::fileBytes (target) == oldBytes); break;
        case Target::absent:        EXPECT_FALSE (target.exists()); break;
        case Target::directory:     EXPECT_TRUE (target.isDirectory()); break;
    }

    switch (c.backup)
    {
        case Backup::none:            EXPECT_FALSE (backup.exists()); break;
        case Backup::copyOfOld:       EXPECT_TRUE (backup.existsAsFile() && qeltest::fileBytes (backup) == oldBytes); break;
        case Backup::staleUntouched:  EXPECT_TRUE (backup.existsAsFile() && qeltest::fileBytes (backup) == staleBytes); break;
        case Backup::refreshed:
        {
            auto kept = qeltest::readImpulseFile (backup);
            ASSERT_TRUE (kept.readable);
            EXPECT_EQ (kept.marker, oldMarker) << "the backup is not the target's content";
            EXPECT_EQ (kept.presets, c.backupPresets);
            break;
        }
    }

    EXPECT_EQ (packageFile.existsAsFile(), c.packageFileLeft);
}

INSTANTIATE_TEST_SUITE_P (Cases, ImpulseFileUpgrade, testing::ValuesIn (cases),
                          [] (const testing::TestParamInfo<UpgradeCase>& param) { return std::string (param.param.name); });

// A retry after a failure behind the deletion of the old file: the first run
// puts a damaged package file at the target and fails, so the user's presets
// are only in the backup. The next run does not replace that unreadable
// target (it can't tell it from a file the user needs) and stops; once it is
// gone, a run carries the backup's presets into the new file.
TEST (ImpulseFileUpgradeRetry, PresetsLeftOnlyInTheBackupReachTheInstalledFile)
{
    qeltest::ScratchFolder directory ("retry");
    auto target = directory / fileName;
    auto backup = directory / (fileName + ".setup_backupfile");
    auto packageFile = target.withFileExtension ("qelx");
    auto targetPath = target.getFullPathName(), backupPath = backup.getFullPathName();

    const Presets user { { "Mine", "m" }, { "Natural", "o1" }, { "Room 2", "u2" } };
    qeltest::writeImpulseFile (target, oldMarker, user);
    auto oldBytes = qeltest::fileBytes (target);
    ASSERT_TRUE (packageFile.replaceWithText ("damaged package file"));

    qeltest::RecordingReporter first;
    ASSERT_FALSE (installInto (directory.get(), first));
    EXPECT_EQ (first.failures, std::vector<String> { "Can't open new " + targetPath + closeOthers });
    EXPECT_TRUE (qeltest::fileBytes (backup) == oldBytes);

    qeltest::writeImpulseFile (packageFile, newMarker, factory);

    qeltest::RecordingReporter second;
    EXPECT_FALSE (installInto (directory.get(), second));
    EXPECT_EQ (second.failures, std::vector<String> { "Can't open old " + targetPath + closeOthers });
    EXPECT_EQ (target.loadFileAsString(), "damaged package file");
    EXPECT_TRUE (qeltest::fileBytes (backup) == oldBytes);

    ASSERT_TRUE (target.deleteFile());

    qeltest::RecordingReporter third;
    EXPECT_TRUE (installInto (directory.get(), third));
    EXPECT_TRUE (third.failures.empty());

    String expectedLog;
    for (auto& line : { String(), "Read old " + backupPath,
                        String ("Read old Preset Mine"), String ("Read old Preset Natural"), String ("Read old Preset Room 2"),
                        "Write " + targetPath, String ("Preset merging"), "Read new " + targetPath,
                        String ("Read new Preset Natural"), String ("Read new Preset Vocal"), String ("Check Mine"),
                        String ("Merge user preset Mine"), String ("Check Natural"), String ("Check Room 2"),
                        String ("Merge user preset Room 2"), "Save " + targetPath, "Write (2) " + targetPath,
                        "Delete BackupFile " + backupPath })
        expectedLog << line << "\n";
    EXPECT_EQ (third.log, expectedLog);

    auto installed = qeltest::readImpulseFile (target);
    ASSERT_TRUE (installed.readable);
    EXPECT_EQ (installed.marker, newMarker);
    EXPECT_EQ (installed.presets, (Presets { { "Mine", "m" }, { "Natural", "n1" }, { "Room 2", "u2" }, { "Vocal", "n2" } }));
    EXPECT_FALSE (backup.exists());
    EXPECT_FALSE (packageFile.exists());
}

// Hidden temporaries that a crash left beside this file's target, package file
// and backup go; files of other names stay, a numbered sibling the user may
// have made among them.
TEST (ImpulseFileUpgradeLeftovers, TemporariesOfACrashedRunGoAndOtherFilesStay)
{
    qeltest::ScratchFolder directory ("leftovers");
    auto target = directory / fileName;
    qeltest::writeImpulseFile (target, oldMarker, { { "Mine", "m" } });
    qeltest::writeImpulseFile (target.withFileExtension ("qelx"), newMarker, factory);

    const StringArray leftovers { ".Club small stereo.qel.1f3a9c.partial", ".Club small stereo.qelx.ffffffffffffffff.partial",
                                  ".Club small stereo.qel.setup_backupfile.7.partial" };
    const StringArray kept { ".Club small stereo.qel.notes.partial", ".Club small stereo.qel.12G4.partial",
                             ".Other.qel.1f3a9c.partial", "Club small stereo(2).qel", fileName };

    for (auto& name : leftovers)
        ASSERT_TRUE ((directory / name).replaceWithText ("half written"));
    for (auto& name : kept)
    {
        if (name != fileName)
        {
            ASSERT_TRUE ((directory / name).replaceWithText ("the user's"));
        }
    }

    qeltest::RecordingReporter reporter;
    EXPECT_TRUE (installInto (directory.get(), reporter));
    EXPECT_EQ (qeltest::namesIn (directory.get()), [&] { auto names = kept; names.sort (false); return names; }());
    EXPECT_EQ ((directory / "Club small stereo(2).qel").loadFileAsString(), "the user's");
}

// Old files whose header another tool wrote: a byte that is not UTF-8 in a
// preset name, a DOCTYPE, a broken checksum after whole zlib data. They read,
// so they upgrade, and their presets reach the new file with their data (the
// stray byte's character becomes U+FFFD, as the reader repairs it).
TEST (ImpulseFileUpgradeOfOtherToolsFiles, PresetsReachTheNewFile)
{
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
    auto header = [] (const std::string& presetName)
    {
        return "<QelImpulseFile version=\"2.1\" samplerate=\"48000\"><IRSamplePool number=\"2\">"
               "<AudioSampleData NumSamples=\"2\"/><AudioSampleData NumSamples=\"2\"/></IRSamplePool>"
               "<presets><Preset preset_name=\"" + presetName + "\" preset_data=\"&lt;mine/&gt;\"/>"
               "<Preset preset_name=\"Natural\" preset_data=\"o1\"/></presets></QelImpulseFile>\r\n";
    };
    auto outer = [&] (const String& cfhData, const std::string& doctype = {})
    {
        return declaration + doctype + "<QelImpulseFile version=\"2.1\" cfh_data=\"" + cfhData.toStdString() + "\"/>\r\n";
    };
    auto flipLastByte = [] (MemoryBlock& stream) { static_cast<uint8*> (stream.getData())[stream.getSize() - 1] ^= 0x5a; };

    struct Case { const char* what; std::string outerDocument; String userPreset; };
    const Case otherToolsFiles[] =
    {
        { "a Latin-1 byte in a preset name", outer (qeltest::compressBytesWithZlib (declaration + header ("Caf\xe9"))),
          String::fromUTF8 ("Caf\xef\xbf\xbd") },
        { "a DOCTYPE in the header",
          outer (qeltest::compressBytesWithZlib (declaration + "<!DOCTYPE QelImpulseFile>\r\n" + header ("Mine"))), "Mine" },
        { "a DOCTYPE in the outer document",
          outer (qeltest::compressBytesWithZlib (declaration + header ("Mine")), "<!DOCTYPE QelImpulseFile>"), "Mine" },
        { "a broken Adler-32 trailer", outer (qeltest::compressBytesWithZlib (declaration + header ("Mine"), flipLastByte)), "Mine" },
    };

    for (auto& c : otherToolsFiles)
    {
        SCOPED_TRACE (c.what);
        qeltest::ScratchFolder directory ("other-tool");
        auto target = directory / fileName;

        qeltest::FileBytes bytes;
        bytes.raw (c.outerDocument.c_str(), c.outerDocument.size() + 1)
             .block (qeltest::FileBytes::audioPayload (0, { 0.5f, -0.5f }))
             .block (qeltest::FileBytes::audioPayload (1, { 0.5f, -0.5f }));
        ASSERT_TRUE (bytes.writeTo (target));
        qeltest::writeImpulseFile (target.withFileExtension ("qelx"), newMarker, factory);

        qeltest::RecordingReporter reporter;
        EXPECT_TRUE (installInto (directory.get(), reporter)) << reporter.log;
        EXPECT_TRUE (reporter.failures.empty());
        EXPECT_TRUE (reporter.log.contains ("Merge user preset " + c.userPreset + "\n")) << reporter.log;

        auto installed = qeltest::readImpulseFile (target);
        ASSERT_TRUE (installed.readable);
        EXPECT_EQ (installed.marker, newMarker);
        EXPECT_EQ (installed.presets, (Presets { { c.userPreset, "<mine/>" }, { "Natural", "n1" }, { "Vocal", "n2" } }));
        EXPECT_FALSE ((directory / (fileName + ".setup_backupfile")).exists());
    }
}
