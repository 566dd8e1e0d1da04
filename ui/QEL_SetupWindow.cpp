#include "ui/QEL_SetupWindow.h"
#include "ui/QEL_AgreementDialogBox.h"
#include "ui/AppIcon.h"
#include "ui/FindChildComponent.h"
#include "ui/PackageProgressBar.h"
#include "ui/PanelControls.h"
#include "ui/PanelPictures.h"
#include "install/DefaultImpulseDirectory.h"
#include "install/ImpulseDirectoryRule.h"
#include "install/LogFileReporter.h"
#include "contents/PackageFileNames.h"
#include "ui/StatusLogText.h"
#include "install/PackageInstaller.h"
#include "platform/BundleLocation.h"

#include <QelProductInfo.h>

#include <optional>
#include <utility>

namespace
{
    const Colour panelColour (0xff303c6e);
    const String versionNumber (QelProductInfo::panelVersion);

    void askApplicationToQuit()
    {
        if (auto* app = JUCEApplication::getInstance())
            app->systemRequestedQuit();
    }

    /** The installation's steps as lines of the panel's status log; a failure
        is a line, and an alert once the run is over (showFailures): a run
        waiting on its alert would hold the folder's lock against another
        copy although it changes nothing more. Each package file started
        moves the progress bar, when there is one. */
    class StatusLogReporter : public InstallReporter
    {
    public:
        explicit StatusLogReporter (QEL_SetupWindow& panelToUse, PackageProgressBar* progressBarToUse = nullptr)
            : panel (panelToUse), progressBar (progressBarToUse) {}

        void logLine (const String& text) override              { show (text); }

        void logFailure (const String& text) override
        {
            show (text);
            failures.add (text);
        }

        /** Each failure of the run as a warning alert, in turn. */
        void showFailures() const
        {
            for (auto& text : failures)
                AlertWindow::showMessageBox (AlertWindow::WarningIcon, "!", text);
        }

        void startPackageFile (int index, int count) override
        {
            fileStarted = { index, count };
        }

    private:
        QEL_SetupWindow& panel;
        PackageProgressBar* progressBar;
        StringArray failures;
        std::optional<std::pair<int, int>> fileStarted;

        // The bar moves on with the file's first line, not during the pause
        // of the line before.
        void show (const String& text)
        {
            panel.waitForLogPause();

            if (auto started = std::exchange (fileStarted, std::nullopt); started && progressBar != nullptr)
                progressBar->showFileStarted (started->first, started->second, getPackageFileNames()[started->first - 1]);

            panel.logStatus (text, false);
        }
    };
}

