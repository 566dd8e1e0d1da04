#pragma once

#include "cli/ExitStatus.h"
#include "platform/JuceHeader.h"

#include <iosfwd>

/** Checks the package installed in directory against the data archive: each
    package file there and readable, its samples those of the package's file,
    the package's presets all in it; lists the user's own presets per file;
    reports what an interrupted run left (a backup, an unpacked .qelx, a
    temporary of a write). Prints one line per finding. exitDone when all is
    well, exitProblemsFound when not, exitStepFailed when the package's own
    data can't be read. */
ExitStatus reportVerification (const File& directory, const File& dataArchive, std::ostream& out);
