#include "dsp/RealFft.h"

#include "dsp/Simd.h"

// VectorFFT's complex passes exist only as SSE2 and AVX kernels; a build without SSE2 would run
// the split on untransformed data, so it stops here instead.
#if ! BRELIX_SIMD_SSE2
 #error "The real FFT's vector passes need SSE2 (every x86-64 target has it)."
#endif

#include <algorithm>
#include <cmath>

namespace marlo
{
namespace details
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

bool isPowerOfTwo (unsigned n) noexcept { return n != 0 && (n & (n - 1)) == 0; }

/** The radix-4 butterfly of four complex points (y0 = a0 + a1 + a2 + a3, y1 = a0 - i a1 - a2 + i a3,
    y2 = a0 - a1 + a2 - a3, y3 = a0 + i a1 - a2 - i a3), before any twiddle. */
struct Butterfly
{
    Butterfly (const double* a0, const double* a1, const double* a2, const double* a3) noexcept
    {
        const double t0r = a0[0] + a2[0], t0i = a0[1] + a2[1];
        const double t1r = a0[0] - a2[0], t1i = a0[1] - a2[1];
        const double t2r = a1[0] + a3[0], t2i = a1[1] + a3[1];
        const double t3r = a1[1] - a3[1], t3i = a3[0] - a1[0]; // (a1 - a3) * -i

        y0r = t0r + t2r; y0i = t0i + t2i;
        y2r = t0r - t2r; y2i = t0i - t2i;
        y1r = t1r + t3r; y1i = t1i + t3i;
        y3r = t1r - t3r; y3i = t1i - t3i;
    }

    double y0r, y0i, y1r, y1i, y2r, y2i, y3r, y3i;
};
} // namespace

void OouraFFT::init (unsigned newSize)
{
    if (newSize == size)
        return;

    // Sizes that are not powers of two (or below 2) are refused: the transform stays empty and
    // forward() and inverse() write nothing.
    if (newSize < 2 || ! isPowerOfTwo (newSize))
    {
        size = 0;
        bitReversal.clear();
        table.clear();
        work.clear();
        splitOffset = 0;
        return;
    }

    size = newSize;
    const std::size_t m = size / 2; // points of the complex transform

    // Twiddles of the radix-4 passes: for the pass of span L, the triplets W^k, W^2k, W^3k
    // (W = e^(-2 pi i / L)) for k = 1 .. L/4 - 1; k = 0 needs none.
    table.clear();
    for (std::size_t span = m; span >= 4; span /= 4)
    {
        const std::size_t quarter = span / 4;

        for (std::size_t k = 1; k < quarter; ++k)
        {
            for (std::size_t r = 1; r <= 3; ++r)
            {
                const double angle = twoPi * (double) (r * k) / (double) span;
                table.push_back (std::cos (angle));
                table.push_back (-std::sin (angle));
            }
        }
    }

    // Twiddles of the split into the real spectrum: e^(-2 pi i k / size) for k = 0 .. size/4.
    splitOffset = table.size();
    for (std::size_t k = 0; k <= m / 2; ++k)
    {
        const double angle = twoPi * (double) k / (double) size;
        table.push_back (std::cos (angle));
        table.push_back (-std::sin (angle));
    }

    // The passes leave the complex spectrum in bit-reversed order; keep the pairs to swap.
    bitReversal.clear();
    int bits = 0;
    while (((std::size_t) 1 << bits) < m)
        ++bits;

    for (std::size_t i = 0; i < m; ++i)
    {
        std::size_t r = 0;
        for (int b = 0; b < bits; ++b)
            r |= ((i >> b) & 1u) << (bits - 1 - b);

        if (i < r)
        {
            bitReversal.push_back ((int) i);
            bitReversal.push_back ((int) r);
        }
    }

    work.assign (size, 0.0);
}

