#pragma once

#include "platform/JuceHeader.h"
#include "ui/KeyHandler.h"

#include <map>
#include <optional>

/** The look of the setup program's windows and alerts: the framework's own,
    with the keyboard focus drawn as a ring in the panel's accent colour on
    whichever button has it, Space pressing an alert's focused button, and
    text that the framework's typeface cannot draw (a folder named in
    Japanese, say) drawn with an installed font that can, in labels, the
    path box and alerts. */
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

    Font getLabelFont (Label&) override;
    Font getComboBoxFont (ComboBox&) override;
    Font getAlertWindowMessageFont() override;

    /** `font`, or where its typeface lacks characters of `text` an installed
        font that has them, at the same height and style. */
    Font fontForText (const Font& font, const String& text);

private:
    KeyHandler alertKeys;
    std::optional<Font> alertMessageFont;
    std::map<String, String> fallbackFamilies;   // typeface and characters -> family
};
