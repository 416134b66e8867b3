#pragma once

#include "dsp/Buffer.h"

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

/**
    The same transform as OouraFFT with vector instructions, giving exactly its floats.

    Every butterfly, twiddle product and split step does the same double-precision operations on
    the same values as OouraFFT, only several of them side by side: the radix-4 butterflies hold
    one complex value per SSE2 vector, or two neighbouring ones per AVX vector; the split into the
    real spectrum runs four bins per AVX vector. With AVX the last two passes (span 16 and 4, or
    span 8 and the radix-2 pass) run together on each small group in registers. The bit-reversal
    permutation is not a pass of its own: the split (forward) and the scaling into the output
    (inverse) read the complex spectrum through the bit-reversed index. The AVX kernels are chosen
    at init() when the processor has AVX (see simd::avxAvailable()).
*/
class VectorFFT : public AudioFFTImpl
{
public:
    VectorFFT() = default;
    ~VectorFFT() override = default;

    void init (unsigned size) override;
    void forward (const float* input, float* re, float* im) override;
    void inverse (float* output, const float* re, const float* im) override;

    /** forward() of the first count samples followed by size - count zeros (count <= size). */
    void forwardPadded (const float* input, unsigned count, float* re, float* im) noexcept;

    unsigned getSize() const noexcept { return size; }
    bool usesAvx() const noexcept { return avx; }

private:
    void complexPassesSse2 (double* data) const noexcept;
    void complexPassesAvx (double* data) const noexcept;
    void forwardSse2 (const float* input, std::size_t count, float* re, float* im) noexcept;
    void forwardAvx (const float* input, std::size_t count, float* re, float* im) noexcept;
    void inverseSse2 (float* output, const float* re, const float* im) noexcept;
    void inverseAvx (float* output, const float* re, const float* im) noexcept;

    unsigned size = 0;
    bool avx = false;
    std::vector<std::size_t> passOffsets; // where each radix-4 pass's twiddles start (pass span >= 8)
    Buffer<double> passTwiddles;          // per pass, six arrays over k = 0 .. span/4 - 1: (c, s) of
                                          // W^k, (-s, c) of W^k, the same for W^2k, then for W^3k
    Buffer<double> splitTwiddles;         // e^(-2 pi i k / size) for k = 0 .. size/4, interleaved
    Buffer<double> splitCos;              // the same, real parts (padded by 4)
    Buffer<double> splitSin;              // and imaginary parts
    std::vector<int> bitReversed;         // bit-reversed index of each complex point
    Buffer<double> work;                  // size doubles: size/2 complex values, interleaved
};
} // namespace details

/** The real FFT that the convolvers use (the vector transform); owns one implementation. */
class RealFft
{
public:
    RealFft();
    ~RealFft();

    static unsigned complexSize (unsigned size) noexcept { return size / 2 + 1; }

    void init (unsigned size) { impl->init (size); }
    void forward (const float* input, float* re, float* im) { impl->forward (input, re, im); }
    void inverse (float* output, const float* re, const float* im) { impl->inverse (output, re, im); }

    /** The transform of the first count samples of input followed by zeros up to the size. */
    void forward (const float* input, unsigned count, float* re, float* im) { impl->forwardPadded (input, count, re, im); }

private:
    std::unique_ptr<details::VectorFFT> impl;

    RealFft (const RealFft&) = delete;
    RealFft& operator= (const RealFft&) = delete;
};
} // namespace marlo
