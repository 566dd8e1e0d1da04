#include "ui/QEL_SetupWindow.h"

// Placeholder until the install run is written: installs nothing, logs
// nothing and reports failure, so the Install button never claims success.
bool QEL_SetupWindow::runInstallation()
{
    return false;
}
