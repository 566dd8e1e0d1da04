#include "ui/QEL_AgreementDialogBox.h"
#include "ui/PanelPictures.h"
#include "ui/PanelControls.h"

#include <BinaryData.h>

namespace
{
    const Colour boxColour (0xff303c6e);
    constexpr float headingHeight = 14.3f;
}

QEL_AgreementDialogBox::QEL_AgreementDialogBox()
    : textKeys ([this] (const KeyPress& key) { return keyPressed (key); })
{
    setLookAndFeel (&look.get());

    agreementText = addReadOnlyText (*this, String());
    agreementText->setText (String(), true);

    agreeButton = addTextButton (*this, "buttonAgree", "I Agree", *this);
    agreeButton->setColour (TextButton::buttonColourId, Colour (0xff8282ff));

    declineButton = addTextButton (*this, "buttoncancel", "Cancel", *this);


    setSize (650, 500);

    agreementText->setText (String::fromUTF8 (BinaryData::agreement_txt, BinaryData::agreement_txtSize), false);

    // Focus order: the window opens on "I Agree", and Tab from "Cancel" comes
    // round to the text above the buttons, which is reading order.
    agreeButton->setExplicitFocusOrder (1);
    declineButton->setExplicitFocusOrder (2);
    agreementText->setExplicitFocusOrder (3);
    // The text would keep Escape and the arrows to itself.
    agreementText->setEscapeAndReturnKeysConsumed (false);
    agreementText->addKeyListener (&textKeys);
}

// Every child is one of the box's own controls.
QEL_AgreementDialogBox::~QEL_AgreementDialogBox()
{
    agreementText->removeKeyListener (&textKeys);
    setLookAndFeel (nullptr);
    deleteAllChildren();
}

void QEL_AgreementDialogBox::paint (Graphics& g)
{
    g.fillAll (boxColour);

    // The banner is drawn 4 pixels up and left of the corner, at its own size.
    g.setColour (Colours::black);
    g.drawImageWithin (PanelPictures::banner (g), -4, -4, 1500, 150,
                       RectanglePlacement::centred | RectanglePlacement::onlyReduceInSize, false);

    g.setColour (Colours::white);
    g.setFont (Font (headingHeight, Font::plain));
    g.drawText ("Please read the following license ", 310, 9, 298, 30, Justification::centred, true);

    g.setColour (Colours::black);
    auto logo = PanelPictures::logo (g);
    g.drawImage (logo, 158, 1, 150, 80, 0, 0, logo.getWidth(), logo.getHeight(), false);

    g.setColour (Colours::white);
    g.setFont (Font (headingHeight, Font::plain));
    g.drawText ("agreement carefully!", 318, 41, 306, 30, Justification::centred, true);
}

void QEL_AgreementDialogBox::resized()
{
    agreementText->setBounds (16, 88, 616, 344);
    agreeButton->setBounds (320, 456, 150, 24);
    declineButton->setBounds (480, 456, 150, 24);
}

void QEL_AgreementDialogBox::buttonClicked (Button* button)
{
    // The parent is the agreement window; its modal result is the answer.
    if (button == agreeButton)
    {
        if (auto* window = getParentComponent())
            window->exitModalState (0);
    }
    else if (button == declineButton)
    {
        if (auto* window = getParentComponent())
            window->exitModalState (-1);
    }
}

bool QEL_AgreementDialogBox::keyPressed (const KeyPress& key)
{
    if (key.isKeyCode (KeyPress::escapeKey))
    {
        declineButton->triggerClick();
        return true;
    }

    return pressFocusedButtonOnSpace (*this, key) || scrollAgreement (key);
}

bool QEL_AgreementDialogBox::scrollAgreement (const KeyPress& key)
{
    Viewport* view = nullptr;
    for (auto* child : agreementText->getChildren())
        if ((view = dynamic_cast<Viewport*> (child)) != nullptr)
            break;

    if (view == nullptr)
        return false;

    // Ctrl+Home and Ctrl+End are Home and End here: the text has no caret to move.
    auto& bar = view->getVerticalScrollBar();
    const auto code = key.getKeyCode();

    if (code == KeyPress::upKey)             bar.moveScrollbarInSteps (-1);
    else if (code == KeyPress::downKey)      bar.moveScrollbarInSteps (1);
    else if (code == KeyPress::pageUpKey)    bar.moveScrollbarInPages (-1);
    else if (code == KeyPress::pageDownKey)  bar.moveScrollbarInPages (1);
    else if (code == KeyPress::homeKey)      bar.scrollToTop();
    else if (code == KeyPress::endKey)       bar.scrollToBottom();
    else                                     return false;

    return true;
}
