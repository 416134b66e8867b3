#include "engine/dsp/FloatRoundedTrig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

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
