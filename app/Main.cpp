#include "app/QelSetupApplication.h"

#include <cstdlib>

static JUCEApplicationBase* createQelSetupApplication()
{
    return new QelSetupApplication();
}

int main (int argc, char* argv[])
{
   #if JUCE_LINUX
    // The framework asks gsettings for the desktop's scale and theme at
    // start-up. Outside a desktop session (no XDG_RUNTIME_DIR) that would
    // leave ~/.cache/dconf/user behind; there GIO's memory backend answers
    // with the defaults, which is all such a session has.
    if (std::getenv ("XDG_RUNTIME_DIR") == nullptr)
        setenv ("GSETTINGS_BACKEND", "memory", 0);
   #endif

    JUCEApplicationBase::createInstance = &createQelSetupApplication;
    return JUCEApplicationBase::main (argc, (const char**) argv);
}
