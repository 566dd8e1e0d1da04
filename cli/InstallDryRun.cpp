#include "cli/InstallDryRun.h"
#include "impulse/AsciiMatching.h"
#include "install/FailureReason.h"
#include "install/ImpulseFileUpgrade.h"
#include "install/InstallSpace.h"
#include "contents/PackageFileNames.h"
#include "platform/DurableFiles.h"
#include "platform/DurableZipArchive.h"

#include <map>
#include <optional>
#include <ostream>
#include <set>

namespace
{
    /** The nearest of file and its parents that exists: where a directory
        still to be made would be made, and whose volume it would be on. */
    File nearestExisting (File file)
    {
        while (! file.exists() && file.getParentDirectory() != file)
            file = file.getParentDirectory();

        return file;
    }

    struct FilePlan
    {
        enum class Kind { fresh, upgrade, stop };

        Kind kind = Kind::fresh;
        int presetsCarriedOver = 0;
        String reason;
    };

    FilePlan wouldStop (const String& reason)  { return { FilePlan::Kind::stop, 0, reason }; }

    /** The package files' own presets, read from the headers of the archive's
        entries in memory; nothing when a package file is not in the archive
        whole. */
    std::optional<std::map<String, StringArray>> readPackagePresetNames (const File& dataArchive)
    {
        DurableZipArchive archive (dataArchive);
        std::map<String, StringArray> presetNames;

        for (int i = 0; i < archive.getNumEntries(); ++i)
        {
            // "<name>.qelx" holds the package file "<name>.qel".
            auto fileName = archive.getEntryName (i).dropLastCharacters (1);
            MemoryBlock content;
            QEL_ImpulseFile document;

            if (archive.getEntryName (i).endsWith (".qelx") && getPackageFileNames().contains (fileName)
                 && archive.readEntry (i, content).wasOk())
            {
                MemoryInputStream in (content, false);

                if (document.readPresetList (in))
                    presetNames[fileName] = document.getPresetNames();
            }
        }

        for (auto& fileName : getPackageFileNames())
            if (presetNames.count (fileName) == 0)
                return std::nullopt;

        return presetNames;
    }

    // The upgrade's own decisions (ImpulseFileUpgrade::run), taken on what the
    // directory holds now: what it would read, and what it would merge.
    FilePlan planPackageFile (const File& target, const StringArray& newPresetNames)
    {
        auto backup = target.getSiblingFile (target.getFileName() + ".setup_backupfile");
        auto packageFile = target.withFileExtension ("qelx");

        // Unpacking stops at a folder in the package file's place, before any
        // file's own step.
        if (packageFile.isDirectory())
            return wouldStop ("Can't unpack " + packageFile.getFileName() + " into " + target.getParentDirectory().getFullPathName()
                              + ": a folder is in the way at " + packageFile.getFullPathName());

        // The upgrade stops at a named pipe or a device before reading it; so
        // does the dry run, which would otherwise wait on it.
        if (auto special = describeSpecialFile (target); special.isNotEmpty())
            return wouldStop ("Can't open old " + target.getFullPathName() + special);

        if (auto special = describeSpecialFile (backup); special.isNotEmpty())
            return wouldStop ((target.exists() ? "Can't write backupfile " : "Can't open old ") + backup.getFullPathName() + special);

        StringArray oldNames;

        if (target.exists())
        {
            if (target.isDirectory())
                return wouldStop (target.getFullPathName() + " is a Directory: a folder stands where the impulse file must go."
                                  " Move it away (keeping what is in it) and try again.");

            QEL_ImpulseFile oldDocument;

            if (! oldDocument.load (target.getFullPathName()))
                return wouldStop ("Can't open old " + target.getFullPathName() + ": it does not read as an impulse file");

            if (backup.isDirectory())
                return wouldStop ("Can't write backupfile " + backup.getFullPathName() + ": a folder is in the way");

            oldNames = oldDocument.getPresetNames();

            QEL_ImpulseFile backupDocument;

            if (backup.existsAsFile() && backupDocument.readPresetList (backup.getFullPathName(), QEL_ImpulseFile::PresetListCheck::headerOnly))
                oldNames.addArray (backupDocument.getPresetNames());
        }
        else if (backup.existsAsFile())
        {
            QEL_ImpulseFile backupDocument;

            if (! backupDocument.readPresetList (backup.getFullPathName(), QEL_ImpulseFile::PresetListCheck::headerOnly))
                return wouldStop ("Can't open old " + backup.getFullPathName() + ": it does not read as an impulse file");

            oldNames = backupDocument.getPresetNames();
        }
        else
        {
            return {};
        }

        // Of names equal but for case only the first is merged, and none the
        // new file already has.
        // A set: lookups in the list one after another cost the square of
        // the presets.
        std::set<String> presentNames;
        FilePlan plan { FilePlan::Kind::upgrade, 0, {} };

        for (auto& name : newPresetNames)
            presentNames.insert (foldAsciiCase (name));

        for (auto& name : oldNames)
            if (presentNames.insert (foldAsciiCase (name)).second)
                ++plan.presetsCarriedOver;

        return plan;
    }

