#pragma once

#include <JuceHeader.h>

#include "engine/DoubleConvolver.h"

#include <memory>

namespace marlo
{
class Convolver;

/** The "ConvolutionBackground" thread of one Convolver: computes its late stage on hand-over. */
class ConvolverBackgroundThread : public juce::Thread
{
public:
    explicit ConvolverBackgroundThread (Convolver& owner);

    /** Asks the loop to leave, wakes it and waits until it has (a block in progress finishes). */
    ~ConvolverBackgroundThread() override;

    void run() override;

private:
    Convolver& convolver;

    JUCE_DECLARE_NON_COPYABLE (ConvolverBackgroundThread)
};

/**
    A DoubleConvolver whose late stage runs on its own background thread. The audio thread hands
    over one T-block at each tail boundary and, at the next boundary, waits for the result.

    If the thread cannot be started, the late stage is computed on the calling thread instead,
    so process() never waits for a thread that is not running.
*/
class Convolver : public DoubleConvolver
{
public:
    Convolver();
    ~Convolver() override;

    /** True when the late stage runs on the background thread. */
    bool hasBackgroundThread() const noexcept { return threadRunning; }

protected:
    void startTailProcessing() override;
    void waitTailProcessing() override;

private:
    friend class ConvolverBackgroundThread;

    std::unique_ptr<ConvolverBackgroundThread> backgroundThread;
    juce::WaitableEvent completion { true };
    bool threadRunning = false;

    JUCE_DECLARE_NON_COPYABLE (Convolver)
};
} // namespace marlo
