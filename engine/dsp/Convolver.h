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
    block is exact). In real time the owner sets a deadline before each call, the end of the
    time that the block may take: a result that is not ready by then is missed (see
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

    /** The latest moment (juce::Time high-resolution ticks) until which the next process call
        may wait for the late result; negative: as long as it takes. Audio thread. */
    void setTailDeadline (juce::int64 highResolutionTicks) noexcept { deadline = highResolutionTicks; }

protected:
    void startTailProcessing() override;
    bool waitTailProcessing() override;
    bool isTailProcessingDone() const noexcept override;

private:
    friend class ConvolverBackgroundThread;

    std::unique_ptr<ConvolverBackgroundThread> backgroundThread;
    juce::WaitableEvent completion { true };
    std::atomic<bool> tailDone { true };
    juce::int64 deadline = -1;
    bool threadRunning = false;

    JUCE_DECLARE_NON_COPYABLE (Convolver)
};
} // namespace marlo
