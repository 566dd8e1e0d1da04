// One package file's installation (the archive unpacked into the folder, then
// the per-file upgrade), killed just before each of its file system changes,
// from each starting state of a table, both as a crash of the program and as
// a power cut. After every kill each of the user's presets must still be in
// the target or its backup with its latest data; one more run must then end
// as an uninterrupted one does.

#include "ImpulseFixtures.h"
#include "RecordingReporter.h"
#include "impulse/QEL_ImpulseFile.h"
#include "install/ImpulseFileUpgrade.h"
#include "install/PackageInstaller.h"
#include "platform/DurableFiles.h"
#include "platform/DurableZipArchive.h"
#include "support/CrashPoints.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
    using qeltest::CrashPoints;
    using qeltest::PresetEntry;
    using Presets = std::vector<PresetEntry>;
    using Mode = CrashPoints::Mode;

    const String fileName ("Club small stereo.qel");
    const String numberedSibling ("Club small stereo(2).qel");
    constexpr float oldMarker = 0.75f, newMarker = 0.25f;
    const Presets factory { { "Natural", "n1" }, { "Vocal", "n2" } };

    struct Files
    {
        File folder, target, backup, packageFile;

        explicit Files (const File& f)
            : folder (f), target (f.getChildFile (fileName)),
              backup (f.getChildFile (fileName + ".setup_backupfile")),
              packageFile (target.withFileExtension ("qelx")) {}
    };

    void writeCutShort (const File& file, const Presets& presets)
    {
        qeltest::writeImpulseFile (file, oldMarker, presets);
        auto whole = qeltest::fileBytes (file);
        auto* bytes = static_cast<const char*> (whole.getData());
        auto headerEnd = (size_t) (std::find (bytes, bytes + whole.getSize(), '\0') - bytes);
        file.replaceWithData (bytes, headerEnd + 8);
    }

    struct StartingState
    {
        const char* name;
        std::function<void (const Files&)> arrange;
        Presets userPresets;        // must survive every crash with this data, and end in the installed file
        bool stops = false;         // the step stops at reading the old file, leaving target and backup as they were
    };

    void PrintTo (const StartingState& s, std::ostream* out) { *out << s.name; }

    const Presets oldFilePresets { { "Natural", "o1" }, { "Mine", "m" }, { "Room 2", "u2" } };
    const Presets oldUserPresets { { "Mine", "m" }, { "Room 2", "u2" } };

    const StartingState startingStates[] = {
        { "NoOldFile", [] (const Files&) {}, {} },

        { "OldFileWithUserPresets", [] (const Files& f) { qeltest::writeImpulseFile (f.target, oldMarker, oldFilePresets); },
          oldUserPresets },

        // A backup an earlier run left beside a target changed since: the
        // target's data is the latest, and what only the backup holds stays.
        { "StaleBackupOlderThanTheTarget",
          [] (const Files& f)
          {
              qeltest::writeImpulseFile (f.target, oldMarker, { { "Mine", "m-new" }, { "Room 2", "u2" } });
              qeltest::writeImpulseFile (f.backup, oldMarker, { { "Earlier", "e" }, { "Mine", "m-old" } }, 1);
          },
          { { "Mine", "m-new" }, { "Room 2", "u2" }, { "Earlier", "e" } } },

        // What an earlier run left once the new file was in place: the backup
        // holds the user's presets, the target only the package's.
        { "StaleBackupNewerThanTheTarget",
          [] (const Files& f)
          {
              qeltest::writeImpulseFile (f.target, newMarker, factory);
              qeltest::writeImpulseFile (f.backup, oldMarker, oldFilePresets);
          },
          oldUserPresets },

        // An earlier run stopped between deleting the old file and the move.
        { "StaleBackupWithoutATarget", [] (const Files& f) { qeltest::writeImpulseFile (f.backup, oldMarker, oldFilePresets); },
          oldUserPresets },

        { "UnreadableTargetBesideAReadableBackup",
          [] (const Files& f)
          {
              f.target.replaceWithText ("being written by the plug-in");
              qeltest::writeImpulseFile (f.backup, oldMarker, { { "Mine", "m" } });
          },
          { { "Mine", "m" } }, true },

        // A run stopped after moving the package file into place: the target
        // is the package file byte for byte, and the backup is the old file.
        { "TargetIsThePackageFileBesideABackup",
          [] (const Files& f)
          {
              f.folder.getSiblingFile ("package.qelx").copyFileTo (f.target);
              qeltest::writeImpulseFile (f.backup, oldMarker, oldFilePresets);
          },
          oldUserPresets },

        // Hidden temporaries of a crashed run go; a numbered sibling may be the
        // user's own and stays.
        { "LeftoversOfACrashedRun",
          [] (const Files& f)
          {
              qeltest::writeImpulseFile (f.target, oldMarker, oldFilePresets);
              for (auto& name : { "." + fileName + ".5e1d.partial", String (".Club small stereo.qelx.a0b1c2d3e4f5a6b7.partial"),
                                  "." + fileName + ".setup_backupfile.3.partial" })
                  f.folder.getChildFile (name).replaceWithText ("half written");
              qeltest::writeImpulseFile (f.folder.getChildFile (numberedSibling), oldMarker, { { "Copy", "c" } });
          },
          oldUserPresets },

        // What a power cut leaves when the removal of the backup was not yet synced.
        { "BackupBroughtBackByAPowerCut",
          [] (const Files& f)
          {
              qeltest::writeImpulseFile (f.target, newMarker, { { "Mine", "m" }, { "Natural", "n1" }, { "Room 2", "u2" }, { "Vocal", "n2" } });
              qeltest::writeImpulseFile (f.backup, oldMarker, oldFilePresets);
          },
          oldUserPresets },

        { "StaleBackupCutShortAfterItsPresets",
          [] (const Files& f)
          {
              qeltest::writeImpulseFile (f.target, oldMarker, oldFilePresets);
              writeCutShort (f.backup, { { "Earlier", "e" } });
          },
          { { "Mine", "m" }, { "Room 2", "u2" }, { "Earlier", "e" } } },
    };

    /** The presets a file holds; a file not wholly readable holds none, unless
        `presetListWillDo`, when its header is enough. */
    Presets presetsIn (const File& file, bool presetListWillDo)
    {
        if (auto whole = qeltest::readImpulseFile (file); whole.readable || ! presetListWillDo)
            return whole.presets;

        Presets presets;
        FileInputStream in (file);
        std::unique_ptr<XmlElement> header (in.openedOk() ? readHeaderXml (in) : nullptr);

        if (header != nullptr)
            if (auto* list = header->getChildByName ("presets"))
                for (auto* preset : list->getChildWithTagNameIterator ("Preset"))
                    presets.push_back ({ preset->getStringAttribute ("preset_name"), preset->getStringAttribute ("preset_data") });

        return presets;
    }

    bool holds (const Presets& presets, const PresetEntry& wanted)
    {
        return std::find (presets.begin(), presets.end(), wanted) != presets.end();
    }

    Presets sortedByName (Presets presets)
    {
        std::sort (presets.begin(), presets.end(), [] (auto& a, auto& b) { return a.name < b.name; });
        return presets;
    }

    class UpgradeCrashPoints : public testing::TestWithParam<std::tuple<StartingState, Mode>>
    {
    protected:
        qeltest::ScratchFolder scratch { "crashpoints" };
        Files files { scratch / "impulses" };
        File archive = scratch / "data";
        std::map<String, MemoryBlock> startingBytes;   // what the folder held before, by name

        void SetUp() override
        {
            auto source = scratch / "package.qelx";
            qeltest::writeImpulseFile (source, newMarker, factory);

            ZipFile::Builder builder;
            builder.addFile (source, 9, files.packageFile.getFileName());
            FileOutputStream out (archive);
            ASSERT_TRUE (out.openedOk() && builder.writeToStream (out, nullptr));
        }

        void prepare (const StartingState& state)
        {
            files.folder.deleteRecursively();
            files.folder.createDirectory();
            state.arrange (files);
        }

        void rememberStartingState (const StartingState& state)
        {
            prepare (state);
            for (auto& name : qeltest::namesIn (files.folder))
                startingBytes[name] = qeltest::fileBytes (files.folder.getChildFile (name));
        }

        MemoryBlock startingBytesOf (const File& file) const
        {
            auto found = startingBytes.find (file.getFileName());
            return found == startingBytes.end() ? MemoryBlock() : found->second;
        }

        bool unchangedSinceStart (const File& file) const
        {
            return file.existsAsFile() && startingBytes.count (file.getFileName()) > 0
                    && qeltest::fileBytes (file) == startingBytesOf (file);
        }

        /** What a run of the setup does for this file: unpack, then upgrade,
            moving the unpacked file into place without syncing it again. */
        bool installOnce (qeltest::RecordingReporter& reporter) const
        {
            auto unpacked = DurableZipArchive (archive).uncompressTo (files.folder).wasOk();
            auto state = unpacked ? ImpulseFileUpgrade::PackageFileState::synced : ImpulseFileUpgrade::PackageFileState::unknown;
            return ImpulseFileUpgrade (files.target, reporter, state).run();
        }

        /** The rule that holds at every moment of the upgrade. */
        void checkNothingLost (const StartingState& state, const String& where) const
        {
            // A backup we did not write may still be one cut short that counts for its preset list.
            auto inTarget = presetsIn (files.target, false);
            auto inBackup = presetsIn (files.backup, unchangedSinceStart (files.backup));

            for (auto& preset : state.userPresets)
                EXPECT_TRUE (holds (inTarget, preset) || holds (inBackup, preset))
                    << where << ": preset " << preset << " is in neither the target nor its backup";

            if (state.stops)
            {
                EXPECT_TRUE (unchangedSinceStart (files.target)) << where << ": the unreadable target changed";
                EXPECT_TRUE (unchangedSinceStart (files.backup)) << where << ": the backup changed";
            }

            if (startingBytes.count (numberedSibling) > 0)
            {
                EXPECT_TRUE (unchangedSinceStart (files.folder.getChildFile (numberedSibling))) << where << ": " << numberedSibling;
            }
        }

        /** The state an uninterrupted run ends in. */
        void checkFinalState (const StartingState& state, const String& where) const
        {
            if (state.stops)
            {
                checkNothingLost (state, where);
                EXPECT_TRUE (files.packageFile.existsAsFile()) << where;
                return;
            }

            auto installed = qeltest::readImpulseFile (files.target);
            ASSERT_TRUE (installed.readable) << where << ": no installed file";
            EXPECT_EQ (installed.marker, newMarker) << where << ": the installed file is not the package's";
            EXPECT_EQ (installed.filename, files.target.getFullPathName()) << where;

            auto expected = factory;
            expected.insert (expected.end(), state.userPresets.begin(), state.userPresets.end());
            EXPECT_EQ (sortedByName (installed.presets), sortedByName (expected)) << where;

            StringArray expectedNames (fileName);
            if (startingBytes.count (numberedSibling) > 0)
                expectedNames.add (numberedSibling);
            expectedNames.sort (false);
            EXPECT_EQ (qeltest::namesIn (files.folder), expectedNames) << where << ": left beside the installed file";
        }
    };
}