void OouraFFT::complexForward (double* d) const noexcept
{
    const std::size_t m = size / 2;
    const double* tw = table.data();
    std::size_t span = m;

    for (; span >= 4; span /= 4)
    {
        const std::size_t quarter = span / 4;

        for (std::size_t group = 0; group < m; group += span)
        {
            double* p0 = d + 2 * group;
            double* p1 = p0 + 2 * quarter;
            double* p2 = p1 + 2 * quarter;
            double* p3 = p2 + 2 * quarter;

            // k = 0: no twiddles. The even output y2 goes to the second quarter, y1 to the third.
            {
                const Butterfly y (p0, p1, p2, p3);
                p0[0] = y.y0r; p0[1] = y.y0i;
                p1[0] = y.y2r; p1[1] = y.y2i;
                p2[0] = y.y1r; p2[1] = y.y1i;
                p3[0] = y.y3r; p3[1] = y.y3i;
            }

            const double* w = tw;

            for (std::size_t k = 1; k < quarter; ++k, w += 6)
            {
                double* a0 = p0 + 2 * k;
                double* a1 = p1 + 2 * k;
                double* a2 = p2 + 2 * k;
                double* a3 = p3 + 2 * k;
                const Butterfly y (a0, a1, a2, a3);

                a0[0] = y.y0r;
                a0[1] = y.y0i;
                a1[0] = y.y2r * w[2] - y.y2i * w[3];
                a1[1] = y.y2r * w[3] + y.y2i * w[2];
                a2[0] = y.y1r * w[0] - y.y1i * w[1];
                a2[1] = y.y1r * w[1] + y.y1i * w[0];
                a3[0] = y.y3r * w[4] - y.y3i * w[5];
                a3[1] = y.y3r * w[5] + y.y3i * w[4];
            }
        }

        if (quarter > 1)
            tw += 6 * (quarter - 1);
    }

    if (span == 2)
    {
        for (std::size_t i = 0; i < 2 * m; i += 4)
        {
            const double ar = d[i], ai = d[i + 1];
            const double br = d[i + 2], bi = d[i + 3];
            d[i] = ar + br;
            d[i + 1] = ai + bi;
            d[i + 2] = ar - br;
            d[i + 3] = ai - bi;
        }
    }

    const int* pairs = bitReversal.data();
    const std::size_t numPairs = bitReversal.size() / 2;

    for (std::size_t p = 0; p < numPairs; ++p)
    {
        double* a = d + 2 * pairs[2 * p];
        double* b = d + 2 * pairs[2 * p + 1];
        const double r = a[0], i = a[1];
        a[0] = b[0];
        a[1] = b[1];
        b[0] = r;
        b[1] = i;
    }
}

void OouraFFT::forward (const float* input, float* re, float* im)
{
    if (size == 0)
        return;

    const std::size_t m = size / 2;
    double* z = work.data();

    // Pairs of samples become the complex points (x[2j], x[2j + 1]).
    for (std::size_t j = 0; j < size; ++j)
        z[j] = (double) input[j];

    complexForward (z);

    re[0] = (float) (z[0] + z[1]);
    im[0] = 0.0f;
    re[m] = (float) (z[0] - z[1]);
    im[m] = 0.0f;

    const double* w = table.data() + splitOffset;

    // Even-sample spectrum E and odd-sample spectrum O from Z[k] and Z[m - k]; then
    // X[k] = E + w O and X[m - k] = conj (E - w O).
    for (std::size_t k = 1; k <= m / 2; ++k)
    {
        const std::size_t j = m - k;
        const double zkr = z[2 * k], zki = z[2 * k + 1];
        const double zjr = z[2 * j], zji = z[2 * j + 1];

        const double er = 0.5 * (zkr + zjr), ei = 0.5 * (zki - zji);
        const double orr = 0.5 * (zki + zji), oi = -0.5 * (zkr - zjr);

        const double wr = w[2 * k], wi = w[2 * k + 1];
        const double pr = wr * orr - wi * oi;
        const double pi = wr * oi + wi * orr;

        re[k] = (float) (er + pr);
        im[k] = (float) (ei + pi);

        if (j != k)
        {
            re[j] = (float) (er - pr);
            im[j] = (float) (pi - ei);
        }
    }
}

void OouraFFT::inverse (float* output, const float* re, const float* im)
{
    if (size == 0)
        return;

    const std::size_t m = size / 2;
    double* z = work.data();
    const double* w = table.data() + splitOffset;

    // Rebuild 2 Z from the half-spectrum and store its conjugate, so that the forward complex
    // transform computes the (conjugated) inverse.
    {
        const double x0 = (double) re[0], xm = (double) re[m];
        z[0] = x0 + xm;
        z[1] = -(x0 - xm);
    }

    for (std::size_t k = 1; k <= m / 2; ++k)
    {
        const std::size_t j = m - k;
        const double xkr = (double) re[k], xki = (double) im[k];
        const double xjr = (double) re[j], xji = (double) im[j];

        const double er = xkr + xjr, ei = xki - xji;      // 2E
        const double dr = xkr - xjr, di = xki + xji;      // X[k] - conj X[m - k]
        const double wr = w[2 * k], wi = -w[2 * k + 1];   // conj (w)
        const double orr = dr * wr - di * wi;             // 2O
        const double oi = dr * wi + di * wr;

        // 2 Z[k] = 2E + i 2O; 2 Z[m - k] = conj (2E - i 2O).
        z[2 * k] = er - oi;
        z[2 * k + 1] = -(ei + orr);

        if (j != k)
        {
            z[2 * j] = er + oi;
            z[2 * j + 1] = ei - orr;
        }
    }

    complexForward (z);

    const double scale = 1.0 / (double) size;

    for (std::size_t j = 0; j < m; ++j)
    {
        output[2 * j] = (float) (z[2 * j] * scale);
        output[2 * j + 1] = (float) (-z[2 * j + 1] * scale);
    }
}

