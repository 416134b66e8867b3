#include "dsp/SingleConvolver.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cstring>

namespace marlo
{
bool SingleConvolver::init (int newBlockSize, const float* impulseResponse, int length)
{
    ready = false;
    blockSize = std::max (1, newBlockSize);
    segmentSize = 2 * blockSize;
    length = impulseResponse != nullptr ? std::max (0, length) : 0;
    segmentCount = (int) (((long long) length + blockSize - 1) / blockSize);
    complexSize = RealFft::complexSize ((unsigned) segmentSize);

    fft.init ((unsigned) segmentSize);
    fftBuffer.resize ((std::size_t) segmentSize);

    inputSpectra.setSize ((std::size_t) segmentCount, complexSize);
    responseSpectra.setSize ((std::size_t) segmentCount, complexSize);
    firstResponse.setSize (complexSize);
    newest.setSize (complexSize);

    for (int j = 0; j < segmentCount; ++j)
    {
        const int start = j * blockSize;
        const int count = std::min (blockSize, length - start);

        fft.forward (impulseResponse + start, (unsigned) count, newest.re.data(), newest.im.data());
        responseSpectra.store ((std::size_t) j, newest.re.data(), newest.im.data());

        if (j == 0)
        {
            std::copy (newest.re.data(), newest.re.data() + complexSize, firstResponse.re.data());
            std::copy (newest.im.data(), newest.im.data() + complexSize, firstResponse.im.data());
        }
    }
    newest.setSize (complexSize);

    olderPartitions.clear();
    for (int i = 1; i < segmentCount; ++i)
        olderPartitions.push_back ((std::size_t) i);
    olderSlots.assign (olderPartitions.size(), 0);

    multiplyAccumulate = spectral::chooseMultiplyAccumulate();
    multiplyAccumulateSets = spectral::chooseMultiplyAccumulateSets();

    // The sums run over whole chunks of bins; the padding bins stay unused.
    preMultiplied.setSize (responseSpectra.getPaddedBins());
    accumulation.setSize (complexSize);
    previousResult.resize ((std::size_t) segmentSize);
    inputBuffer.resize ((std::size_t) blockSize);
    current = 0;
    inputFill = 0;
    ready = true;
    return true;
}

void SingleConvolver::process (const float* input, float* output, int length)
{
    juce::ScopedNoDenormals noDenormals;

    if (segmentCount == 0 || ! ready || length < 1)
        return;

    const auto bins = (std::size_t) complexSize;
    const auto half = (std::size_t) blockSize;
    int done = 0;

    while (done < length)
    {
        const int chunk = std::min (length - done, blockSize - inputFill);
        const int position = inputFill;
        const bool startsBlock = inputFill == 0;

        // Read the whole chunk before writing any output: input and output may be the same.
        std::memcpy (inputBuffer.data() + position, input + done, sizeof (float) * (std::size_t) chunk);

        // The block so far, zero-padded to the transform size.
        fft.forward (inputBuffer.data(), (unsigned) (position + chunk), newest.re.data(), newest.im.data());

        if (startsBlock)
        {
            // The older blocks' part of this block's output, summed in partition order:
            // partition i meets the input block i blocks back.
            for (std::size_t i = 0; i < olderSlots.size(); ++i)
                olderSlots[i] = ((std::size_t) current + i + 1) % (std::size_t) segmentCount;

            multiplyAccumulateSets (preMultiplied.re.data(), preMultiplied.im.data(), responseSpectra, inputSpectra,
                                    olderPartitions.data(), olderSlots.data(), olderSlots.size());
        }

        const SpectrumProduct newestProduct { newest.re.data(), newest.im.data(), firstResponse.re.data(), firstResponse.im.data() };
        multiplyAccumulate (accumulation.re.data(), accumulation.im.data(), preMultiplied.re.data(), preMultiplied.im.data(),
                            &newestProduct, 1, bins);

        fft.inverse (fftBuffer.data(), accumulation.re.data(), accumulation.im.data());

        // This block's result plus what the previous block's result overlaps into it.
        const float* result = fftBuffer.data() + position;
        const float* tail = previousResult.data() + half + position;
        float* out = output + done;

        for (int i = 0; i < chunk; ++i)
            out[i] = result[i] + tail[i];

        inputFill += chunk;
        done += chunk;

        if (inputFill == blockSize)
        {
            // The complete block's spectrum joins the older blocks.
            inputSpectra.store ((std::size_t) current, newest.re.data(), newest.im.data());
            inputFill = 0;
            fftBuffer.swapWith (previousResult);
            current = current > 0 ? current - 1 : segmentCount - 1;
        }
    }
}
} // namespace marlo
