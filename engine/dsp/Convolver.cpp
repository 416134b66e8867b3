#include "dsp/Convolver.h"

#include "platform/ThreadPriority.h"

#include <algorithm>
#include <thread>

namespace marlo
{
ConvolverBackgroundThread::ConvolverBackgroundThread (Convolver& owner)
    : juce::Thread ("ConvolutionBackground"), convolver (owner)
{
}

ConvolverBackgroundThread::~ConvolverBackgroundThread()
{
    // No time-out: a thread stopped by force could still be inside a block that works on the
    // convolver's buffers while they are freed. What the worker was handed is one T-block's late
    // work, or after a late run the blocks that waited (at most the late stage's partition count
    // + 1), each far less than a tail period's work.
    signalThreadShouldExit();
    notify();
    stopThread (-1);
}

void ConvolverBackgroundThread::run()
{
    // Linux takes thread names of at most 15 characters and refuses longer ones: without this the
    // worker would carry the host's name in profilers and the system's thread lists.
    juce::Thread::setCurrentThreadName (getThreadName().substring (0, 15));
    platform::raiseCurrentThreadPriority();

    for (;;)
    {
        wait (-1);

        if (threadShouldExit())
            return;

        convolver.doBackgroundProcessing();
        convolver.tailDone.store (true, std::memory_order_release);
        convolver.completion.signal();
    }
}

Convolver::Convolver()
    : backgroundThread (std::make_unique<ConvolverBackgroundThread> (*this))
{
    threadRunning = backgroundThread->startThread (juce::Thread::Priority::highest);
    completion.signal();
}

Convolver::~Convolver()
{
    // The thread goes first: it uses the stages, the buffers and the completion event.
    backgroundThread.reset();
}

void Convolver::startTailProcessing()
{
    if (! threadRunning)
    {
        DoubleConvolver::startTailProcessing();
        return;
    }

    tailDone.store (false, std::memory_order_relaxed);
    completion.reset();
    backgroundThread->notify();
}

bool Convolver::isTailProcessingDone() const noexcept
{
    return ! threadRunning || tailDone.load (std::memory_order_acquire);
}

bool Convolver::waitTailProcessing()
{
    if (isTailProcessingDone())
        return true;

    if (waitBudget < 0)
    {
        completion.wait (-1);
        return true;
    }

    // Sleep on the event for whole milliseconds of what is left, then look until the budget is
    // spent; what this wait used is gone from it.
    const double ticksPerMillisecond = (double) juce::Time::getHighResolutionTicksPerSecond() / 1000.0;
    const auto deadline = juce::Time::getHighResolutionTicks() + waitBudget;
    bool done = true;
    while (! tailDone.load (std::memory_order_acquire))
    {
        const auto left = deadline - juce::Time::getHighResolutionTicks();
        if (left <= 0)
        {
            done = false;
            break;
        }

        if (const int milliseconds = (int) ((double) left / ticksPerMillisecond); milliseconds >= 1)
            completion.wait (milliseconds);
        else
            std::this_thread::yield();
    }
    waitBudget = std::max ((juce::int64) 0, deadline - juce::Time::getHighResolutionTicks());
    return done;
}
} // namespace marlo