//==============================================================================
QEL_SetupWindow::QEL_SetupWindow()
    : pathBoxKeys ([this] (const KeyPress& key) { return pathBoxKeyPressed (key); }),
      browseButtonKeys ([this] (const KeyPress& key)
      {
          // The chooser refuses the focus itself, which leaves its "..." with
          // no way on: Tab goes to Cancel, Shift+Tab back to the path box.
          if (! key.isKeyCode (KeyPress::tabKey))
              return false;

          if (! key.getModifiers().isShiftDown())
              cancelButton->grabKeyboardFocus();
          else if (auto* boxLabel = findChildComponent<Label> (*directoryChooser, {}))
              boxLabel->showEditor();
          return true;
      })
{
    // First: a new look remakes the controls' parts (the path box's label).
    setLookAndFeel (&look.get());

    closeButton = addTextButton (*this, "new button", "Close", *this);
    closeButton->addMouseListener (this, false);

    directoryGroup = new GroupComponent ("new group", "2. Default Impulse-File Directory");
    addAndMakeVisible (directoryGroup);
    directoryGroup->setColour (GroupComponent::outlineColourId, Colour (0x66ffffff));
    directoryGroup->setColour (GroupComponent::textColourId, Colours::white);

    versionLabel = new Label ("new label", "Setup");
    addAndMakeVisible (versionLabel);
    versionLabel->setFont (Font (15.0f, Font::plain));
    versionLabel->setJustificationType (Justification::centredLeft);
    versionLabel->setEditable (false, false, false);
    versionLabel->setColour (Label::textColourId, Colours::white);
    versionLabel->setColour (TextEditor::textColourId, Colours::black);
    versionLabel->setColour (TextEditor::backgroundColourId, Colour (0x00000000));

    installButton = addTextButton (*this, "new button", "Install", *this);
    installButton->addMouseListener (this, false);
    installButton->setColour (TextButton::buttonColourId, Colour (0xff6969ff));

    cancelButton = addTextButton (*this, "new buton", "Cancel", *this);

    directoryChooser = new FilenameComponent ("Search Location", File(), true, true, true, {}, {}, {});
    addAndMakeVisible (directoryChooser);
    directoryChooser->setName ("new component");

    // The chooser turns whatever is typed into a file below the working
    // directory, an emptied box included, and "   /path" with it. Keep an
    // empty or relative entry as typed instead, so that Install can refuse
    // it; a full path is shown without the white space a typing slip put
    // round it (the chooser leaves the text alone when the path is the one
    // it already holds).
    if (auto* box = findChildComponent<ComboBox> (*directoryChooser, {}))
        box->onChange = [this, box]
        {
            auto typed = trimImpulsePath (box->getText());

            if (File::isAbsolutePath (typed))
            {
                directoryChooser->setCurrentFile (File (typed), true);
                box->setText (typed, dontSendNotification);
            }
        };

    Desktop::getInstance().addFocusChangeListener (this);

    statusLog = addReadOnlyText (*this, "new text editor");
    statusLog->setColour (TextEditor::backgroundColourId, Colours::white);
    // The default look writes white text, which would vanish on the white log.
    statusLog->setColour (TextEditor::textColourId, Colours::black);
    statusLog->setText (String(), true);
    statusLog->setEscapeAndReturnKeysConsumed (false);

    progressBar = new PackageProgressBar();
    addAndMakeVisible (progressBar);

    // Start-up: everything below runs before the main window is shown.

    setSize (680, 620);

    statusLog->setVisible (false);
    closeButton->setVisible (false);
    progressBar->setVisible (false);

    // Focus order: Install first, as the window opens, then reading order
    // from the path box; the run's view has the log and Close.
    installButton->setExplicitFocusOrder (1);
    directoryChooser->setExplicitFocusOrder (2);
    cancelButton->setExplicitFocusOrder (3);
    statusLog->setExplicitFocusOrder (4);
    closeButton->setExplicitFocusOrder (5);

    versionLabel->setText ("Install Version " + versionNumber, dontSendNotification);

    directoryChooser->setCurrentFile (File (getOfferedImpulseDirectoryPath()), true, dontSendNotification);

    auto agreement = std::make_unique<EULA>();
    auto agreementResult = agreement->runModalLoop();
    agreement.reset();

    if (agreementResult != 0)
        askApplicationToQuit();
}

// Every child is one of the panel's own controls.
QEL_SetupWindow::~QEL_SetupWindow()
{
    Desktop::getInstance().removeFocusChangeListener (this);
    setLookAndFeel (nullptr);
    deleteAllChildren();
}

//==============================================================================
void QEL_SetupWindow::paint (Graphics& g)
{
    g.fillAll (panelColour);

    g.setColour (Colours::black);
    g.drawImageWithin (PanelPictures::banner (g), 0, 0, 1500, 150, RectanglePlacement::centred, false);

    g.setColour (Colours::black);
    auto logo = PanelPictures::logo (g);
    g.drawImage (logo, 517, 5, 150, 80, 0, 0, logo.getWidth(), logo.getHeight(), false);
}

void QEL_SetupWindow::resized()
{
    closeButton->setBounds (456, 576, 216, 24);
    directoryGroup->setBounds (8, 392, 664, 72);
    versionLabel->setBounds (168, 47, 160, 32);
    installButton->setBounds (456, 576, 216, 24);
    cancelButton->setBounds (16, 576, 78, 24);
    directoryChooser->setBounds (24, 416, 632, 32);
    statusLog->setBounds (8, 88, 664, 472);
    // The free row under the log, left of Close.
    progressBar->setBounds (8, 576, 440, 24);
}

