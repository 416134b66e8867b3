#pragma once

// The message loop, run by the tests themselves: the product builds without modal loops, so there
// is no runDispatchLoopUntil; the framework's own dispatch step does the work.

#include <JuceHeader.h>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace testing_support
{
/** Dispatches messages until the condition holds or the time is up (by default a generous hang
    guard); returns the condition. */
template <typename Condition>
bool pumpUntil (Condition&& condition, int limitMilliseconds = 60000)
{
    const auto limit = juce::Time::getMillisecondCounterHiRes() + limitMilliseconds;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > limit)
            return false;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
    return true;
}

/** Lets the message loop run for a while. */
inline void pumpFor (int milliseconds)
{
    pumpUntil ([] { return false; }, milliseconds);
}

/** Lets every message posted so far run. */
inline void drainMessages()
{
    bool reached = false;
    juce::MessageManager::callAsync ([&reached] { reached = true; });
    pumpUntil ([&reached] { return reached; });
}
} // namespace testing_support
