#include "dsp/ComplexSpectrum.h"

#include "dsp/Simd.h"

namespace marlo::spectral
{
namespace
{
/** Bins from..numBins-1 with the plain per-bin arithmetic: the vector kernels' last few bins. */
inline void multiplyAccumulateTail (float* accRe, float* accIm, const SpectrumProduct* products,
                                    std::size_t numProducts, std::size_t from, std::size_t numBins) noexcept
{
    for (std::size_t k = from; k < numBins; ++k)
    {
        float re = accRe[k], im = accIm[k];

        for (std::size_t p = 0; p < numProducts; ++p)
        {
            const auto& s = products[p];
            re += s.aRe[k] * s.bRe[k] - s.aIm[k] * s.bIm[k];
            im += s.aRe[k] * s.bIm[k] + s.aIm[k] * s.bRe[k];
        }

        accRe[k] = re;
        accIm[k] = im;
    }
}
} // namespace

void multiplyAccumulateScalar (float* accRe, float* accIm, const SpectrumProduct* products,
                               std::size_t numProducts, std::size_t numBins) noexcept
{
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

void multiplyAccumulateSse2 (float* accRe, float* accIm, const SpectrumProduct* products,
                             std::size_t numProducts, std::size_t numBins) noexcept
{
#if BRELIX_SIMD_SSE2
    std::size_t k = 0;

    // Eight bins at a time in two independent sums per part, so the additions overlap.
    for (; k + 8 <= numBins; k += 8)
    {
        __m128 re0 = _mm_loadu_ps (accRe + k), re1 = _mm_loadu_ps (accRe + k + 4);
        __m128 im0 = _mm_loadu_ps (accIm + k), im1 = _mm_loadu_ps (accIm + k + 4);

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

        _mm_storeu_ps (accRe + k, re0);
        _mm_storeu_ps (accRe + k + 4, re1);
        _mm_storeu_ps (accIm + k, im0);
        _mm_storeu_ps (accIm + k + 4, im1);
    }

    for (; k + 4 <= numBins; k += 4)
    {
        __m128 re = _mm_loadu_ps (accRe + k), im = _mm_loadu_ps (accIm + k);

        for (std::size_t p = 0; p < numProducts; ++p)
        {
            const auto& s = products[p];
            const __m128 ar = _mm_loadu_ps (s.aRe + k), ai = _mm_loadu_ps (s.aIm + k);
            const __m128 br = _mm_loadu_ps (s.bRe + k), bi = _mm_loadu_ps (s.bIm + k);
            re = _mm_add_ps (re, _mm_sub_ps (_mm_mul_ps (ar, br), _mm_mul_ps (ai, bi)));
            im = _mm_add_ps (im, _mm_add_ps (_mm_mul_ps (ar, bi), _mm_mul_ps (ai, br)));
        }

        _mm_storeu_ps (accRe + k, re);
        _mm_storeu_ps (accIm + k, im);
    }

    multiplyAccumulateTail (accRe, accIm, products, numProducts, k, numBins);
#else
    multiplyAccumulateScalar (accRe, accIm, products, numProducts, numBins);
#endif
}

BRELIX_TARGET_AVX
void multiplyAccumulateAvx (float* accRe, float* accIm, const SpectrumProduct* products,
                            std::size_t numProducts, std::size_t numBins) noexcept
{
#if BRELIX_SIMD_AVX
    std::size_t k = 0;

    for (; k + 16 <= numBins; k += 16)
    {
        __m256 re0 = _mm256_loadu_ps (accRe + k), re1 = _mm256_loadu_ps (accRe + k + 8);
        __m256 im0 = _mm256_loadu_ps (accIm + k), im1 = _mm256_loadu_ps (accIm + k + 8);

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

        _mm256_storeu_ps (accRe + k, re0);
        _mm256_storeu_ps (accRe + k + 8, re1);
        _mm256_storeu_ps (accIm + k, im0);
        _mm256_storeu_ps (accIm + k + 8, im1);
    }

    for (; k + 8 <= numBins; k += 8)
    {
        __m256 re = _mm256_loadu_ps (accRe + k), im = _mm256_loadu_ps (accIm + k);

        for (std::size_t p = 0; p < numProducts; ++p)
        {
            const auto& s = products[p];
            const __m256 ar = _mm256_loadu_ps (s.aRe + k), ai = _mm256_loadu_ps (s.aIm + k);
            const __m256 br = _mm256_loadu_ps (s.bRe + k), bi = _mm256_loadu_ps (s.bIm + k);
            re = _mm256_add_ps (re, _mm256_sub_ps (_mm256_mul_ps (ar, br), _mm256_mul_ps (ai, bi)));
            im = _mm256_add_ps (im, _mm256_add_ps (_mm256_mul_ps (ar, bi), _mm256_mul_ps (ai, br)));
        }

        _mm256_storeu_ps (accRe + k, re);
        _mm256_storeu_ps (accIm + k, im);
    }

    multiplyAccumulateTail (accRe, accIm, products, numProducts, k, numBins);
#else
    multiplyAccumulateScalar (accRe, accIm, products, numProducts, numBins);
#endif
}

MultiplyAccumulateFunction chooseMultiplyAccumulate() noexcept
{
    return simd::avxAvailable() ? &multiplyAccumulateAvx : &multiplyAccumulateSse2;
}
} // namespace marlo::spectral
