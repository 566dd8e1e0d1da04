#include "ui/QEL_SetupWindow.h"
#include "impulse/QEL_ImpulseFile.h"

// Puts one package file in place in the chosen directory. An old file of the
// same name is backed up first, its presets are read, and those the new file
// lacks are carried over into it; the backup goes only once the new file is
// complete, so the user's old file survives every failure on the way.
//
// Each step's file operation is a single call, so a more durable file layer
// can take its place one call at a time.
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
    QEL_ImpulseFile oldDocument;
    StringArray oldNames;

    if (target.exists())
    {
        if (target.isDirectory())
        {
            logStatus (targetPath + " is a Directory", true);
            return false;
        }

        logStatus ("Create backup " + backupPath, false);
        if (! target.copyFileTo (backup))
        {
            logStatus ("Can't write backupfile " + backupPath, true);
            return false;
        }

        logStatus ("Read old " + targetPath, false);
        if (! oldDocument.load (targetPath))
        {
            logStatus ("Can't open old " + targetPath + closeOthers, true);
            return false;
        }

        oldNames = oldDocument.getPresetNames();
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
    if (! target.withFileExtension ("qelx").moveFileTo (target))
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

        for (auto& name : oldNames)
        {
            logStatus ("Check " + name, false);

            if (! presentNames.contains (name, true))
            {
                logStatus ("Merge user preset " + name, false);
                mergeDocument.addPreset (name, oldDocument.getPresetData (name));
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