//==============================================================================
namespace
{
/** Bin k (1 <= k <= m/2) of the forward split, OouraFFT::forward's loop body, reading the complex
    spectrum zp through the bit-reversed index. */
inline void forwardSplitBin (const double* zp, const int* reversed, const double* w, std::size_t k,
                             std::size_t m, float* re, float* im) noexcept
{
    const std::size_t j = m - k;
    const double* zk = zp + 2 * (std::size_t) reversed[k];
    const double* zj = zp + 2 * (std::size_t) reversed[j];
    const double zkr = zk[0], zki = zk[1];
    const double zjr = zj[0], zji = zj[1];

    const double er = 0.5 * (zkr + zjr), ei = 0.5 * (zki - zji);
    const double orr = 0.5 * (zki + zji), oi = -0.5 * (zkr - zjr);

    const double wr = w[2 * k], wi = w[2 * k + 1];
    const double pr = wr * orr - wi * oi;
    const double pi = wr * oi + wi * orr;

    re[k] = (float) (er + pr);
    im[k] = (float) (ei + pi);

    if (j != k)
    {
        re[j] = (float) (er - pr);
        im[j] = (float) (pi - ei);
    }
}

/** Bin k (1 <= k <= m/2) of the inverse's rebuild of the conjugated 2 Z, OouraFFT::inverse's loop body. */
inline void inverseSplitBin (double* z, const double* w, std::size_t k, std::size_t m,
                             const float* re, const float* im) noexcept
{
    const std::size_t j = m - k;
    const double xkr = (double) re[k], xki = (double) im[k];
    const double xjr = (double) re[j], xji = (double) im[j];

    const double er = xkr + xjr, ei = xki - xji;
    const double dr = xkr - xjr, di = xki + xji;
    const double wr = w[2 * k], wi = -w[2 * k + 1];
    const double orr = dr * wr - di * wi;
    const double oi = dr * wi + di * wr;

    z[2 * k] = er - oi;
    z[2 * k + 1] = -(ei + orr);

    if (j != k)
    {
        z[2 * j] = er + oi;
        z[2 * j + 1] = ei - orr;
    }
}

#if BRELIX_SIMD_SSE2
/** The radix-4 butterfly of Butterfly, one complex value (re, im) per vector. */
struct Butterfly128
{
    Butterfly128 (__m128d a0, __m128d a1, __m128d a2, __m128d a3) noexcept
    {
        const __m128d t0 = _mm_add_pd (a0, a2);
        const __m128d t1 = _mm_sub_pd (a0, a2);
        const __m128d t2 = _mm_add_pd (a1, a3);
        // (a1 - a3) * -i = (a1i - a3i, a3r - a1r), each part subtracted in that order.
        const __m128d t3 = _mm_sub_pd (_mm_shuffle_pd (a1, a3, 1), _mm_shuffle_pd (a3, a1, 1));

        y0 = _mm_add_pd (t0, t2);
        y2 = _mm_sub_pd (t0, t2);
        y1 = _mm_add_pd (t1, t3);
        y3 = _mm_sub_pd (t1, t3);
    }

    __m128d y0, y1, y2, y3;
};

/** y times the twiddle (c, s), given as a = (c, s) and b = (-s, c): (yr c - yi s, yr s + yi c).
    Adding yi (-s) is subtracting yi s, exactly. */
inline __m128d twiddle128 (__m128d y, __m128d a, __m128d b) noexcept
{
    return _mm_add_pd (_mm_mul_pd (_mm_unpacklo_pd (y, y), a), _mm_mul_pd (_mm_unpackhi_pd (y, y), b));
}

/** The untwiddled butterfly in place over p, p + 2 quarter, ...: y0, y2, y1, y3, as OouraFFT stores them. */
inline void butterflyInPlace128 (double* p0, double* p1, double* p2, double* p3) noexcept
{
    const Butterfly128 y (_mm_loadu_pd (p0), _mm_loadu_pd (p1), _mm_loadu_pd (p2), _mm_loadu_pd (p3));
    _mm_storeu_pd (p0, y.y0);
    _mm_storeu_pd (p1, y.y2);
    _mm_storeu_pd (p2, y.y1);
    _mm_storeu_pd (p3, y.y3);
}

/** The last radix-2 pass over neighbouring complex values. */
inline void radix2Pass128 (double* d, std::size_t m) noexcept
{
    for (std::size_t i = 0; i < 2 * m; i += 4)
    {
        const __m128d a = _mm_loadu_pd (d + i), b = _mm_loadu_pd (d + i + 2);
        _mm_storeu_pd (d + i, _mm_add_pd (a, b));
        _mm_storeu_pd (d + i + 2, _mm_sub_pd (a, b));
    }
}
#endif

#if BRELIX_SIMD_AVX
/** Butterfly128 for two neighbouring butterflies, one in each 128-bit half. */
struct Butterfly256
{
    BRELIX_TARGET_AVX Butterfly256 (__m256d a0, __m256d a1, __m256d a2, __m256d a3) noexcept
    {
        const __m256d t0 = _mm256_add_pd (a0, a2);
        const __m256d t1 = _mm256_sub_pd (a0, a2);
        const __m256d t2 = _mm256_add_pd (a1, a3);
        const __m256d t3 = _mm256_sub_pd (_mm256_shuffle_pd (a1, a3, 5), _mm256_shuffle_pd (a3, a1, 5));

        y0 = _mm256_add_pd (t0, t2);
        y2 = _mm256_sub_pd (t0, t2);
        y1 = _mm256_add_pd (t1, t3);
        y3 = _mm256_sub_pd (t1, t3);
    }

