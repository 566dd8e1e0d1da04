#pragma once

#include "platform/JuceHeader.h"
#include "ui/KeyHandler.h"
#include "ui/SetupLookAndFeel.h"
#include "ui/StatusLogPacing.h"

class PackageProgressBar;

/** The content of the main window: banner, version label, directory chooser,
    the Install / Cancel / Close buttons and the status log. Its constructor
    runs the start-up sequence, agreement included.

    From the keyboard: Install has the focus when the window opens, Tab goes
    path box, "...", Cancel, Install (after a run: the log, then Close);
    Return and Space press the focused button, Return in the path box starts
    Install when the path can be installed into, and Escape is Cancel (Close
    after a run has started). */
class QEL_SetupWindow : public Component,
                        public Button::Listener,
                        private FocusChangeListener
{
public:
    QEL_SetupWindow();
    ~QEL_SetupWindow() override;

    void paint (Graphics& g) override;
    void resized() override;
    void buttonClicked (Button* button) override;
    bool keyPressed (const KeyPress& key) override;

    /** Notes when Install and Close are pressed with the mouse. */
    void mouseDown (const MouseEvent& event) override;

    /** Appends one line to the status log and shows it at once, 100 ms at
        the earliest after the line before (the message loop runs for what is
        left of that pause first); when raiseAlert is true, waits out the
        line's own pause and then for the user to dismiss a warning. */
    void logStatus (const String& text, bool raiseAlert);

    /** Runs the message loop for what is left of the last line's pause. */
    void waitForLogPause();

    /** The whole installation; true when all package files were installed. */
    bool runInstallation();

    /** Ends the program; during an installation, once it has ended, so that
        its pauses and any failure alert still come. */
    void requestQuit();

    /** Puts one package file in place, carrying the old file's presets over. */
    bool installImpulseFile (const String& fileName);

    /** The agreement window shown at start-up. */
    class EULA : public DocumentWindow
    {
    public:
        EULA();
        ~EULA() override;
        void closeButtonPressed() override;
    };

private:
    TextButton* closeButton;
    GroupComponent* directoryGroup;
    Label* versionLabel;
    TextButton* installButton;
    TextButton* cancelButton;
    FilenameComponent* directoryChooser;
    TextEditor* statusLog;
    PackageProgressBar* progressBar;
    bool runInProgress = false, quitWhenRunEnds = false;
    Time installPressedAt, closePressedAt;   // the latest mouse presses on the two buttons
    SharedResourcePointer<SetupLookAndFeel> look;
    KeyHandler pathBoxKeys;
    KeyHandler browseButtonKeys;
    bool focusWasInChooser = false;
    bool installAskedFromPathBox = false;   // Return pressed in the box, not yet taken
    StatusLogPacing pacing;

    File chosenDirectory() const;
    void globalFocusChanged (Component* focused) override;
    bool pathBoxKeyPressed (const KeyPress& key);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QEL_SetupWindow)
};
