#include "ui/StatusLogPacing.h"

namespace
{
    int twoFramesOf (const Component& window)
    {
        auto* display = Desktop::getInstance().getDisplays().getDisplayForRect (window.getScreenBounds());
        auto hz = display != nullptr ? display->verticalFrequencyHz.value_or (0.0) : 0.0;
        return (int) std::ceil (2000.0 / (hz >= 1.0 ? hz : 60.0));
    }
}

StatusLogPacing::StatusLogPacing (int pauseMilliseconds)
    : pauseMs (pauseMilliseconds)
{
}

void StatusLogPacing::startPause (Component& window)
{
    pauseEndsAt = Time::getMillisecondCounterHiRes() + pauseMs;

    if (pauseMs <= 0)
        return;

    // A paint of the window that is still under way makes the peer skip this
    // one; the next frame's paint catches up.
    if (auto* peer = window.getPeer())
        peer->performAnyPendingRepaintsNow();

    MessageManager::getInstance()->runDispatchLoopUntil (jmin (pauseMs, twoFramesOf (window)));
}

void StatusLogPacing::finishPause()
{
    // The loop's own clock counts whole milliseconds and may end it up to one
    // early: it runs again for what that left, so the pause is never cut short.
    for (;;)
    {
        auto left = (int) std::ceil (pauseEndsAt - Time::getMillisecondCounterHiRes());

        if (left <= 0 || ! MessageManager::getInstance()->runDispatchLoopUntil (left))
            break;
    }

    pauseEndsAt = 0.0;
}
