#include "install/PackageInstaller.h"
#include "install/FailureReason.h"
#include "install/ImpulseDirectoryRule.h"
#include "install/ImpulseFileUpgrade.h"
#include "install/InstallDirectoryLock.h"
#include "install/InstallSpace.h"
#include "install/LogFileReporter.h"
#include "install/SettingsFile.h"
#include "contents/PackageFileNames.h"
#include "platform/DurableFiles.h"
#include "platform/DurableZipArchive.h"

#include <cerrno>
#include <cstring>

namespace
{
    /** What unpacking the data archive gave: the package files unpacked (as
        .qelx files), and why it stopped early on the system's account. */
    struct Unpacked
    {
        StringArray packageFiles;
        String failedEntry;
        int error = 0;
    };

    /** Unpacks the data archive into directory, entry by entry, up to the
        first that fails; each entry lands whole and verified or not at all.
        A package file that did not arrive this time must not be installed
        from a leftover of an earlier run, so its .qelx is removed: its own
        step then fails with "Can't move ". Nothing is reported here. */
    Unpacked unpackPackage (const File& archiveFile, const File& directory)
    {
        DurableZipArchive archive (archiveFile);
        auto unpackedEntries = archive.uncompressTo (directory);
        Unpacked unpacked;

        if (unpackedEntries.failed())
        {
            unpacked.failedEntry = archive.getEntryName (unpackedEntries.unpackedNames.size());
            unpacked.error = getLastFileError();
        }

        for (auto& fileName : getPackageFileNames())
        {
            auto packageFile = directory.getChildFile (getArchiveName (fileName));

            if (unpackedEntries.unpackedNames.contains (packageFile.getFileName()))
                unpacked.packageFiles.add (packageFile.getFileName());
            else if (packageFile.existsAsFile())
                deleteFileDurably (packageFile);
        }

        return unpacked;
    }

    /** Why the setting could not be stored and what to do, after "Can't store
        ... in <file>: ". Something standing in the settings' way is named:
        "make the folder writable" would send the user after a folder that is. */
    String describeSettingNotStored (const File& settingsFile, int error, const Result& result)
    {
        const String notLooking (". The package is installed, but QEL2 will not look there: ");
        const String orInQel (" and run the setup again, or choose the folder in QEL2.");

        if (settingsFile.isDirectory())
            return "a folder stands where the settings file must go" + notLooking + "move "
                   + settingsFile.getFullPathName() + " away" + orInQel;

        // The first part of the settings' folder that is there and no folder.
        for (auto folder = settingsFile.getParentDirectory(); folder.getParentDirectory() != folder;
             folder = folder.getParentDirectory())
            if (folder.exists() && ! folder.isDirectory())
                return "a file stands where the folder " + folder.getFullPathName() + " must go" + notLooking
                       + "move it away" + orInQel;

        return (error != 0 ? String (std::strerror (error)) : result.getErrorMessage()) + notLooking + "make "
               + settingsFile.getParentDirectory().getFullPathName() + " writable" + orInQel;
    }

    /** A run that stops takes away the package files it unpacked and did not
        put in place: they are ours, and the next run unpacks them again. */
    void removeUnpackedPackageFiles (const File& directory, const StringArray& unpacked)
    {
        for (auto& name : unpacked)
            deleteFileDurably (directory.getChildFile (name));
    }
}

PackageInstaller::PackageInstaller (const File& directoryToUse, const File& dataArchiveToUse)
    : directory (trimImpulsePath (directoryToUse.getFullPathName())), dataArchive (dataArchiveToUse)
{
}

// Every run writes its log file, whoever shows it.
bool PackageInstaller::run (InstallReporter& reporter) const
{
    // The lock outlives the steps until the log is closed: once released,
    // nothing of this run changes on disk, and a reporter that shows its
    // failures after the run leaves the folder free meanwhile.
    std::unique_ptr<InstallDirectoryLock> lock;
    LogFileReporter logged (getSetupLogFile(), directory, reporter);
    auto installed = runSteps (logged, lock);
    logged.endRun (installed);
    return installed;
}

