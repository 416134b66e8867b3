#pragma once

// The product builds without modal loops, so tests that need timers, asynchronous calls or the
// display pump the message queue themselves with the framework's own dispatch step.

#include <JuceHeader.h>

#include <atomic>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace testing_support
{
/** Dispatches messages until the condition holds (true) or the time has passed (false). */
template <typename Condition>
bool pumpUntil (Condition&& condition, int limitMs = 60000)
{
    const auto limit = juce::Time::getMillisecondCounter() + (juce::uint32) limitMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > limit)
            return false;

        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }

    return true;
}

/** Dispatches messages for that long. */
inline void pumpFor (int milliseconds)
{
    pumpUntil ([] { return false; }, milliseconds);
}

/** Lets every message posted so far run. */
inline void drainMessages()
{
    std::atomic<bool> reached { false };
    juce::MessageManager::callAsync ([&reached] { reached = true; });
    pumpUntil ([&reached] { return reached.load(); });
}
} // namespace testing_support
