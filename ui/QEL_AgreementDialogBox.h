#pragma once

#include "platform/JuceHeader.h"
#include "ui/KeyHandler.h"
#include "ui/SetupLookAndFeel.h"

/** Content of the agreement window: banner, logo, heading, the agreement text
    and the buttons "I Agree" (modal result 0) and "Cancel" (-1).

    From the keyboard: "I Agree" has the focus when the window opens, Tab
    goes text, "I Agree", "Cancel"; Return and Space press the focused
    button, Escape is "Cancel", and the page and arrow keys scroll the text
    wherever the focus is. */
class QEL_AgreementDialogBox : public Component,
                               public Button::Listener
{
public:
    QEL_AgreementDialogBox();
    ~QEL_AgreementDialogBox() override;

    void paint (Graphics& g) override;
    void resized() override;
    void buttonClicked (Button* button) override;
    bool keyPressed (const KeyPress& key) override;

private:
    TextEditor* agreementText;
    TextButton* agreeButton;
    TextButton* declineButton;
    SharedResourcePointer<SetupLookAndFeel> look;
    KeyHandler textKeys;

    bool scrollAgreement (const KeyPress& key);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QEL_AgreementDialogBox)
};