    __m256d y0, y1, y2, y3;
};

BRELIX_TARGET_AVX inline __m256d twiddle256 (__m256d y, __m256d a, __m256d b) noexcept
{
    return _mm256_add_pd (_mm256_mul_pd (_mm256_unpacklo_pd (y, y), a), _mm256_mul_pd (_mm256_unpackhi_pd (y, y), b));
}

/** The butterflies of pass-pair k, k+1 with their twiddles (a, b per power; the pair's outputs in
    y0, and the twiddled y2, y1, y3 in r1, r2, r3); with firstPair, butterfly 0 keeps its plain
    outputs, as it takes no twiddle. */
struct TwiddledButterflies256
{
    BRELIX_TARGET_AVX TwiddledButterflies256 (__m256d a0, __m256d a1, __m256d a2, __m256d a3, const double* const* tw,
                                              std::size_t i, bool firstPair) noexcept
    {
        const Butterfly256 y (a0, a1, a2, a3);
        r0 = y.y0;
        r1 = twiddle256 (y.y2, _mm256_loadu_pd (tw[2] + i), _mm256_loadu_pd (tw[3] + i));
        r2 = twiddle256 (y.y1, _mm256_loadu_pd (tw[0] + i), _mm256_loadu_pd (tw[1] + i));
        r3 = twiddle256 (y.y3, _mm256_loadu_pd (tw[4] + i), _mm256_loadu_pd (tw[5] + i));

        if (firstPair)
        {
            r1 = _mm256_blend_pd (r1, y.y2, 3);
            r2 = _mm256_blend_pd (r2, y.y1, 3);
            r3 = _mm256_blend_pd (r3, y.y3, 3);
        }
    }

    __m256d r0, r1, r2, r3;
};

/** Span-4 butterflies (no twiddles) of two neighbouring groups of four values, g (x0, x1) and
    g + 1 (x2, x3), in place: value n of both groups goes into one vector. */
BRELIX_TARGET_AVX inline void span4Pair (__m256d& x0, __m256d& x1, __m256d& x2, __m256d& x3) noexcept
{
    const Butterfly256 y (_mm256_permute2f128_pd (x0, x2, 0x20), _mm256_permute2f128_pd (x0, x2, 0x31),
                          _mm256_permute2f128_pd (x1, x3, 0x20), _mm256_permute2f128_pd (x1, x3, 0x31));
    x0 = _mm256_permute2f128_pd (y.y0, y.y2, 0x20);
    x1 = _mm256_permute2f128_pd (y.y1, y.y3, 0x20);
    x2 = _mm256_permute2f128_pd (y.y0, y.y2, 0x31);
    x3 = _mm256_permute2f128_pd (y.y1, y.y3, 0x31);
}

/** The radix-2 step of the two neighbouring values in x: (a + b, a - b). */
BRELIX_TARGET_AVX inline __m256d radix2Pair (__m256d x) noexcept
{
    const __m256d swapped = _mm256_permute2f128_pd (x, x, 1); // (b, a)
    return _mm256_blend_pd (_mm256_add_pd (x, swapped), _mm256_sub_pd (swapped, x), 12);
}

/** Two complex values from anywhere, the first in the low half. */
BRELIX_TARGET_AVX inline __m256d loadPair (const double* first, const double* second) noexcept
{
    return _mm256_insertf128_pd (_mm256_castpd128_pd256 (_mm_loadu_pd (first)), _mm_loadu_pd (second), 1);
}
#endif
} // namespace