    void printLine (std::ostream& out, const String& text)
    {
        out << text.toStdString() << '\n';
    }
}

ExitStatus reportDryRun (const File& directory, const File& dataArchive, std::ostream& out)
{
    printLine (out, "Dry run: installing into " + directory.getFullPathName() + " would do this (nothing is changed).");
    bool wouldGoThrough = true;

    auto existing = nearestExisting (directory);

    if (directory.existsAsFile() || ! existing.isDirectory())
    {
        printLine (out, "Directory: would stop: Can't Create Directory " + directory.getFullPathName() + " ("
                          + existing.getFullPathName() + " is not a folder)");
        return exitStepFailed;
    }

    auto writable = existing.hasWriteAccess();
    auto where = directory.isDirectory() ? String ("exists") : "would be made in " + existing.getFullPathName();
    printLine (out, "Directory: " + where + (writable ? ", writable" : ", not writable: the installation would stop"));
    wouldGoThrough = wouldGoThrough && writable;

    auto packagePresetNames = readPackagePresetNames (dataArchive);
    auto bytesNeeded = getBytesNeededToInstall (dataArchive, directory);

    if (! bytesNeeded || ! packagePresetNames)
    {
        printLine (out, "Package: would stop: Can't read the package data " + dataArchive.getFullPathName());
        return exitStepFailed;
    }

    auto bytesFree = existing.getBytesFreeOnVolume();
    auto enoughRoom = *bytesNeeded <= bytesFree;
    printLine (out, "Room: " + megabytesRoundedUp (*bytesNeeded) + " MB needed, " + megabytesRoundedDown (bytesFree) + " MB free"
                      + (enoughRoom ? String() : ": not enough, the installation would stop"));
    wouldGoThrough = wouldGoThrough && enoughRoom;

    int counts[3] = {};

    for (auto& fileName : getPackageFileNames())
    {
        auto plan = planPackageFile (directory.getChildFile (fileName), packagePresetNames->at (fileName));
        ++counts[(int) plan.kind];

        switch (plan.kind)
        {
            case FilePlan::Kind::fresh:   printLine (out, "new: " + fileName); break;
            case FilePlan::Kind::upgrade: printLine (out, "upgrade: " + fileName + " (" + String (plan.presetsCarriedOver)
                                                            + (plan.presetsCarriedOver == 1 ? " user preset" : " user presets")
                                                            + " carried over)"); break;
            case FilePlan::Kind::stop:    printLine (out, "would stop: " + fileName + ": " + plan.reason); break;
        }
    }

    wouldGoThrough = wouldGoThrough && counts[(int) FilePlan::Kind::stop] == 0;
    printLine (out, String (counts[0]) + " new, " + String (counts[1]) + " upgrade, " + String (counts[2]) + " would stop: "
                      + (wouldGoThrough ? "the installation would go through." : "the installation would stop."));
    return wouldGoThrough ? exitDone : exitStepFailed;
}
