#include "engine/dsp/RealFft.h"
#include "engine/dsp/Simd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <string>
#include <random>
#include <vector>

using namespace marlo;

using marlo::RealFft;

namespace
{
std::vector<float> randomSignal (unsigned n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> x (n);
    for (auto& v : x)
        v = dist (rng);
    return x;
}

/** Bin k of the plain DFT, sum of x[j] e^(-2 pi i j k / n), in long double. */
std::complex<double> naiveBin (const std::vector<float>& x, unsigned k)
{
    const auto n = (unsigned) x.size();
    long double re = 0, im = 0;
    for (unsigned j = 0; j < n; ++j)
    {
        const long double angle = -2.0L * 3.14159265358979323846264338327950288L
                                  * (long double) (((unsigned long long) j * k) % n) / (long double) n;
        re += (long double) x[j] * std::cos (angle);
        im += (long double) x[j] * std::sin (angle);
    }
    return { (double) re, (double) im };
}

struct Spectrum
{
    std::vector<float> re, im;
};

Spectrum forward (RealFft& fft, const std::vector<float>& x)
{
    const auto bins = RealFft::complexSize ((unsigned) x.size());
    Spectrum s { std::vector<float> (bins, 99.0f), std::vector<float> (bins, 99.0f) };
    fft.init ((unsigned) x.size());
    fft.forward (x.data(), s.re.data(), s.im.data());
    return s;
}
} // namespace

// Every bin of the small sizes against the plain DFT: sign, scale, bin 0 and the Nyquist bin.
TEST (RealFft, MatchesTheNaiveDftForSmallSizes)
{
    for (unsigned n = 2; n <= 64; n *= 2)
    {
        const auto x = randomSignal (n, n);
        RealFft fft;
        const auto s = forward (fft, x);

        ASSERT_EQ (s.re.size(), n / 2 + 1);
        for (unsigned k = 0; k <= n / 2; ++k)
        {
            const auto expected = naiveBin (x, k);
            EXPECT_NEAR (s.re[k], expected.real(), 2.0e-5 * n) << "size " << n << " bin " << k;
            EXPECT_NEAR (s.im[k], expected.imag(), 2.0e-5 * n) << "size " << n << " bin " << k;
        }

        EXPECT_EQ (s.im[0], 0.0f);
        EXPECT_EQ (s.im[n / 2], 0.0f);
    }
}

TEST (RealFft, SpecialSignals)
{
    struct Case
    {
        const char* name;
        unsigned size;
        std::vector<float> input;
        std::vector<float> re, im;
    };

    const std::vector<Case> cases {
        { "two-point butterfly", 2, { 0.75f, -0.25f }, { 0.5f, 1.0f }, { 0.0f, 0.0f } },
        { "impulse", 8, { 1, 0, 0, 0, 0, 0, 0, 0 }, { 1, 1, 1, 1, 1 }, { 0, 0, 0, 0, 0 } },
        { "constant", 8, std::vector<float> (8, 0.5f), { 4, 0, 0, 0, 0 }, { 0, 0, 0, 0, 0 } },
        { "alternating", 4, { 1, -1, 1, -1 }, { 0, 0, 4 }, { 0, 0, 0 } },
        { "delayed impulse", 4, { 0, 1, 0, 0 }, { 1, 0, -1 }, { 0, -1, 0 } },
    };

    for (const auto& c : cases)
    {
        RealFft fft;
        const auto s = forward (fft, c.input);
        for (std::size_t k = 0; k < c.re.size(); ++k)
        {
            EXPECT_NEAR (s.re[k], c.re[k], 1.0e-6) << c.name << " bin " << k;
            EXPECT_NEAR (s.im[k], c.im[k], 1.0e-6) << c.name << " bin " << k;
        }
    }
}

// The sizes the convolvers use: a few bins each against the plain DFT, and the round trip.
TEST (RealFft, LargeSizesMatchTheDftAndInvertExactly)
{
    std::mt19937 rng (7);

    for (unsigned n = 128; n <= 32768; n *= 2)
    {
        const auto x = randomSignal (n, n + 1);
        RealFft fft;
        const auto s = forward (fft, x);

        std::vector<unsigned> bins { 0, 1, n / 4, n / 2 - 1, n / 2 };
        for (int i = 0; i < 4; ++i)
            bins.push_back (std::uniform_int_distribution<unsigned> (0, n / 2) (rng));

        const double tolerance = 1.0e-4 * std::sqrt ((double) n);
        for (auto k : bins)
        {
            const auto expected = naiveBin (x, k);
            EXPECT_NEAR (s.re[k], expected.real(), tolerance) << "size " << n << " bin " << k;
            EXPECT_NEAR (s.im[k], expected.imag(), tolerance) << "size " << n << " bin " << k;
        }

        std::vector<float> back (n, 99.0f);
        fft.inverse (back.data(), s.re.data(), s.im.data());

        float worst = 0.0f;
        for (unsigned j = 0; j < n; ++j)
            worst = std::max (worst, std::abs (back[j] - x[j]));
        EXPECT_LT (worst, 2.0e-6f) << "size " << n;
    }
}

