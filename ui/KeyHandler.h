#pragma once

#include "platform/JuceHeader.h"

#include <functional>

/** A key listener that hands each key to a function; attached to a control
    that would otherwise consume a key its window answers (an editor eats
    Escape and the arrows). */
class KeyHandler : public KeyListener
{
public:
    explicit KeyHandler (std::function<bool (const KeyPress&)> handlerToUse) : handler (std::move (handlerToUse)) {}

    bool keyPressed (const KeyPress& key, Component*) override   { return handler (key); }

private:
    std::function<bool (const KeyPress&)> handler;
};

/** Space presses the button that has the keyboard focus inside `window`, as
    Return does (the framework's buttons answer Return only). True when a
    button was pressed. */
bool pressFocusedButtonOnSpace (Component& window, const KeyPress& key);
