#include "ui/QEL_SetupWindow.h"

// Placeholder until the panel is built.
QEL_SetupWindow::QEL_SetupWindow() { setSize (680, 620); }
QEL_SetupWindow::~QEL_SetupWindow() = default;
void QEL_SetupWindow::paint (Graphics& g) { g.fillAll (Colour (0xff303c6e)); }
void QEL_SetupWindow::resized() {}
void QEL_SetupWindow::buttonClicked (Button*) {}
