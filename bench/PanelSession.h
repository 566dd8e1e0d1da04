#pragma once

#include "platform/JuceHeader.h"

class QEL_SetupWindow;

namespace qelbench
{
    /** The framework's GUI for a child process, started as the program starts
        it: with an application object, without which the framework treats the
        process as a plug-in and leaves X errors fatal. */
    class ScopedGui
    {
    public:
        ScopedGui();
        ~ScopedGui();

    private:
        class BenchApplication;
        std::unique_ptr<BenchApplication> application;
        std::unique_ptr<ScopedJuceInitialiser_GUI> framework;
    };

    /** The program's own main window with its setup panel, started the way the
        program starts it: the settings file names the chosen directory, and
        the agreement is accepted by clicking "I Agree".

        Alerts that come up while it lives are dismissed at once and kept, so
        a failure shows in the figures instead of blocking the benchmark.
        Needs the framework's GUI initialised and a display. */
    class PanelSession : private Timer
    {
    public:
        explicit PanelSession (const File& chosenDirectory);
        ~PanelSession() override;

        QEL_SetupWindow& getPanel() const;

        /** Lines now in the panel's status log. */
        int countLoggedLines() const;

        /** Empties the status log, so that each measured upgrade starts
            from the same log, as the first file of an install run does. */
        void clearLog();

        /** Messages of the alerts dismissed so far. */
        const StringArray& getAlerts() const noexcept { return alerts; }

        /** Asks the message loop to stop, as the panel's Close button does.
            From then on the panel's log no longer waits its 100 ms per line
            and alerts no longer wait for the user, while every line is still
            written: the per-file upgrade then costs only its own work. There
            is no way back for the process. */
        static void stopPacing();

    private:
        TextEditor& getLog() const;
        void timerCallback() override;

        std::unique_ptr<DocumentWindow> window;
        StringArray alerts;
    };
}
