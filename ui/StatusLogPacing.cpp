#include "ui/StatusLogPacing.h"

StatusLogPacing::StatusLogPacing (int pauseMilliseconds)
    : pauseMs (pauseMilliseconds)
{
}

void StatusLogPacing::startPause()
{
    pauseEndsAt = Time::getMillisecondCounterHiRes() + pauseMs;
}

void StatusLogPacing::finishPause()
{
    // Rounded up: the pause is never cut short.
    auto left = (int) std::ceil (pauseEndsAt - Time::getMillisecondCounterHiRes());
    pauseEndsAt = 0.0;

    if (left > 0)
        MessageManager::getInstance()->runDispatchLoopUntil (left);
}