void VectorFFT::init (unsigned newSize)
{
    if (newSize == size && newSize != 0)
    {
        avx = simd::avxAvailable();
        return;
    }

    if (newSize < 2 || ! isPowerOfTwo (newSize))
    {
        size = 0;
        passOffsets.clear();
        passTwiddles.resize (0);
        splitTwiddles.resize (0);
        splitCos.resize (0);
        splitSin.resize (0);
        bitReversed.clear();
        work.resize (0);
        return;
    }

    size = newSize;
    avx = simd::avxAvailable();
    const std::size_t m = size / 2;

    // The twiddles of OouraFFT's table, computed the same way, laid out per pass for vector loads.
    passOffsets.clear();
    std::size_t total = 0;
    for (std::size_t span = m; span >= 8; span /= 4)
    {
        passOffsets.push_back (total);
        total += 12 * (span / 4);
    }

    passTwiddles.resize (total);
    std::size_t pass = 0;
    for (std::size_t span = m; span >= 8; span /= 4, ++pass)
    {
        const std::size_t quarter = span / 4;
        double* base = passTwiddles.data() + passOffsets[pass];

        for (std::size_t k = 0; k < quarter; ++k)
        {
            for (std::size_t r = 1; r <= 3; ++r)
            {
                const double angle = twoPi * (double) (r * k) / (double) span;
                const double c = std::cos (angle), s = -std::sin (angle);
                double* a = base + (r - 1) * 4 * quarter;
                double* b = a + 2 * quarter;
                a[2 * k] = c;
                a[2 * k + 1] = s;
                b[2 * k] = -s;
                b[2 * k + 1] = c;
            }
        }
    }

    splitTwiddles.resize (2 * (m / 2 + 1));
    splitCos.resize (m / 2 + 5);
    splitSin.resize (m / 2 + 5);
    for (std::size_t k = 0; k <= m / 2; ++k)
    {
        const double angle = twoPi * (double) k / (double) size;
        splitTwiddles[2 * k] = splitCos[k] = std::cos (angle);
        splitTwiddles[2 * k + 1] = splitSin[k] = -std::sin (angle);
    }

    int bits = 0;
    while (((std::size_t) 1 << bits) < m)
        ++bits;

    bitReversed.assign (m, 0);
    for (std::size_t i = 0; i < m; ++i)
    {
        std::size_t r = 0;
        for (int b = 0; b < bits; ++b)
            r |= ((i >> b) & 1u) << (bits - 1 - b);
        bitReversed[i] = (int) r;
    }

    work.resize (size);
}

void VectorFFT::forward (const float* input, float* re, float* im)
{
    forwardPadded (input, size, re, im);
}

void VectorFFT::forwardPadded (const float* input, unsigned count, float* re, float* im) noexcept
{
    if (size == 0)
        return;

    const std::size_t n = std::min (count, size);

    if (avx)
        forwardAvx (input, n, re, im);
    else
        forwardSse2 (input, n, re, im);
}

void VectorFFT::inverse (float* output, const float* re, const float* im)
{
    if (size == 0)
        return;

    if (avx)
        inverseAvx (output, re, im);
    else
        inverseSse2 (output, re, im);
}

void VectorFFT::complexPassesSse2 (double* d) const noexcept
{
#if BRELIX_SIMD_SSE2
    const std::size_t m = size / 2;
    std::size_t span = m;

    for (std::size_t pass = 0; span >= 8; span /= 4, ++pass)
    {
        const std::size_t quarter = span / 4;
        const double* a1 = passTwiddles.data() + passOffsets[pass];
        const double* b1 = a1 + 2 * quarter;
        const double* a2 = b1 + 2 * quarter;
        const double* b2 = a2 + 2 * quarter;
        const double* a3 = b2 + 2 * quarter;
        const double* b3 = a3 + 2 * quarter;

        for (std::size_t group = 0; group < m; group += span)
        {
            double* p0 = d + 2 * group;
            double* p1 = p0 + 2 * quarter;
            double* p2 = p1 + 2 * quarter;
            double* p3 = p2 + 2 * quarter;

            butterflyInPlace128 (p0, p1, p2, p3);

            for (std::size_t i = 2; i < 2 * quarter; i += 2)
            {
                const Butterfly128 y (_mm_loadu_pd (p0 + i), _mm_loadu_pd (p1 + i), _mm_loadu_pd (p2 + i), _mm_loadu_pd (p3 + i));
                _mm_storeu_pd (p0 + i, y.y0);
                _mm_storeu_pd (p1 + i, twiddle128 (y.y2, _mm_loadu_pd (a2 + i), _mm_loadu_pd (b2 + i)));
                _mm_storeu_pd (p2 + i, twiddle128 (y.y1, _mm_loadu_pd (a1 + i), _mm_loadu_pd (b1 + i)));
                _mm_storeu_pd (p3 + i, twiddle128 (y.y3, _mm_loadu_pd (a3 + i), _mm_loadu_pd (b3 + i)));
            }
        }
    }

    if (span == 4)
    {
        for (std::size_t group = 0; group < m; group += 4)
            butterflyInPlace128 (d + 2 * group, d + 2 * group + 2, d + 2 * group + 4, d + 2 * group + 6);
    }
    else if (span == 2)
    {
        radix2Pass128 (d, m);
    }
#else
    (void) d;
#endif
}

