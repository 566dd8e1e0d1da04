#pragma once

#include "platform/JuceHeader.h"

/** The package's files unpacked from the data archive into a private
    temporary folder, which goes with the object: what a check compares the
    impulse directory against, without writing into it. */
class UnpackedPackage
{
public:
    explicit UnpackedPackage (const File& dataArchive);
    ~UnpackedPackage();

    /** True when every package file came out of the archive whole. */
    bool isComplete() const noexcept   { return complete; }

    /** The unpacked copy of the package file fileName (a plain name ending in .qel). */
    File getPackageFile (const String& fileName) const;

private:
    const File folder;
    bool complete = false;

    JUCE_DECLARE_NON_COPYABLE (UnpackedPackage)
};
