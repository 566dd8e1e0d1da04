#include "app/SetupWindow.h"
#include "ui/QEL_SetupWindow.h"
#include "ui/AppIcon.h"

SetupWindow::SetupWindow()
    : DocumentWindow ("QEL Setup", Colours::lightgrey, DocumentWindow::closeButton, true)
{
    // The panel runs the start-up sequence, agreement included, before we show.
    setContentOwned (new QEL_SetupWindow(), true);
    // A window that takes the focus itself leaves none for its buttons.
    setWantsKeyboardFocus (false);
    setVisible (true);
    centreWithSize (getWidth(), getHeight());
    AppIcon::showOnWindow (*this);
    grabKeyboardFocus();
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
