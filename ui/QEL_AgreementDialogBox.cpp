#include "ui/QEL_AgreementDialogBox.h"
#include "ui/PanelControls.h"

#include <BinaryData.h>

namespace
{
    const Colour boxColour (0xff303c6e);
    constexpr float headingHeight = 14.3f;
}

QEL_AgreementDialogBox::QEL_AgreementDialogBox()
{
    agreementText = addReadOnlyText (*this, String());
    agreementText->setText (String(), true);

    agreeButton = addTextButton (*this, "buttonAgree", "I Agree", *this);
    agreeButton->setColour (TextButton::buttonColourId, Colour (0xff8282ff));

    declineButton = addTextButton (*this, "buttoncancel", "Cancel", *this);

    headerImage = ImageCache::getFromMemory (BinaryData::banner_jpg, BinaryData::banner_jpgSize);
    logoImage = ImageCache::getFromMemory (BinaryData::logo_png, BinaryData::logo_pngSize);

    setSize (650, 500);

    agreementText->setText (String::fromUTF8 (BinaryData::agreement_txt, BinaryData::agreement_txtSize), false);
}

// Every child is one of the box's own controls.
QEL_AgreementDialogBox::~QEL_AgreementDialogBox()
{
    deleteAllChildren();
}

void QEL_AgreementDialogBox::paint (Graphics& g)
{
    g.fillAll (boxColour);

    // The banner is drawn 4 pixels up and left of the corner, at its own size.
    g.setColour (Colours::black);
    g.drawImageWithin (headerImage, -4, -4, 1500, 150,
                       RectanglePlacement::centred | RectanglePlacement::onlyReduceInSize, false);

    g.setColour (Colours::white);
    g.setFont (Font (headingHeight, Font::plain));
    g.drawText ("Please read the following license ", 310, 9, 298, 30, Justification::centred, true);

    g.setColour (Colours::black);
    g.drawImage (logoImage, 158, 1, 150, 80, 0, 0, logoImage.getWidth(), logoImage.getHeight(), false);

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