TEST (RealFft, RoundTripForEverySmallSize)
{
    for (unsigned n = 2; n <= 64; n *= 2)
    {
        const auto x = randomSignal (n, 100 + n);
        RealFft fft;
        const auto s = forward (fft, x);
        std::vector<float> back (n);
        fft.inverse (back.data(), s.re.data(), s.im.data());
        for (unsigned j = 0; j < n; ++j)
            EXPECT_NEAR (back[j], x[j], 1.0e-6f) << "size " << n << " sample " << j;
    }
}

TEST (RealFft, InverseIgnoresTheImaginaryPartsOfTheEndBins)
{
    const auto x = randomSignal (16, 3);
    RealFft fft;
    auto s = forward (fft, x);
    s.im[0] = 5.0f;
    s.im[8] = -5.0f;

    std::vector<float> back (16);
    fft.inverse (back.data(), s.re.data(), s.im.data());
    for (unsigned j = 0; j < 16; ++j)
        EXPECT_NEAR (back[j], x[j], 1.0e-6f);
}

TEST (RealFft, ReinitialisingWithTheSameSizeKeepsTheTablesAndAnotherSizeWorks)
{
    marlo::details::OouraFFT fft;
    fft.init (256);
    const double* table = fft.getTableData();
    fft.init (256);
    EXPECT_EQ (fft.getTableData(), table);

    // Changing size and coming back still gives a correct transform.
    fft.init (64);
    fft.init (32);
    const auto x = randomSignal (32, 5);
    std::vector<float> re (17), im (17);
    fft.forward (x.data(), re.data(), im.data());
    const auto expected = naiveBin (x, 5);
    EXPECT_NEAR (re[5], expected.real(), 1.0e-4);
    EXPECT_NEAR (im[5], expected.imag(), 1.0e-4);
}

TEST (RealFft, SizesThatAreNotPowersOfTwoAreRefused)
{
    for (unsigned bad : { 0u, 1u, 3u, 12u, 1000u })
    {
        marlo::details::OouraFFT fft;
        fft.init (bad);
        EXPECT_EQ (fft.getSize(), 0u) << bad;

        std::vector<float> in (1024, 1.0f), re (1024, 7.0f), im (1024, 7.0f);
        fft.forward (in.data(), re.data(), im.data());
        fft.inverse (in.data(), re.data(), im.data());
        EXPECT_EQ (re[0], 7.0f) << bad;
        EXPECT_EQ (in[0], 1.0f) << bad;
    }
}

namespace
{
std::uint32_t bitsOf (float x)
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

/** Runs the vector transform with its AVX kernels or with its SSE2 ones. */
struct VectorPath
{
    const char* name;
    bool avx;
};

std::vector<VectorPath> vectorPaths()
{
    std::vector<VectorPath> paths { { "SSE2", false } };
    if (simd::processorHasAvx())
        paths.push_back ({ "AVX", true });
    return paths;
}

/** A VectorFFT prepared for one path; the process-wide AVX switch is back on afterwards. */
std::unique_ptr<details::VectorFFT> vectorFft (unsigned size, const VectorPath& path)
{
    simd::allowAvx (path.avx);
    auto fft = std::make_unique<details::VectorFFT>();
    fft->init (size);
    simd::allowAvx (true);
    return fft;
}

/** Signals for the bit-for-bit comparisons: noise over many magnitudes, and values whose signs
    and sizes stress the rounding (signed zeros, denormals, huge values, a lone impulse). */
std::vector<std::pair<std::string, std::vector<float>>> comparisonSignals (unsigned n)
{
    std::mt19937 rng (n);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::uniform_int_distribution<int> exponent (-40, 40);

    std::vector<float> wide (n), zeros (n), sparse (n), impulse (n, 0.0f), tiny (n);
    for (unsigned j = 0; j < n; ++j)
    {
        wide[j] = std::ldexp (dist (rng), exponent (rng));
        zeros[j] = dist (rng) < 0.0f ? -0.0f : 0.0f;
        sparse[j] = (j % 3 == 0) ? -0.0f : (j % 3 == 1 ? 0.0f : dist (rng));
        tiny[j] = 1.0e-40f * dist (rng);
    }
    impulse[n / 3] = -1.0f;

    return { { "noise", randomSignal (n, n + 17) }, { "wide", wide }, { "signed zeros", zeros },
             { "zeros and noise", sparse }, { "negative zeros", std::vector<float> (n, -0.0f) },
             { "impulse", impulse }, { "denormals", tiny }, { "huge", std::vector<float> (n, 3.0e38f) } };
}
} // namespace

