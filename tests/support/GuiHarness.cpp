#include "support/GuiHarness.h"

#include <QelProductInfo.h>
#include <gtest/gtest.h>
#include <cstdlib>
#include <stdexcept>

namespace qeltest
{
    // The checks are EXPECT rather than ASSERT, so one wrong alert reports its title, icon and
    // buttons together and the test goes on. An alert with no button or with two fails the last
    // comparison.
    void AlertRecord::expectWarning() const
    {
        EXPECT_EQ (title, "!");
        EXPECT_EQ (icon, MessageBoxIconType::WarningIcon);
        EXPECT_EQ (buttons, StringArray ("OK"));
    }

    //==============================================================================
    // Stands in for the program's application object. A real quit would stop
    // the message loop of the whole test process, so requests are only counted.
    class GuiHarness::TestApplication : public JUCEApplication
    {
    public:
        const String getApplicationName() override     { return String (QelProductInfo::productName) + " (test)"; }
        const String getApplicationVersion() override  { return QelProductInfo::applicationVersion; }
        bool moreThanOneInstanceAllowed() override     { return true; }
        void initialise (const String&) override       {}
        void shutdown() override                       {}
        void systemRequestedQuit() override            { ++quitRequests; }

        int quitRequests = 0;
    };

    //==============================================================================
    // The framework's default look, noting every alert it is asked to make.
    class GuiHarness::RecordingLookAndFeel : public LookAndFeel_V4
    {
    public:
        explicit RecordingLookAndFeel (std::vector<AlertRecord>& recordsToFill) : records (recordsToFill) {}

        AlertWindow* createAlertWindow (const String& title, const String& message,
                                        const String& button1, const String& button2, const String& button3,
                                        MessageBoxIconType iconType, int numButtons,
                                        Component* associatedComponent) override
        {
            auto* window = LookAndFeel_V4::createAlertWindow (title, message, button1, button2, button3,
                                                              iconType, numButtons, associatedComponent);
            AlertRecord record;
            record.title = title;
            record.message = message;
            record.icon = iconType;

            // The limit of three keeps the index inside this array. With numButtons 1, just
            // button1 is recorded, whatever the other two texts hold.
            const String texts[] = { button1, button2, button3 };
            for (int i = 0; i < jmin (numButtons, 3); ++i)
                record.buttons.add (texts[i]);

            // answerAlert matches on this pointer. It turns null when the window is deleted, so a
            // later alert at the same address can't be taken for this one.
            record.window = window;
            records.push_back (record);
            return window;
        }

    private:
        // Belongs to the harness, which declares the list before the look, so the list outlives
        // this reference.
        std::vector<AlertRecord>& records;
    };

    //==============================================================================
    // Answers the topmost modal window once it has been on screen for a moment.
    // The answer is posted as a message of its own, so a click that starts a
    // nested loop never runs inside this timer's callback.
    class GuiHarness::Responder : private Timer
    {
    public:
        explicit Responder (GuiHarness& ownerToUse) : owner (ownerToUse) { startTimer (tickMs); }
        ~Responder() override { stopTimer(); }

    private:
        static constexpr int tickMs = 10;
        // A new window is first seen with ticksShown 0 and counted in that same callback, so the
        // ticks give 1, 2, 3 and the third one answers, about 20 ms after the first sighting.
        static constexpr int settleTicks = 3;

        void timerCallback() override
        {
            auto& modal = *ModalComponentManager::getInstance();
            auto* top = modal.getNumModalComponents() > 0 ? modal.getModalComponent (0) : nullptr;

            // A label being edited is modal too, inside its window: it is the
            // person's to finish, not a window to answer.
            if (top == nullptr || ! top->isShowing() || ! top->isOnDesktop())
                return;

            // When a nested window closes, the one behind it counts as new again, with a fresh
            // delay and a fresh answer. That lets a window whose first click opened another one be
            // answered after it.
            if (top != watched.getComponent())
            {
                watched = top;
                ticksShown = 0;
                answered = false;
            }

            if (answered || ++ticksShown < settleTicks)
                return;

            // Set before posting, so that ticks arriving while the message waits, or inside a
            // nested loop started by the click, don't queue a second answer.
            answered = true;
            // The message can outlive both the responder and the window, so it holds weak pointers
            // to them and does nothing when either is gone. Passing false also accepts a window
            // that is still modal but no longer the foremost.
            MessageManager::callAsync ([self = WeakReference<Responder> (this),
                                        target = Component::SafePointer<Component> (top)]
            {
                if (self != nullptr && target != nullptr && target->isCurrentlyModal (false))
                    self->answer (*target);
            });
        }

