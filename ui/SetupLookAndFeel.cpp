/*
 * Draws a focus ring on buttons and picks fonts by the text they have to show. Label, combo box
 * and alert message fonts go through fontForText, which on Linux can swap in another family for
 * characters beyond Latin and remembers the answer. Alerts need a detour: createAlertWindow parks
 * the chosen font in alertMessageFont while the base class builds the window, and
 * getAlertWindowMessageFont hands it over during that call.
 */
#include "ui/SetupLookAndFeel.h"

#if JUCE_LINUX
 #include "ui/FontCoverage.h"
#endif

const Colour SetupLookAndFeel::accentColour (0xff6969ff);

SetupLookAndFeel::SetupLookAndFeel()
    : alertKeys ([] (const KeyPress& key)
                 {
                     // One handler serves all alerts made here, so the alert is looked up at each
                     // key press as the modal component; if that is no AlertWindow, the result is
                     // false.
                     auto* alert = dynamic_cast<AlertWindow*> (Component::getCurrentlyModalComponent());
                     return alert != nullptr && pressFocusedButtonOnSpace (*alert, key);
                 })
{
}

void SetupLookAndFeel::drawButtonBackground (Graphics& g, Button& button, const Colour& backgroundColour,
                                             bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    LookAndFeel_V4::drawButtonBackground (g, button, backgroundColour, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);

    // Passing false asks about the button itself, not a child component holding the focus.
    if (! button.hasKeyboardFocus (false))
        return;

    // Two pixels of accent, and a light line inside it that still shows on a
    // button of the accent's own colour.
    auto ring = button.getLocalBounds().toFloat().reduced (1.0f);
    g.setColour (accentColour);
    // A stroke is centred on its path: inset 1 and 2 wide, this one covers 0 to 2 pixels from the
    // edge. The white one, inset 2.5 and 1 wide, covers 2 to 3, so they meet without overlapping.
    g.drawRoundedRectangle (ring, 5.0f, 2.0f);
    g.setColour (Colours::white);
    g.drawRoundedRectangle (ring.reduced (1.5f), 4.0f, 1.0f);
}

AlertWindow* SetupLookAndFeel::createAlertWindow (const String& title, const String& message,
                                                  const String& button1, const String& button2, const String& button3,
                                                  MessageBoxIconType iconType, int numButtons,
                                                  Component* associatedComponent)
{
    // The alert lays its message out as it is made, in getAlertWindowMessageFont.
    alertMessageFont = fontForText (LookAndFeel_V4::getAlertWindowMessageFont(), message);
    auto* alert = LookAndFeel_V4::createAlertWindow (title, message, button1, button2, button3,
                                                     iconType, numButtons, associatedComponent);
    // Cleared so that later calls get the base font, not one picked for this message.
    alertMessageFont.reset();
    alert->addKeyListener (&alertKeys);
    return alert;
}

Font SetupLookAndFeel::getAlertWindowMessageFont()
{
    return alertMessageFont.value_or (LookAndFeel_V4::getAlertWindowMessageFont());
}

Font SetupLookAndFeel::getLabelFont (Label& label)
{
    return fontForText (LookAndFeel_V4::getLabelFont (label), label.getText());
}

Font SetupLookAndFeel::getComboBoxFont (ComboBox& box)
{
    return fontForText (LookAndFeel_V4::getComboBoxFont (box), box.getText());
}

Font SetupLookAndFeel::fontForText (const Font& font, const String& text)
{
   #if JUCE_LINUX
    // The framework's typefaces draw Latin text; only the rest is looked up.
    std::u32string beyondLatin;
    String beyondLatinText;
    for (auto c : text)
        if (c >= 0x0250)
        {
            beyondLatin.push_back ((char32_t) c);
            beyondLatinText += c;
        }

    if (beyondLatin.empty())
        return font;

    auto typeface = font.getTypefacePtr();
    auto family = typeface != nullptr ? typeface->getName() : font.getTypefaceName();
    // Only the characters beyond Latin count, in order and with repeats: "a日本" and "日本b" share an
    // entry, "本日" gets its own.
    auto key = family + "|" + beyondLatinText;

    auto known = fallbackFamilies.find (key);
    if (known == fallbackFamilies.end())
        known = fallbackFamilies.emplace (key, String::fromUTF8 (FontCoverage::fallbackFamilyFor (family.toStdString(),
                                                                                                   beyondLatin).c_str())).first;

    // An empty family is cached too, so a failed lookup isn't repeated; the font then stays as it
    // was.
    if (known->second.isNotEmpty())
        return Font (known->second, font.getHeight(), font.getStyleFlags());
   #else
    ignoreUnused (text);
   #endif
    return font;
}
