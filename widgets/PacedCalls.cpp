/*
 * Drives the calls from two sources: the owner's vertical blanks once they arrive, and otherwise
 * the timer at the interval; both go through callAndAdvance, which advances the due time.
 */
#include "PacedCalls.h"

namespace marlo
{
PacedCalls::PacedCalls (juce::Component& ownerToUse, std::function<void()> callToMake)
    : owner (ownerToUse), call (std::move (callToMake))
{
}

PacedCalls::~PacedCalls()
{
    stop();
}

void PacedCalls::start (int newIntervalMs)
{
    jassert (newIntervalMs > 0);
    intervalMs = juce::jmax (1, newIntervalMs);
    const double now = juce::Time::getMillisecondCounterHiRes();
    dueMs = now + intervalMs;
    riding = false;
    startTimer (intervalMs);
    if (attachment.isEmpty())
        attachment = juce::VBlankAttachment (&owner, [this] { onVerticalBlank(); });
}

void PacedCalls::stop()
{
    intervalMs = 0;
    riding = false;
    stopTimer();
    attachment = juce::VBlankAttachment();
}

void PacedCalls::onVerticalBlank()
{
    if (! isRunning())
        return;

    const double now = juce::Time::getMillisecondCounterHiRes();
    lastBlankMs = now;
    if (! riding)
    {
        // The first blank after a start turns the timer into a slow watch that only checks that
        // blanks keep coming.
        riding = true;
        startTimer (watchIntervalMs);
    }
    if (now >= dueMs)
        callAndAdvance (now);
}

void PacedCalls::timerCallback()
{
    const double now = juce::Time::getMillisecondCounterHiRes();
    if (riding)
    {
        if (now - lastBlankMs <= staleAfterMs)
            return;
        // The blanks stopped (the window went, or the system holds them back): the timer takes
        // over until they come again.
        riding = false;
        startTimer (intervalMs);
    }
    callAndAdvance (now);
}

void PacedCalls::callAndAdvance (double now)
{
    // If the calls fell more than an interval behind, the schedule restarts from now. For example,
    // due 100, interval 50, now 210 gives 260, not extra calls at 150 and 200.
    dueMs += intervalMs;
    if (dueMs <= now)
        dueMs = now + intervalMs;
    call();
}
} // namespace marlo
