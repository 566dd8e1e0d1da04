/*
 * Prepares directories for installer tests and reads back what is on disk and in the log.
 * makeUpgradeScene() returns plain data, and lay() writes it out, leaving aside the carried lists,
 * which hold expectations. Two results of takeSnapshot() can be compared, and describeDifference()
 * puts a mismatch into words.
 */
#include "InstallerFixtures.h"
#include "contents/PackageFileNames.h"
#include "platform/SetupLogFile.h"

#include <gtest/gtest.h>

namespace qeltest
{
    StringArray lastRunInLogFile()
    {
        // Without the trim, newlines at the end of the file would give empty lines after the
        // closing one.
        auto lines = StringArray::fromLines (getSetupLogFile().loadFileAsString().trimCharactersAtEnd ("\n"));

        for (int i = lines.size(); --i >= 0;)
            if (lines[i].startsWith ("QEL Extra Package Setup ") && lines[i].contains (", installation into "))
                return StringArray (lines.begin() + i, lines.size() - i);

        return {};
    }

    String DiskSnapshot::describeDifference (const DiskSnapshot& other) const
    {
        String text;

        // This snapshot counts as the earlier one. A path gets one line at most, and changed bytes
        // hide a changed time.
        for (auto& [path, entry] : entries)
        {
            auto found = other.entries.find (path);
            if (found == other.entries.end())
                text << "gone: " << path << "\n";
            else if (found->second.first != entry.first)
                text << "bytes changed: " << path << "\n";
            else if (found->second.second != entry.second)
                text << "time changed: " << path << "\n";
        }

        for (auto& [path, entry] : other.entries)
            if (entries.count (path) == 0)
                text << "new: " << path << "\n";

        return text;
    }

    DiskSnapshot takeSnapshot (const File& folder, const std::vector<File>& alsoFiles)
    {
        DiskSnapshot snapshot;

        auto note = [&] (const File& file)
        {
            MemoryBlock bytes;
            if (file.existsAsFile())
                file.loadFileAsData (bytes);
            // The slash keeps a folder apart from a file of the same path, so swapping one for the
            // other shows as gone and new. A missing file is noted with time -1, which tells it
            // from an empty one.
            snapshot.entries[file.getFullPathName() + (file.isDirectory() ? "/" : "")]
                = { bytes, file.exists() ? file.getLastModificationTime().toMilliseconds() : -1 };
        };

        note (folder);
        for (auto& entry : RangedDirectoryIterator (folder, true, "*", File::findFilesAndDirectories))
            note (entry.getFile());
        for (auto& file : alsoFiles)
            note (file);

        return snapshot;
    }

    void UpgradeScene::lay (const File& directory) const
    {
        directory.deleteRecursively();
        // A failed assertion leaves only this function, so the caller carries on.
        ASSERT_TRUE (directory.createDirectory());

        for (auto& old : oldFiles)
        {
            auto target = directory.getChildFile (old.fileName);
            writeImpulseFile (old.onlyAsBackup ? target.getSiblingFile (old.fileName + ".setup_backupfile") : target,
                              0.25f, old.presets);
        }
    }

    // "Natural" is one of the package's own presets: the new file's stays.
    // Of names equal but for case the first is carried.
    UpgradeScene makeUpgradeScene()
    {
        auto names = getPackageFileNames();
        const PresetEntry room { "My Kill Room", "<PRESET gain=\"0.25\"/>" }, booth { "My Booth", "<PRESET gain=\"0.5\"/>" },
                          boothAgain { "my booth", "<PRESET gain=\"0.6\"/>" }, natural { "Natural", "<PRESET mine=\"1\"/>" },
                          drums { "Drums", "<PRESET decay=\"2\"/>" }, backedUp { "Left In The Backup", "<PRESET gain=\"0.75\"/>" };
        // Needs at least 21 package names. In the second entry four presets go in and two are
        // expected back: "my booth" repeats "My Booth", and "Natural" is the package's own.
        return { {
            { names[0],  { room }, false, { room } },
            { names[6],  { booth, boothAgain, natural, drums }, false, { booth, drums } },
            { names[13], {}, false, {} },
            { names[20], { backedUp }, true, { backedUp } },
        } };
    }
}
