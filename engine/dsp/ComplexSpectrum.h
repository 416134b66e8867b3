#pragma once

#include "dsp/Buffer.h"

#include <cstddef>

namespace marlo
{
/** A half-spectrum of a real FFT: size bins, as separate real and imaginary arrays (zeroed). */
struct ComplexSpectrum
{
    explicit ComplexSpectrum (std::size_t numBins = 0) { setSize (numBins); }

    void setSize (std::size_t numBins)
    {
        size = numBins;
        re.resize (numBins);
        im.resize (numBins);
    }

    std::size_t size = 0;
    Buffer<float> re;
    Buffer<float> im;
};

/**
    Several half-spectra laid out for the multiply-accumulate: the bins go in chunks of 16, and
    for each chunk the chunk of every spectrum follows in turn, each as 16 real then 16
    imaginary parts. The kernel that sums products over many spectra then reads each side as
    one sequential stream, chunk after chunk. The bins past numBins up to a whole chunk are 0.
*/
class SpectrumSet
{
public:
    static constexpr std::size_t chunkBins = 16;

    /** Allocates and zeroes numSpectra spectra of numBins bins. */
    void setSize (std::size_t numSpectra, std::size_t numBins);

    /** Sets every spectrum to zero. */
    void clear() noexcept { values.clear(); }

    /** Copies a spectrum (numBins bins, split arrays) in as spectrum index. */
    void store (std::size_t index, const float* re, const float* im) noexcept;

    /** Copies spectrum index out into split arrays of numBins bins. */
    void load (std::size_t index, float* re, float* im) const noexcept;

    std::size_t getNumSpectra() const noexcept { return numSpectra; }
    std::size_t getNumBins() const noexcept { return numBins; }
    std::size_t getNumChunks() const noexcept { return numChunks; }
    /** numBins rounded up to whole chunks: the length of the kernels' sums. */
    std::size_t getPaddedBins() const noexcept { return numChunks * chunkBins; }
    /** Floats from one chunk of all spectra to the next. */
    std::size_t getChunkStride() const noexcept { return numSpectra * 2 * chunkBins; }
    const float* data() const noexcept { return values.data(); }

private:
    std::size_t numSpectra = 0, numBins = 0, numChunks = 0;
    Buffer<float> values;
};

/** Two spectra to be multiplied bin by bin: a (aRe, aIm) times b (bRe, bIm), as split arrays. */
struct SpectrumProduct
{
    const float* aRe;
    const float* aIm;
    const float* bRe;
    const float* bIm;
};

/**
    Complex multiply-accumulate over split spectra: for every bin k, starting from a value, for
    each product in turn, re += aRe[k] * bRe[k] - aIm[k] * bIm[k] and
    im += aRe[k] * bIm[k] + aIm[k] * bRe[k].

    The vector kernels compute eight (AVX) or four (SSE2) bins side by side and keep the running
    sums in registers across the products, so each bin sees exactly the operations of the plain
    loop, in the same order: the results are the same floats.
*/
namespace spectral
{
/** out = from + the products, bin by bin (out may be from). */
using MultiplyAccumulateFunction = void (*) (float* outRe, float* outIm, const float* fromRe, const float* fromIm,
                                             const SpectrumProduct* products, std::size_t numProducts,
                                             std::size_t numBins) noexcept;

/** The plain loop, one product after another: the reference for all the vector kernels. */
void multiplyAccumulateScalar (float* outRe, float* outIm, const float* fromRe, const float* fromIm,
                               const SpectrumProduct* products, std::size_t numProducts, std::size_t numBins) noexcept;

/** Four bins per SSE2 vector (the plain loop where SSE2 is missing). */
void multiplyAccumulateSse2 (float* outRe, float* outIm, const float* fromRe, const float* fromIm,
                             const SpectrumProduct* products, std::size_t numProducts, std::size_t numBins) noexcept;

/** Eight bins per AVX vector; only where simd::avxAvailable(). */
void multiplyAccumulateAvx (float* outRe, float* outIm, const float* fromRe, const float* fromIm,
                            const SpectrumProduct* products, std::size_t numProducts, std::size_t numBins) noexcept;

/** The fastest kernel this processor runs (asks simd::avxAvailable(): choose once, not per call). */
MultiplyAccumulateFunction chooseMultiplyAccumulate() noexcept;

/** The same sums over spectra of two sets with the same bins, starting from 0: for
    p = 0 .. numProducts-1 in turn, sum += a[aIndex[p]] * b[bIndex[p]]. sum holds
    a.getPaddedBins() bins (the padding bins come out 0). */
using MultiplyAccumulateSetsFunction = void (*) (float* sumRe, float* sumIm, const SpectrumSet& a, const SpectrumSet& b,
                                                 const std::size_t* aIndex, const std::size_t* bIndex,
                                                 std::size_t numProducts) noexcept;

void multiplyAccumulateSetsScalar (float* sumRe, float* sumIm, const SpectrumSet& a, const SpectrumSet& b,
                                   const std::size_t* aIndex, const std::size_t* bIndex, std::size_t numProducts) noexcept;
void multiplyAccumulateSetsSse2 (float* sumRe, float* sumIm, const SpectrumSet& a, const SpectrumSet& b,
                                 const std::size_t* aIndex, const std::size_t* bIndex, std::size_t numProducts) noexcept;
void multiplyAccumulateSetsAvx (float* sumRe, float* sumIm, const SpectrumSet& a, const SpectrumSet& b,
                                const std::size_t* aIndex, const std::size_t* bIndex, std::size_t numProducts) noexcept;

MultiplyAccumulateSetsFunction chooseMultiplyAccumulateSets() noexcept;

/** Two such sums over the same spectra of b at once, each read once for both: sum takes
    a[aIndex[p]] * b[bIndex[p]] for p < numProducts, and secondSum takes second[aIndex[p]] *
    b[bIndex[p]] for p < numSecondProducts. Each sum gets exactly the floats of its own
    multiplyAccumulateSets call. */
using MultiplyAccumulateSetPairFunction = void (*) (float* sumRe, float* sumIm, float* secondSumRe, float* secondSumIm,
                                                    const SpectrumSet& a, const SpectrumSet& second, const SpectrumSet& b,
                                                    const std::size_t* aIndex, const std::size_t* bIndex,
                                                    std::size_t numProducts, std::size_t numSecondProducts) noexcept;

void multiplyAccumulateSetPairScalar (float* sumRe, float* sumIm, float* secondSumRe, float* secondSumIm,
                                      const SpectrumSet& a, const SpectrumSet& second, const SpectrumSet& b,
                                      const std::size_t* aIndex, const std::size_t* bIndex,
                                      std::size_t numProducts, std::size_t numSecondProducts) noexcept;
void multiplyAccumulateSetPairSse2 (float* sumRe, float* sumIm, float* secondSumRe, float* secondSumIm,
                                    const SpectrumSet& a, const SpectrumSet& second, const SpectrumSet& b,
                                    const std::size_t* aIndex, const std::size_t* bIndex,
                                    std::size_t numProducts, std::size_t numSecondProducts) noexcept;
void multiplyAccumulateSetPairAvx (float* sumRe, float* sumIm, float* secondSumRe, float* secondSumIm,
                                   const SpectrumSet& a, const SpectrumSet& second, const SpectrumSet& b,
                                   const std::size_t* aIndex, const std::size_t* bIndex,
                                   std::size_t numProducts, std::size_t numSecondProducts) noexcept;

MultiplyAccumulateSetPairFunction chooseMultiplyAccumulateSetPair() noexcept;
} // namespace spectral
} // namespace marlo
