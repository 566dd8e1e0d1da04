#include "app/SetupWindow.h"
#include "ui/QEL_SetupWindow.h"

SetupWindow::SetupWindow()
    : DocumentWindow ("QEL Setup", Colours::lightgrey, DocumentWindow::closeButton, true)
{
    // The panel runs the start-up sequence, agreement included, before we show.
    setContentOwned (new QEL_SetupWindow(), true);
    setVisible (true);
    centreWithSize (getWidth(), getHeight());
}

SetupWindow::~SetupWindow() = default;

void SetupWindow::closeButtonPressed()
{
    requestQuit();
}

void SetupWindow::requestQuit()
{
    if (auto* panel = dynamic_cast<QEL_SetupWindow*> (getContentComponent()))
        panel->requestQuit();
    else
        JUCEApplication::quit();
}
