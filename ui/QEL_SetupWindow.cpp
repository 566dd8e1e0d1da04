#include "ui/QEL_SetupWindow.h"
#include "ui/QEL_AgreementDialogBox.h"
#include "ui/FindChildComponent.h"
#include "ui/PackageProgressBar.h"
#include "ui/StatusLogText.h"
#include "install/PackageFileNames.h"
#include "install/PackageInstaller.h"
#include "install/SettingsFile.h"
#include "platform/BundleLocation.h"
#include "platform/SetupLogFile.h"

#include <BinaryData.h>
#include <QelProductInfo.h>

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
        is a line with an alert. Each package file started moves the progress
        bar, when there is one. */
    class StatusLogReporter : public InstallReporter
    {
    public:
        explicit StatusLogReporter (QEL_SetupWindow& panelToUse, PackageProgressBar* progressBarToUse = nullptr)
            : panel (panelToUse), progressBar (progressBarToUse) {}

        void logLine (const String& text) override              { panel.logStatus (text, false); }
        void logFailure (const String& text) override           { panel.logStatus (text, true); }

        void startPackageFile (int index, int count) override
        {
            if (progressBar != nullptr)
                progressBar->showFileStarted (index, count, getPackageFileNames()[index - 1]);
        }

    private:
        QEL_SetupWindow& panel;
        PackageProgressBar* progressBar;
    };
}

//==============================================================================
QEL_SetupWindow::QEL_SetupWindow()
{
    closeButton = new TextButton ("new button");
    addAndMakeVisible (closeButton);
    closeButton->setButtonText ("Close");
    closeButton->addListener (this);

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

    installButton = new TextButton ("new button");
    addAndMakeVisible (installButton);
    installButton->setButtonText ("Install");
    installButton->addListener (this);
    installButton->setColour (TextButton::buttonColourId, Colour (0xff6969ff));

    cancelButton = new TextButton ("new buton");
    addAndMakeVisible (cancelButton);
    cancelButton->setButtonText ("Cancel");
    cancelButton->addListener (this);

    directoryChooser = new FilenameComponent ("Search Location", File(), true, true, true, {}, {}, {});
    addAndMakeVisible (directoryChooser);
    directoryChooser->setName ("new component");

    // The chooser turns whatever is typed into a file below the working
    // directory, an emptied box included. Keep an empty or relative entry as
    // typed instead, so that Install can refuse it.
    if (auto* box = findChildComponent<ComboBox> (*directoryChooser, {}))
        box->onChange = [this, box]
        {
            if (File::isAbsolutePath (box->getText()))
                directoryChooser->setCurrentFile (directoryChooser->getCurrentFile(), true);
        };

    statusLog = new TextEditor ("new text editor");
    addAndMakeVisible (statusLog);
    statusLog->setMultiLine (true, true);
    statusLog->setReturnKeyStartsNewLine (true);
    statusLog->setReadOnly (true);
    statusLog->setScrollbarsShown (true);
    statusLog->setCaretVisible (true);
    statusLog->setPopupMenuEnabled (true);
    statusLog->setColour (TextEditor::backgroundColourId, Colours::white);
    // The default look writes white text, which would vanish on the white log.
    statusLog->setColour (TextEditor::textColourId, Colours::black);
    statusLog->setText (String(), true);

    progressBar = new PackageProgressBar();
    addAndMakeVisible (progressBar);

    // Start-up: everything below runs before the main window is shown.
    headerImage = ImageCache::getFromMemory (BinaryData::banner_jpg, BinaryData::banner_jpgSize);
    logoImage = ImageCache::getFromMemory (BinaryData::logo_png, BinaryData::logo_pngSize);

    setSize (680, 620);

    statusLog->setVisible (false);
    closeButton->setVisible (false);
    progressBar->setVisible (false);

    versionLabel->setText ("Install Version " + versionNumber, dontSendNotification);

    auto settings = openSettingsFile();

    auto defaultDirectory = File::getSpecialLocation (File::userDocumentsDirectory).getChildFile ("QEL Impulses");
    auto storedDirectory = settings->getValue (impulsePathSetting, defaultDirectory.getFullPathName());
    directoryChooser->setCurrentFile (File (storedDirectory), true, dontSendNotification);

    auto agreement = std::make_unique<EULA>();
    auto agreementResult = agreement->runModalLoop();
    agreement.reset();

    if (agreementResult != 0)
        askApplicationToQuit();

    // Only read from: deleting it writes nothing.
    settings.reset();
}

