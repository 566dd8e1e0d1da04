#pragma once

#include "platform/JuceHeader.h"

/** The plug-in's settings file, shared with QEL2. */
File getSettingsFileLocation();

/** The options the plug-in's settings file is read and written with. */
PropertiesFile::Options getSettingsFileOptions();

/** Opens "~/Music/Audio Music Apps/QEL Audio Tools/QEL.settings". Never fails:
    a missing file gives empty settings. The caller owns the result. */
PropertiesFile* openSettingsFile();
