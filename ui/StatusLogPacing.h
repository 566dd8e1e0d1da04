#pragma once

#include "platform/JuceHeader.h"

/** The pause the status log keeps after each line while the install run,
    which holds the message thread, goes on. A line is drawn at once and its
    pause starts; the run's work up to the next line takes its time out of
    that pause, and the next line waits, with the message loop running, only
    for what is left of it. So every line still stands its pause before the
    next one, and the work no longer comes on top of the pauses. */
class StatusLogPacing
{
public:
    explicit StatusLogPacing (int pauseMilliseconds = 100);

    /** Something was just shown in `window`: it is drawn before the caller goes
        on (the message loop runs for two of the display's frames, so that a
        paint still under way is through), and its pause starts. */
    void startPause (Component& window);

    /** Runs the message loop for what is left of the pause, if anything; at
        once when the application has been asked to quit. */
    void finishPause();

private:
    const int pauseMs;
    double pauseEndsAt = 0.0;
};
