#include "install/ImpulseFileUpgrade.h"
#include "contents/PackageFileNames.h"
#include "install/FailureReason.h"
#include "impulse/AsciiMatching.h"
#include "platform/DurableFiles.h"

#include <sys/stat.h>
#include <map>
#include <set>

namespace
{
    constexpr int maxReadsOfAChangingFile = 3;

    const String folderInTheWay (": a folder stands where the impulse file must go. Move it away (keeping what is in it) and try again.");

    const String closeOthers ("\nClose all other audio applications and try the installation again!");

    using PresetListCheck = QEL_ImpulseFile::PresetListCheck;

    /** The names, ASCII case ignored (see foldAsciiCase). Lookups in a list
        of names one after another cost the square of the presets; so would a
        hashed set, as the framework's string hash is easily made the same
        for many names. */
    std::set<String> foldedNames (const StringArray& names)
    {
        std::set<String> folded;

        for (auto& name : names)
            folded.insert (foldAsciiCase (name));

        return folded;
    }

    /** Each name's data as getPresetData gives it: the first preset's. */
    std::map<String, String> firstDataByName (QEL_ImpulseFile& document)
    {
        std::map<String, String> data;

        for (auto& preset : document.getPresets())
            data.emplace (foldAsciiCase (preset.name), preset.data);

        return data;
    }
}

ImpulseFileUpgrade::FileIdentity ImpulseFileUpgrade::FileIdentity::of (const File& file)
{
    struct stat status;

    if (::stat (file.getFullPathName().toRawUTF8(), &status) != 0)
        return {};

   #if JUCE_MAC
    auto modified = (int64) status.st_mtimespec.tv_sec * 1000000000 + status.st_mtimespec.tv_nsec;
   #else
    auto modified = (int64) status.st_mtim.tv_sec * 1000000000 + status.st_mtim.tv_nsec;
   #endif

    return { (int64) status.st_size, modified, (uint64) status.st_ino, (uint64) status.st_dev };
}

ImpulseFileUpgrade::ImpulseFileUpgrade (const File& targetFile, InstallReporter& reporterToUse, PackageFileState state)
    : target (targetFile),
      backup (targetFile.getSiblingFile (targetFile.getFileName() + ".setup_backupfile")),
      packageFile (targetFile.getSiblingFile (getArchiveName (targetFile.getFileName()))),
      targetPath (target.getFullPathName()),
      backupPath (backup.getFullPathName()),
      reporter (reporterToUse),
      packageFileState (state)
{
}

// Any run may be cut short anywhere (a failure, a crash, a power cut), and the
// next run must carry on from what it left. So every step keeps one rule:
//
//     From the moment the upgrade starts until it ends successfully, every
//     preset the user had, with its latest data, is in a complete, synced file
//     at the target or in its backup; the target is never deleted or replaced
//     while its content exists nowhere else; a kept backup never hides newer
//     data of the target.
//
// Every write is durable (synced, then renamed into place), and so is every
// removal. A backup found beside the target is refreshed from it before the
// target goes, keeping what only the backup holds; beside a target that does
// not read, both stay as they are. A backup found alone is an upgrade stopped
// after deleting the old file: its presets go into the new file, and it goes
// only once that file is complete.
bool ImpulseFileUpgrade::run()
{
    reporter.logLine ({});
    removeLeftoversOfCrashedRuns();

    // A named pipe or a device at one of the upgrade's names would hold the
    // run at its first read; it is no file of the user's and stays as it is.
    if (auto special = describeSpecialFile (target); special.isNotEmpty())
        return fail ("Can't open old " + targetPath + special);

    if (auto special = describeSpecialFile (backup); special.isNotEmpty())
        return fail ((target.exists() ? "Can't write backupfile " : "Can't open old ") + backupPath + special);

    if (auto special = describeSpecialFile (packageFile); special.isNotEmpty())
        return fail ("Can't move " + targetPath + special);

    // A target byte for byte the package file just unpacked holds nothing of
    // the user's: an earlier run put it there (unreadable, when the package
    // file itself is). The move replaces it, and a backup beside it is the old file.
    auto targetIsThePackageFile = target.existsAsFile() && packageFile.existsAsFile()
                                   && target.hasIdenticalContentTo (packageFile);

    if (target.exists() && ! targetIsThePackageFile)
    {
        if (target.isDirectory())
            return fail (targetPath + " is a Directory" + folderInTheWay);

        if (! (backUpOldFile() && readOldPresets() && deleteOldFile()))
            return false;
    }
    else if (backup.existsAsFile() && ! readPresetsLeftInBackup())
    {
        return false;
    }

    return moveNewFileInPlace()
        && (oldNames.isEmpty() || mergePresets())
        && rewriteInstalledFile()
        && (! oldFileReplaced || removeBackup());
}

