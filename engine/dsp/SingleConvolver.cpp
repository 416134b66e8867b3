/*
 * Runs zero-latency partitioned convolution. init() cuts each response into blockSize-sample
 * partitions, transforms each one zero-padded to 2 * blockSize, and sizes every buffer and ring.
 * process() gathers input into a block, transforms the partial block once per chunk, and
 * overlap-adds the inverse with the previous block's tail. The sum over older blocks is taken once
 * per block into preMultiplied (and secondPreMultiplied). processSecondBlock() reuses that sum and
 * newest, so it must follow the process() call that completed a block. inputSpectra is a ring
 * indexed by current, which moves back one slot per completed block.
 */
#include "dsp/SingleConvolver.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cstring>

namespace marlo
{
namespace
{
// Ceiling division, where a null response or negative length gives 0 partitions; for example
// length 1000 and blockSize 256 give (1000 + 255) / 256 = 4, and the long long keeps the sum from
// overflowing for lengths near INT_MAX.
int partitionsFor (const float* response, int length, int blockSize) noexcept
{
    length = response != nullptr ? std::max (0, length) : 0;
    return (int) (((long long) length + blockSize - 1) / blockSize);
}
} // namespace

bool SingleConvolver::init (int newBlockSize, const float* impulseResponse, int length,
                            const float* secondResponse, int secondLength)
{
    ready = false;
    // At least 1, so partitionsFor never divides by zero.
    blockSize = std::max (1, newBlockSize);
    segmentSize = 2 * blockSize;
    segmentCount = partitionsFor (impulseResponse, length, blockSize);
    // A second response counts only when the first has partitions, since process() returns at once
    // when segmentCount is 0.
    secondCount = segmentCount > 0 ? partitionsFor (secondResponse, secondLength, blockSize) : 0;
    // The ring keeps as many past input blocks as the longer response has partitions: with 4 and 6
    // partitions, 6 slots.
    historySize = std::max (segmentCount, secondCount);
    complexSize = RealFft::complexSize ((unsigned) segmentSize);

    fft.init ((unsigned) segmentSize);
    fftBuffer.resize ((std::size_t) segmentSize);

    inputSpectra.setSize ((std::size_t) historySize, complexSize);
    newest.setSize (complexSize);

    // Each partition's spectrum into the set, partition 0 also as split arrays.
    auto transform = [this] (const float* response, int responseLength, int count, SpectrumSet& set, ComplexSpectrum& first)
    {
        set.setSize ((std::size_t) count, complexSize);
        first.setSize (complexSize);

        for (int j = 0; j < count; ++j)
        {
            const int start = j * blockSize;
            // The last partition may be short and forward() zero-pads it: for length 1000 and
            // blockSize 256, partition 3 starts at 768 and takes 232 samples.
            const int n = std::min (blockSize, responseLength - start);
            fft.forward (response + start, (unsigned) n, newest.re.data(), newest.im.data());
            set.store ((std::size_t) j, newest.re.data(), newest.im.data());
        }
        if (count > 0)
            set.load (0, first.re.data(), first.im.data());
    };

    transform (impulseResponse, length, segmentCount, responseSpectra, firstResponse);
    transform (secondResponse, secondLength, secondCount, secondSpectra, secondFirst);
    newest.setSize (complexSize);

    // Partition 0 meets the current block for every chunk, so only partitions 1 onward go through
    // the per-block set sums.
    olderPartitions.clear();
    for (int i = 1; i < historySize; ++i)
        olderPartitions.push_back ((std::size_t) i);
    olderSlots.assign (olderPartitions.size(), 0);

    multiplyAccumulate = spectral::chooseMultiplyAccumulate();
    multiplyAccumulateSets = spectral::chooseMultiplyAccumulateSets();
    multiplyAccumulateSetPair = spectral::chooseMultiplyAccumulateSetPair();

    // The sums run over whole chunks of bins; the padding bins stay unused.
    preMultiplied.setSize (inputSpectra.getPaddedBins());
    secondPreMultiplied.setSize (secondCount > 0 ? inputSpectra.getPaddedBins() : 0);
    accumulation.setSize (complexSize);
    previousResult.resize ((std::size_t) segmentSize);
    secondResult.resize (secondCount > 0 ? (std::size_t) segmentSize : 0);
    secondPrevious.resize (secondCount > 0 ? (std::size_t) segmentSize : 0);
    inputBuffer.resize ((std::size_t) blockSize);
    current = 0;
    inputFill = 0;
    ready = true;
    return true;
}

void SingleConvolver::process (const float* input, float* output, int length)
{
    juce::ScopedNoDenormals noDenormals;

    // In these cases output is not written, so an aliased buffer keeps its input.
    if (segmentCount == 0 || ! ready || length < 1)
        return;

    const auto bins = (std::size_t) complexSize;
    const auto half = (std::size_t) blockSize;
    int done = 0;

    while (done < length)
    {
        // A chunk never crosses a block boundary: with blockSize 256, inputFill 200 and 100
        // samples to go, it takes 56, and the next 44 start a new block.
        const int chunk = std::min (length - done, blockSize - inputFill);
        const int position = inputFill;
        const bool startsBlock = inputFill == 0;

        // Read the whole chunk before writing any output: input and output may be the same.
        std::memcpy (inputBuffer.data() + position, input + done, sizeof (float) * (std::size_t) chunk);

        // The block so far, zero-padded to the transform size.
        fft.forward (inputBuffer.data(), (unsigned) (position + chunk), newest.re.data(), newest.im.data());

        // The block being built will be stored at current, and earlier blocks sit at current + 1,
        // current + 2 and so on. With historySize 4 and current 2, partitions 1, 2 and 3 meet
        // slots 3, 0 and 1.
        if (startsBlock)
        {
            // The older blocks' part of this block's output, summed in partition order:
            // partition i meets the input block i blocks back (for both responses at once).
            for (std::size_t i = 0; i < olderSlots.size(); ++i)
                olderSlots[i] = ((std::size_t) current + i + 1) % (std::size_t) historySize;

            // Both responses share the slot list, but each sums only over its own count of older
            // partitions.
            if (secondCount > 0)
                multiplyAccumulateSetPair (preMultiplied.re.data(), preMultiplied.im.data(),
                                           secondPreMultiplied.re.data(), secondPreMultiplied.im.data(),
                                           responseSpectra, secondSpectra, inputSpectra, olderPartitions.data(),
                                           olderSlots.data(), (std::size_t) segmentCount - 1, (std::size_t) secondCount - 1);
            else
                multiplyAccumulateSets (preMultiplied.re.data(), preMultiplied.im.data(), responseSpectra, inputSpectra,
                                        olderPartitions.data(), olderSlots.data(), (std::size_t) segmentCount - 1);
        }

        // The newest block times partition 0 is added to the older blocks' sum, which stays
        // unchanged for the block's later chunks.
        const SpectrumProduct newestProduct { newest.re.data(), newest.im.data(), firstResponse.re.data(), firstResponse.im.data() };
        multiplyAccumulate (accumulation.re.data(), accumulation.im.data(), preMultiplied.re.data(), preMultiplied.im.data(),
                            &newestProduct, 1, bins);

        // The inverse yields 2 * blockSize samples, and samples position .. position + chunk are
        // this chunk's output.
        fft.inverse (fftBuffer.data(), accumulation.re.data(), accumulation.im.data());

        // This block's result plus what the previous block's result overlaps into it.
        juce::FloatVectorOperations::add (output + done, fftBuffer.data() + position,
                                          previousResult.data() + half + position, chunk);

        inputFill += chunk;
        done += chunk;

        // After the block's last chunk, fftBuffer holds the whole block's result, and it becomes
        // previousResult so its second half overlaps the next block.
        if (inputFill == blockSize)
        {
            // The complete block's spectrum joins the older blocks.
            inputSpectra.store ((std::size_t) current, newest.re.data(), newest.im.data());
            inputFill = 0;
            fftBuffer.swapWith (previousResult);
            // current walks backwards and wraps: with historySize 4 it goes 0, 3, 2, 1, 0.
            current = current > 0 ? current - 1 : historySize - 1;
        }
    }
}

// Response spectra and sizes stay; only input history and overlap tails are cleared.
void SingleConvolver::reset() noexcept
{
    // The rest is written before it is read again.
    inputSpectra.clear();
    previousResult.clear();
    secondPrevious.clear();
    inputBuffer.clear();
    current = 0;
    inputFill = 0;
}

void SingleConvolver::processSecondBlock (float* output) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    if (secondCount == 0 || ! ready)
        return;

    // newest still holds the block just completed; the older blocks' sum was taken at its start.
    const SpectrumProduct newestProduct { newest.re.data(), newest.im.data(), secondFirst.re.data(), secondFirst.im.data() };
    multiplyAccumulate (accumulation.re.data(), accumulation.im.data(), secondPreMultiplied.re.data(),
                        secondPreMultiplied.im.data(), &newestProduct, 1, (std::size_t) complexSize);

    // accumulation now holds the second response's sum for the completed block, and its inverse
    // has the same 2 * blockSize layout.
    fft.inverse (secondResult.data(), accumulation.re.data(), accumulation.im.data());

    // Writes, not adds: output becomes this block's first half plus the previous block's second
    // half.
    juce::FloatVectorOperations::add (output, secondResult.data(), secondPrevious.data() + blockSize, blockSize);

    secondResult.swapWith (secondPrevious);
}
} // namespace marlo
