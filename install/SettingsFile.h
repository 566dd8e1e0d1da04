#pragma once

#include "platform/JuceHeader.h"

/** The plug-in's settings file, shared with QEL2. */
File getSettingsFileLocation();

/** Opens "~/Music/Audio Music Apps/QEL Audio Tools/QEL.settings". Never fails:
    a missing file gives empty settings. The caller owns the result. */
PropertiesFile* openSettingsFile();
