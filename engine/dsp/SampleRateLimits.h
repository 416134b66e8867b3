#pragma once

#include <algorithm>
#include <cmath>

namespace marlo
{
/** The sample rates the effects accept: a rate that is not a positive number counts as 44.1 kHz,
    and rates are held at 10 MHz, past which ramp and buffer lengths would overflow. The effects'
    building blocks, which their effect prepares with a usable rate, keep their last rate when
    given one that is not a positive number. */
struct SampleRateLimits
{
    static constexpr double fallback = 44100.0;
    static constexpr double highest = 1.0e7;

    /** A positive, finite rate. */
    static bool isPositive (double rate) noexcept { return rate > 0.0 && std::isfinite (rate); }

    static double usable (double rate) noexcept
    {
        if (! isPositive (rate))
            return fallback;
        return std::min (rate, highest);
    }
};
} // namespace marlo
