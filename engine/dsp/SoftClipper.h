#pragma once

#include <cmath>

namespace marlo
{
/**
    The output stage's soft clipper: an odd rational curve that leaves small signals almost
    untouched and bends loud ones smoothly towards ±1.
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

        const double x2 = (double) (x * x);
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
