#pragma once

#include "dsp/Buffer.h"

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
} // namespace marlo
