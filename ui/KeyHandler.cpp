/*
 * Turns Space without modifiers into a click on the enabled, focused button below the window;
 * triggerClick posts the click, so listeners run later.
 */
#include "ui/KeyHandler.h"

bool pressFocusedButtonOnSpace (Component& window, const KeyPress& key)
{
    if (! key.isKeyCode (KeyPress::spaceKey) || key.getModifiers().isAnyModifierKeyDown())
        return false;

    auto* button = dynamic_cast<Button*> (Component::getCurrentlyFocusedComponent());
    if (button == nullptr || ! button->isEnabled() || ! window.isParentOf (button))
        return false;

    button->triggerClick();
    return true;
}