// The lock comes first, right after the directory exists (creating it is no
// change to an existing one), so a second copy on the same directory stops
// before it changes anything, the settings included. The directory is then
// stored as the plug-in's default before any file work, so it stays stored
// whatever the outcome; a setting that could not be stored fails the run once
// the files are in place, since the plug-in would not find them. The settings
// stay open to the end: a write that failed is tried once more when they close.
bool PackageInstaller::runSteps (InstallReporter& reporter, std::unique_ptr<InstallDirectoryLock>& lock) const
{
    auto path = directory.getFullPathName();

    if (auto refusal = whyNotImpulseDirectory (path); refusal.isNotEmpty())
    {
        reporter.logFailure (refusal);
        return false;
    }

    if (auto created = directory.createDirectory(); created.failed())
    {
        auto reason = describeFailureReason (errno);
        reporter.logFailure ("Can't Create Directory " + path + (reason.isEmpty() ? " ." : reason) + " Installation aborted.");
        return false;
    }

    lock = std::make_unique<InstallDirectoryLock> (directory);

    if (! lock->isFree())
    {
        reporter.logFailure ("Another installation into " + path + " is running. Try again when it has finished.");
        return false;
    }

    auto settings = openSettingsFile();
    settings->setValue (impulsePathSetting, path);
    auto settingStored = settings->getLastWriteResult().wasOk();

    if (settings->getKeptUnreadableFile() != File())
        reporter.logLine ("The settings file " + settings->getFile().getFullPathName()
                          + " did not read in full; it is kept as " + settings->getKeptUnreadableFile().getFullPathName());

    // Both checks come before any file is unpacked or any old file touched, so
    // a refusal leaves the directory as it was.
    auto bytesNeeded = getBytesNeededToInstall (dataArchive, directory);

    if (! bytesNeeded)
    {
        reporter.logFailure ("Can't read the package data " + dataArchive.getFullPathName() + ". Installation aborted.");
        return false;
    }

    auto bytesFree = directory.getBytesFreeOnVolume();

    if (*bytesNeeded > bytesFree)
    {
        reporter.logFailure ("Not enough free space in " + path + ": "
                             + megabytesRoundedUp (*bytesNeeded) + " MB needed, "
                             + megabytesRoundedDown (bytesFree) + " MB free. Installation aborted.");
        return false;
    }

    // An archive damaged past its directory is not reported here: the first
    // package file that did not arrive fails in its own step.
    reporter.logLine ("Please wait...");
    auto unpacked = unpackPackage (dataArchive, directory);
    auto& notYetInPlace = unpacked.packageFiles;

    // A file system that refused an entry stops the run before any old file
    // is touched.
    if (unpacked.error != 0)
    {
        removeUnpackedPackageFiles (directory, notYetInPlace);
        reporter.logFailure ("Can't unpack " + unpacked.failedEntry + " into " + path
                             + describeFailureReason (unpacked.error) + " Installation aborted.");
        return false;
    }

    auto fileNames = getPackageFileNames();

    for (int i = 0; i < fileNames.size(); ++i)
    {
        reporter.startPackageFile (i + 1, fileNames.size());

        if (! installImpulseFile (fileNames[i], reporter, notYetInPlace.contains (getArchiveName (fileNames[i]))))
        {
            removeUnpackedPackageFiles (directory, notYetInPlace);
            reporter.logFailure ("Installation aborted");
            return false;
        }

        notYetInPlace.removeString (getArchiveName (fileNames[i]));
    }

    if (! settingStored)
    {
        reporter.logFailure ("Can't store " + path + " as QEL2's impulse directory in "
                             + settings->getFile().getFullPathName() + ": "
                             + describeSettingNotStored (settings->getFile(), settings->getLastWriteError(),
                                                         settings->getLastWriteResult()));
        return false;
    }

    return true;
}

bool PackageInstaller::installImpulseFile (const String& fileName, InstallReporter& reporter) const
{
    return installImpulseFile (fileName, reporter, false);
}

bool PackageInstaller::installImpulseFile (const String& fileName, InstallReporter& reporter, bool unpackedThisRun) const
{
    using State = ImpulseFileUpgrade::PackageFileState;
    return ImpulseFileUpgrade (directory.getChildFile (fileName), reporter, unpackedThisRun ? State::synced : State::unknown).run();
}