QEL_SetupWindow::~QEL_SetupWindow()
{
    delete closeButton;
    closeButton = nullptr;
    delete directoryGroup;
    directoryGroup = nullptr;
    delete versionLabel;
    versionLabel = nullptr;
    delete installButton;
    installButton = nullptr;
    delete cancelButton;
    cancelButton = nullptr;
    delete directoryChooser;
    directoryChooser = nullptr;
    delete statusLog;
    statusLog = nullptr;
    delete progressBar;
    progressBar = nullptr;

    deleteAllChildren();
}

//==============================================================================
void QEL_SetupWindow::paint (Graphics& g)
{
    g.fillAll (panelColour);

    g.setColour (Colours::black);
    g.drawImageWithin (headerImage, 0, 0, 1500, 150, RectanglePlacement::centred, false);

    g.setColour (Colours::black);
    g.drawImage (logoImage, 517, 5, 150, 80, 0, 0, logoImage.getWidth(), logoImage.getHeight(), false);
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
        askApplicationToQuit();
    }
    else if (button == installButton)
    {
        // An empty or relative path would put the files below whatever the
        // working directory happens to be, and store that as the plug-in's
        // default: let the user choose again instead.
        if (! File::isAbsolutePath (directoryChooser->getCurrentFileText()))
        {
            AlertWindow::showMessageBox (AlertWindow::WarningIcon, "!",
                                         "Please choose the folder for the impulse files (a full path).");
            return;
        }

        // A failed run has already logged and alerted its failure.
        if (runInstallation())
            AlertWindow::showMessageBox (AlertWindow::InfoIcon, String(), "Installation successfully!");
    }
    else if (button == cancelButton)
    {
        askApplicationToQuit();
    }
}

void QEL_SetupWindow::logStatus (const String& text, bool raiseAlert)
{
    appendStatusLogLine (*statusLog, text);

    if (runLogFile != nullptr)
        runLogFile->addLine (text);

    // The install run holds the message thread; let the window repaint and
    // answer input between its steps.
    MessageManager::getInstance()->runDispatchLoopUntil (100);

    if (raiseAlert)
        AlertWindow::showMessageBox (AlertWindow::WarningIcon, "!", text);
}

// The panel goes to its progress view for good, and shows it for 100 ms
// before the installation's first step.
bool QEL_SetupWindow::runInstallation()
{
    statusLog->setVisible (true);
    closeButton->setVisible (true);
    progressBar->setVisible (true);
    installButton->setVisible (false);
    cancelButton->setVisible (false);

    auto directory = directoryChooser->getCurrentFile();
    runLogFile = std::make_unique<SetupLogFile> (getSetupLogFile(),
                                                 "QEL Extra Package Setup " + versionNumber + ", installation into "
                                                   + directory.getFullPathName() + " started "
                                                   + Time::getCurrentTime().formatted ("%Y-%m-%d %H:%M:%S"));

    MessageManager::getInstance()->runDispatchLoopUntil (100);

    StatusLogReporter reporter (*this, progressBar);
    auto installed = PackageInstaller (directory, getDataArchive()).run (reporter);
    progressBar->showRunEnded (installed);
    return installed;
}

bool QEL_SetupWindow::installImpulseFile (const String& fileName)
{
    StatusLogReporter reporter (*this);
    return PackageInstaller (directoryChooser->getCurrentFile(), getDataArchive()).installImpulseFile (fileName, reporter);
}

//==============================================================================
QEL_SetupWindow::EULA::EULA()
    : DocumentWindow ("QEL2 License and Legal Information", Colours::lightgrey, DocumentWindow::closeButton, true)
{
    setContentOwned (new QEL_AgreementDialogBox(), true);
    centreWithSize (getWidth(), getHeight());
}

QEL_SetupWindow::EULA::~EULA() = default;

void QEL_SetupWindow::EULA::closeButtonPressed()
{
    exitModalState (-1);
}
