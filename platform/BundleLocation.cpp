#include "platform/BundleLocation.h"

File getApplicationBundle()
{
   #if JUCE_MAC
    return File::getSpecialLocation (File::currentApplicationFile);
   #else
    // The framework takes the executable's place from argv[0] against the
    // working directory, which is wrong when the program was started by name
    // through PATH or through a link. The kernel knows the real file.
    const File procSelfExe ("/proc/self/exe");
    auto executable = procSelfExe.isSymbolicLink() ? procSelfExe.getLinkedTarget()
                                                   : File::getSpecialLocation (File::currentExecutableFile);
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
