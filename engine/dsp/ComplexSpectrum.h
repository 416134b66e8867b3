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

/** Two spectra to be multiplied bin by bin: a (aRe, aIm) times b (bRe, bIm), as split arrays. */
struct SpectrumProduct
{
    const float* aRe;
    const float* aIm;
    const float* bRe;
    const float* bIm;
};

/**
    Complex multiply-accumulate over split spectra: for every bin k, for each product in turn,
    accRe[k] += aRe[k] * bRe[k] - aIm[k] * bIm[k] and accIm[k] += aRe[k] * bIm[k] + aIm[k] * bRe[k].

    The vector kernels compute eight (AVX) or four (SSE2) bins side by side and keep the running
    sums in registers across the products, so each bin sees exactly the operations of the plain
    loop, in the same order: the results are the same floats.
*/
namespace spectral
{
using MultiplyAccumulateFunction = void (*) (float* accRe, float* accIm, const SpectrumProduct* products,
                                             std::size_t numProducts, std::size_t numBins) noexcept;

/** The plain loop, one product after another: the reference for the vector kernels. */
void multiplyAccumulateScalar (float* accRe, float* accIm, const SpectrumProduct* products,
                               std::size_t numProducts, std::size_t numBins) noexcept;

/** Four bins per SSE2 vector (the plain loop where SSE2 is missing). */
void multiplyAccumulateSse2 (float* accRe, float* accIm, const SpectrumProduct* products,
                             std::size_t numProducts, std::size_t numBins) noexcept;

/** Eight bins per AVX vector; only where simd::avxAvailable(). */
void multiplyAccumulateAvx (float* accRe, float* accIm, const SpectrumProduct* products,
                            std::size_t numProducts, std::size_t numBins) noexcept;

/** The fastest kernel this processor runs (asks simd::avxAvailable(): choose once, not per call). */
MultiplyAccumulateFunction chooseMultiplyAccumulate() noexcept;
} // namespace spectral
} // namespace marlo
