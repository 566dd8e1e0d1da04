#include "app/QelSetupApplication.h"
#include "app/SetupWindow.h"

#include <QelProductInfo.h>

#if JUCE_LINUX
 #include "ui/XDesktopScale.h"
#endif

#include <cstdlib>
#include <iostream>

QelSetupApplication::QelSetupApplication() : mainWindow (nullptr) {}

QelSetupApplication::~QelSetupApplication() = default;

const String QelSetupApplication::getApplicationName()    { return QelProductInfo::productName; }
const String QelSetupApplication::getApplicationVersion() { return QelProductInfo::applicationVersion; }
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
        std::cerr << QelProductInfo::productName << " needs a graphical display, and none could be opened ("
                  << (display != nullptr ? "DISPLAY is \"" + std::string (display) + "\"" : std::string ("DISPLAY is not set"))
                  << ")." << std::endl;
        setApplicationReturnValue (1);
        quit();
        return;
    }

   #if JUCE_LINUX
    // The framework takes the scale from XSETTINGS or GNOME's settings only;
    // a desktop that gives it as Xft.dpi or GDK_SCALE gets it too.
    const auto frameworkScale = Desktop::getInstance().getDisplays().getPrimaryDisplay()->scale;
    if (auto desktopScale = XDesktopScale::read (display); desktopScale.has_value() && *desktopScale > frameworkScale)
        Desktop::getInstance().setGlobalScaleFactor ((float) (*desktopScale / frameworkScale));
   #endif

    // Alerts take the program's look: Space presses their focused button.
    LookAndFeel::setDefaultLookAndFeel (&look.get());
    mainWindow = new SetupWindow();
}

void QelSetupApplication::shutdown()
{
    delete mainWindow;
    LookAndFeel::setDefaultLookAndFeel (nullptr);
}

void QelSetupApplication::anotherInstanceStarted (const String&) {}

// Before the main window exists (the agreement declined) there is no run to wait for.
void QelSetupApplication::systemRequestedQuit()
{
    if (mainWindow != nullptr)
        mainWindow->requestQuit();
    else
        quit();
}
