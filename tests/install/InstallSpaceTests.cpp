// The room the installation asks of the directory's volume before it unpacks
// anything: what it counts, that a volume with less is refused with nothing
// changed, and that a volume with exactly that much is enough for the worst
// case, an upgrade over old copies of all the package files.

#include "ImpulseFixtures.h"
#include "RecordingReporter.h"
#include "install/InstallSpace.h"
#include "contents/PackageFileNames.h"
#include "install/PackageInstaller.h"
#include "support/FaultInjection.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
    constexpr int64 megabyte = 1024 * 1024;
    constexpr int64 volumeBytes = 96 * megabyte;

    File makeArchive (const File& file, const std::vector<std::pair<String, int>>& entries)
    {
        ZipFile::Builder builder;
        for (auto& [name, size] : entries)
        {
            MemoryBlock content ((size_t) size, true);
            // A zip entry's date starts in 1980: the framework's writer shifts a
            // negative year for Time()'s 1970.
            builder.addEntry (new MemoryInputStream (content, true), 9, name, Time (2026, 0, 1, 0, 0));
        }

        FileOutputStream out (file);
        double progress = 0.0;
        EXPECT_TRUE (out.openedOk() && builder.writeToStream (out, &progress));
        return file;
    }

    void writeBytes (const File& file, int64 size)
    {
        FileOutputStream out (file);
        MemoryBlock chunk ((size_t) megabyte, true);
        for (int64 left = size; left > 0; left -= megabyte)
            out.write (chunk.getData(), (size_t) jmin (left, megabyte));
    }

    /** Old copies of the 24 package files with a preset of the user's own in
        the 13th: either the package as an earlier run installed it, or small
        files of an older version, where the rewritten new files need the room. */
    struct OldCopies
    {
        qeltest::ScratchFolder folder { "old" };

        explicit OldCopies (bool installedPackage)
        {
            auto names = getPackageFileNames();

            if (installedPackage)
            {
                qeltest::RecordingReporter reporter;
                EXPECT_TRUE (PackageInstaller (folder.get(), File (QEL_DATA_ARCHIVE)).run (reporter)) << reporter.log;
                qeltest::addPresetToFile (folder / names[12], "My Choir", "wet=-3.0");
            }
            else
            {
                for (int i = 0; i < names.size(); ++i)
                    qeltest::writeImpulseFile (folder / names[i], 0.5f, i == 12 ? std::vector<qeltest::PresetEntry> { { "My Choir", "wet=-3.0" } }
                                                                                : std::vector<qeltest::PresetEntry> {});
            }
        }
    };

    /** The outcome of a run into a tmpfs that holds the old package files and
        has freeAboveNeeded bytes more free than the run needs (less, when
        negative); findings as the child saw them. */
    qeltest::ChildResult runOnTmpfs (const OldCopies& old, int64 freeAboveNeeded,
                                     const std::function<void (const File&, bool, const qeltest::RecordingReporter&, qeltest::Findings&)>& check)
    {
        qeltest::ScratchFolder scratch ("space");
        auto volume = scratch / "volume";
        EXPECT_TRUE (volume.createDirectory());

        return qeltest::runInChild (qeltest::ChildConditions().withTmpfs (volume, volumeBytes), [&] (qeltest::Findings& findings)
        {
            auto directory = volume.getChildFile ("QEL Impulses");
            findings.check (directory.createDirectory().wasOk(), "no directory on the tmpfs");
            for (auto& name : getPackageFileNames())
                findings.check (old.folder.get().getChildFile (name).copyFileTo (directory.getChildFile (name)), "can't copy " + name);

            auto needed = getBytesNeededToInstall (File (QEL_DATA_ARCHIVE), directory).value_or (0);
            auto filler = (volume.getBytesFreeOnVolume() - needed - freeAboveNeeded) / 4096 * 4096;
            findings.check (filler > 0, "the tmpfs is too small for the case");
            writeBytes (volume.getChildFile ("fill"), filler);

            qeltest::RecordingReporter reporter;
            auto result = PackageInstaller (directory, File (QEL_DATA_ARCHIVE)).run (reporter);
            check (directory, result, reporter, findings);
        });
    }
}

