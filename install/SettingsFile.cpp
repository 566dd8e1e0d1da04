#include "install/SettingsFile.h"
#include "install/DurableSettingsFile.h"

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
    options.millisecondsBeforeSaving = 0;
    options.storageFormat = PropertiesFile::storeAsBinary;
    options.doNotSave = false;
    options.processLock = nullptr;
    return options;
}

PropertiesFile* openSettingsFile()
{
    // Written durably: a failed write leaves the plug-in's file as it was.
    return new DurableSettingsFile (getSettingsFileLocation(), getSettingsFileOptions());
}
