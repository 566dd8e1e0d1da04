#include "app/QelSetupApplication.h"
#include "app/SetupWindow.h"

#include <cstdlib>
#include <iostream>

QelSetupApplication::QelSetupApplication() : mainWindow (nullptr) {}

QelSetupApplication::~QelSetupApplication() = default;

const String QelSetupApplication::getApplicationName()    { return "QEL Extra Package Setup"; }
const String QelSetupApplication::getApplicationVersion() { return "2.4"; }
bool QelSetupApplication::moreThanOneInstanceAllowed()    { return true; }

void QelSetupApplication::initialise (const String&)
{
    // With no display the windows have no screen to be placed on: say so and
    // end instead of crashing. An unset DISPLAY counts as none, although the
    // framework would then try ":0", which may well be somebody else's screen.
    auto* display = std::getenv ("DISPLAY");
    const auto displayNamed = display != nullptr && *display != 0;

    if (! displayNamed || Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        std::cerr << "QEL Extra Package Setup needs a graphical display, and none could be opened ("
                  << (display != nullptr ? "DISPLAY is \"" + std::string (display) + "\"" : std::string ("DISPLAY is not set"))
                  << ")." << std::endl;
        setApplicationReturnValue (1);
        quit();
        return;
    }

    mainWindow = new SetupWindow();
}

void QelSetupApplication::shutdown()
{
    delete mainWindow;
}

void QelSetupApplication::anotherInstanceStarted (const String&) {}
