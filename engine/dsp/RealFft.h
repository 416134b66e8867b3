#pragma once

#include <memory>
#include <vector>

namespace marlo
{
namespace details
{
/**
    A real-input FFT of a power-of-two size.

    forward() takes size samples to size/2 + 1 bins, unscaled, with the usual sign
    (X[k] = sum of x[j] e^(-2 pi i j k / size)); the imaginary parts of bin 0 and of the Nyquist
    bin are always 0. inverse() takes the bins back to size samples scaled by 1 / size, so that
    inverse (forward (x)) == x. Neither allocates; init() sizes everything.
*/
class AudioFFTImpl
{
public:
    virtual ~AudioFFTImpl() = default;

    virtual void init (unsigned size) = 0;
    virtual void forward (const float* input, float* re, float* im) = 0;
    virtual void inverse (float* output, const float* re, const float* im) = 0;
};

/**
    Our radix-4 real FFT, computed in double precision.

    The size/2-point complex transform of the even and odd samples packed as (x[2m], x[2m+1]) runs
    as radix-4 decimation-in-frequency passes (one radix-2 pass when log2 (size/2) is odd),
    followed by a bit-reversal permutation; a last pass splits the packed spectrum into the real
    spectrum. The inverse undoes the split, runs the same complex transform on the conjugate and
    conjugates back.
*/
class OouraFFT : public AudioFFTImpl
{
public:
    OouraFFT() = default;
    ~OouraFFT() override = default;

    void init (unsigned size) override;
    void forward (const float* input, float* re, float* im) override;
    void inverse (float* output, const float* re, const float* im) override;

    unsigned getSize() const noexcept { return size; }

    /** The table storage, for checking that init() with the current size keeps it. */
    const double* getTableData() const noexcept { return table.data(); }

private:
    void complexForward (double* data) const noexcept;

    unsigned size = 0;
    std::vector<int> bitReversal;  // index pairs (i, j), i < j, swapped by the permutation
    std::vector<double> table;     // complex passes' twiddles, then the split's e^(-2 pi i k / size)
    std::vector<double> work;      // size doubles: size/2 complex values, interleaved
    std::size_t splitOffset = 0;   // where the split's twiddles start in the table
};
} // namespace details

/** The real FFT that the convolvers use; owns one implementation. */
class RealFft
{
public:
    RealFft();
    ~RealFft();

    static unsigned complexSize (unsigned size) noexcept { return size / 2 + 1; }

    void init (unsigned size) { impl->init (size); }
    void forward (const float* input, float* re, float* im) { impl->forward (input, re, im); }
    void inverse (float* output, const float* re, const float* im) { impl->inverse (output, re, im); }

private:
    std::unique_ptr<details::AudioFFTImpl> impl;

    RealFft (const RealFft&) = delete;
    RealFft& operator= (const RealFft&) = delete;
};
} // namespace marlo
