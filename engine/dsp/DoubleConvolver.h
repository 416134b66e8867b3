#pragma once

#include "dsp/Buffer.h"
#include "dsp/SingleConvolver.h"

#include <atomic>
#include <vector>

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

    A worker that has not finished when a late part is due (waitTailProcessing() gives up) costs
    the next T-block that late part: it plays without it, and is counted as a missed tail. The
    rest of the convolution is never held up, and the late stage loses no input: every completed
    T-block is kept until the worker takes it, and when it is free it is given all kept blocks at
    once, in order (at the next chunk, or at a boundary, where the block that completed before it
    still counts as in time if the worker finishes it within the wait). A late part plays only
    when the worker has taken every block up to the one before the boundary, so a run of late
    boundaries costs just the T-blocks they were due in: from the first boundary the worker meets
    in time on, the output is the same as if it had never been late.

    The convolver keeps the late stage's partition count + 2 blocks: the worker's and those
    waiting for it. A boundary that finds them all taken loses the oldest waiting block, and the
    late stage starts again from silence with the blocks it is given next (older input would meet
    the wrong partitions). After a stall on one block, the usual case, those are the partition
    count + 1 newest, all that the late part due at the next boundary depends on, so the output is
    whole again from there; after a stall on blocks the worker was catching up with, once the late
    stage has taken partition count + 1 blocks since.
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

    /** The late stage's work for the blocks handed over last, in order; the last block's result
        goes to tail output. */
    virtual void doBackgroundProcessing();

private:
    bool workerIsFree (bool done) noexcept;
    void handOverKeptBlocks();
    void keepCompletedBlock() noexcept;
    float* keptBlock (int position) noexcept;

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

    // Completed T-blocks that the late stage has not finished with: keptCount slots of T samples.
    // keptOrder lists the slots in the order of their blocks from keptStart on: the worker's
    // (handedCount), then those waiting (waitingCount), then the free ones. The audio thread alone
    // touches these, and never the worker's slots while it has them.
    Buffer<float> keptBlocks;
    std::vector<int> keptOrder;
    int keptCount = 0;
    int keptStart = 0;
    int handedCount = 0;
    int waitingCount = 0;
    bool blockLost = false;

    // What the last hand-over gave the worker: written by the audio thread only while it is free.
    int workStart = 0;
    int workCount = 0;
    bool workStartsAgain = false;
    std::atomic<int> missedTails { 0 };

    DoubleConvolver (const DoubleConvolver&) = delete;
    DoubleConvolver& operator= (const DoubleConvolver&) = delete;
};
} // namespace marlo