TEST (InstallSpace, CountsEveryEntryInBlocksPlusTheLargestOldPackageFileAndEntry)
{
    qeltest::ScratchFolder scratch ("estimate");
    auto archive = makeArchive (scratch / "data", { { "Living Room stereo.qelx", 1 },
                                                    { "Church medium stereo.qelx", 4097 },
                                                    { "extra/readme.txt", 4096 } });
    auto entries = 4096 + 8192 + 4096, largestEntry = 8192;

    auto directory = scratch / "QEL Impulses";
    ASSERT_TRUE (directory.createDirectory());
    EXPECT_EQ (getBytesNeededToInstall (archive, directory), entries + largestEntry) << "no old files";

    writeBytes (directory.getChildFile ("Living Room stereo.qel"), 5000);
    writeBytes (directory.getChildFile ("Church medium true stereo.qel"), 9000);
    writeBytes (directory.getChildFile ("Mine.qel"), 100000);                 // not the package's: never backed up
    writeBytes (directory.getChildFile ("Living Room stereo.qelx"), 200000);  // replaced by its entry
    EXPECT_EQ (getBytesNeededToInstall (archive, directory), entries + largestEntry + 12288);
}

TEST (InstallSpace, TooLittleRoomRefusesBeforeAnythingIsUnpacked)
{
    OldCopies old (true);

    auto child = runOnTmpfs (old, -megabyte, [&] (const File& directory, bool result, const qeltest::RecordingReporter& reporter, qeltest::Findings& findings)
    {
        auto needed = getBytesNeededToInstall (File (QEL_DATA_ARCHIVE), directory).value_or (0);
        auto line = "Not enough free space in " + directory.getFullPathName() + ": " + String ((needed + megabyte - 1) / megabyte)
                      + " MB needed, " + String (directory.getBytesFreeOnVolume() / megabyte) + " MB free. Installation aborted.";

        findings.check (! result, "the run reported success");
        findings.check (reporter.log == line + "\n", "logged: " + reporter.log + " instead of " + line);
        findings.check (reporter.failures == std::vector<String> { line }, "not one alerted line");
        findings.check (reporter.packageFiles.empty(), "a package file was started");

        // The package is about 20 MB and holds files of up to a few MB.
        findings.check (needed > ZipFile (File (QEL_DATA_ARCHIVE)).getNumEntries() * 4096 + 20 * megabyte, "needs only " + String (needed));

        StringArray names = getPackageFileNames();
        names.sort (false);
        findings.check (qeltest::namesIn (directory) == names, "the directory changed: " + qeltest::namesIn (directory).joinIntoString (", "));
        for (auto& name : getPackageFileNames())
            findings.check (qeltest::fileBytes (directory.getChildFile (name)) == qeltest::fileBytes (old.folder / name), name + " changed");
    });

    EXPECT_TRUE (child.ok()) << child.describe();
}

TEST (InstallSpace, ExactlyTheRoomNeededIsEnoughToUpgradeEveryFile)
{
    for (auto installedPackage : { true, false })
    {
        SCOPED_TRACE (installedPackage ? "over the installed package" : "over small old files");
        OldCopies old (installedPackage);

        auto child = runOnTmpfs (old, 0, [&] (const File& directory, bool result, const qeltest::RecordingReporter& reporter, qeltest::Findings& findings)
        {
            findings.check (result, "the run failed: " + reporter.log);
            findings.check (reporter.packageFiles.size() == 24, "not every package file was installed");

            StringArray names = getPackageFileNames();
            names.sort (false);
            findings.check (qeltest::namesIn (directory) == names, "left in the directory: " + qeltest::namesIn (directory).joinIntoString (", "));

            auto choir = qeltest::readImpulseFile (directory.getChildFile (getPackageFileNames()[12]));
            findings.check (std::find (choir.presets.begin(), choir.presets.end(), qeltest::PresetEntry { "My Choir", "wet=-3.0" }) != choir.presets.end(),
                            "the user's preset was lost");
        });

        EXPECT_TRUE (child.ok()) << child.describe();
    }
}