bool ImpulseFileUpgrade::fail (const String& text)
{
    reporter.logFailure (text);
    return false;
}

// The system's reason for the file operation that just failed, and what to do
// about it; without one, `otherwise` says what to do.
bool ImpulseFileUpgrade::failWithReason (const String& text, const String& otherwise)
{
    auto reason = describeFailureReason (getLastFileError());
    return fail (text + (reason.isNotEmpty() ? reason : otherwise));
}

// Hidden temporaries of interrupted writes to this upgrade's files. Files of
// any other name, a "Name(2).qel" among them, may be the user's own and stay.
void ImpulseFileUpgrade::removeLeftoversOfCrashedRuns() const
{
    for (auto& file : { target, packageFile, backup })
        removeLeftoverTemporaries (file);
}

bool ImpulseFileUpgrade::backUpOldFile()
{
    bool backupFound = backup.existsAsFile();
    targetIdentity = FileIdentity::of (target);
    // Only the presets are kept of the old file; it must still read whole.
    targetRead = oldDocument.readPresetList (targetPath, PresetListCheck::wholeFile);
    oldNames.clear();
    numOldDocumentNames = 0;

    if (targetRead)
    {
        oldNames = oldDocument.getPresetNames();
        numOldDocumentNames = oldNames.size();
    }

    reporter.logLine ("Create backup " + backupPath);

    // Beside a target that does not read, a kept backup stays as it is, and
    // reading the old file then stops the upgrade with the target untouched.
    if (backupFound && ! targetRead)
        return true;

    if (! (backupFound ? refreshKeptBackup() : copyFileDurably (target, backup)))
        return failWithReason ("Can't write backupfile " + backupPath);

    return true;
}

// A backup beside a target that reads is left by a run that stopped after
// backing up (or a power cut that undid its removal), and the target may have
// changed since. It is replaced by the target's content, with the presets
// only the old backup holds added; for names both hold the target's data
// wins, as in an uninterrupted upgrade. A backup of which nothing reads
// holds nothing to keep.
bool ImpulseFileUpgrade::refreshKeptBackup()
{
    std::vector<QEL_ImpulseFile::Preset> onlyInBackup;

    // A backup cut short after its preset list still counts for them.
    if (backupDocument.readPresetList (backupPath, PresetListCheck::headerOnly))
    {
        // Of names equal but for case, the first is kept, as everywhere.
        auto known = foldedNames (oldNames);

        for (auto& preset : backupDocument.getPresets())
            if (known.insert (foldAsciiCase (preset.name)).second)
                onlyInBackup.push_back (preset);
    }

    for (auto& preset : onlyInBackup)
        oldNames.add (preset.name);

    if (onlyInBackup.empty())
        return copyFileDurably (target, backup);

    QEL_ImpulseFile refreshed;

    if (! refreshed.load (targetPath))
        return false;

    refreshed.addPresets (onlyInBackup);
    return refreshed.save (backupPath);
}

bool ImpulseFileUpgrade::readOldPresets()
{
    reporter.logLine ("Read old " + targetPath);

    if (! targetRead)
        return fail ("Can't open old " + targetPath + closeOthers);

    for (auto& name : oldNames)
        reporter.logLine ("Read old Preset " + name);

    return true;
}

