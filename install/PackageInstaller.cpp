#include "install/PackageInstaller.h"
#include "install/ImpulseFileUpgrade.h"
#include "install/InstallSpace.h"
#include "install/PackageFileNames.h"
#include "install/SettingsFile.h"
#include "platform/DurableFiles.h"

#include <future>

namespace
{
    constexpr int64 bytesPerMegabyte = 1024 * 1024;

    // The needed figure rounds up and the free one down, so a refusal never
    // reads as if the two were equal.
    String megabytesRoundedUp (int64 bytes)     { return String ((bytes + bytesPerMegabyte - 1) / bytesPerMegabyte); }
    String megabytesRoundedDown (int64 bytes)   { return String (bytes / bytesPerMegabyte); }

    /** Unpacks the data archive into directory, entry by entry, up to the
        first that fails; each entry lands whole and verified or not at all.
        A package file that did not arrive this time must not be installed
        from a leftover of an earlier run, so its .qelx is removed: its own
        step then fails with "Can't move ". Nothing is reported here. Returns
        the names of the entries unpacked. */
    StringArray unpackPackage (const File& archiveFile, const File& directory)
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

        return unpacked;
    }
}

PackageInstaller::PackageInstaller (const File& directoryToUse, const File& dataArchiveToUse)
    : directory (directoryToUse), dataArchive (dataArchiveToUse)
{
}

// The directory is stored as the plug-in's default before any file work, so
// it stays stored whatever the outcome. The settings stay open to the end: a
// write that failed is tried once more when they close.
bool PackageInstaller::run (InstallReporter& reporter) const
{
    auto settings = openSettingsFile();
    settings->setValue (impulsePathSetting, directory.getFullPathName());

    if (directory.createDirectory().failed())
    {
        reporter.logFailure ("Can't Create Directory " + directory.getFullPathName() + " . Installation aborted.");
        return false;
    }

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
        reporter.logFailure ("Not enough free space in " + directory.getFullPathName() + ": "
                             + megabytesRoundedUp (*bytesNeeded) + " MB needed, "
                             + megabytesRoundedDown (bytesFree) + " MB free. Installation aborted.");
        return false;
    }

    // The unpacking runs while the line is shown and the log's pause after it
    // passes, instead of after it; nothing else touches the directory until
    // it is done. An archive damaged past its directory is not reported here:
    // the first package file that did not arrive fails in its own step.
    auto unpacking = std::async (std::launch::async, [this] { return unpackPackage (dataArchive, directory); });
    reporter.logLine ("Please wait...");
    auto unpacked = unpacking.get();

    auto fileNames = getPackageFileNames();

    for (int i = 0; i < fileNames.size(); ++i)
    {
        reporter.startPackageFile (i + 1, fileNames.size());

        auto packageFileName = directory.getChildFile (fileNames[i]).withFileExtension ("qelx").getFileName();

        if (! installImpulseFile (fileNames[i], reporter, unpacked.contains (packageFileName)))
        {
            reporter.logFailure ("Installation aborted");
            return false;
        }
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