BRELIX_TARGET_AVX
void VectorFFT::complexPassesAvx (double* d) const noexcept
{
#if BRELIX_SIMD_AVX
    const std::size_t m = size / 2;
    std::size_t span = m;

    for (std::size_t pass = 0; span >= 8; span /= 4, ++pass)
    {
        const std::size_t quarter = span / 4; // even
        const double* a1 = passTwiddles.data() + passOffsets[pass];
        const double* b1 = a1 + 2 * quarter;
        const double* a2 = b1 + 2 * quarter;
        const double* b2 = a2 + 2 * quarter;
        const double* a3 = b2 + 2 * quarter;
        const double* b3 = a3 + 2 * quarter;
        const double* const tw[6] = { a1, b1, a2, b2, a3, b3 };

        if (span == 16)
        {
            // The last two radix-4 passes (span 16, then 4) of each group of 16 values in registers.
            for (std::size_t group = 0; group < m; group += 16)
            {
                double* p = d + 2 * group;
                const TwiddledButterflies256 lo (_mm256_loadu_pd (p), _mm256_loadu_pd (p + 8), _mm256_loadu_pd (p + 16),
                                                 _mm256_loadu_pd (p + 24), tw, 0, true);
                const TwiddledButterflies256 hi (_mm256_loadu_pd (p + 4), _mm256_loadu_pd (p + 12), _mm256_loadu_pd (p + 20),
                                                 _mm256_loadu_pd (p + 28), tw, 4, false);

                // Values 0..3, 4..7, 8..11, 12..15 are now the four groups of the span-4 pass.
                __m256d x0 = lo.r0, x1 = hi.r0, x2 = lo.r1, x3 = hi.r1;
                __m256d x4 = lo.r2, x5 = hi.r2, x6 = lo.r3, x7 = hi.r3;
                span4Pair (x0, x1, x2, x3);
                span4Pair (x4, x5, x6, x7);

                _mm256_storeu_pd (p, x0);
                _mm256_storeu_pd (p + 4, x1);
                _mm256_storeu_pd (p + 8, x2);
                _mm256_storeu_pd (p + 12, x3);
                _mm256_storeu_pd (p + 16, x4);
                _mm256_storeu_pd (p + 20, x5);
                _mm256_storeu_pd (p + 24, x6);
                _mm256_storeu_pd (p + 28, x7);
            }

            return;
        }

        if (span == 8)
        {
            // The last radix-4 pass (span 8) and the radix-2 pass of each group of 8 values together.
            for (std::size_t group = 0; group < m; group += 8)
            {
                double* p = d + 2 * group;
                const TwiddledButterflies256 y (_mm256_loadu_pd (p), _mm256_loadu_pd (p + 4), _mm256_loadu_pd (p + 8),
                                                _mm256_loadu_pd (p + 12), tw, 0, true);
                _mm256_storeu_pd (p, radix2Pair (y.r0));
                _mm256_storeu_pd (p + 4, radix2Pair (y.r1));
                _mm256_storeu_pd (p + 8, radix2Pair (y.r2));
                _mm256_storeu_pd (p + 12, radix2Pair (y.r3));
            }

            return;
        }

        for (std::size_t group = 0; group < m; group += span)
        {
            double* p0 = d + 2 * group;
            double* p1 = p0 + 2 * quarter;
            double* p2 = p1 + 2 * quarter;
            double* p3 = p2 + 2 * quarter;

            for (std::size_t i = 0; i < 2 * quarter; i += 4)
            {
                const TwiddledButterflies256 y (_mm256_loadu_pd (p0 + i), _mm256_loadu_pd (p1 + i), _mm256_loadu_pd (p2 + i),
                                                _mm256_loadu_pd (p3 + i), tw, i, i == 0);
                _mm256_storeu_pd (p0 + i, y.r0);
                _mm256_storeu_pd (p1 + i, y.r1);
                _mm256_storeu_pd (p2 + i, y.r2);
                _mm256_storeu_pd (p3 + i, y.r3);
            }
        }
    }

    if (span == 4)
    {
        // Two groups of four neighbouring values at a time: value n of both groups in one vector.
        std::size_t group = 0;
        for (; group + 8 <= m; group += 8)
        {
            double* p = d + 2 * group;
            __m256d x0 = _mm256_loadu_pd (p), x1 = _mm256_loadu_pd (p + 4);
            __m256d x2 = _mm256_loadu_pd (p + 8), x3 = _mm256_loadu_pd (p + 12);
            span4Pair (x0, x1, x2, x3);
            _mm256_storeu_pd (p, x0);
            _mm256_storeu_pd (p + 4, x1);
            _mm256_storeu_pd (p + 8, x2);
            _mm256_storeu_pd (p + 12, x3);
        }

        for (; group < m; group += 4)
            butterflyInPlace128 (d + 2 * group, d + 2 * group + 2, d + 2 * group + 4, d + 2 * group + 6);
    }
    else if (span == 2)
    {
        radix2Pass128 (d, m);
    }
#else
    (void) d;
#endif
}

