#pragma once

#include "InstallerProcess.h"
#include "../install/ImpulseFixtures.h"

#include <map>
#include <vector>

namespace qeltest
{
    /** The lines of the log file's last run: its header first, its closing line last. */
    StringArray lastRunInLogFile();

    /** Every file and folder below `folder` and the given files: their bytes
        and modification times, to show that nothing changed. */
    struct DiskSnapshot
    {
        std::map<String, std::pair<MemoryBlock, int64>> entries;

        bool operator== (const DiskSnapshot& other) const   { return entries == other.entries; }
        String describeDifference (const DiskSnapshot& other) const;
    };

    DiskSnapshot takeSnapshot (const File& folder, const std::vector<File>& alsoFiles);

    /** An impulse directory as a user's machine may hold it before an upgrade:
        old copies of some package files with the user's presets (some of them
        named like a factory preset, some equal but for case), a backup that an
        interrupted upgrade left alone, and fresh places for the rest. */
    struct UpgradeScene
    {
        struct OldFile
        {
            String fileName;
            std::vector<PresetEntry> presets;
            bool onlyAsBackup;
            std::vector<PresetEntry> carried;   // what the new file lacks of them
        };

        std::vector<OldFile> oldFiles;

        /** Makes the scene in directory, which it empties first. */
        void lay (const File& directory) const;

    };

    UpgradeScene makeUpgradeScene();
}