// No target but a backup: an upgrade that stopped between deleting the old
// file and completing the new one. The backup is the old file.
bool ImpulseFileUpgrade::readPresetsLeftInBackup()
{
    reporter.logLine ("Read old " + backupPath);

    if (! oldDocument.readPresetList (backupPath, PresetListCheck::headerOnly))
        return fail ("Can't open old " + backupPath + closeOthers);

    oldNames = oldDocument.getPresetNames();
    numOldDocumentNames = oldNames.size();

    for (auto& name : oldNames)
        reporter.logLine ("Read old Preset " + name);

    oldFileReplaced = true;
    return true;
}

// The plug-in may have saved the old file since it was read: then it is
// backed up and read again, so that its latest presets are the ones carried over.
bool ImpulseFileUpgrade::deleteOldFile()
{
    for (int reads = 1; FileIdentity::of (target) != targetIdentity; ++reads)
    {
        if (reads == maxReadsOfAChangingFile)
            return fail ("Can't overwrite " + targetPath + ": it keeps changing." + closeOthers);

        if (! (backUpOldFile() && readOldPresets()))
            return false;
    }

    reporter.logLine ("Delete old " + targetPath);
    oldFileReplaced = true;

    if (! deleteFileDurably (target))
        return failWithReason ("Can't overwrite " + targetPath, closeOthers);

    return true;
}

bool ImpulseFileUpgrade::moveNewFileInPlace()
{
    reporter.logLine ("Write " + targetPath);

    // The unpacking synced what it wrote; one not known to be on disk is
    // synced before it takes the target's place.
    auto moved = packageFileState == PackageFileState::synced ? moveSyncedFileDurably (packageFile, target)
                                                             : moveFileDurably (packageFile, target);

    if (! moved)
        return failWithReason ("Can't move " + targetPath);

    return true;
}

bool ImpulseFileUpgrade::mergePresets()
{
    reporter.logLine ("Preset merging");

    QEL_ImpulseFile mergeDocument;
    reporter.logLine ("Read new " + targetPath);

    if (! mergeDocument.load (targetPath))
        return fail ("Can't open new " + targetPath + closeOthers);

    auto newNames = mergeDocument.getPresetNames();
    for (auto& name : newNames)
        reporter.logLine ("Read new Preset " + name);

    // Names already in the new file, and those merged so far: of several old
    // presets whose names differ only in case, the first (the one the
    // document's lookup finds) is carried over with its own data, and the
    // later ones then count as present.
    auto presentNames = foldedNames (newNames);
    auto oldData = firstDataByName (oldDocument), backupData = firstDataByName (backupDocument);
    std::vector<QEL_ImpulseFile::Preset> merged;

    for (int i = 0; i < oldNames.size(); ++i)
    {
        auto& name = oldNames.getReference (i);
        reporter.logLine ("Check " + name);

        if (presentNames.insert (foldAsciiCase (name)).second)
        {
            auto& source = i < numOldDocumentNames ? oldData : backupData;
            reporter.logLine ("Merge user preset " + name);
            merged.push_back ({ name, source[foldAsciiCase (name)] });
        }
    }

    if (! merged.empty())
    {
        mergeDocument.addPresets (merged);
        reporter.logLine ("Save " + targetPath);

        if (! mergeDocument.save (targetPath))
            return failWithReason ("Can't save " + targetPath + "for merging");
    }

    return true;
}

// Read and write the installed file once more, through our own writer, so it
// carries its own path.
bool ImpulseFileUpgrade::rewriteInstalledFile()
{
    QEL_ImpulseFile rewriteDocument;
    reporter.logLine ("Write (2) " + targetPath);

    if (! rewriteDocument.load (targetPath))
        return fail ("Can't open (2) new " + targetPath + closeOthers);

    if (! rewriteDocument.save (targetPath))
        return failWithReason ("Can't save (2) " + targetPath);

    return true;
}

bool ImpulseFileUpgrade::removeBackup()
{
    reporter.logLine ("Delete BackupFile " + backupPath);

    if (! deleteFileDurably (backup))
        return failWithReason ("Can't delete backupfile " + backupPath);

    return true;
}
