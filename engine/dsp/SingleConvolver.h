#pragma once

#include "dsp/Buffer.h"
#include "dsp/ComplexSpectrum.h"
#include "dsp/RealFft.h"

#include <vector>

namespace marlo
{
/**
    Uniformly partitioned overlap-add convolution of one channel with no latency.

    The response is cut into S partitions of B samples, each kept as the spectrum of a 2B-point
    FFT. Every call of process() produces output for every input sample it is given: the partly
    filled input block is transformed again for each chunk, so short calls cost one forward and
    one inverse transform each. The sum over the older input blocks is computed once per block,
    when its first chunk arrives, and reused for the block's later chunks.

    A second response may be convolved with the same input blocks, their spectra shared: its
    output is produced a whole block at a time, right after the block is complete
    (processSecondBlock()). It gives the floats of a SingleConvolver of its own fed the same
    blocks whole.
*/
class SingleConvolver
{
public:
    SingleConvolver() = default;
    virtual ~SingleConvolver() = default;

    /** Prepares the convolver once for partitions of blockSize samples of the response and, if
        given, of the second response. */
    bool init (int blockSize, const float* impulseResponse, int length,
               const float* secondResponse = nullptr, int secondLength = 0);

    /** Writes length output samples for length input samples; input and output may alias. */
    void process (const float* input, float* output, int length);

    /** Right after a process() call that completed a block: writes the second response's
        output for that block (blockSize samples). Nothing without a second response. */
    void processSecondBlock (float* output) noexcept;

    /** Forgets every input block, as if none had been given since init(). */
    void reset() noexcept;

    bool isReady() const noexcept { return ready; }
    int getBlockSize() const noexcept { return blockSize; }
    int getSegmentCount() const noexcept { return segmentCount; }
    int getSecondSegmentCount() const noexcept { return secondCount; }

private:
    bool ready = false;
    int blockSize = 0;
    int segmentSize = 0;
    int segmentCount = 0;
    int secondCount = 0;
    int historySize = 0;            // input blocks kept: the larger partition count
    unsigned complexSize = 0;
    int current = 0;
    int inputFill = 0;
    SpectrumSet inputSpectra;       // the last historySize input blocks' spectra, one slot each
    SpectrumSet responseSpectra;    // the response's partitions
    SpectrumSet secondSpectra;      // the second response's partitions
    ComplexSpectrum firstResponse;  // partition 0 of each response again, as split arrays
    ComplexSpectrum secondFirst;
    ComplexSpectrum newest;         // the current (partial) input block's spectrum
    std::vector<std::size_t> olderPartitions; // 1 .. historySize-1
    std::vector<std::size_t> olderSlots;      // the input slot each of them meets this block
    spectral::MultiplyAccumulateFunction multiplyAccumulate = &spectral::multiplyAccumulateScalar;
    spectral::MultiplyAccumulateSetsFunction multiplyAccumulateSets = &spectral::multiplyAccumulateSetsScalar;
    spectral::MultiplyAccumulateSetPairFunction multiplyAccumulateSetPair = &spectral::multiplyAccumulateSetPairScalar;
    ComplexSpectrum preMultiplied;
    ComplexSpectrum secondPreMultiplied;
    ComplexSpectrum accumulation;
    Buffer<float> fftBuffer;
    Buffer<float> previousResult; // the last complete block's result: its second half overlaps the next
    Buffer<float> secondResult;
    Buffer<float> secondPrevious;
    Buffer<float> inputBuffer;
    RealFft fft;

    SingleConvolver (const SingleConvolver&) = delete;
    SingleConvolver& operator= (const SingleConvolver&) = delete;
};
} // namespace marlo
