#pragma once

#include "platform/JuceHeader.h"
#include "ui/KeyHandler.h"

/** The look of the setup program's windows and alerts: the framework's own,
    with the keyboard focus drawn as a ring in the panel's accent colour on
    whichever button has it, and Space pressing an alert's focused button. */
class SetupLookAndFeel : public LookAndFeel_V4
{
public:
    /** The accent of the panel (the Install button's colour). */
    static const Colour accentColour;

    SetupLookAndFeel();

    void drawButtonBackground (Graphics&, Button&, const Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    AlertWindow* createAlertWindow (const String& title, const String& message,
                                    const String& button1, const String& button2, const String& button3,
                                    MessageBoxIconType iconType, int numButtons,
                                    Component* associatedComponent) override;

private:
    KeyHandler alertKeys;
};
