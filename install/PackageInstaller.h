#pragma once

#include "install/InstallReporter.h"

#include <memory>

class InstallDirectoryLock;

/** The installation of the package into one directory: the directory is
    checked against the impulse directory rule, created and locked against any
    other installation into it, the plug-in's setting is pointed at it, the
    data archive is checked to be readable and to fit on the directory's
    volume, then unpacked into it, and each package file is put in place in
    turn, carrying the user's presets from an older copy over into the new
    one. Every step is reported; the first failure stops the installation and
    takes away the package files it unpacked and did not put in place. A
    setting that could not be stored fails the run once the files are in place. */
class PackageInstaller
{
public:
    /** White space round the directory's path is no part of it (trimImpulsePath). */
    PackageInstaller (const File& directory, const File& dataArchive);

    /** The whole installation, also written to the log file (getSetupLogFile);
        true when all package files were installed and the setting stored. */
    bool run (InstallReporter& reporter) const;

    /** Puts the package file fileName (a plain name ending in .qel), already
        unpacked as .qelx, in place; true when it is installed and its backup,
        if one was made, is gone. */
    bool installImpulseFile (const String& fileName, InstallReporter& reporter) const;

    const File& getDirectory() const noexcept   { return directory; }

private:
    bool runSteps (InstallReporter& reporter, std::unique_ptr<InstallDirectoryLock>& lock) const;
    bool installImpulseFile (const String& fileName, InstallReporter& reporter, bool unpackedThisRun) const;

    const File directory;
    const File dataArchive;
};
