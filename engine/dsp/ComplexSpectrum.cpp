#include "dsp/ComplexSpectrum.h"

#include "dsp/Simd.h"

#include <algorithm>

namespace marlo
{
void SpectrumSet::setSize (std::size_t newNumSpectra, std::size_t newNumBins)
{
    numSpectra = newNumSpectra;
    numBins = newNumBins;
    numChunks = (numBins + chunkBins - 1) / chunkBins;
    values.resize (numChunks * getChunkStride());
}

void SpectrumSet::store (std::size_t index, const float* re, const float* im) noexcept
{
    float* p = values.data() + index * 2 * chunkBins;
    const std::size_t stride = getChunkStride();

    for (std::size_t first = 0; first < numBins; first += chunkBins, p += stride)
    {
        const std::size_t n = std::min (chunkBins, numBins - first);
        std::copy (re + first, re + first + n, p);
        std::copy (im + first, im + first + n, p + chunkBins);
    }
}

void SpectrumSet::load (std::size_t index, float* re, float* im) const noexcept
{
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
} // namespace

void multiplyAccumulateScalar (float* outRe, float* outIm, const float* fromRe, const float* fromIm,
                               const SpectrumProduct* products, std::size_t numProducts, std::size_t numBins) noexcept
{
    if (outRe != fromRe)
        std::copy (fromRe, fromRe + numBins, outRe);
    if (outIm != fromIm)
        std::copy (fromIm, fromIm + numBins, outIm);

    float* accRe = outRe;
    float* accIm = outIm;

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

void multiplyAccumulateSse2 (float* outRe, float* outIm, const float* fromRe, const float* fromIm,
                            const SpectrumProduct* products, std::size_t numProducts, std::size_t numBins) noexcept
{
#if BRELIX_SIMD_SSE2
    std::size_t k = 0;

    // Eight bins at a time in two independent sums per part, so the additions overlap.
    for (; k + 8 <= numBins; k += 8)
    {
        __m128 re0 = _mm_loadu_ps (fromRe + k), re1 = _mm_loadu_ps (fromRe + k + 4);
        __m128 im0 = _mm_loadu_ps (fromIm + k), im1 = _mm_loadu_ps (fromIm + k + 4);

        for (std::size_t p = 0; p < numProducts; ++p)
        {
            const auto& s = products[p];
            const __m128 ar0 = _mm_loadu_ps (s.aRe + k), ar1 = _mm_loadu_ps (s.aRe + k + 4);
            const __m128 ai0 = _mm_loadu_ps (s.aIm + k), ai1 = _mm_loadu_ps (s.aIm + k + 4);
            const __m128 br0 = _mm_loadu_ps (s.bRe + k), br1 = _mm_loadu_ps (s.bRe + k + 4);
            const __m128 bi0 = _mm_loadu_ps (s.bIm + k), bi1 = _mm_loadu_ps (s.bIm + k + 4);

            re0 = _mm_add_ps (re0, _mm_sub_ps (_mm_mul_ps (ar0, br0), _mm_mul_ps (ai0, bi0)));
            re1 = _mm_add_ps (re1, _mm_sub_ps (_mm_mul_ps (ar1, br1), _mm_mul_ps (ai1, bi1)));
            im0 = _mm_add_ps (im0, _mm_add_ps (_mm_mul_ps (ar0, bi0), _mm_mul_ps (ai0, br0)));
            im1 = _mm_add_ps (im1, _mm_add_ps (_mm_mul_ps (ar1, bi1), _mm_mul_ps (ai1, br1)));
        }

        _mm_storeu_ps (outRe + k, re0);
        _mm_storeu_ps (outRe + k + 4, re1);
        _mm_storeu_ps (outIm + k, im0);
        _mm_storeu_ps (outIm + k + 4, im1);
    }

    for (; k + 4 <= numBins; k += 4)
    {
        __m128 re = _mm_loadu_ps (fromRe + k), im = _mm_loadu_ps (fromIm + k);

        for (std::size_t p = 0; p < numProducts; ++p)
        {
            const auto& s = products[p];
            const __m128 ar = _mm_loadu_ps (s.aRe + k), ai = _mm_loadu_ps (s.aIm + k);
            const __m128 br = _mm_loadu_ps (s.bRe + k), bi = _mm_loadu_ps (s.bIm + k);
            re = _mm_add_ps (re, _mm_sub_ps (_mm_mul_ps (ar, br), _mm_mul_ps (ai, bi)));
            im = _mm_add_ps (im, _mm_add_ps (_mm_mul_ps (ar, bi), _mm_mul_ps (ai, br)));
        }

        _mm_storeu_ps (outRe + k, re);
        _mm_storeu_ps (outIm + k, im);
    }

    multiplyAccumulateTail (outRe, outIm, fromRe, fromIm, products, numProducts, k, numBins);
#else
    multiplyAccumulateScalar (outRe, outIm, fromRe, fromIm, products, numProducts, numBins);
#endif
}

BRELIX_TARGET_AVX
void multiplyAccumulateAvx (float* outRe, float* outIm, const float* fromRe, const float* fromIm,
                            const SpectrumProduct* products, std::size_t numProducts, std::size_t numBins) noexcept
{
#if BRELIX_SIMD_AVX
    std::size_t k = 0;

    for (; k + 16 <= numBins; k += 16)
    {
        __m256 re0 = _mm256_loadu_ps (fromRe + k), re1 = _mm256_loadu_ps (fromRe + k + 8);
        __m256 im0 = _mm256_loadu_ps (fromIm + k), im1 = _mm256_loadu_ps (fromIm + k + 8);

        for (std::size_t p = 0; p < numProducts; ++p)
        {
            const auto& s = products[p];
            const __m256 ar0 = _mm256_loadu_ps (s.aRe + k), ar1 = _mm256_loadu_ps (s.aRe + k + 8);
            const __m256 ai0 = _mm256_loadu_ps (s.aIm + k), ai1 = _mm256_loadu_ps (s.aIm + k + 8);
            const __m256 br0 = _mm256_loadu_ps (s.bRe + k), br1 = _mm256_loadu_ps (s.bRe + k + 8);
            const __m256 bi0 = _mm256_loadu_ps (s.bIm + k), bi1 = _mm256_loadu_ps (s.bIm + k + 8);

            re0 = _mm256_add_ps (re0, _mm256_sub_ps (_mm256_mul_ps (ar0, br0), _mm256_mul_ps (ai0, bi0)));
            re1 = _mm256_add_ps (re1, _mm256_sub_ps (_mm256_mul_ps (ar1, br1), _mm256_mul_ps (ai1, bi1)));
            im0 = _mm256_add_ps (im0, _mm256_add_ps (_mm256_mul_ps (ar0, bi0), _mm256_mul_ps (ai0, br0)));
            im1 = _mm256_add_ps (im1, _mm256_add_ps (_mm256_mul_ps (ar1, bi1), _mm256_mul_ps (ai1, br1)));
        }

        _mm256_storeu_ps (outRe + k, re0);
        _mm256_storeu_ps (outRe + k + 8, re1);
        _mm256_storeu_ps (outIm + k, im0);
        _mm256_storeu_ps (outIm + k + 8, im1);
    }

    for (; k + 8 <= numBins; k += 8)
    {
        __m256 re = _mm256_loadu_ps (fromRe + k), im = _mm256_loadu_ps (fromIm + k);

        for (std::size_t p = 0; p < numProducts; ++p)
        {
            const auto& s = products[p];
            const __m256 ar = _mm256_loadu_ps (s.aRe + k), ai = _mm256_loadu_ps (s.aIm + k);
            const __m256 br = _mm256_loadu_ps (s.bRe + k), bi = _mm256_loadu_ps (s.bIm + k);
            re = _mm256_add_ps (re, _mm256_sub_ps (_mm256_mul_ps (ar, br), _mm256_mul_ps (ai, bi)));
            im = _mm256_add_ps (im, _mm256_add_ps (_mm256_mul_ps (ar, bi), _mm256_mul_ps (ai, br)));
        }

        _mm256_storeu_ps (outRe + k, re);
        _mm256_storeu_ps (outIm + k, im);
    }

    multiplyAccumulateTail (outRe, outIm, fromRe, fromIm, products, numProducts, k, numBins);
#else
    multiplyAccumulateScalar (outRe, outIm, fromRe, fromIm, products, numProducts, numBins);
#endif
}

MultiplyAccumulateFunction chooseMultiplyAccumulate() noexcept
{
    return simd::avxAvailable() ? &multiplyAccumulateAvx : &multiplyAccumulateSse2;
}

void multiplyAccumulateSetsScalar (float* sumRe, float* sumIm, const SpectrumSet& a, const SpectrumSet& b,
                                   const std::size_t* aIndex, const std::size_t* bIndex, std::size_t numProducts) noexcept
{
    constexpr std::size_t w = SpectrumSet::chunkBins;
    const std::size_t stride = a.getChunkStride();
    std::fill (sumRe, sumRe + a.getPaddedBins(), 0.0f);
    std::fill (sumIm, sumIm + a.getPaddedBins(), 0.0f);

    for (std::size_t c = 0; c < a.getNumChunks(); ++c)
    {
        float* re = sumRe + c * w;
        float* im = sumIm + c * w;

        for (std::size_t p = 0; p < numProducts; ++p)
        {
            const float* x = a.data() + c * stride + aIndex[p] * 2 * w;
            const float* y = b.data() + c * b.getChunkStride() + bIndex[p] * 2 * w;

            for (std::size_t k = 0; k < w; ++k)
            {
                re[k] += x[k] * y[k] - x[w + k] * y[w + k];
                im[k] += x[k] * y[w + k] + x[w + k] * y[k];
            }
        }
    }
}

void multiplyAccumulateSetsSse2 (float* sumRe, float* sumIm, const SpectrumSet& a, const SpectrumSet& b,
                                 const std::size_t* aIndex, const std::size_t* bIndex, std::size_t numProducts) noexcept
{
#if BRELIX_SIMD_SSE2
    constexpr std::size_t w = SpectrumSet::chunkBins;
    const std::size_t aStride = a.getChunkStride(), bStride = b.getChunkStride();

    // Each chunk is four vectors of real parts and four of imaginary parts, in two halves.
    for (std::size_t c = 0; c < a.getNumChunks(); ++c)
    {
        const float* aChunk = a.data() + c * aStride;
        const float* bChunk = b.data() + c * bStride;

        for (std::size_t h = 0; h < w; h += 8)
        {
            float* re = sumRe + c * w + h;
            float* im = sumIm + c * w + h;
            __m128 re0 = _mm_setzero_ps(), re1 = _mm_setzero_ps();
            __m128 im0 = _mm_setzero_ps(), im1 = _mm_setzero_ps();

            for (std::size_t p = 0; p < numProducts; ++p)
            {
                const float* x = aChunk + aIndex[p] * 2 * w + h;
                const float* y = bChunk + bIndex[p] * 2 * w + h;
                const __m128 ar0 = _mm_loadu_ps (x), ar1 = _mm_loadu_ps (x + 4);
                const __m128 ai0 = _mm_loadu_ps (x + w), ai1 = _mm_loadu_ps (x + w + 4);
                const __m128 br0 = _mm_loadu_ps (y), br1 = _mm_loadu_ps (y + 4);
                const __m128 bi0 = _mm_loadu_ps (y + w), bi1 = _mm_loadu_ps (y + w + 4);

                re0 = _mm_add_ps (re0, _mm_sub_ps (_mm_mul_ps (ar0, br0), _mm_mul_ps (ai0, bi0)));
                re1 = _mm_add_ps (re1, _mm_sub_ps (_mm_mul_ps (ar1, br1), _mm_mul_ps (ai1, bi1)));
                im0 = _mm_add_ps (im0, _mm_add_ps (_mm_mul_ps (ar0, bi0), _mm_mul_ps (ai0, br0)));
                im1 = _mm_add_ps (im1, _mm_add_ps (_mm_mul_ps (ar1, bi1), _mm_mul_ps (ai1, br1)));
            }

            _mm_storeu_ps (re, re0);
            _mm_storeu_ps (re + 4, re1);
            _mm_storeu_ps (im, im0);
            _mm_storeu_ps (im + 4, im1);
        }
    }
#else
    multiplyAccumulateSetsScalar (sumRe, sumIm, a, b, aIndex, bIndex, numProducts);
#endif
}

BRELIX_TARGET_AVX
void multiplyAccumulateSetsAvx (float* sumRe, float* sumIm, const SpectrumSet& a, const SpectrumSet& b,
                                const std::size_t* aIndex, const std::size_t* bIndex, std::size_t numProducts) noexcept
{
#if BRELIX_SIMD_AVX
    constexpr std::size_t w = SpectrumSet::chunkBins;
    const std::size_t aStride = a.getChunkStride(), bStride = b.getChunkStride();

    // Each chunk is two vectors of real parts and two of imaginary parts.
    for (std::size_t c = 0; c < a.getNumChunks(); ++c)
    {
        const float* aChunk = a.data() + c * aStride;
        const float* bChunk = b.data() + c * bStride;
        float* re = sumRe + c * w;
        float* im = sumIm + c * w;
        __m256 re0 = _mm256_setzero_ps(), re1 = _mm256_setzero_ps();
        __m256 im0 = _mm256_setzero_ps(), im1 = _mm256_setzero_ps();

        for (std::size_t p = 0; p < numProducts; ++p)
        {
            const float* x = aChunk + aIndex[p] * 2 * w;
            const float* y = bChunk + bIndex[p] * 2 * w;
            const __m256 ar0 = _mm256_loadu_ps (x), ar1 = _mm256_loadu_ps (x + 8);
            const __m256 ai0 = _mm256_loadu_ps (x + w), ai1 = _mm256_loadu_ps (x + w + 8);
            const __m256 br0 = _mm256_loadu_ps (y), br1 = _mm256_loadu_ps (y + 8);
            const __m256 bi0 = _mm256_loadu_ps (y + w), bi1 = _mm256_loadu_ps (y + w + 8);

            re0 = _mm256_add_ps (re0, _mm256_sub_ps (_mm256_mul_ps (ar0, br0), _mm256_mul_ps (ai0, bi0)));
            re1 = _mm256_add_ps (re1, _mm256_sub_ps (_mm256_mul_ps (ar1, br1), _mm256_mul_ps (ai1, bi1)));
            im0 = _mm256_add_ps (im0, _mm256_add_ps (_mm256_mul_ps (ar0, bi0), _mm256_mul_ps (ai0, br0)));
            im1 = _mm256_add_ps (im1, _mm256_add_ps (_mm256_mul_ps (ar1, bi1), _mm256_mul_ps (ai1, br1)));
        }

        _mm256_storeu_ps (re, re0);
        _mm256_storeu_ps (re + 8, re1);
        _mm256_storeu_ps (im, im0);
        _mm256_storeu_ps (im + 8, im1);
    }
#else
    multiplyAccumulateSetsScalar (sumRe, sumIm, a, b, aIndex, bIndex, numProducts);
#endif
}

MultiplyAccumulateSetsFunction chooseMultiplyAccumulateSets() noexcept
{
    return simd::avxAvailable() ? &multiplyAccumulateSetsAvx : &multiplyAccumulateSetsSse2;
}

void multiplyAccumulateSetPairScalar (float* sumRe, float* sumIm, float* secondSumRe, float* secondSumIm,
                                      const SpectrumSet& a, const SpectrumSet& second, const SpectrumSet& b,
                                      const std::size_t* aIndex, const std::size_t* bIndex,
                                      std::size_t numProducts, std::size_t numSecondProducts) noexcept
{
    multiplyAccumulateSetsScalar (sumRe, sumIm, a, b, aIndex, bIndex, numProducts);
    multiplyAccumulateSetsScalar (secondSumRe, secondSumIm, second, b, aIndex, bIndex, numSecondProducts);
}

void multiplyAccumulateSetPairSse2 (float* sumRe, float* sumIm, float* secondSumRe, float* secondSumIm,
                                    const SpectrumSet& a, const SpectrumSet& second, const SpectrumSet& b,
                                    const std::size_t* aIndex, const std::size_t* bIndex,
                                    std::size_t numProducts, std::size_t numSecondProducts) noexcept
{
    multiplyAccumulateSetsSse2 (sumRe, sumIm, a, b, aIndex, bIndex, numProducts);
    multiplyAccumulateSetsSse2 (secondSumRe, secondSumIm, second, b, aIndex, bIndex, numSecondProducts);
}

BRELIX_TARGET_AVX
void multiplyAccumulateSetPairAvx (float* sumRe, float* sumIm, float* secondSumRe, float* secondSumIm,
                                   const SpectrumSet& a, const SpectrumSet& second, const SpectrumSet& b,
                                   const std::size_t* aIndex, const std::size_t* bIndex,
                                   std::size_t numProducts, std::size_t numSecondProducts) noexcept
{
#if BRELIX_SIMD_AVX
    constexpr std::size_t w = SpectrumSet::chunkBins;
    const std::size_t aStride = a.getChunkStride(), sStride = second.getChunkStride(), bStride = b.getChunkStride();
    const std::size_t shared = std::min (numProducts, numSecondProducts);

    for (std::size_t c = 0; c < a.getNumChunks(); ++c)
    {
        const float* aChunk = a.data() + c * aStride;
        const float* sChunk = second.data() + c * sStride;
        const float* bChunk = b.data() + c * bStride;
        __m256 re0 = _mm256_setzero_ps(), re1 = _mm256_setzero_ps();
        __m256 im0 = _mm256_setzero_ps(), im1 = _mm256_setzero_ps();
        __m256 sre0 = _mm256_setzero_ps(), sre1 = _mm256_setzero_ps();
        __m256 sim0 = _mm256_setzero_ps(), sim1 = _mm256_setzero_ps();
        std::size_t p = 0;

        for (; p < shared; ++p)
        {
            const float* y = bChunk + bIndex[p] * 2 * w;
            const __m256 br0 = _mm256_loadu_ps (y), br1 = _mm256_loadu_ps (y + 8);
            const __m256 bi0 = _mm256_loadu_ps (y + w), bi1 = _mm256_loadu_ps (y + w + 8);

            const float* x = aChunk + aIndex[p] * 2 * w;
            const __m256 ar0 = _mm256_loadu_ps (x), ar1 = _mm256_loadu_ps (x + 8);
            const __m256 ai0 = _mm256_loadu_ps (x + w), ai1 = _mm256_loadu_ps (x + w + 8);
            re0 = _mm256_add_ps (re0, _mm256_sub_ps (_mm256_mul_ps (ar0, br0), _mm256_mul_ps (ai0, bi0)));
            re1 = _mm256_add_ps (re1, _mm256_sub_ps (_mm256_mul_ps (ar1, br1), _mm256_mul_ps (ai1, bi1)));
            im0 = _mm256_add_ps (im0, _mm256_add_ps (_mm256_mul_ps (ar0, bi0), _mm256_mul_ps (ai0, br0)));
            im1 = _mm256_add_ps (im1, _mm256_add_ps (_mm256_mul_ps (ar1, bi1), _mm256_mul_ps (ai1, br1)));

            const float* z = sChunk + aIndex[p] * 2 * w;
            const __m256 sr0 = _mm256_loadu_ps (z), sr1 = _mm256_loadu_ps (z + 8);
            const __m256 si0 = _mm256_loadu_ps (z + w), si1 = _mm256_loadu_ps (z + w + 8);
            sre0 = _mm256_add_ps (sre0, _mm256_sub_ps (_mm256_mul_ps (sr0, br0), _mm256_mul_ps (si0, bi0)));
            sre1 = _mm256_add_ps (sre1, _mm256_sub_ps (_mm256_mul_ps (sr1, br1), _mm256_mul_ps (si1, bi1)));
            sim0 = _mm256_add_ps (sim0, _mm256_add_ps (_mm256_mul_ps (sr0, bi0), _mm256_mul_ps (si0, br0)));
            sim1 = _mm256_add_ps (sim1, _mm256_add_ps (_mm256_mul_ps (sr1, bi1), _mm256_mul_ps (si1, br1)));
        }

        for (; p < numProducts; ++p)
        {
            const float* x = aChunk + aIndex[p] * 2 * w;
            const float* y = bChunk + bIndex[p] * 2 * w;
            const __m256 ar0 = _mm256_loadu_ps (x), ar1 = _mm256_loadu_ps (x + 8);
            const __m256 ai0 = _mm256_loadu_ps (x + w), ai1 = _mm256_loadu_ps (x + w + 8);
            const __m256 br0 = _mm256_loadu_ps (y), br1 = _mm256_loadu_ps (y + 8);
            const __m256 bi0 = _mm256_loadu_ps (y + w), bi1 = _mm256_loadu_ps (y + w + 8);
            re0 = _mm256_add_ps (re0, _mm256_sub_ps (_mm256_mul_ps (ar0, br0), _mm256_mul_ps (ai0, bi0)));
            re1 = _mm256_add_ps (re1, _mm256_sub_ps (_mm256_mul_ps (ar1, br1), _mm256_mul_ps (ai1, bi1)));
            im0 = _mm256_add_ps (im0, _mm256_add_ps (_mm256_mul_ps (ar0, bi0), _mm256_mul_ps (ai0, br0)));
            im1 = _mm256_add_ps (im1, _mm256_add_ps (_mm256_mul_ps (ar1, bi1), _mm256_mul_ps (ai1, br1)));
        }

        for (; p < numSecondProducts; ++p)
        {
            const float* z = sChunk + aIndex[p] * 2 * w;
            const float* y = bChunk + bIndex[p] * 2 * w;
            const __m256 sr0 = _mm256_loadu_ps (z), sr1 = _mm256_loadu_ps (z + 8);
            const __m256 si0 = _mm256_loadu_ps (z + w), si1 = _mm256_loadu_ps (z + w + 8);
            const __m256 br0 = _mm256_loadu_ps (y), br1 = _mm256_loadu_ps (y + 8);
            const __m256 bi0 = _mm256_loadu_ps (y + w), bi1 = _mm256_loadu_ps (y + w + 8);
            sre0 = _mm256_add_ps (sre0, _mm256_sub_ps (_mm256_mul_ps (sr0, br0), _mm256_mul_ps (si0, bi0)));
            sre1 = _mm256_add_ps (sre1, _mm256_sub_ps (_mm256_mul_ps (sr1, br1), _mm256_mul_ps (si1, bi1)));
            sim0 = _mm256_add_ps (sim0, _mm256_add_ps (_mm256_mul_ps (sr0, bi0), _mm256_mul_ps (si0, br0)));
            sim1 = _mm256_add_ps (sim1, _mm256_add_ps (_mm256_mul_ps (sr1, bi1), _mm256_mul_ps (si1, br1)));
        }

        _mm256_storeu_ps (sumRe + c * w, re0);
        _mm256_storeu_ps (sumRe + c * w + 8, re1);
        _mm256_storeu_ps (sumIm + c * w, im0);
        _mm256_storeu_ps (sumIm + c * w + 8, im1);
        _mm256_storeu_ps (secondSumRe + c * w, sre0);
        _mm256_storeu_ps (secondSumRe + c * w + 8, sre1);
        _mm256_storeu_ps (secondSumIm + c * w, sim0);
        _mm256_storeu_ps (secondSumIm + c * w + 8, sim1);
    }
#else
    multiplyAccumulateSetPairScalar (sumRe, sumIm, secondSumRe, secondSumIm, a, second, b, aIndex, bIndex,
                                     numProducts, numSecondProducts);
#endif
}

MultiplyAccumulateSetPairFunction chooseMultiplyAccumulateSetPair() noexcept
{
    return simd::avxAvailable() ? &multiplyAccumulateSetPairAvx : &multiplyAccumulateSetPairSse2;
}
} // namespace spectral
} // namespace marlo
