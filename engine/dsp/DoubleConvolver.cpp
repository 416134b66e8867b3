#include "dsp/DoubleConvolver.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstring>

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
        backgroundInput.resize ((std::size_t) t);
        waitingInput.resize ((std::size_t) t);
    }

    if (! tail0Precalculated.isEmpty() || ! tailPrecalculated.isEmpty())
        tailInput.resize ((std::size_t) t);

    ready = true;
    tailInputFill = 0;
    precalculatedPosition = 0;
    handOverWaiting = false;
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
        // A block the worker could not take at the last boundary goes as soon as it is free.
        if (handOverWaiting && isTailProcessingDone())
        {
            std::memcpy (backgroundInput.data(), waitingInput.data(), sizeof (float) * (std::size_t) t);
            handOverWaiting = false;
            startTailProcessing();
        }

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

        if (! tailPrecalculated.isEmpty() && tailInputFill == t
            && backgroundInput.size() == (std::size_t) t && tailOutput.size() == (std::size_t) t)
        {
            bool ready = waitTailProcessing();

            // A block is still waiting because the worker was busy with the one before: once
            // that is done in time, the waiting block goes, and its late part, due now, may be
            // in time as well.
            if (ready && handOverWaiting)
            {
                std::memcpy (backgroundInput.data(), waitingInput.data(), sizeof (float) * (std::size_t) t);
                handOverWaiting = false;
                startTailProcessing();
                ready = waitTailProcessing();
            }

            if (ready)
            {
                tailPrecalculated.swapWith (tailOutput);
                std::memcpy (backgroundInput.data(), tailInput.data(), sizeof (float) * (std::size_t) t);
                startTailProcessing();
            }
            else
            {
                // Late: the next T-block plays without its late part, and this block waits (in
                // the place of one still waiting, if any: that one is lost to the late part).
                missedTails.fetch_add (1, std::memory_order_relaxed);
                tailPrecalculated.clear();
                std::memcpy (waitingInput.data(), tailInput.data(), sizeof (float) * (std::size_t) t);
                handOverWaiting = true;
            }
        }

        if (tailInputFill == t)
        {
            tailInputFill = 0;
            precalculatedPosition = 0;
        }
    }
}

void DoubleConvolver::doBackgroundProcessing()
{
    tailStage.process (backgroundInput.data(), tailOutput.data(), tailBlockSize);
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
