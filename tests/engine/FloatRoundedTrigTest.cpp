#include "engine/dsp/FloatRoundedTrig.h"
#include "engine/dsp/Simd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace marlo;

namespace
{
constexpr double pi = 3.141592653589793238462643383279;

bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

/** The error of an approximation relative to the library's double, as a multiple of 2^-49. */
double relativeError (double approximation, double library)
{
    return std::abs (approximation - library) / std::abs (library) / 0x1p-49;
}
} // namespace

TEST (FloatRoundedTrig, GivesTheFloatOfTheLibrarysDoubleBitForBit)
{
    // Random arguments over the LFO's cycle and the prewarp's range, and the hard places: next to
    // every multiple of pi/4 (where the reduction cancels and the quadrants meet) and next to
    // the pole of the tangent. Arguments past the reduction's range and odd values go to the
    // library.
    std::mt19937_64 generator (11);
    std::uniform_real_distribution<double> cycle (0.0, 2.0 * pi), prewarp (0.0, 0.4999 * pi), wide (-64.0, 64.0);

    auto check = [] (double x)
    {
        const float libraryCos = (float) std::cos (x), libraryTan = (float) std::tan (x);
        const float cosine = FloatRoundedTrig::cosine (x), tangent = FloatRoundedTrig::tangent (x);
        if (! sameBits (cosine, libraryCos))
            return ::testing::AssertionFailure() << "cos (" << x << "): " << cosine << " against " << libraryCos;
        if (! sameBits (tangent, libraryTan))
            return ::testing::AssertionFailure() << "tan (" << x << "): " << tangent << " against " << libraryTan;
        return ::testing::AssertionSuccess();
    };

    for (int i = 0; i < 300000; ++i)
    {
        ASSERT_TRUE (check (cycle (generator)));
        ASSERT_TRUE (check (prewarp (generator)));
        ASSERT_TRUE (check (wide (generator)));
    }

    for (int k = -80; k <= 80; ++k)
    {
        double x = k * pi / 4.0;
        for (int step = 0; step < 200; ++step)
        {
            ASSERT_TRUE (check (x));
            ASSERT_TRUE (check (-x));
            x = std::nextafter (x, 1.0e9);
        }
    }

    const double inf = std::numeric_limits<double>::infinity();
    for (const double x : { 0.0, -0.0, 1.0e-300, 4.9e-324, 1.0e-8, 63.9, 64.0, 64.1, 1.0e6, 1.0e300, inf, -inf })
        ASSERT_TRUE (check (x));

    EXPECT_TRUE (std::isnan (FloatRoundedTrig::cosine (std::numeric_limits<double>::quiet_NaN())));
    EXPECT_TRUE (std::isnan (FloatRoundedTrig::tangent (std::numeric_limits<double>::quiet_NaN())));
}

TEST (FloatRoundedTrig, TheApproximationsStayWithinTheirBoundSoTheLibraryIsRarelyNeeded)
{
    // The rounding check leans on the approximations' bound of 2^-49; were they worse, the floats
    // could still match by luck on the arguments tried above.
    std::mt19937_64 generator (12);
    std::uniform_real_distribution<double> wide (-64.0, 64.0);
    double worstCos = 0.0, worstTan = 0.0;
    int needsLibrary = 0;
    const int count = 1000000;

    for (int i = 0; i < count; ++i)
    {
        const double x = wide (generator);
        const double c = FloatRoundedTrig::cosineApproximation (x), t = FloatRoundedTrig::tangentApproximation (x);
        worstCos = std::max (worstCos, relativeError (c, std::cos (x)));
        worstTan = std::max (worstTan, relativeError (t, std::tan (x)));
        if (! FloatRoundedTrig::roundsLikeTheLibrary (c, (float) c))
            ++needsLibrary;
    }

    EXPECT_LT (worstCos, 0.25);
    EXPECT_LT (worstTan, 0.5);
    EXPECT_LT (needsLibrary, count / 10000);
}

TEST (FloatRoundedTrig, TheRoundingCheckRefusesValuesNearAMidpoint)
{
    // 1.5f's neighbours are 2^-23 away; the midpoint above it is 1.5 + 2^-24.
    const float f = 1.5f;
    EXPECT_TRUE (FloatRoundedTrig::roundsLikeTheLibrary (1.5, f));
    EXPECT_TRUE (FloatRoundedTrig::roundsLikeTheLibrary (1.5 + 0x1p-25, f));
    EXPECT_FALSE (FloatRoundedTrig::roundsLikeTheLibrary (1.5 + 0x1p-24 - 0x1p-50, f));
    EXPECT_FALSE (FloatRoundedTrig::roundsLikeTheLibrary (1.5 - 0x1p-24 + 0x1p-50, f));

    // Below a power of two the floats lie twice as close: 1 - 2^-25 is the midpoint under 1.
    EXPECT_TRUE (FloatRoundedTrig::roundsLikeTheLibrary (1.0, 1.0f));
    EXPECT_TRUE (FloatRoundedTrig::roundsLikeTheLibrary (1.0 - 0x1p-26, 1.0f));
    EXPECT_FALSE (FloatRoundedTrig::roundsLikeTheLibrary (1.0 - 0x1p-25 + 0x1p-50, 1.0f));
    EXPECT_TRUE (FloatRoundedTrig::roundsLikeTheLibrary (-1.0 + 0x1p-26, -1.0f));
    EXPECT_TRUE (FloatRoundedTrig::roundsLikeTheLibrary (1.0 + 0x1p-25, 1.0f));

    // Zero and values past the floats are left to the library.
    EXPECT_FALSE (FloatRoundedTrig::roundsLikeTheLibrary (0.0, 0.0f));
    EXPECT_FALSE (FloatRoundedTrig::roundsLikeTheLibrary (1.0e-40, (float) 1.0e-40));
    EXPECT_FALSE (FloatRoundedTrig::roundsLikeTheLibrary (1.0e39, std::numeric_limits<float>::infinity()));
}

