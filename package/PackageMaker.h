#pragma once

#include "package/PackageRooms.h"

class QEL_ImpulseFile;

/** Makes the package's data archive: the 24 package files, each an impulse
    file named with the extension qelx, at the top level of a zip archive.
    The archive's bytes depend only on the impulses, so the same input gives
    the same archive. */
namespace PackageMaker
{
    /** Writes the archive of synthesised impulses. */
    Result writeSynthesisedPackage (const File& archive);

    /** Writes the archive from the package maker's own recordings: one audio
        file (WAV, AIFF, FLAC or Ogg) per package file in folder, named like
        it, e.g. "Church medium true stereo.wav". A stereo file needs 2
        channels, a true-stereo file 4. When any recording is missing or
        unreadable the result names every one of them and nothing is written. */
    Result writePackageFromRecordings (const File& folder, const File& archive);

    /** The document of one package file, synthesised, with its factory presets. */
    std::unique_ptr<QEL_ImpulseFile> makeSynthesisedDocument (const PackageEntry& entry);

    /** The extensions a recording may have, in the order they are looked for. */
    StringArray getRecordingExtensions();
}
