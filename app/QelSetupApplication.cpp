#include "app/QelSetupApplication.h"
#include "app/SetupWindow.h"

QelSetupApplication::QelSetupApplication() : mainWindow (nullptr) {}

QelSetupApplication::~QelSetupApplication() = default;

const String QelSetupApplication::getApplicationName()    { return "QEL Extra Package Setup"; }
const String QelSetupApplication::getApplicationVersion() { return "2.4"; }
bool QelSetupApplication::moreThanOneInstanceAllowed()    { return true; }

void QelSetupApplication::initialise (const String&)
{
    mainWindow = new SetupWindow();
}

void QelSetupApplication::shutdown()
{
    delete mainWindow;
}

void QelSetupApplication::anotherInstanceStarted (const String&) {}