TEST (FloatRoundedTrig, TheBlockKernelsGiveTheFloatsOfTheScalarFunctions)
{
    // Every kernel over arguments of every kind in one array: random ones, the hard places next
    // to multiples of pi/4, arguments whose approximation the rounding check refuses (so a lane
    // falls back to the library), and values past the range or not finite at all. Lengths that
    // leave a tail and a start off the vector alignment.
    std::mt19937_64 generator (13);
    std::uniform_real_distribution<double> wide (-64.0, 64.0), cycle (0.0, 2.0 * pi);
    std::vector<double> x;
    for (int i = 0; i < 20000; ++i)
    {
        x.push_back (wide (generator));
        x.push_back (cycle (generator));
    }
    for (int k = -8; k <= 8; ++k)
    {
        double a = k * pi / 4.0;
        for (int step = 0; step < 40; ++step, a = std::nextafter (a, 1.0e9))
            x.push_back (a);
    }

    // Arguments whose cosine or tangent lies on a midpoint between two floats, in several periods:
    // the ones kept are those where the approximation's float is not the library's, so a lane
    // that skipped the library would show.
    std::uniform_real_distribution<float> unit (0.1f, 0.9f), slope (0.1f, 10.0f);
    int wrongCosines = 0, wrongTangents = 0;
    for (int i = 0; i < 5000 && (wrongCosines < 20 || wrongTangents < 20); ++i)
    {
        const float f = unit (generator), g = slope (generator);
        const double cosineMidpoint = ((double) f + (double) std::nextafter (f, 1.0f)) * 0.5;
        const double tangentMidpoint = ((double) g + (double) std::nextafter (g, 100.0f)) * 0.5;
        const double a = std::acos (cosineMidpoint) + 2.0 * pi * (i % 7 - 3);
        const double b = std::atan (tangentMidpoint) + pi * (i % 11 - 5);
        if ((float) FloatRoundedTrig::cosineApproximation (a) != (float) std::cos (a) && wrongCosines++ < 20)
            x.insert (x.begin() + (std::ptrdiff_t) (generator() % x.size()), a);
        if ((float) FloatRoundedTrig::tangentApproximation (b) != (float) std::tan (b) && wrongTangents++ < 20)
            x.insert (x.begin() + (std::ptrdiff_t) (generator() % x.size()), b);
    }
    ASSERT_GE (wrongCosines, 20);
    ASSERT_GE (wrongTangents, 20);

    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    for (const double special : { 0.0, -0.0, 4.9e-324, 1.0e-300, 64.0, -64.0, 64.1, 1.0e6, 1.0e300, inf, -inf, nan })
        x.insert (x.begin() + (std::ptrdiff_t) (generator() % x.size()), special);

    std::vector<FloatRoundedTrig::Kernel> kernels { FloatRoundedTrig::Kernel::plain, FloatRoundedTrig::Kernel::sse2 };
    if (simd::processorHasAvx())
        kernels.push_back (FloatRoundedTrig::Kernel::avx);

    for (const auto kernel : kernels)
    {
        SCOPED_TRACE ((int) kernel);
        for (const int offset : { 0, 1, 3 })
            for (const int length : { 0, 1, 2, 3, 5, 7, (int) x.size() - 3 })
            {
                std::vector<float> cosines ((size_t) length + 1, 7.0f), tangents ((size_t) length + 1, 7.0f);
                FloatRoundedTrig::cosines (kernel, x.data() + offset, cosines.data(), length);
                FloatRoundedTrig::tangents (kernel, x.data() + offset, tangents.data(), length);

                for (int i = 0; i < length; ++i)
                {
                    const double a = x[(size_t) (offset + i)];
                    ASSERT_TRUE (sameBits (cosines[(size_t) i], FloatRoundedTrig::cosine (a))) << "cos (" << a << ")";
                    ASSERT_TRUE (sameBits (tangents[(size_t) i], FloatRoundedTrig::tangent (a))) << "tan (" << a << ")";
                }
                EXPECT_EQ (cosines[(size_t) length], 7.0f) << "wrote past the end";
                EXPECT_EQ (tangents[(size_t) length], 7.0f) << "wrote past the end";
            }
    }
}
