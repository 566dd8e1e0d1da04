/*
 * Ties the plug-in's settings to a fixed path under the user's home, which JUCE expands from "~",
 * and a fixed set of options.
 */
#include "install/SettingsFile.h"

File getSettingsFileLocation()
{
    return File ("~/Music/Audio Music Apps/QEL Audio Tools/QEL.settings");
}

PropertiesFile::Options getSettingsFileOptions()
{
    PropertiesFile::Options options;
    options.applicationName = "QEL";
    options.filenameSuffix = "settings";
    options.osxLibrarySubFolder = "Preferences";
    options.folderName = "com.qelaudiotools.qel2";
    options.ignoreCaseOfKeyNames = true;
    // Zero makes PropertiesFile save at each change, so runSteps can check the result right after
    // setValue.
    options.millisecondsBeforeSaving = 0;
    options.storageFormat = PropertiesFile::storeAsBinary;
    options.doNotSave = false;
    options.processLock = nullptr;
    return options;
}

std::unique_ptr<DurableSettingsFile> openSettingsFile()
{
    return std::make_unique<DurableSettingsFile> (getSettingsFileLocation(), getSettingsFileOptions());
}
