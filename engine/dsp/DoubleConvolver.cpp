#include "dsp/DoubleConvolver.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace marlo
{
namespace
{
int nextPowerOfTwoAtLeast (int n) noexcept
{
    int p = 1;
    while (p < n && p < (1 << 30))
        p <<= 1;
    return p;
}

void addInto (float* destination, const float* source, int n) noexcept
{
    juce::FloatVectorOperations::add (destination, source, n);
}
} // namespace

bool DoubleConvolver::init (int headSize, int tailSize, const float* impulseResponse, int length)
{
    ready = false;

    length = impulseResponse != nullptr ? std::max (0, length) : 0;
    while (length > 0 && std::abs (impulseResponse[length - 1]) < 0.000001f)
        --length;

    responseLength = length;

    if (length == 0)
        return true;

    headBlockSize = nextPowerOfTwoAtLeast (headSize);
    tailBlockSize = std::max (headBlockSize, nextPowerOfTwoAtLeast (tailSize)); // whole head blocks per tail block

    const int t = tailBlockSize;
    // The tail-0 stage shares the head stage's input spectra: the head convolver carries it as
    // its second response.
    if (length > t)
        headStage.init (headBlockSize, impulseResponse, t, impulseResponse + t, std::min (t, length - t));
    else
        headStage.init (headBlockSize, impulseResponse, length);

    if (length > t)
    {
        tail0Output.resize ((std::size_t) t);
        tail0Precalculated.resize ((std::size_t) t);
    }

    if (length > 2 * t)
    {
        tailStage.init (t, impulseResponse + 2 * t, length - 2 * t);
        tailOutput.resize ((std::size_t) t);
        tailPrecalculated.resize ((std::size_t) t);

        // Room for the worker's blocks and those waiting for it (see the class comment).
        keptCount = tailStage.getSegmentCount() + 2;
        keptBlocks.resize ((std::size_t) keptCount * (std::size_t) t);
        keptOrder.resize ((std::size_t) keptCount);
        std::iota (keptOrder.begin(), keptOrder.end(), 0);
    }

    if (! tail0Precalculated.isEmpty() || ! tailPrecalculated.isEmpty())
        tailInput.resize ((std::size_t) t);

    ready = true;
    tailInputFill = 0;
    precalculatedPosition = 0;
    keptStart = 0;
    handedCount = 0;
    waitingCount = 0;
    blockLost = false;
    return true;
}

void DoubleConvolver::process (const float* input, float* output, int length)
{
    if (! ready || length < 1)
        return;

    if (tailInput.isEmpty())
    {
        headStage.process (input, output, length);
        return;
    }

    const int h = headBlockSize;
    const int t = tailBlockSize;
    int done = 0;

    while (done < length)
    {
        // Blocks the worker could not take at a boundary go as soon as it is free.
        if (waitingCount > 0 && workerIsFree (isTailProcessingDone()))
            handOverKeptBlocks();

        // Chunks end at the head blocks' ends, where the head stage completes its blocks.
        const int chunk = std::min (length - done, h - (tailInputFill % h));
        headStage.process (input + done, output + done, chunk);

        if (! tail0Precalculated.isEmpty())
            addInto (output + done, tail0Precalculated.data() + precalculatedPosition, chunk);

        if (! tailPrecalculated.isEmpty())
            addInto (output + done, tailPrecalculated.data() + precalculatedPosition, chunk);

        precalculatedPosition += chunk;

        std::memcpy (tailInput.data() + tailInputFill, input + done, sizeof (float) * (std::size_t) chunk);
        tailInputFill += chunk;
        done += chunk;

        if (! tail0Precalculated.isEmpty() && tailInputFill % h == 0)
        {
            headStage.processSecondBlock (tail0Output.data() + tailInputFill - h);

            if (tailInputFill == t)
                tail0Precalculated.swapWith (tail0Output);
        }

        if (! tailPrecalculated.isEmpty() && tailInputFill == t)
        {
            // The late part due now is the worker's result for the block before this one. Blocks
            // it has not taken yet end with that block: once it is free they go, and the result
            // may still be in time.
            bool inTime = handedCount == 0 || workerIsFree (waitTailProcessing());

            if (inTime && waitingCount > 0)
            {
                handOverKeptBlocks();
                inTime = workerIsFree (waitTailProcessing());
            }

            if (inTime)
            {
                tailPrecalculated.swapWith (tailOutput);
            }
            else
            {
                // Late: the next T-block plays without its late part; this block waits its turn.
                missedTails.fetch_add (1, std::memory_order_relaxed);
                tailPrecalculated.clear();
            }

            keepCompletedBlock();

            if (handedCount == 0)
                handOverKeptBlocks();
        }

        if (tailInputFill == t)
        {
            tailInputFill = 0;
            precalculatedPosition = 0;
        }
    }
}

bool DoubleConvolver::workerIsFree (bool done) noexcept
{
    // The worker's slots are free again once it is seen done with them.
    if (done && handedCount > 0)
    {
        keptStart = (keptStart + handedCount) % keptCount;
        handedCount = 0;
    }
    return handedCount == 0;
}

void DoubleConvolver::handOverKeptBlocks()
{
    workStart = keptStart;
    workCount = waitingCount;
    workStartsAgain = blockLost;
    handedCount = waitingCount;
    waitingCount = 0;
    blockLost = false;
    startTailProcessing();
}

void DoubleConvolver::keepCompletedBlock() noexcept
{
    const int first = keptStart + handedCount;
    int slot = 0;

    if (handedCount + waitingCount < keptCount)
    {
        slot = keptOrder[(std::size_t) ((first + waitingCount) % keptCount)];
        ++waitingCount;
    }
    else if (waitingCount > 0)
    {
        // Full: the oldest waiting block is lost, and its slot takes the newest at the end.
        slot = keptOrder[(std::size_t) (first % keptCount)];
        for (int i = 0; i + 1 < waitingCount; ++i)
            keptOrder[(std::size_t) ((first + i) % keptCount)] = keptOrder[(std::size_t) ((first + i + 1) % keptCount)];
        keptOrder[(std::size_t) ((first + waitingCount - 1) % keptCount)] = slot;
        blockLost = true;
    }
    else
    {
        // Not reached: the worker is only given blocks that waited while it was busy, so it never
        // holds every slot. Should it, this block is lost.
        jassertfalse;
        blockLost = true;
        return;
    }

    std::memcpy (keptBlocks.data() + (std::size_t) slot * (std::size_t) tailBlockSize, tailInput.data(),
                 sizeof (float) * (std::size_t) tailBlockSize);
}

float* DoubleConvolver::keptBlock (int position) noexcept
{
    const int slot = keptOrder[(std::size_t) (position % keptCount)];
    return keptBlocks.data() + (std::size_t) slot * (std::size_t) tailBlockSize;
}

void DoubleConvolver::doBackgroundProcessing()
{
    // After a lost block, the older input would meet the wrong partitions: the late stage starts
    // again from silence.
    if (workStartsAgain)
        tailStage.reset();

    for (int i = 0; i < workCount; ++i)
        tailStage.process (keptBlock (workStart + i), tailOutput.data(), tailBlockSize);
}

void DoubleConvolver::startTailProcessing()
{
    doBackgroundProcessing();
}

bool DoubleConvolver::waitTailProcessing()
{
    return true;
}
} // namespace marlo