        void answer (Component& window)
        {
            if (auto* agreement = dynamic_cast<QEL_SetupWindow::EULA*> (&window))
                answerAgreement (*agreement);
            else if (auto* alert = dynamic_cast<AlertWindow*> (&window))
                answerAlert (*alert);
            else
            {
                ADD_FAILURE() << "Unexpected modal window \"" << window.getName() << "\"; dismissing it";
                window.exitModalState (0);
            }
        }

        void answerAgreement (QEL_SetupWindow::EULA& agreement)
        {
            ++owner.agreementCount;

            // The callback runs before agreementAnswer is read, so it can still change the answer
            // for this very window.
            if (owner.onAgreementShown)
                owner.onAgreementShown (agreement);

            Button* button = nullptr;
            switch (owner.agreementAnswer)
            {
                case AgreementAnswer::agree:        button = findChild<Button> (agreement, "buttonAgree"); break;
                case AgreementAnswer::decline:      button = findChild<Button> (agreement, "buttoncancel"); break;
                case AgreementAnswer::closeWindow:  button = agreement.getCloseButton(); break;
            }

            if (button == nullptr)
            {
                ADD_FAILURE() << "The agreement window lacks the button to answer with; dismissing it";
                agreement.exitModalState (-1);
                return;
            }

            // The window is marked answered by now and won't be tried again, so a failed click has
            // to end the modal state here or the loop waiting on it would not return.
            if (! owner.click (*button))
                agreement.exitModalState (-1);
        }

        // Needs the alert's record to be in the list still: calling clearAlerts while an alert is
        // open makes this report a failure and dismiss the alert instead of pressing its button.
        void answerAlert (AlertWindow& alert)
        {
            auto& records = owner.alertList;
            auto record = std::find_if (records.begin(), records.end(),
                                        [&alert] (const AlertRecord& r) { return r.window == &alert; });

            auto buttons = findAll<TextButton> (alert);
            if (buttons.empty() || record == records.end())
            {
                ADD_FAILURE() << "Alert \"" << alert.getName() << "\" cannot be answered; dismissing it";
                alert.exitModalState (0);
                return;
            }

            if (owner.onAlertShown)
                owner.onAlertShown (*record);

            // Marked before the click, because the iterator goes stale if the click leads to
            // another alert being recorded and the vector grows.
            record->answered = true;
            if (! owner.click (*buttons.front()))
                alert.exitModalState (0);
        }

        GuiHarness& owner;
        Component::SafePointer<Component> watched;
        int ticksShown = 0;
        bool answered = false;

        JUCE_DECLARE_WEAK_REFERENCEABLE (Responder)
    };

    //==============================================================================
    namespace
    {
        JUCEApplicationBase* refuseToCreateApplication()
        {
            jassertfalse; // the harness's own application object is the running one
            return nullptr;
        }

        // Notes whether a button's click handlers ran.
        struct ClickWatch : public Button::Listener
        {
            explicit ClickWatch (Button& b) : button (&b) { b.addListener (this); }
            ~ClickWatch() override
            {
                // A click handler may delete its own button, and the pointer is null then.
                if (button != nullptr)
                    button->removeListener (this);
            }

            void buttonClicked (Button*) override { clicked = true; }

            Component::SafePointer<Button> button;
            bool clicked = false;
        };

        void sendMouse (ComponentPeer& peer, Point<float> position, ModifierKeys mods)
        {
            // Set along with the event, so code that asks for the global modifiers during the
            // event sees the same buttons as the event carries.
            ModifierKeys::currentModifiers = mods;
            peer.handleMouseEvent (MouseInputSource::InputSourceType::mouse, position, mods,
                                   MouseInputSource::defaultPressure, MouseInputSource::defaultOrientation,
                                   Time::currentTimeMillis());
        }
    }

    // The display check comes before any global hook is set, because a constructor that throws
    // gets no destructor call to undo them.
    GuiHarness::GuiHarness()
    {
       #if JUCE_LINUX || JUCE_BSD
        // Without a display the framework's X11 code would crash outright; a
        // Mac draws on the session's own window server.
        if (std::getenv ("DISPLAY") == nullptr)
            throw std::runtime_error ("GUI tests need an X display: register the suite with qel_add_test_suite (... GUI)");
       #endif

        jassert (JUCEApplicationBase::getInstance() == nullptr);

        previousCreateInstance = JUCEApplicationBase::createInstance;
        // The framework asserts that this pointer is set when an application object is
        // constructed, so it has to come before the next line.
        JUCEApplicationBase::createInstance = &refuseToCreateApplication;
        application = std::make_unique<TestApplication>();

        lookAndFeel = std::make_unique<RecordingLookAndFeel> (alertList);
        LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());

