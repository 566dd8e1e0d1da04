#pragma once

#include "install/InstallReporter.h"

/** The installation of the package into one directory: the plug-in's setting
    is pointed at the directory, the data archive is checked to be readable and
    to fit on the directory's volume, then unpacked into it, and each
    package file is put in place in turn, carrying the user's presets from an
    older copy over into the new one. Every step is reported; the first
    failure stops the installation. */
class PackageInstaller
{
public:
    PackageInstaller (const File& directory, const File& dataArchive);

    /** The whole installation; true when all package files were installed. */
    bool run (InstallReporter& reporter) const;

    /** Puts the package file fileName (a plain name ending in .qel), already
        unpacked as .qelx, in place; true when it is installed and its backup,
        if one was made, is gone. */
    bool installImpulseFile (const String& fileName, InstallReporter& reporter) const;

    const File& getDirectory() const noexcept   { return directory; }

private:
    bool installImpulseFile (const String& fileName, InstallReporter& reporter, bool unpackedThisRun) const;

    const File directory;
    const File dataArchive;
};