void VectorFFT::forwardSse2 (const float* input, std::size_t count, float* re, float* im) noexcept
{
    const std::size_t m = size / 2;
    double* z = work.data();

    for (std::size_t j = 0; j < count; ++j)
        z[j] = (double) input[j];
    std::fill (z + count, z + size, 0.0);

    complexPassesSse2 (z);

    re[0] = (float) (z[0] + z[1]);
    im[0] = 0.0f;
    re[m] = (float) (z[0] - z[1]);
    im[m] = 0.0f;

    for (std::size_t k = 1; k <= m / 2; ++k)
        forwardSplitBin (z, bitReversed.data(), splitTwiddles.data(), k, m, re, im);
}

void VectorFFT::inverseSse2 (float* output, const float* re, const float* im) noexcept
{
    const std::size_t m = size / 2;
    double* z = work.data();
    const double* w = splitTwiddles.data();

    {
        const double x0 = (double) re[0], xm = (double) re[m];
        z[0] = x0 + xm;
        z[1] = -(x0 - xm);
    }

    for (std::size_t k = 1; k <= m / 2; ++k)
        inverseSplitBin (z, w, k, m, re, im);

    complexPassesSse2 (z);

    const double scale = 1.0 / (double) size;
    const int* reversed = bitReversed.data();

    for (std::size_t j = 0; j < m; ++j)
    {
        const double* zj = z + 2 * (std::size_t) reversed[j];
        output[2 * j] = (float) (zj[0] * scale);
        output[2 * j + 1] = (float) (-zj[1] * scale);
    }
}

BRELIX_TARGET_AVX
void VectorFFT::forwardAvx (const float* input, std::size_t count, float* re, float* im) noexcept
{
#if BRELIX_SIMD_AVX
    const std::size_t m = size / 2;
    double* z = work.data();

    std::size_t n = 0;
    for (; n + 4 <= count; n += 4)
        _mm256_storeu_pd (z + n, _mm256_cvtps_pd (_mm_loadu_ps (input + n)));
    for (; n < count; ++n)
        z[n] = (double) input[n];
    for (; n < size; ++n)
        z[n] = 0.0;

    complexPassesAvx (z);

    re[0] = (float) (z[0] + z[1]);
    im[0] = 0.0f;
    re[m] = (float) (z[0] - z[1]);
    im[m] = 0.0f;

    // Bins k .. k+3 and m-k .. m-k-3, one bin per lane, as OouraFFT's split computes each.
    const int* rev = bitReversed.data();
    const std::size_t half = m / 2;
    const __m256d plusHalf = _mm256_set1_pd (0.5), minusHalf = _mm256_set1_pd (-0.5);
    std::size_t k = 1;

    for (; k + 4 <= half; k += 4)
    {
        const std::size_t j = m - k;
        const __m256d k02 = loadPair (z + 2 * rev[k], z + 2 * rev[k + 2]);
        const __m256d k13 = loadPair (z + 2 * rev[k + 1], z + 2 * rev[k + 3]);
        const __m256d j02 = loadPair (z + 2 * rev[j], z + 2 * rev[j - 2]);
        const __m256d j13 = loadPair (z + 2 * rev[j - 1], z + 2 * rev[j - 3]);
        const __m256d zkr = _mm256_unpacklo_pd (k02, k13), zki = _mm256_unpackhi_pd (k02, k13);
        const __m256d zjr = _mm256_unpacklo_pd (j02, j13), zji = _mm256_unpackhi_pd (j02, j13);

        const __m256d er = _mm256_mul_pd (plusHalf, _mm256_add_pd (zkr, zjr));
        const __m256d ei = _mm256_mul_pd (plusHalf, _mm256_sub_pd (zki, zji));
        const __m256d orr = _mm256_mul_pd (plusHalf, _mm256_add_pd (zki, zji));
        const __m256d oi = _mm256_mul_pd (minusHalf, _mm256_sub_pd (zkr, zjr));

        const __m256d wr = _mm256_loadu_pd (splitCos.data() + k), wi = _mm256_loadu_pd (splitSin.data() + k);
        const __m256d pr = _mm256_sub_pd (_mm256_mul_pd (wr, orr), _mm256_mul_pd (wi, oi));
        const __m256d pi = _mm256_add_pd (_mm256_mul_pd (wr, oi), _mm256_mul_pd (wi, orr));

        _mm_storeu_ps (re + k, _mm256_cvtpd_ps (_mm256_add_pd (er, pr)));
        _mm_storeu_ps (im + k, _mm256_cvtpd_ps (_mm256_add_pd (ei, pi)));

        // Lane l belongs to bin j - l: reversed, the four bins end at j.
        const __m128 rj = _mm256_cvtpd_ps (_mm256_sub_pd (er, pr));
        const __m128 ij = _mm256_cvtpd_ps (_mm256_sub_pd (pi, ei));
        _mm_storeu_ps (re + j - 3, _mm_shuffle_ps (rj, rj, _MM_SHUFFLE (0, 1, 2, 3)));
        _mm_storeu_ps (im + j - 3, _mm_shuffle_ps (ij, ij, _MM_SHUFFLE (0, 1, 2, 3)));
    }

    for (; k <= half; ++k)
        forwardSplitBin (z, rev, splitTwiddles.data(), k, m, re, im);
#else
    forwardSse2 (input, count, re, im);
#endif
}

