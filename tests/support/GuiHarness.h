#pragma once

#include "platform/JuceHeader.h"
#include "app/SetupWindow.h"
#include "ui/QEL_SetupWindow.h"
#include "ui/FindChildComponent.h"

#include <functional>
#include <memory>
#include <vector>

namespace qeltest
{
    /** How the responder answers the agreement window. */
    enum class AgreementAnswer
    {
        agree,        ///< clicks "I Agree"
        decline,      ///< clicks "Cancel"
        closeWindow   ///< clicks the window's title-bar close button
    };

    /** One alert that was shown, as the user saw it. */
    struct AlertRecord
    {
        String title;
        String message;
        MessageBoxIconType icon = MessageBoxIconType::NoIcon;
        StringArray buttons;         ///< button texts, left to right
        bool answered = false;       ///< the responder pressed its first button
        Component::SafePointer<AlertWindow> window;

        /** Checks that this is the panel's warning: title "!", the warning
            icon and one "OK" button. */
        void expectWarning() const;
    };

    /** Builds the real panel and windows on the test process's X server, inside
        the running message loop, and answers their modal windows the way a
        person would.

        While a harness exists:
        - a test application object is the running JUCEApplication, so
          `JUCEApplication::getInstance()->systemRequestedQuit()` works; it only
          counts the requests (a real quit would stop the message loop of the
          whole test process for good);
        - a responder (a Timer, so it also runs inside nested modal loops and
          logStatus's pumping) watches the topmost modal window. An agreement
          window is answered with agreementAnswer; an AlertWindow is answered
          by pressing its first button ("OK"). Any other modal window is a test
          failure and is dismissed so the test cannot hang;
        - every alert's title, message, icon and buttons are recorded in
          alerts(), in the order they appeared.

        Only one harness may exist at a time. Typical use:

            qeltest::ScopedHome home;
            qeltest::GuiHarness gui;
            auto window = gui.makeMainWindow (qeltest::AgreementAnswer::agree);
            auto& panel = qeltest::GuiHarness::panelOf (*window);
            auto* chooser = qeltest::GuiHarness::findChild<FilenameComponent> (panel, "new component");
            qeltest::GuiHarness::typeInto (*chooser, "/some/dir");
            gui.click (*qeltest::GuiHarness::findButton (panel, "Install"));
            // the install run has finished here; look at gui.alerts() and the log:
            auto* log = qeltest::GuiHarness::findChild<TextEditor> (panel, "new text editor");
    */
    class GuiHarness
    {
    public:
        GuiHarness();
        ~GuiHarness();

        //==============================================================================
        /** The answer given to every agreement window from now on. */
        AgreementAnswer agreementAnswer = AgreementAnswer::agree;

        /** Called when an agreement window is on screen, just before it is answered. */
        std::function<void (QEL_SetupWindow::EULA&)> onAgreementShown;

        /** Called when an alert is on screen, just before it is answered. */
        std::function<void (const AlertRecord&)> onAlertShown;

        /** Builds the panel alone (not on screen); its constructor runs the
            start-up sequence, and the agreement is answered with `answer`.
            logStatus and the panel's members can be used directly; to press
            its buttons like a person, use makeMainWindow instead. */
        std::unique_ptr<QEL_SetupWindow> makePanel (AgreementAnswer answer);

        /** Builds the program's main window, shown on the X server, with the
            agreement answered with `answer`. */
        std::unique_ptr<SetupWindow> makeMainWindow (AgreementAnswer answer);

        /** The setup panel inside a main window. */
        static QEL_SetupWindow& panelOf (SetupWindow& window);

        //==============================================================================
        /** Alerts shown so far, oldest first. */
        const std::vector<AlertRecord>& alerts() const noexcept   { return alertList; }
        void clearAlerts()                                        { alertList.clear(); }

        /** Agreement windows answered so far. */
        int agreementsAnswered() const noexcept                   { return agreementCount; }

        /** Requests to quit that reached the application object. */
        int quitRequests() const noexcept;
        bool quitRequested() const noexcept                       { return quitRequests() > 0; }

        //==============================================================================
        /** The first component of type T (depth first, in child order) under
            `parent` whose component name is `componentName`; null if none.
            Note that the panel has two TextButtons named "new button" (Close,
            then Install): use findButton to tell them apart. */
        template <typename T>
        static T* findChild (Component& parent, const String& componentName)
        {
            return findChildComponent<T> (parent, componentName);
        }

        /** All components of type T under `parent`, depth first. */
        template <typename T>
        static std::vector<T*> findAll (Component& parent)
        {
            std::vector<T*> found;
            for (auto* child : parent.getChildren())
            {
                if (auto* match = dynamic_cast<T*> (child))
                    found.push_back (match);

                auto deeper = findAll<T> (*child);
                found.insert (found.end(), deeper.begin(), deeper.end());
            }
            return found;
        }

        /** The first button under `parent` showing the text `buttonText`; null if none. */
        static Button* findButton (Component& parent, const String& buttonText);

        //==============================================================================
        /** Clicks `button` with the mouse, through its window's peer: a move,
            a press and a release at its centre, so hit-testing, modal blocking
            and the button's own handling all take part. Returns after the
            button's handlers have run (an install run included). Returns false
            and fails the test when a person could not have clicked it (hidden,
            disabled, not on screen, covered, or blocked by a modal window). */
        bool click (Button& button);

        /** Puts `text` into the chooser's text box and confirms it, as typing
            a path and pressing return does. */
        static void typeInto (FilenameComponent& chooser, const String& text);

        /** Runs the message loop for `milliseconds`. */
        static void pump (int milliseconds);

        /** Runs the message loop until `condition` holds or `timeoutMs` passed. */
        static bool pumpUntil (const std::function<bool()>& condition, int timeoutMs);

    private:
        class TestApplication;
        class RecordingLookAndFeel;
        class Responder;

        std::vector<AlertRecord> alertList;
        int agreementCount = 0;
        std::unique_ptr<TestApplication> application;
        std::unique_ptr<RecordingLookAndFeel> lookAndFeel;
        std::unique_ptr<Responder> responder;
        JUCEApplicationBase::CreateInstanceFunction previousCreateInstance = nullptr;

        JUCE_DECLARE_NON_COPYABLE (GuiHarness)
    };
}
