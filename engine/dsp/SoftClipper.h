#pragma once

#include <cmath>
#include <limits>

namespace marlo
{
/**
    The output stage's soft clipper: an odd rational curve that leaves small signals almost
    untouched and bends loud ones smoothly towards ±B / K (1.00808), which it reaches in float
    from about 1e10 on. Every input gives a finite output within that bound: where the square
    of the input no longer fits a float (and for infinities) the curve's limit itself, for a NaN
    silence.
*/
struct SoftClipper
{
    static float process (float x) noexcept
    {
        constexpr double A = 0.893229853513558;
        constexpr double B = 0.821226666969744;
        constexpr double W = 2.45550750702956;
        constexpr double U = 2.44506634652299;
        constexpr double K = 0.814642734961073;
        constexpr float limit = (float) (B / K);

        const float square = x * x;
        if (! (square <= std::numeric_limits<float>::max()))
            return x > 0.0f ? limit : (x < 0.0f ? -limit : 0.0f);

        const double x2 = (double) square;
        const double ax = std::abs ((double) x);
        const double y = (double) x * (A * x2 + B * x2 * ax + W * (1.0 + ax))
                         / (U + (x2 + U) * std::abs ((double) x + K * (double) x * ax));
        return (float) y;
    }

    static void process (float* samples, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
            samples[i] = process (samples[i]);
    }
};
} // namespace marlo
