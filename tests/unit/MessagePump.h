#pragma once

// The product builds without modal loops, so tests pump the message queue themselves with the
// framework's own dispatch step.

#include <JuceHeader.h>

#include <atomic>
#include <functional>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace testing_support
{
/** Dispatches messages for up to milliseconds, or until keepGoing says stop; false when the time
    ran out while keepGoing still held. */
inline bool pumpMessages (int milliseconds, const std::function<bool()>& keepGoing = [] { return true; })
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (keepGoing())
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
            return false;

        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
    }

    return true;
}

/** Dispatches messages until the condition holds or a generous limit passes (a hang guard). */
inline bool pumpUntil (const std::function<bool()>& condition, int limitMs = 60000)
{
    return pumpMessages (limitMs, [&condition] { return ! condition(); });
}

/** Lets every message posted so far run. */
inline void drainMessages()
{
    std::atomic<bool> reached { false };
    juce::MessageManager::callAsync ([&reached] { reached = true; });
    pumpUntil ([&reached] { return reached.load(); });
}
} // namespace testing_support
