/*
 * Starts the setup program, opens its one window when a display is available, and passes quit
 * requests on to that window.
 */
#pragma once

#include "platform/JuceHeader.h"
#include "ui/SetupLookAndFeel.h"

class SetupWindow;

class QelSetupApplication : public JUCEApplication
{
public:
    QelSetupApplication();
    ~QelSetupApplication() override;

    const String getApplicationName() override;
    const String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const String& commandLine) override;

    /** Quits, but lets a running installation end first (see QEL_SetupWindow::requestQuit). */
    void systemRequestedQuit() override;

private:
    /* Owned here: shutdown deletes it, and it stays null when initialise finds no display. */
    SetupWindow* mainWindow;
    SharedResourcePointer<SetupLookAndFeel> look;
};
