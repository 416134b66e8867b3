#include "engine/Convolver.h"

#include "platform/ThreadPriority.h"

namespace marlo
{
ConvolverBackgroundThread::ConvolverBackgroundThread (Convolver& owner)
    : juce::Thread ("ConvolutionBackground"), convolver (owner)
{
}

ConvolverBackgroundThread::~ConvolverBackgroundThread()
{
    // No time-out: a thread stopped by force could still be inside a block that works on the
    // convolver's buffers while they are freed. A block always finishes within one tail period.
    signalThreadShouldExit();
    notify();
    stopThread (-1);
}

void ConvolverBackgroundThread::run()
{
    platform::raiseCurrentThreadPriority();

    for (;;)
    {
        wait (-1);

        if (threadShouldExit())
            return;

        convolver.doBackgroundProcessing();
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

    completion.reset();
    backgroundThread->notify();
}

void Convolver::waitTailProcessing()
{
    if (threadRunning)
        completion.wait (-1);
}
} // namespace marlo
