#include "platform/BundleLocation.h"

File getApplicationBundle()
{
   #if JUCE_MAC
    return File::getSpecialLocation (File::currentApplicationFile);
   #else
    auto executable = File::getSpecialLocation (File::currentExecutableFile);
    auto macOSFolder = executable.getParentDirectory();
    auto contents = macOSFolder.getParentDirectory();
    auto bundle = contents.getParentDirectory();

    if (macOSFolder.getFileName() == "MacOS"
         && contents.getFileName() == "Contents"
         && bundle.hasFileExtension ("app"))
        return bundle;

    return macOSFolder;
   #endif
}

File getDataArchive()
{
    return getApplicationBundle().getChildFile ("Contents").getChildFile ("Resources").getChildFile ("data");
}
