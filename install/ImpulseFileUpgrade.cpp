#include "install/ImpulseFileUpgrade.h"
#include "impulse/AsciiMatching.h"
#include "platform/DurableFiles.h"

namespace
{
    const String closeOthers ("\nClose all other audio applications and try the installation again!");
}

ImpulseFileUpgrade::ImpulseFileUpgrade (const File& targetFile, InstallReporter& reporterToUse)
    : target (targetFile),
      backup (targetFile.getSiblingFile (targetFile.getFileName() + ".setup_backupfile")),
      targetPath (target.getFullPathName()),
      backupPath (backup.getFullPathName()),
      reporter (reporterToUse)
{
}

// The backup copy and the move are durable: a copy cut short is a failure,
// not a truncated backup, and the move never deletes the target first.
bool ImpulseFileUpgrade::run()
{
    reporter.logLine ({});

    if (target.exists())
    {
        if (target.isDirectory())
            return fail (targetPath + " is a Directory");

        if (! (backUpOldFile() && readOldPresets() && deleteOldFile()))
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

// A backup already beside the target is what an upgrade that failed after
// deleting the old file left: it may be the only copy of the user's presets,
// so it is kept, and its presets are carried over as well. The target is then
// what that upgrade put there; when it can't be read, the backup's presets
// alone are carried over. A backup that can't be read holds nothing to carry
// over and is replaced, but only when the target can be read in its place:
// when neither can, both stay as they are and the upgrade stops at reading
// the old file. Presets of a readable target that the kept backup lacks (the
// user may have added some since) are added to the backup first, so that
// every preset survives in it until the upgrade succeeds.
bool ImpulseFileUpgrade::backUpOldFile()
{
    QEL_ImpulseFile targetDocument;
    bool backupExists = backup.existsAsFile();

    if (backupExists)
        keepBackup = backupDocument.readQelFile (backupPath);

    bool targetReadable = backupExists && targetDocument.load (targetPath);
    bool backupWritten = true;

    if (keepBackup && targetReadable)
    {
        auto backupNames = backupDocument.getPresetNames();
        bool added = false;

        for (auto& name : targetDocument.getPresetNames())
        {
            if (! containsIgnoringAsciiCase (backupNames, name))
            {
                backupDocument.addPreset (name, targetDocument.getPresetData (name));
                backupNames.add (name);
                added = true;
            }
        }

        backupWritten = ! added || backupDocument.save (backupPath);
    }
    else if (! keepBackup && (targetReadable || ! backupExists))
    {
        backupWritten = copyFileDurably (target, backup);
    }

    reporter.logLine ("Create backup " + backupPath);

    if (! backupWritten)
        return fail ("Can't write backupfile " + backupPath);

    return true;
}

bool ImpulseFileUpgrade::readOldPresets()
{
    reporter.logLine ("Read old " + targetPath);
    bool targetRead = oldDocument.load (targetPath);

    if (! targetRead && ! keepBackup)
        return fail ("Can't open old " + targetPath + closeOthers);

    if (targetRead)
        oldNames = oldDocument.getPresetNames();

    numTargetNames = oldNames.size();

    if (keepBackup)
        for (auto& name : backupDocument.getPresetNames())
            if (! containsIgnoringAsciiCase (oldNames, name))
                oldNames.add (name);

    for (auto& name : oldNames)
        reporter.logLine ("Read old Preset " + name);

    return true;
}

bool ImpulseFileUpgrade::deleteOldFile()
{
    reporter.logLine ("Delete old " + targetPath);
    oldFileReplaced = true;

    if (! target.deleteFile())
        return fail ("Can't overwrite " + targetPath + closeOthers);

    return true;
}

bool ImpulseFileUpgrade::moveNewFileInPlace()
{
    reporter.logLine ("Write " + targetPath);

    if (! moveFileDurably (target.withFileExtension ("qelx"), target))
        return fail ("Can't move " + targetPath);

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
    auto presentNames = newNames;
    bool merged = false;

    for (int i = 0; i < oldNames.size(); ++i)
    {
        auto& name = oldNames.getReference (i);
        reporter.logLine ("Check " + name);

        if (! containsIgnoringAsciiCase (presentNames, name))
        {
            auto& source = i < numTargetNames ? oldDocument : backupDocument;
            reporter.logLine ("Merge user preset " + name);
            mergeDocument.addPreset (name, source.getPresetData (name));
            presentNames.add (name);
            merged = true;
        }
    }

    if (merged)
    {
        reporter.logLine ("Save " + targetPath);

        if (! mergeDocument.save (targetPath))
            return fail ("Can't save " + targetPath + "for merging");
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
        return fail ("Can't save (2) " + targetPath);

    return true;
}

bool ImpulseFileUpgrade::removeBackup()
{
    reporter.logLine ("Delete BackupFile " + backupPath);

    if (! backup.deleteFile())
        return fail ("Can't delete backupfile " + backupPath);

    return true;
}