TEST_P (UpgradeCrashPoints, EveryPresetSurvivesAndTheNextRunRecovers)
{
    // Named rather than bound: the lambdas below capture them.
    const auto& state = std::get<StartingState> (GetParam());
    const auto mode = std::get<Mode> (GetParam());
    rememberStartingState (state);

    auto body = [&] (qeltest::Findings& findings)
    {
        qeltest::RecordingReporter reporter;
        auto installed = installOnce (reporter);
        findings.check (installed != state.stops, "the uninterrupted run ended otherwise than expected:\n" + reporter.log);
    };

    auto points = CrashPoints::forEveryCrashPoint (files.folder, mode, [&] { prepare (state); }, body,
        [&] (int64 k, const CrashPoints::Run& run)
        {
            auto where = "crash point " + String (k);
            checkNothingLost (state, where);

            if (! run.killed)
            {
                // A power cut just after the run: what it did is on disk.
                EXPECT_TRUE (run.child.ok()) << where << ": " << run.child.describe();
                checkFinalState (state, where + ", a power cut after the run");
                return;
            }

            qeltest::RecordingReporter reporter;
            auto installed = installOnce (reporter);
            EXPECT_EQ (installed, ! state.stops) << where << ", the run after it:\n" << reporter.log;
            checkFinalState (state, where + ", after the next run");
        });

    ASSERT_GT (points, 0) << "the uninterrupted run failed";
    RecordProperty ("crash_points", (int) points);
}

INSTANTIATE_TEST_SUITE_P (States, UpgradeCrashPoints,
                          testing::Combine (testing::ValuesIn (startingStates), testing::Values (Mode::processKill, Mode::powerCut)),
                          [] (const testing::TestParamInfo<std::tuple<StartingState, Mode>>& param)
                          {
                              return std::string (std::get<0> (param.param).name)
                                   + (std::get<1> (param.param) == Mode::processKill ? "_Kill" : "_PowerCut");
                          });
