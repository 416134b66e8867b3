#pragma once

#include "dsp/Buffer.h"
#include "dsp/SingleConvolver.h"

#include <atomic>

namespace marlo
{
/**
    Two-stage zero-latency convolution of one channel.

    The head stage (partitions of H samples) covers response samples 0 .. T-1 at once. The tail-0
    stage (also H) covers T .. 2T-1: it runs on each completed H-block and its result for one
    T-block is played during the next. The late stage (partitions of T) covers 2T .. L-1: it is
    computed from a whole T-block while the next T-block plays, and played during the one after.
    The late stage's work is handed over through startTailProcessing() / waitTailProcessing();
    this class runs it at once on the calling thread.

    A worker that has not finished when its result is due (waitTailProcessing() gives up) costs
    the next T-block its late part, which plays without it, and is counted as a missed tail; the
    block that was to be handed over then waits and goes as soon as the worker is free, at the
    latest at the next boundary, where its own late part may still come in time. Should the
    worker not be free by then either, the newer block takes the waiting one's place and the
    older one is lost to the late part. The rest of the convolution is never held up.
*/
class DoubleConvolver
{
public:
    DoubleConvolver() = default;
    virtual ~DoubleConvolver() = default;

    /** Prepares the convolver once. tailBlockSize should be at least twice headBlockSize. */
    bool init (int headBlockSize, int tailBlockSize, const float* impulseResponse, int length);

    /** Writes length output samples. Input and output must be different buffers. */
    void process (const float* input, float* output, int length);

    bool isReady() const noexcept { return ready; }
    int getLength() const noexcept { return responseLength; }
    int getHeadBlockSize() const noexcept { return headBlockSize; }
    int getTailBlockSize() const noexcept { return tailBlockSize; }

    /** Which stages the response needed (for checking the split). */
    bool usesTail0Stage() const noexcept { return ! tail0Precalculated.isEmpty(); }
    bool usesTailStage() const noexcept { return ! tailPrecalculated.isEmpty(); }

    /** How many T-blocks have played without their late part because the worker was late. */
    int getMissedTails() const noexcept { return missedTails.load (std::memory_order_relaxed); }

protected:
    virtual void startTailProcessing();
    /** True once the late result handed over last is ready; false when it is not in time. */
    virtual bool waitTailProcessing();
    /** True when no late work is in progress (looked at without waiting). */
    virtual bool isTailProcessingDone() const noexcept { return true; }

    /** The late stage's work for one T-block: background input into tail output. */
    virtual void doBackgroundProcessing();

private:
    bool ready = false;
    int responseLength = 0;
    int headBlockSize = 0;
    int tailBlockSize = 0;
    int tailInputFill = 0;
    int precalculatedPosition = 0;
    SingleConvolver headStage; // with the tail-0 stage as its second response
    SingleConvolver tailStage;
    Buffer<float> tail0Output;
    Buffer<float> tail0Precalculated;
    Buffer<float> tailOutput;
    Buffer<float> tailPrecalculated;
    Buffer<float> tailInput;
    Buffer<float> backgroundInput;
    Buffer<float> waitingInput;
    bool handOverWaiting = false;
    std::atomic<int> missedTails { 0 };

    DoubleConvolver (const DoubleConvolver&) = delete;
    DoubleConvolver& operator= (const DoubleConvolver&) = delete;
};
} // namespace marlo
