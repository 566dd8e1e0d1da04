#pragma once

#include "platform/JuceHeader.h"

/** The one top-level window; owns the setup panel as its content. */
class SetupWindow : public DocumentWindow
{
public:
    SetupWindow();
    ~SetupWindow() override;

    void closeButtonPressed() override;

    /** Ends the program, once the panel's installation, if one is running, has ended. */
    void requestQuit();
};
