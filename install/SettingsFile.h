#pragma once

#include "install/DurableSettingsFile.h"

#include <memory>

/** The setting that names the plug-in's default impulse-file directory. */
inline constexpr const char* impulsePathSetting = "DEFAULT_IMPULSE_PATH";

/** The plug-in's settings file, shared with QEL2. */
File getSettingsFileLocation();

/** The options the plug-in's settings file is read and written with. */
PropertiesFile::Options getSettingsFileOptions();

/** Opens "~/Music/Audio Music Apps/QEL Audio Tools/QEL.settings". Never fails:
    a missing file gives empty settings, a damaged one what of it reads. Its
    writes are durable: a failed write leaves the plug-in's file as it was. */
std::unique_ptr<DurableSettingsFile> openSettingsFile();
