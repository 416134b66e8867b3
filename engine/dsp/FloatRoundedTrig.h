#pragma once

#include "dsp/Simd.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace marlo
{
/**
    (float) std::cos (x) and (float) std::tan (x) for double arguments, bit for bit, at a fraction
    of the library's cost.

    Each works the function out in double precision with its own range reduction and series, to
    within 2^-49 of the true value, and rounds that to float. Where the result lies so near the
    midpoint between two floats that the library's double (within one double ulp of the true
    value) could round the other way, or where the argument is outside the range the reduction is
    built for, it calls the library instead. So the float is always the one the library's double
    rounds to, and the library runs for about one argument in a million.

    cosines() and tangents() work out many arguments at once, two (SSE2) or four (AVX) side by
    side with the arithmetic of cosine() and tangent(), and give their floats bit for bit.
*/
struct FloatRoundedTrig
{
    static constexpr double maximumArgument = 64.0;

    /** The kernels of cosines() and tangents(): one argument at a time through cosine() and
        tangent() (the reference), or side by side. */
    enum class Kernel { plain, sse2, avx };

    /** out[i] = cosine (x[i]) for i < n. */
    static void cosines (Kernel kernel, const double* x, float* out, int n) noexcept;

    /** out[i] = tangent (x[i]) for i < n. */
    static void tangents (Kernel kernel, const double* x, float* out, int n) noexcept;

    /** (float) std::cos (x). */
    BRELIX_FORCE_INLINE static float cosine (double x) noexcept
    {
        if (! (std::abs (x) <= maximumArgument))
            return (float) std::cos (x);

        const double v = cosineApproximation (x);
        const float f = (float) v;
        return roundsLikeTheLibrary (v, f) ? f : (float) std::cos (x);
    }

    /** (float) std::tan (x). */
    static float tangent (double x) noexcept
    {
        if (! (std::abs (x) <= maximumArgument))
            return (float) std::tan (x);

        const double v = tangentApproximation (x);
        const float f = (float) v;
        return roundsLikeTheLibrary (v, f) ? f : (float) std::tan (x);
    }

    /** The double approximations behind them, without the rounding check (|x| up to
        maximumArgument): what the tests measure against the library. */
    BRELIX_FORCE_INLINE static double cosineApproximation (double x) noexcept
    {
        // Only the series that the quadrant needs.
        const Reduced a = reduce (x);
        const int q = a.quadrant & 3;
        const double v = (q & 1) != 0 ? sineSeries (a.r) : cosineSeries (a.r);
        return q == 1 || q == 2 ? -v : v;
    }

    static double tangentApproximation (double x) noexcept
    {
        const Reduced a = reduce (x);
        double s, c;
        sineAndCosine (a.r, s, c);
        return (a.quadrant & 1) != 0 ? -c / s : s / c;
    }

    /** True when v, within 2^-49 of a true value, and any double within one ulp of that value
        round to the same float f = (float) v. */
    BRELIX_FORCE_INLINE static bool roundsLikeTheLibrary (double v, float f) noexcept
    {
        std::uint32_t bits;
        std::memcpy (&bits, &f, sizeof (bits));
        const std::uint32_t exponentBits = bits & 0x7f800000u;

        // Zero, subnormal, infinite and NaN results are left to the library.
        if (exponentBits == 0 || exponentBits == 0x7f800000u)
            return false;

        // Half the gap to the neighbouring floats; below a power of two the gap halves.
        float power;
        std::memcpy (&power, &exponentBits, sizeof (power));
        const double toward = std::abs (v) - std::abs ((double) f);
        const double halfGap = (double) power * ((bits & 0x007fffffu) == 0 && toward < 0.0 ? 0x1p-25 : 0x1p-24);
        return std::abs (toward) + std::abs (v) * 0x1p-47 < halfGap;
    }

    // The range reduction's constants and the series' coefficients, which the block kernels share.
    // pi/2 in three parts: the first two have trailing zero bits, so their products with a small
    // whole number are exact, and x minus the first is exact too.
    static constexpr double halfPi1 = 0x1.921fb544p+0;
    static constexpr double halfPi2 = 0x1.0b4611a6p-34;
    static constexpr double halfPi3 = 0x1.3198a2e037073p-69;
    static constexpr double twoOverPi = 0.63661977236758134308;
    static constexpr double roundingShift = 6755399441055744.0; // 1.5 x 2^52

    static constexpr double sine3 = -1.0 / 6.0, sine5 = 1.0 / 120.0, sine7 = -1.0 / 5040.0;
    static constexpr double sine9 = 1.0 / 362880.0, sine11 = -1.0 / 39916800.0, sine13 = 1.0 / 6227020800.0;
    static constexpr double sine15 = -1.0 / 1307674368000.0;
    static constexpr double cosine2 = -0.5, cosine4 = 1.0 / 24.0, cosine6 = -1.0 / 720.0;
    static constexpr double cosine8 = 1.0 / 40320.0, cosine10 = -1.0 / 3628800.0, cosine12 = 1.0 / 479001600.0;
    static constexpr double cosine14 = -1.0 / 87178291200.0, cosine16 = 1.0 / 20922789888000.0;

private:
    struct Reduced
    {
        double r;     ///< x - quadrant x pi/2, within about pi/4
        int quadrant;
    };

    BRELIX_FORCE_INLINE static Reduced reduce (double x) noexcept
    {
        const double k = (x * twoOverPi + roundingShift) - roundingShift;
        return { ((x - k * halfPi1) - k * halfPi2) - k * halfPi3, (int) k };
    }

    /** The Taylor series of sin and cos to the 15th and 16th powers: below 2^-53 of truncation
        error for |r| <= 0.8. */
    BRELIX_FORCE_INLINE static double sineSeries (double r) noexcept
    {
        // Split in powers of z^2 so that the two halves evaluate side by side.
        const double z = r * r, z2 = z * z;
        const double odd = sine3 + z2 * (sine7 + z2 * (sine11 + z2 * sine15));
        const double even = sine5 + z2 * (sine9 + z2 * sine13);
        return r + r * (z * (odd + z * even));
    }

    BRELIX_FORCE_INLINE static double cosineSeries (double r) noexcept
    {
        const double z = r * r, z2 = z * z;
        const double odd = cosine2 + z2 * (cosine6 + z2 * (cosine10 + z2 * cosine14));
        const double even = cosine4 + z2 * (cosine8 + z2 * (cosine12 + z2 * cosine16));
        return 1.0 + z * (odd + z * even);
    }

    static void sineAndCosine (double r, double& s, double& c) noexcept
    {
        s = sineSeries (r);
        c = cosineSeries (r);
    }
};
} // namespace marlo
