/*
 * Runs the setup window inside a benchmark process without a user. ScopedGui starts the framework
 * as an application; PanelSession then stores the directory, starts its timer and creates the
 * window, in that order. The timer is what answers modal windows, both during the window's
 * construction and later, so it runs until the session ends.
 */
#include "bench/PanelSession.h"
#include "app/SetupWindow.h"
#include "install/SettingsFile.h"
#include "ui/FindChildComponent.h"
#include "ui/QEL_SetupWindow.h"

#include <stdexcept>

namespace qelbench
{
    class ScopedGui::BenchApplication : public JUCEApplication
    {
    public:
        const String getApplicationName() override     { return "QEL Bench"; }
        const String getApplicationVersion() override  { return "1.0"; }
        bool moreThanOneInstanceAllowed() override     { return true; }
        void initialise (const String&) override       {}
        void shutdown() override                       {}
    };

    ScopedGui::ScopedGui()
    {
        // The framework takes a process for an application when this factory is set, so it is set
        // before the framework starts. The instance itself is made separately on the next line.
        JUCEApplicationBase::createInstance = [] () -> JUCEApplicationBase* { return new BenchApplication(); };
        application = std::make_unique<BenchApplication>();
        framework = std::make_unique<ScopedJuceInitialiser_GUI>();
    }

    ScopedGui::~ScopedGui()
    {
        // Reverse order of the constructor: the framework shuts down while the application object
        // still exists.
        framework.reset();
        application.reset();
        JUCEApplicationBase::createInstance = nullptr;
    }

    PanelSession::PanelSession (const File& chosenDirectory)
    {
        {
            // The panel takes its chosen directory from the plug-in's settings.
            auto settings = openSettingsFile();
            // Has to be stored before the window is created below, or the panel would start with
            // whatever directory was set earlier.
            settings->setValue ("DEFAULT_IMPULSE_PATH", chosenDirectory.getFullPathName());
        }

        // The agreement comes up inside the panel's constructor; the timer
        // answers it from within its modal loop.
        startTimer (10);
        window = std::make_unique<SetupWindow>();
    }

    PanelSession::~PanelSession()
    {
        // Stopped first, so that no callback looks for modal windows while this one is being
        // destroyed.
        stopTimer();
        window.reset();
    }

    QEL_SetupWindow& PanelSession::getPanel() const
    {
        auto* panel = dynamic_cast<QEL_SetupWindow*> (window->getContentComponent());
        jassert (panel != nullptr);
        return *panel;
    }

    TextEditor& PanelSession::getLog() const
    {
        auto* log = findChildComponent<TextEditor> (getPanel(), "new text editor");

        if (log == nullptr)
            throw std::runtime_error ("The panel has no status log");

        return *log;
    }

    int PanelSession::countLoggedLines() const
    {
        // Counts line breaks, so text after the last break is not included: "a\nb" gives 1.
        return getLog().getText().retainCharacters ("\n").length();
    }

    void PanelSession::clearLog()
    {
        getLog().clear();
    }

    void PanelSession::stopPacing()
    {
        auto* messageManager = MessageManager::getInstance();
        // This only posts the quit request; runDispatchLoopUntil keeps returning true until that
        // request is handled, which is what ends the empty loop below.
        messageManager->stopDispatchLoop();

        // The quit takes effect once its message has been handled.
        while (messageManager->runDispatchLoopUntil (10))
        {
        }
    }

    void PanelSession::timerCallback()
    {
        auto* modal = Component::getCurrentlyModalComponent();

        if (modal == nullptr)
            return;

        // Alerts are tested before the agreement, and each tick deals with one modal component at
        // most. Result 0 goes to whoever waits for the alert.
        if (auto* alert = dynamic_cast<AlertWindow*> (modal))
        {
            alerts.add (alert->getName());
            alert->exitModalState (0);
            return;
        }

        // triggerClick queues the click instead of running it at once, so another tick may come
        // while the agreement is still up; a button already down is left alone.
        if (auto* agree = findChildComponent<TextButton> (*modal, "buttonAgree"))
            if (! agree->isDown())
                agree->triggerClick();
    }
}