BRELIX_TARGET_AVX
void VectorFFT::inverseAvx (float* output, const float* re, const float* im) noexcept
{
#if BRELIX_SIMD_AVX
    const std::size_t m = size / 2;
    double* z = work.data();
    const double* w = splitTwiddles.data();

    {
        const double x0 = (double) re[0], xm = (double) re[m];
        z[0] = x0 + xm;
        z[1] = -(x0 - xm);
    }

    const std::size_t half = m / 2;
    const __m256d signBit = _mm256_set1_pd (-0.0);
    std::size_t k = 1;

    for (; k + 4 <= half; k += 4)
    {
        const std::size_t j = m - k;
        const __m128 rj = _mm_loadu_ps (re + j - 3), ij = _mm_loadu_ps (im + j - 3);
        const __m256d xkr = _mm256_cvtps_pd (_mm_loadu_ps (re + k));
        const __m256d xki = _mm256_cvtps_pd (_mm_loadu_ps (im + k));
        const __m256d xjr = _mm256_cvtps_pd (_mm_shuffle_ps (rj, rj, _MM_SHUFFLE (0, 1, 2, 3)));
        const __m256d xji = _mm256_cvtps_pd (_mm_shuffle_ps (ij, ij, _MM_SHUFFLE (0, 1, 2, 3)));

        const __m256d er = _mm256_add_pd (xkr, xjr), ei = _mm256_sub_pd (xki, xji);
        const __m256d dr = _mm256_sub_pd (xkr, xjr), di = _mm256_add_pd (xki, xji);
        const __m256d wr = _mm256_loadu_pd (splitCos.data() + k);
        const __m256d wi = _mm256_xor_pd (_mm256_loadu_pd (splitSin.data() + k), signBit);
        const __m256d orr = _mm256_sub_pd (_mm256_mul_pd (dr, wr), _mm256_mul_pd (di, wi));
        const __m256d oi = _mm256_add_pd (_mm256_mul_pd (dr, wi), _mm256_mul_pd (di, wr));

        const __m256d zkr = _mm256_sub_pd (er, oi);
        const __m256d zki = _mm256_xor_pd (_mm256_add_pd (ei, orr), signBit);
        const __m256d zjr = _mm256_add_pd (er, oi);
        const __m256d zji = _mm256_sub_pd (ei, orr);

        const __m256d klo = _mm256_unpacklo_pd (zkr, zki), khi = _mm256_unpackhi_pd (zkr, zki);
        _mm256_storeu_pd (z + 2 * k, _mm256_permute2f128_pd (klo, khi, 0x20));
        _mm256_storeu_pd (z + 2 * k + 4, _mm256_permute2f128_pd (klo, khi, 0x31));

        // Lane l belongs to point j - l: stored from j - 3 upwards.
        const __m256d jlo = _mm256_unpacklo_pd (zjr, zji), jhi = _mm256_unpackhi_pd (zjr, zji);
        _mm256_storeu_pd (z + 2 * (j - 3), _mm256_permute2f128_pd (jhi, jlo, 0x31));
        _mm256_storeu_pd (z + 2 * (j - 3) + 4, _mm256_permute2f128_pd (jhi, jlo, 0x20));
    }

    for (; k <= half; ++k)
        inverseSplitBin (z, w, k, m, re, im);

    complexPassesAvx (z);

    const double scale = 1.0 / (double) size;
    const __m256d scales = _mm256_setr_pd (scale, -scale, scale, -scale); // -x * s is x * -s, exactly
    const int* rev = bitReversed.data();
    std::size_t j = 0;

    for (; j + 2 <= m; j += 2)
    {
        const __m256d pair = loadPair (z + 2 * rev[j], z + 2 * rev[j + 1]);
        _mm_storeu_ps (output + 2 * j, _mm256_cvtpd_ps (_mm256_mul_pd (pair, scales)));
    }

    for (; j < m; ++j)
    {
        const double* zj = z + 2 * (std::size_t) rev[j];
        output[2 * j] = (float) (zj[0] * scale);
        output[2 * j + 1] = (float) (-zj[1] * scale);
    }
#else
    inverseSse2 (output, re, im);
#endif
}
} // namespace details

RealFft::RealFft() : impl (std::make_unique<details::VectorFFT>()) {}
RealFft::~RealFft() = default;
} // namespace marlo
