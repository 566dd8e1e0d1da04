#include "install/DefaultImpulseDirectory.h"
#include "install/SettingsFile.h"

String getOfferedImpulseDirectoryPath()
{
    auto defaultDirectory = File::getSpecialLocation (File::userDocumentsDirectory).getChildFile ("QEL Impulses");

    // Only read from: deleting it writes nothing.
    return openSettingsFile()->getValue (impulsePathSetting, defaultDirectory.getFullPathName());
}