void QEL_SetupWindow::buttonClicked (Button* button)
{
    if (button == closeButton)
    {
        // Close stands where Install stood: the second click of a double
        // click on Install is no quit request. The presses are compared by
        // the time the system gave them, however late a busy run takes them.
        auto secondClickOnInstall = closePressedAt != Time()
                                     && closePressedAt - installPressedAt < RelativeTime::milliseconds (MouseEvent::getDoubleClickTimeout());
        closePressedAt = Time();

        if (! secondClickOnInstall)
            askApplicationToQuit();
    }
    else if (button == installButton)
    {
        // A press that waited behind the one that started the run (a key
        // on a busy machine) is no second run inside it.
        if (runInProgress)
            return;

        auto typed = directoryChooser->getCurrentFileText();

        if (auto refusal = whyNotImpulseDirectory (typed); refusal.isNotEmpty())
        {
            AlertWindow::showMessageBox (AlertWindow::WarningIcon, "!", refusal);
            // The closed alert takes the focus with it; the user goes on from here.
            installButton->grabKeyboardFocus();
            return;
        }

        directoryChooser->setCurrentFile (chosenDirectory(), true, dontSendNotification);
        if (auto* box = findChildComponent<ComboBox> (*directoryChooser, {}))
            box->setText (chosenDirectory().getFullPathName(), dontSendNotification);

        runInProgress = true;
        auto installed = runInstallation();
        runInProgress = false;

        // A failed run has already logged and alerted its failure.
        if (quitWhenRunEnds)
            JUCEApplication::quit();
        else if (installed)
            AlertWindow::showMessageBox (AlertWindow::InfoIcon, String(), installationSucceededText);

        closeButton->grabKeyboardFocus();
    }
    else if (button == cancelButton)
    {
        askApplicationToQuit();
    }
}

void QEL_SetupWindow::mouseDown (const MouseEvent& event)
{
    if (event.eventComponent == installButton)
        installPressedAt = event.eventTime;
    else if (event.eventComponent == closeButton)
        closePressedAt = event.eventTime;
}

void QEL_SetupWindow::requestQuit()
{
    if (! runInProgress)
    {
        JUCEApplication::quit();
        return;
    }

    quitWhenRunEnds = true;
    closeButton->setEnabled (false);
}

bool QEL_SetupWindow::keyPressed (const KeyPress& key)
{
    if (key.isKeyCode (KeyPress::escapeKey))
    {
        if (cancelButton->isVisible())
            cancelButton->triggerClick();
        else if (closeButton->isVisible())
            closeButton->triggerClick();
        return true;
    }

    return pressFocusedButtonOnSpace (*this, key);
}

void QEL_SetupWindow::globalFocusChanged (Component* focused)
{
    // The box's editor takes the focus with it when it closes: the box
    // keeps it, so that Tab goes on from there; not when another program
    // took the focus, nor when a run has disabled the box (a key for it
    // would open its list).
    if (focused == nullptr)
    {
        auto* peer = getPeer();
        if (std::exchange (focusWasInChooser, false) && peer != nullptr && peer->isFocused()
             && isShowing() && directoryChooser->isEnabled() && ! isCurrentlyBlockedByAnotherModalComponent())
            if (auto* boxLabel = findChildComponent<Label> (*directoryChooser, {}))
                boxLabel->grabKeyboardFocus();
        return;
    }

    if (! isParentOf (focused))
        return;

    focusWasInChooser = directoryChooser->isParentOf (focused);

    // The chooser makes its parts anew (on a new parent, colour or look),
    // and its editor takes Return and Escape for itself: its editor and its
    // "..." get the panel's keys as they take the focus.
    if (! focusWasInChooser)
        return;

    if (dynamic_cast<TextEditor*> (focused) != nullptr)
        focused->addKeyListener (&pathBoxKeys);
    else if (dynamic_cast<Button*> (focused) != nullptr)
        focused->addKeyListener (&browseButtonKeys);
}

