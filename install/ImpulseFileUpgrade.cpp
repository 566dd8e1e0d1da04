#include "ui/QEL_SetupWindow.h"
#include "impulse/QEL_ImpulseFile.h"
#include "impulse/AsciiMatching.h"
#include "platform/DurableFiles.h"

// Puts one package file in place in the chosen directory. An old file of the
// same name is backed up first, its presets are read, and those the new file
// lacks are carried over into it; the backup goes only once the new file is
// complete, so the user's old file survives every failure on the way.
//
// The backup copy and the move are durable: a copy cut short is a failure,
// not a truncated backup, and the move never deletes the target first.
bool QEL_SetupWindow::installImpulseFile (const String& fileName)
{
    const String closeOthers ("\nClose all other audio applications and try the installation again!");

    logStatus ({}, false);

    auto target = directoryChooser->getCurrentFile().getChildFile (fileName);
    auto backup = target.getSiblingFile (target.getFileName() + ".setup_backupfile");
    auto targetPath = target.getFullPathName();
    auto backupPath = backup.getFullPathName();

    bool oldFileReplaced = false;
    bool oldPresetsPresent = false;
    QEL_ImpulseFile oldDocument, backupDocument;
    StringArray oldNames;               // the target's names, then those only the kept backup has
    int numTargetNames = 0;
    bool keepBackup = false;

    if (target.exists())
    {
        if (target.isDirectory())
        {
            logStatus (targetPath + " is a Directory", true);
            return false;
        }

        // A backup already beside the target is what an upgrade that failed
        // after deleting the old file left: it may be the only copy of the
        // user's presets, so it is kept, and its presets are carried over as
        // well. The target is then what that upgrade put there; when it can't
        // be read, the backup's presets alone are carried over. A backup that
        // can't be read holds nothing to carry over and is replaced, but only
        // when the target can be read in its place: when neither can, both
        // stay as they are and the step stops at reading the old file.
        // Presets of a readable target that the kept backup lacks (the user
        // may have added some since) are added to the backup first, so that
        // every preset survives in it until the step succeeds.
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

        logStatus ("Create backup " + backupPath, false);
        if (! backupWritten)
        {
            logStatus ("Can't write backupfile " + backupPath, true);
            return false;
        }

        logStatus ("Read old " + targetPath, false);
        bool targetRead = oldDocument.load (targetPath);

        if (! targetRead && ! keepBackup)
        {
            logStatus ("Can't open old " + targetPath + closeOthers, true);
            return false;
        }

        if (targetRead)
            oldNames = oldDocument.getPresetNames();

        numTargetNames = oldNames.size();

        if (keepBackup)
            for (auto& name : backupDocument.getPresetNames())
                if (! containsIgnoringAsciiCase (oldNames, name))
                    oldNames.add (name);

        for (auto& name : oldNames)
            logStatus ("Read old Preset " + name, false);
        oldPresetsPresent = ! oldNames.isEmpty();

        logStatus ("Delete old " + targetPath, false);
        oldFileReplaced = true;
        if (! target.deleteFile())
        {
            logStatus ("Can't overwrite " + targetPath + closeOthers, true);
            return false;
        }
    }

    logStatus ("Write " + targetPath, false);
    if (! moveFileDurably (target.withFileExtension ("qelx"), target))
    {
        logStatus ("Can't move " + targetPath, true);
        return false;
    }

    if (oldPresetsPresent)
    {
        logStatus ("Preset merging", false);

        QEL_ImpulseFile mergeDocument;
        logStatus ("Read new " + targetPath, false);
        if (! mergeDocument.load (targetPath))
        {
            logStatus ("Can't open new " + targetPath + closeOthers, true);
            return false;
        }

        auto newNames = mergeDocument.getPresetNames();
        for (auto& name : newNames)
            logStatus ("Read new Preset " + name, false);

        // Names already in the new file, and those merged so far: of several
        // old presets whose names differ only in case, the first (the one the
        // document's lookup finds) is carried over with its own data, and the
        // later ones then count as present.
        auto presentNames = newNames;
        bool merged = false;

        for (int i = 0; i < oldNames.size(); ++i)
        {
            auto& name = oldNames.getReference (i);
            logStatus ("Check " + name, false);

            if (! containsIgnoringAsciiCase (presentNames, name))
            {
                auto& source = i < numTargetNames ? oldDocument : backupDocument;
                logStatus ("Merge user preset " + name, false);
                mergeDocument.addPreset (name, source.getPresetData (name));
                presentNames.add (name);
                merged = true;
            }
        }

        if (merged)
        {
            logStatus ("Save " + targetPath, false);
            if (! mergeDocument.save (targetPath))
            {
                logStatus ("Can't save " + targetPath + "for merging", true);
                return false;
            }
        }
    }

    {
        // Read and write the installed file once more, through our own writer,
        // so it carries its own path.
        QEL_ImpulseFile rewriteDocument;
        logStatus ("Write (2) " + targetPath, false);
        if (! rewriteDocument.load (targetPath))
        {
            logStatus ("Can't open (2) new " + targetPath + closeOthers, true);
            return false;
        }

        if (! rewriteDocument.save (targetPath))
        {
            logStatus ("Can't save (2) " + targetPath, true);
            return false;
        }
    }

    if (oldFileReplaced)
    {
        logStatus ("Delete BackupFile " + backupPath, false);
        if (! backup.deleteFile())
        {
            logStatus ("Can't delete backupfile " + backupPath, true);
            return false;
        }
    }

    return true;
}
