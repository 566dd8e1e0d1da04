// A whole install run (unpacking an archive of all the package's files, then
// each file's step) cut by a power cut before each of its file system changes
// in the folder, then run once more: the unpacking syncs its folder once,
// after its last entry, and the file steps that follow trust what it wrote.

#include "contents/PackageFileNames.h"
#include "install/ImpulseFixtures.h"
#include "install/PackageInstaller.h"
#include "install/RecordingReporter.h"
#include "support/CrashPoints.h"
#include "support/FileContent.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>

using qeltest::CrashPoints;

namespace
{
    // The marker tells an old file from a package file once it is in place: prepare writes 0.75
    // into the old ones, the archive holds 0.25, and expectInstalled accepts nothing but 0.25.
    constexpr float oldMarker = 0.75f, newMarker = 0.25f;

    // This entry is in the old files too, so each upgrade meets one preset that both sides have
    // and one that only the user has.
    const std::vector<qeltest::PresetEntry> factory { { "Natural", "<PRESET n=\"1\"/>" } };

    struct UserPreset
    {
        String file;
        qeltest::PresetEntry preset;
    };

    // A file that can't be read in full counts as holding nothing, so a half-written target or
    // backup can't pass for a surviving preset.
    bool holds (const File& file, const qeltest::PresetEntry& preset)
    {
        auto read = qeltest::readImpulseFile (file);
        return read.readable && std::find (read.presets.begin(), read.presets.end(), preset) != read.presets.end();
    }
}

TEST (WholeRunCrashPoints, APowerCutAnywhereInARunLosesNoPresetAndTheNextRunInstallsAll)
{
    qeltest::ScopedHome home;
    qeltest::ScratchFolder scratch ("whole-run");
    // The archive lies beside the folder, not in it: prepare can delete the folder without losing
    // it, and the listing in expectInstalled doesn't see it.
    auto folder = scratch / "impulses", archive = scratch / "data";
    auto names = getPackageFileNames();

    // The package's archive, one small file per name, as the program's own holds them.
    {
        // The builder reads the source files only in writeToStream, so they have to stay in place
        // until then. The block's end closes the stream, which puts the whole archive on disk
        // before a run opens it.
        ZipFile::Builder builder;
        for (auto& name : names)
        {
            auto source = scratch / getArchiveName (name);
            qeltest::writeImpulseFile (source, newMarker, factory, name.contains ("true stereo") ? 4 : 2);
            // Stored under its bare file name, so that it unpacks directly into the folder.
            builder.addFile (source, 9, source.getFileName());
        }
        FileOutputStream out (archive);
        ASSERT_TRUE (out.openedOk());
        builder.writeToStream (out, nullptr);
    }

    // Old files with the user's own presets first, in the middle and last.
    const std::vector<UserPreset> userPresets { { names[0], { "My first room", "<PRESET gain=\"0.25\"/>" } },
                                                { names[11], { "My vocal booth", "<PRESET gain=\"0.5\"/>" } },
                                                { names[names.size() - 1], { "My last hall", "<PRESET decay=\"3\"/>" } } };

    // Clears whatever an earlier cut left and returns to one fixed start: three old files, with
    // the other names absent, so a run covers both upgrades and first installs.
    auto prepare = [&] {
        folder.deleteRecursively();
        folder.createDirectory();
        for (auto& p : userPresets)
            qeltest::writeImpulseFile (folder.getChildFile (p.file), oldMarker, { factory[0], p.preset },
                                       p.file.contains ("true stereo") ? 4 : 2);
    };

    // A new installer for each call, so the run after a cut knows only what it finds on disk.
    auto runOnce = [&] (qeltest::RecordingReporter& reporter) { return PackageInstaller (folder, archive).run (reporter); };

    auto body = [&] (qeltest::Findings& f) {
        qeltest::RecordingReporter reporter;
        f.check (runOnce (reporter), "the uninterrupted run failed:\n" + reporter.log);
    };

    auto expectInstalled = [&] (const String& where) {
        StringArray expected (names);
        // The exact match of both lists also fails on a leftover backup, unpacked package file or
        // temporary.
        expected.sort (false);
        EXPECT_EQ (qeltest::namesIn (folder).joinIntoString (" | "), expected.joinIntoString (" | ")) << where;

        for (auto& name : names)
        {
            auto installed = qeltest::readImpulseFile (folder.getChildFile (name));
            EXPECT_TRUE (installed.readable && installed.marker == newMarker) << where << ": " << name << " is not the package's";
        }

        // Here the target alone counts; a preset that is only in a backup is lost once the run has
        // ended.
        for (auto& p : userPresets)
            EXPECT_TRUE (holds (folder.getChildFile (p.file), p.preset)) << where << ": " << p.preset << " lost from " << p.file;
    };

    auto points = CrashPoints::forEveryCrashPoint (folder, CrashPoints::Mode::powerCut, prepare, body,
                                                   [&] (int64 k, const CrashPoints::Run& run) {
                                                       auto where = "power cut " + String (k);

                                                       // This has to come before the next run, which
                                                       // changes the folder. Between two steps either place
                                                       // will do, for instance "Club small stereo.qel" or
                                                       // "Club small stereo.qel.setup_backupfile".
                                                       for (auto& p : userPresets)
                                                       {
                                                           auto target = folder.getChildFile (p.file);
                                                           auto backup = target.getSiblingFile (target.getFileName() + ".setup_backupfile");
                                                           EXPECT_TRUE (holds (target, p.preset) || holds (backup, p.preset))
                                                               << where << ": " << p.preset << " is in neither " << p.file << " nor its backup";
                                                       }

                                                       // The run reached its end, so its own result is
                                                       // checked; a second run here could hide what the
                                                       // first left undone.
                                                       if (! run.killed)
                                                       {
                                                           expectInstalled (where + ", just after the run");
                                                           return;
                                                       }

                                                       qeltest::RecordingReporter reporter;
                                                       EXPECT_TRUE (runOnce (reporter)) << where << ", the run after it:\n"
                                                                                        << reporter.log;
                                                       expectInstalled (where + ", after the next run");
                                                   });

    // The unpacking alone makes several changes per entry.
    EXPECT_GT (points, 4 * names.size()) << "the uninterrupted run failed";
    RecordProperty ("crash_points", (int) points);
}
