#pragma once

#include "platform/JuceHeader.h"

/** Content of the agreement window: banner, logo, heading, the agreement text
    and the buttons "I Agree" (modal result 0) and "Cancel" (-1). */
class QEL_AgreementDialogBox : public Component,
                               public Button::Listener
{
public:
    QEL_AgreementDialogBox();
    ~QEL_AgreementDialogBox() override;

    void paint (Graphics& g) override;
    void resized() override;
    void buttonClicked (Button* button) override;

private:
    TextEditor* agreementText;
    TextButton* agreeButton;
    TextButton* declineButton;
    Image headerImage;
    Image logoImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QEL_AgreementDialogBox)
};
