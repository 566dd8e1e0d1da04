#include "ui/SetupLookAndFeel.h"

const Colour SetupLookAndFeel::accentColour (0xff6969ff);

SetupLookAndFeel::SetupLookAndFeel()
    : alertKeys ([this] (const KeyPress& key)
                 {
                     auto* alert = dynamic_cast<AlertWindow*> (Component::getCurrentlyModalComponent());
                     return alert != nullptr && pressFocusedButtonOnSpace (*alert, key);
                 })
{
}

void SetupLookAndFeel::drawButtonBackground (Graphics& g, Button& button, const Colour& backgroundColour,
                                             bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    LookAndFeel_V4::drawButtonBackground (g, button, backgroundColour, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);

    if (! button.hasKeyboardFocus (false))
        return;

    // Two pixels of accent, and a light line inside it that still shows on a
    // button of the accent's own colour.
    auto ring = button.getLocalBounds().toFloat().reduced (1.0f);
    g.setColour (accentColour);
    g.drawRoundedRectangle (ring, 5.0f, 2.0f);
    g.setColour (Colours::white);
    g.drawRoundedRectangle (ring.reduced (1.5f), 4.0f, 1.0f);
}

AlertWindow* SetupLookAndFeel::createAlertWindow (const String& title, const String& message,
                                                  const String& button1, const String& button2, const String& button3,
                                                  MessageBoxIconType iconType, int numButtons,
                                                  Component* associatedComponent)
{
    auto* alert = LookAndFeel_V4::createAlertWindow (title, message, button1, button2, button3,
                                                     iconType, numButtons, associatedComponent);
    alert->addKeyListener (&alertKeys);
    return alert;
}
