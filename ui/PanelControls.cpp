/*
 * Makes each control on the heap and hands back a plain pointer; addAndMakeVisible takes no
 * ownership, so the parent's destructor has to delete its children, for instance with
 * deleteAllChildren.
 */
#include "ui/PanelControls.h"

TextButton* addTextButton (Component& parent, const String& componentName, const String& text, Button::Listener& listener)
{
    auto* button = new TextButton (componentName);
    parent.addAndMakeVisible (button);
    button->setButtonText (text);
    button->addListener (&listener);
    return button;
}

TextEditor* addReadOnlyText (Component& parent, const String& componentName)
{
    auto* text = new TextEditor (componentName);
    parent.addAndMakeVisible (text);
    text->setMultiLine (true, true);
    text->setReturnKeyStartsNewLine (true);
    text->setReadOnly (true);
    text->setScrollbarsShown (true);
    text->setCaretVisible (true);
    text->setPopupMenuEnabled (true);
    return text;
}
