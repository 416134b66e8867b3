#pragma once

#include <juce_core/juce_core.h>

#include "dsp/DoubleConvolver.h"

#include <atomic>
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

    By default the audio thread waits for the late result as long as it takes (offline, every
    block is exact). In real time the owner gives each call a budget, the longest it may spend
    waiting for late results: a result that is not ready within it is missed (see
    DoubleConvolver), so a worker starved of the processor (one without raised priority, say)
    costs a short dropout of the far reverb, never a stalled host.
*/
class Convolver : public DoubleConvolver
{
public:
    Convolver();
    ~Convolver() override;

    /** True when the late stage runs on the background thread. */
    bool hasBackgroundThread() const noexcept { return threadRunning; }

    /** The longest time (in juce::Time high-resolution ticks) that the next process calls may
        spend waiting for late results, all waits together; negative: as long as it takes.
        Audio thread. */
    void setTailWaitBudget (juce::int64 highResolutionTicks) noexcept { waitBudget = highResolutionTicks; }

protected:
    void startTailProcessing() override;
    bool waitTailProcessing() override;
    bool isTailProcessingDone() const noexcept override;

private:
    friend class ConvolverBackgroundThread;

    std::unique_ptr<ConvolverBackgroundThread> backgroundThread;
    juce::WaitableEvent completion { true };
    std::atomic<bool> tailDone { true };
    juce::int64 waitBudget = -1;
    bool threadRunning = false;

    JUCE_DECLARE_NON_COPYABLE (Convolver)
};
} // namespace marlo
