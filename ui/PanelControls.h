#pragma once

#include "platform/JuceHeader.h"

/** The controls both windows make the same way. The parent owns what these
    return, as its other children, and deletes it. */

/** A visible text button of the given component name and text, listened to
    by `listener`. */
TextButton* addTextButton (Component& parent, const String& componentName, const String& text, Button::Listener& listener);

/** A visible read-only, multi-line text box with scroll bars, a caret and a
    pop-up menu for copying. */
TextEditor* addReadOnlyText (Component& parent, const String& componentName);
