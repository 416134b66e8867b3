#pragma once

// Running the message loop from a test: the test binary has no modal loops, so messages are
// dispatched one at a time through the framework's own pump.

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace testing_support
{
/** Dispatches messages until the condition holds or a generous limit passes (a hang guard);
    false when the limit passed. */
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

/** Dispatches messages for up to milliseconds, or until keepGoing says stop; false when the time
    ran out while keepGoing still held. */
inline bool pumpMessages (int milliseconds, const std::function<bool()>& keepGoing = [] { return true; })
{
    return pumpUntil ([&keepGoing] { return ! keepGoing(); }, milliseconds);
}

/** Dispatches messages, timers included, for a while. */
inline void pumpFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    pumpUntil ([end] { return juce::Time::getMillisecondCounter() >= end; });
}

/** Lets every message posted so far run. */
inline void drainMessages()
{
    std::atomic<bool> reached { false };
    juce::MessageManager::callAsync ([&reached] { reached = true; });
    pumpUntil ([&reached] { return reached.load(); });
}
} // namespace testing_support