bool QEL_SetupWindow::pathBoxKeyPressed (const KeyPress& key)
{
    auto* editor = dynamic_cast<TextEditor*> (Component::getCurrentlyFocusedComponent());

    if (key != KeyPress (KeyPress::returnKey) || editor == nullptr || whyNotImpulseDirectory (editor->getText()).isNotEmpty())
        return key.isKeyCode (KeyPress::escapeKey) && keyPressed (key);

    // A second Return before the first is taken, as a busy machine hands
    // them on, asks for the same run.
    if (std::exchange (installAskedFromPathBox, true))
        return true;

    // The box takes the typed path when its editor closes, which must not
    // happen inside the editor's own key handling. The run starts at once
    // after, so that no key waiting in between finds the box without its
    // editor and opens its list.
    MessageManager::callAsync ([panel = SafePointer<QEL_SetupWindow> (this)]
    {
        if (panel == nullptr)
            return;

        if (auto* boxLabel = findChildComponent<Label> (*panel->directoryChooser, {}))
            boxLabel->hideEditor (false);

        panel->installAskedFromPathBox = false;
        panel->buttonClicked (panel->installButton);
    });
    return true;
}

void QEL_SetupWindow::logStatus (const String& text, bool raiseAlert)
{
    // The install run holds the message thread; the window repaints and
    // answers input in the pause after each line, which the run's next
    // steps share.
    pacing.finishPause();

    // A line the log's typeface cannot draw (a folder's name) brings a font that can.
    statusLog->setFont (look->fontForText (statusLog->getFont(), text));
    appendStatusLogLine (*statusLog, text);
    pacing.startPause (*this);

    if (raiseAlert)
    {
        pacing.finishPause();
        AlertWindow::showMessageBox (AlertWindow::WarningIcon, "!", text);
    }
}

void QEL_SetupWindow::waitForLogPause()
{
    pacing.finishPause();
}

// The panel goes to its progress view for good, and shows it for 100 ms
// before the installation's first line.
bool QEL_SetupWindow::runInstallation()
{
    statusLog->setVisible (true);
    closeButton->setVisible (true);
    progressBar->setVisible (true);
    installButton->setVisible (false);
    cancelButton->setVisible (false);
    // The path box lies under the log from now on: out of the focus order.
    directoryChooser->setEnabled (false);
    statusLog->grabKeyboardFocus();
    pacing.startPause (*this);

    StatusLogReporter reporter (*this, progressBar);
    // The run has released the folder and closed its log when it returns.
    auto installed = PackageInstaller (chosenDirectory(), getDataArchive()).run (reporter);
    pacing.finishPause();
    progressBar->showRunEnded (installed);
    reporter.showFailures();
    return installed;
}

bool QEL_SetupWindow::installImpulseFile (const String& fileName)
{
    StatusLogReporter reporter (*this);
    auto installed = PackageInstaller (chosenDirectory(), getDataArchive()).installImpulseFile (fileName, reporter);
    pacing.finishPause();
    reporter.showFailures();
    return installed;
}

// The chooser's own file is its text taken below the working directory; a
// typed path is read here, without the white space round it.
File QEL_SetupWindow::chosenDirectory() const
{
    auto typed = trimImpulsePath (directoryChooser->getCurrentFileText());
    return File::isAbsolutePath (typed) ? File (typed) : directoryChooser->getCurrentFile();
}

//==============================================================================
QEL_SetupWindow::EULA::EULA()
    : DocumentWindow ("QEL2 License and Legal Information", Colours::lightgrey, DocumentWindow::closeButton, true)
{
    setContentOwned (new QEL_AgreementDialogBox(), true);
    centreWithSize (getWidth(), getHeight());
    // A window that takes the focus itself leaves none for its buttons.
    setWantsKeyboardFocus (false);
    AppIcon::showOnWindow (*this);
}

QEL_SetupWindow::EULA::~EULA() = default;

void QEL_SetupWindow::EULA::closeButtonPressed()
{
    exitModalState (-1);
}