// The vector transform against the scalar one, bit for bit, both directions, every size: the
// butterflies, the twiddles, the split and the bit-reversed reads must all do the same arithmetic.
TEST (RealFft, VectorTransformGivesTheScalarTransformsFloats)
{
    for (unsigned n = 2; n <= 32768; n *= 2)
    {
        details::OouraFFT reference;
        reference.init (n);
        const unsigned bins = n / 2 + 1;

        for (const auto& path : vectorPaths())
        {
            auto fft = vectorFft (n, path);
            ASSERT_EQ (fft->usesAvx(), path.avx);

            for (const auto& [name, x] : comparisonSignals (n))
            {
                std::vector<float> expectedRe (bins), expectedIm (bins), re (bins, 99.0f), im (bins, 99.0f);
                reference.forward (x.data(), expectedRe.data(), expectedIm.data());
                fft->forward (x.data(), re.data(), im.data());

                for (unsigned k = 0; k < bins; ++k)
                {
                    ASSERT_EQ (bitsOf (re[k]), bitsOf (expectedRe[k])) << path.name << ", size " << n << ", " << name << ", bin " << k;
                    ASSERT_EQ (bitsOf (im[k]), bitsOf (expectedIm[k])) << path.name << ", size " << n << ", " << name << ", bin " << k;
                }

                // The inverse of an arbitrary half-spectrum (the signal's samples taken as bins,
                // the end bins' imaginary parts included, which both ignore).
                std::vector<float> specRe (bins), specIm (bins);
                for (unsigned k = 0; k < bins; ++k)
                {
                    specRe[k] = x[(2 * k) % n];
                    specIm[k] = x[(2 * k + 1) % n];
                }

                std::vector<float> expected (n), y (n, 99.0f);
                reference.inverse (expected.data(), specRe.data(), specIm.data());
                fft->inverse (y.data(), specRe.data(), specIm.data());

                for (unsigned j = 0; j < n; ++j)
                    ASSERT_EQ (bitsOf (y[j]), bitsOf (expected[j])) << path.name << ", size " << n << ", " << name << ", sample " << j;
            }
        }
    }
}

TEST (RealFft, VectorTransformRefusesWhatTheScalarOneRefuses)
{
    for (const auto& path : vectorPaths())
    {
        for (unsigned bad : { 0u, 1u, 3u, 12u, 1000u })
        {
            auto fft = vectorFft (bad, path);
            EXPECT_EQ (fft->getSize(), 0u) << bad;

            std::vector<float> in (1024, 1.0f), re (1024, 7.0f), im (1024, 7.0f);
            fft->forward (in.data(), re.data(), im.data());
            fft->inverse (in.data(), re.data(), im.data());
            EXPECT_EQ (re[0], 7.0f) << bad;
            EXPECT_EQ (in[0], 1.0f) << bad;
        }

        // From a refused size back to a good one.
        auto fft = vectorFft (12, path);
        fft->init (16);
        const auto x = randomSignal (16, 8);
        std::vector<float> re (9), im (9);
        fft->forward (x.data(), re.data(), im.data());
        const auto expected = naiveBin (x, 3);
        EXPECT_NEAR (re[3], expected.real(), 1.0e-5) << path.name;
        EXPECT_NEAR (im[3], expected.imag(), 1.0e-5) << path.name;
    }
}

// The padded forward reads only the first count samples (what lies past them must not matter)
// and gives the scalar transform of the zero-padded input, bit for bit.
TEST (RealFft, PaddedForwardIsTheTransformOfTheZeroPaddedInput)
{
    for (unsigned n : { 2u, 4u, 8u, 64u, 512u, 16384u })
    {
        details::OouraFFT reference;
        reference.init (n);
        const unsigned bins = n / 2 + 1;

        for (const auto& path : vectorPaths())
        {
            auto fft = vectorFft (n, path);

            for (unsigned count : { 0u, 1u, 3u, n / 2, n - 1, n })
            {
                if (count > n)
                    continue;

                auto x = randomSignal (n, n + count);
                auto padded = x;
                std::fill (padded.begin() + count, padded.end(), 0.0f);
                std::fill (x.begin() + count, x.end(), 1.0e30f); // never read

                std::vector<float> expectedRe (bins), expectedIm (bins), re (bins), im (bins);
                reference.forward (padded.data(), expectedRe.data(), expectedIm.data());
                fft->forwardPadded (x.data(), count, re.data(), im.data());

                for (unsigned k = 0; k < bins; ++k)
                {
                    ASSERT_EQ (bitsOf (re[k]), bitsOf (expectedRe[k])) << path.name << ", size " << n << ", count " << count << ", bin " << k;
                    ASSERT_EQ (bitsOf (im[k]), bitsOf (expectedIm[k])) << path.name << ", size " << n << ", count " << count << ", bin " << k;
                }
            }
        }
    }
}
