#include "ui/QEL_SetupWindow.h"
#include "install/PackageFileNames.h"
#include "install/SettingsFile.h"
#include "platform/BundleLocation.h"
#include "platform/DurableFiles.h"

namespace
{
    /** Unpacks the data archive into directory, entry by entry, up to the
        first that fails; each entry lands whole and verified or not at all.
        A package file that did not arrive this time must not be installed
        from a leftover of an earlier run, so its .qelx is removed: its own
        step then fails with "Can't move ". Nothing is reported here. */
    void unpackPackage (const File& archiveFile, const File& directory)
    {
        DurableZipArchive archive (archiveFile);
        StringArray unpacked;

        for (int i = 0; i < archive.getNumEntries(); ++i)
        {
            if (archive.uncompressEntry (i, directory).failed())
                break;

            unpacked.add (archive.getEntryName (i));
        }

        for (auto& fileName : getPackageFileNames())
        {
            auto packageFile = directory.getChildFile (fileName).withFileExtension ("qelx");

            if (! unpacked.contains (packageFile.getFileName()) && packageFile.existsAsFile())
                packageFile.deleteFile();
        }
    }
}

// The whole installation, run from the Install button. The panel goes to its
// progress view for good; the chosen directory is stored as the plug-in's
// default before any file work, then the package is unpacked into it and
// each file is put in place in turn, stopping at the first failure.
bool QEL_SetupWindow::runInstallation()
{
    statusLog->setVisible (true);
    closeButton->setVisible (true);
    installButton->setVisible (false);
    cancelButton->setVisible (false);

    MessageManager::getInstance()->runDispatchLoopUntil (100);

    std::unique_ptr<PropertiesFile> settings (openSettingsFile());
    settings->setValue ("DEFAULT_IMPULSE_PATH", directoryChooser->getCurrentFile().getFullPathName());

    if (directoryChooser->getCurrentFile().createDirectory().failed())
    {
        logStatus ("Can't Create Directory " + directoryChooser->getCurrentFile().getFullPathName() + " . Installation aborted.", true);
        return false;
    }

    logStatus ("Please wait...", false);

    // A missing or damaged archive is not reported here: the first package
    // file that did not arrive fails in its own step.
    unpackPackage (getDataArchive(), directoryChooser->getCurrentFile());

    for (auto& fileName : getPackageFileNames())
    {
        if (! installImpulseFile (fileName))
        {
            logStatus ("Installation aborted", true);
            return false;
        }
    }

    return true;
}