        responder = std::make_unique<Responder> (*this);
    }

    GuiHarness::~GuiHarness()
    {
        // Goes first: this stops the timer and clears the weak pointers, so answers still queued
        // do nothing when the pump below delivers them.
        responder.reset();

        // Let pending answers and repaints go before the look they use does.
        pump (20);
        // The default has to be taken back before the look is destroyed, or the framework would
        // keep a dangling pointer.
        LookAndFeel::setDefaultLookAndFeel (nullptr);
        lookAndFeel.reset();

        application.reset();
        JUCEApplicationBase::createInstance = previousCreateInstance;
    }

    std::unique_ptr<QEL_SetupWindow> GuiHarness::makePanel (AgreementAnswer answer)
    {
        // Set before construction, since the panel's constructor already shows the agreement. The
        // value stays in force for later agreements too.
        agreementAnswer = answer;
        return std::make_unique<QEL_SetupWindow>();
    }

    std::unique_ptr<SetupWindow> GuiHarness::makeMainWindow (AgreementAnswer answer)
    {
        agreementAnswer = answer;
        auto window = std::make_unique<SetupWindow>();
        // A timeout is not reported here. The window is returned anyway, and a later click on it
        // fails as not shown.
        pumpUntil ([&window] { return window->isShowing(); }, 2000);
        return window;
    }

    QEL_SetupWindow& GuiHarness::panelOf (SetupWindow& window)
    {
        auto* panel = dynamic_cast<QEL_SetupWindow*> (window.getContentComponent());
        jassert (panel != nullptr);
        return *panel;
    }

    int GuiHarness::quitRequests() const noexcept
    {
        return application->quitRequests;
    }

    // The text must match exactly, case included. Hidden and disabled buttons are found as well;
    // click is what rejects them.
    Button* GuiHarness::findButton (Component& parent, const String& buttonText)
    {
        for (auto* button : findAll<Button> (parent))
            if (button->getButtonText() == buttonText)
                return button;

        return nullptr;
    }

    bool GuiHarness::click (Button& button)
    {
        // Built up front, because the handlers may delete the button and the last failure message
        // still needs its text.
        const auto describe = "button \"" + button.getButtonText() + "\" (" + button.getName() + ")";

        auto* peer = button.getPeer();
        if (! button.isShowing() || ! button.isEnabled() || peer == nullptr)
        {
            ADD_FAILURE() << "Cannot click " << describe << ": it is not shown and enabled on screen";
            return false;
        }

        if (button.isCurrentlyBlockedByAnotherModalComponent())
        {
            ADD_FAILURE() << "Cannot click " << describe << ": a modal window is in front of it";
            return false;
        }

        auto& topLevel = peer->getComponent();
        // The peer expects positions relative to its own component. A 100 by 24 button placed at
        // (10, 20) directly in the window is clicked at (60, 32).
        auto position = topLevel.getLocalPoint (&button, button.getLocalBounds().getCentre()).toFloat();

        // The hit test gives the deepest component at that point, so a child drawn inside the
        // button counts as the button itself.
        if (auto* hit = topLevel.getComponentAt (position.roundToInt()); hit != &button && ! button.isParentOf (hit))
        {
            ADD_FAILURE() << "Cannot click " << describe << ": it is covered by \""
                          << (hit != nullptr ? hit->getName() : String ("nothing")) << "\"";
            return false;
        }

        ClickWatch watch (button);
        const auto none = ModifierKeys::currentModifiers.withoutMouseButtons();
        // The move puts the pointer over the button before the press, and the release is what
        // triggers the click. Handlers run inside that last call, including any modal loop they
        // start.
        sendMouse (*peer, position, none);
        sendMouse (*peer, position, none.withFlags (ModifierKeys::leftButtonModifier));
        sendMouse (*peer, position, none);

        if (! watch.clicked)
            ADD_FAILURE() << "Clicking " << describe << " did not reach its handlers";

        return watch.clicked;
    }

    void GuiHarness::typeInto (FilenameComponent& chooser, const String& text)
    {
        auto boxes = findAll<ComboBox> (chooser);
        // ASSERT leaves just this function, so the calling test carries on after the failure.
        ASSERT_FALSE (boxes.empty()) << "The chooser has no text box";
        boxes.front()->setText (text, sendNotificationSync);
    }

    void GuiHarness::pump (int milliseconds)
    {
        MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    bool GuiHarness::pumpUntil (const std::function<bool()>& condition, int timeoutMs)
    {
        // The condition is tested before the clock, so one that already holds returns true without
        // dispatching anything, and a timeout of 0 still gets one test. Pumping in 5 ms slices
        // means the wait can overrun slightly, or longer if a handler blocks.
        const auto end = Time::getMillisecondCounter() + (uint32) timeoutMs;
        while (! condition())
        {
            if (Time::getMillisecondCounter() >= end)
                return false;
            pump (5);
        }
        return true;
    }
}
