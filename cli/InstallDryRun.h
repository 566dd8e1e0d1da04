#pragma once

#include "cli/ExitStatus.h"
#include "platform/JuceHeader.h"

#include <iosfwd>

/** What installing the data archive into directory would do, changing nothing
    on disk (the package's presets are read in memory): whether the directory
    can be written (or made), the room needed against the room free, and per
    package file "new", "upgrade" with the number of user presets the upgrade
    would carry into the new file, or "would stop" with the step's failure.
    exitDone when the installation would go through to its end,
    exitStepFailed when it would stop. */
ExitStatus reportDryRun (const File& directory, const File& dataArchive, std::ostream& out);
