/*
 * Stores spectra in SpectrumSet's chunked layout and runs complex multiply-accumulates over split
 * or chunked spectra. store() and load() convert between split re/im arrays and the
 * chunk-interleaved layout, which the Sets kernels then read directly. The Scalar functions are
 * the plain loops. The Sse2 and Avx entry points forward to vector kernels compiled twice from one
 * shared include, or to the plain loops when SSE2 is not built. The choose functions return a
 * pointer so the processor check runs once instead of on every call.
 */
#include "dsp/ComplexSpectrum.h"

#include "dsp/Simd.h"
#include "dsp/VectorOps.h"

#include <algorithm>

namespace marlo
{
void SpectrumSet::setSize (std::size_t newNumSpectra, std::size_t newNumBins)
{
    numSpectra = newNumSpectra;
    numBins = newNumBins;
    // Ceiling division into whole chunks: numBins 513 gives (513 + 15) / 16 = 33 chunks, so 528
    // padded bins.
    numChunks = (numBins + chunkBins - 1) / chunkBins;
    // Every chunk holds every spectrum's 16 real plus 16 imaginary floats: 4 spectra over 33
    // chunks take 33 × 128 = 4224 floats.
    values.resize (numChunks * getChunkStride());
}

void SpectrumSet::store (std::size_t index, const float* re, const float* im) noexcept
{
    // Spectrum index sits after index earlier spectra of 32 floats each within chunk 0; each later
    // chunk lies one stride further on.
    float* p = values.data() + index * 2 * chunkBins;
    const std::size_t stride = getChunkStride();

    for (std::size_t first = 0; first < numBins; first += chunkBins, p += stride)
    {
        // Only the last chunk can be partial: with 513 bins it moves 1 bin, and its other 15
        // floats are not written.
        const std::size_t n = std::min (chunkBins, numBins - first);
        std::copy (re + first, re + first + n, p);
        // Imaginary parts always start 16 floats into the slot, even when fewer than 16 real parts
        // were copied.
        std::copy (im + first, im + first + n, p + chunkBins);
    }
}

void SpectrumSet::load (std::size_t index, float* re, float* im) const noexcept
{
    // Same addressing as store(), read in the other direction.
    const float* p = values.data() + index * 2 * chunkBins;
    const std::size_t stride = getChunkStride();

    for (std::size_t first = 0; first < numBins; first += chunkBins, p += stride)
    {
        const std::size_t n = std::min (chunkBins, numBins - first);
        std::copy (p, p + n, re + first);
        std::copy (p + chunkBins, p + chunkBins + n, im + first);
    }
}

namespace spectral
{
namespace
{
/** Bins from..numBins-1 with the plain per-bin arithmetic: the vector kernels' last few bins. */
inline void multiplyAccumulateTail (float* outRe, float* outIm, const float* fromRe, const float* fromIm,
                                    const SpectrumProduct* products, std::size_t numProducts,
                                    std::size_t first, std::size_t numBins) noexcept
{
    // Each bin starts from its from value and adds the products in index order, the same per-bin
    // order of operations as multiplyAccumulateScalar.
    for (std::size_t k = first; k < numBins; ++k)
    {
        float re = fromRe[k], im = fromIm[k];

        for (std::size_t p = 0; p < numProducts; ++p)
        {
            const auto& s = products[p];
            re += s.aRe[k] * s.bRe[k] - s.aIm[k] * s.bIm[k];
            im += s.aRe[k] * s.bIm[k] + s.aIm[k] * s.bRe[k];
        }

        outRe[k] = re;
        outIm[k] = im;
    }
}

#if BRELIX_SIMD_SSE2
namespace sse2
{
#define BRELIX_LANE_TARGET
using Ops = simd::sse2::Floats;
#include "dsp/ComplexSpectrumKernels.inl"
#undef BRELIX_LANE_TARGET
} // namespace sse2

namespace avx
{
// The same kernel source is included a second time with a different lane target and Ops type, so
// each namespace gets its own copy of the kernels.
#define BRELIX_LANE_TARGET BRELIX_TARGET_AVX
using Ops = simd::avx::Floats;
#include "dsp/ComplexSpectrumKernels.inl"
#undef BRELIX_LANE_TARGET
} // namespace avx
#endif
} // namespace

void multiplyAccumulateScalar (float* outRe, float* outIm, const float* fromRe, const float* fromIm,
                               const SpectrumProduct* products, std::size_t numProducts, std::size_t numBins) noexcept
{
    // When out is from, the copy is skipped and the sum builds in place.
    if (outRe != fromRe)
        std::copy (fromRe, fromRe + numBins, outRe);
    if (outIm != fromIm)
        std::copy (fromIm, fromIm + numBins, outIm);

    float* accRe = outRe;
    float* accIm = outIm;

    // The loop over products is outermost, so each bin still receives product 0, then 1, and so
    // on. With numProducts 0, out is just from.
    for (std::size_t p = 0; p < numProducts; ++p)
    {
        const float* aRe = products[p].aRe;
        const float* aIm = products[p].aIm;
        const float* bRe = products[p].bRe;
        const float* bIm = products[p].bIm;

        for (std::size_t k = 0; k < numBins; ++k)
        {
            accRe[k] += aRe[k] * bRe[k] - aIm[k] * bIm[k];
            accIm[k] += aRe[k] * bIm[k] + aIm[k] * bRe[k];
        }
    }
}

void multiplyAccumulateSetsScalar (float* sumRe, float* sumIm, const SpectrumSet& a, const SpectrumSet& b,
                                   const std::size_t* aIndex, const std::size_t* bIndex, std::size_t numProducts) noexcept
{
    constexpr std::size_t w = SpectrumSet::chunkBins;
    const std::size_t stride = a.getChunkStride();
    // The sums span the padded length, so the caller's arrays must hold getPaddedBins() floats,
    // not just numBins.
    std::fill (sumRe, sumRe + a.getPaddedBins(), 0.0f);
    std::fill (sumIm, sumIm + a.getPaddedBins(), 0.0f);

    for (std::size_t c = 0; c < a.getNumChunks(); ++c)
    {
        float* re = sumRe + c * w;
        float* im = sumIm + c * w;

        for (std::size_t p = 0; p < numProducts; ++p)
        {
            // The chunk offset plus the spectrum's slot: with 4 spectra, chunk 2 of spectrum 1
            // starts at 2 × 128 + 32 = 288. Real parts are x[0..15] and imaginary parts x[16..31].
            const float* x = a.data() + c * stride + aIndex[p] * 2 * w;
            // b uses its own stride, since it may hold a different number of spectra. The loop
            // count comes from a's chunks.
            const float* y = b.data() + c * b.getChunkStride() + bIndex[p] * 2 * w;

            // All 16 lanes are summed in every chunk, padding included, so no partial-chunk branch
            // is needed.
            for (std::size_t k = 0; k < w; ++k)
            {
                re[k] += x[k] * y[k] - x[w + k] * y[w + k];
                im[k] += x[k] * y[w + k] + x[w + k] * y[k];
            }
        }
    }
}

void multiplyAccumulateSetPairScalar (float* sumRe, float* sumIm, float* secondSumRe, float* secondSumIm,
                                      const SpectrumSet& a, const SpectrumSet& second, const SpectrumSet& b,
                                      const std::size_t* aIndex, const std::size_t* bIndex,
                                      std::size_t numProducts, std::size_t numSecondProducts) noexcept
{
    // The plain pair is two separate calls sharing aIndex and bIndex, so each sum matches its own
    // multiplyAccumulateSets call; b is read twice.
    multiplyAccumulateSetsScalar (sumRe, sumIm, a, b, aIndex, bIndex, numProducts);
    multiplyAccumulateSetsScalar (secondSumRe, secondSumIm, second, b, aIndex, bIndex, numSecondProducts);
}

// Without SSE2, the plain loops stand in for the vector kernels.
#if BRELIX_SIMD_SSE2
 #define BRELIX_SPECTRAL_KERNEL(set, name, plain) set::name
#else
 // Here the plain loop's name becomes the callee, so every Sse2 and Avx entry point runs the
 // scalar code.
 #define BRELIX_SPECTRAL_KERNEL(set, name, plain) plain
#endif

void multiplyAccumulateSse2 (float* outRe, float* outIm, const float* fromRe, const float* fromIm,
                             const SpectrumProduct* products, std::size_t numProducts, std::size_t numBins) noexcept
{
    BRELIX_SPECTRAL_KERNEL (sse2, multiplyAccumulate, multiplyAccumulateScalar) (outRe, outIm, fromRe, fromIm, products,
                                                                                 numProducts, numBins);
}

void multiplyAccumulateAvx (float* outRe, float* outIm, const float* fromRe, const float* fromIm,
                            const SpectrumProduct* products, std::size_t numProducts, std::size_t numBins) noexcept
{
    BRELIX_SPECTRAL_KERNEL (avx, multiplyAccumulate, multiplyAccumulateScalar) (outRe, outIm, fromRe, fromIm, products,
                                                                                numProducts, numBins);
}

void multiplyAccumulateSetsSse2 (float* sumRe, float* sumIm, const SpectrumSet& a, const SpectrumSet& b,
                                 const std::size_t* aIndex, const std::size_t* bIndex, std::size_t numProducts) noexcept
{
    BRELIX_SPECTRAL_KERNEL (sse2, multiplyAccumulateSets, multiplyAccumulateSetsScalar) (sumRe, sumIm, a, b, aIndex, bIndex,
                                                                                         numProducts);
}

void multiplyAccumulateSetsAvx (float* sumRe, float* sumIm, const SpectrumSet& a, const SpectrumSet& b,
                                const std::size_t* aIndex, const std::size_t* bIndex, std::size_t numProducts) noexcept
{
    BRELIX_SPECTRAL_KERNEL (avx, multiplyAccumulateSets, multiplyAccumulateSetsScalar) (sumRe, sumIm, a, b, aIndex, bIndex,
                                                                                        numProducts);
}

void multiplyAccumulateSetPairSse2 (float* sumRe, float* sumIm, float* secondSumRe, float* secondSumIm,
                                    const SpectrumSet& a, const SpectrumSet& second, const SpectrumSet& b,
                                    const std::size_t* aIndex, const std::size_t* bIndex,
                                    std::size_t numProducts, std::size_t numSecondProducts) noexcept
{
    BRELIX_SPECTRAL_KERNEL (sse2, multiplyAccumulateSetPair, multiplyAccumulateSetPairScalar) (
        sumRe, sumIm, secondSumRe, secondSumIm, a, second, b, aIndex, bIndex, numProducts, numSecondProducts);
}

void multiplyAccumulateSetPairAvx (float* sumRe, float* sumIm, float* secondSumRe, float* secondSumIm,
                                   const SpectrumSet& a, const SpectrumSet& second, const SpectrumSet& b,
                                   const std::size_t* aIndex, const std::size_t* bIndex,
                                   std::size_t numProducts, std::size_t numSecondProducts) noexcept
{
    BRELIX_SPECTRAL_KERNEL (avx, multiplyAccumulateSetPair, multiplyAccumulateSetPairScalar) (
        sumRe, sumIm, secondSumRe, secondSumIm, a, second, b, aIndex, bIndex, numProducts, numSecondProducts);
}

#undef BRELIX_SPECTRAL_KERNEL

MultiplyAccumulateFunction chooseMultiplyAccumulate() noexcept
{
    // Chooses AVX only when the processor reports it; otherwise uses the SSE2 entry, which itself
    // falls back to the plain loop when SSE2 is not built.
    return simd::avxAvailable() ? &multiplyAccumulateAvx : &multiplyAccumulateSse2;
}

MultiplyAccumulateSetsFunction chooseMultiplyAccumulateSets() noexcept
{
    return simd::avxAvailable() ? &multiplyAccumulateSetsAvx : &multiplyAccumulateSetsSse2;
}

MultiplyAccumulateSetPairFunction chooseMultiplyAccumulateSetPair() noexcept
{
    return simd::avxAvailable() ? &multiplyAccumulateSetPairAvx : &multiplyAccumulateSetPairSse2;
}
} // namespace spectral
} // namespace marlo
