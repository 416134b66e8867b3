#pragma once

#include <algorithm>
#include <cmath>

namespace marlo
{
/**
    A linear ramp towards a target, advanced one step per sample by its owner.

    The ramp length is set by reset() to 10 ms at the given rate; setTarget() restarts the ramp
    over that length whenever the target changes. The parameters keep ramps of this type that
    follow their values, and the effects keep their own for their smoothed settings.
*/
struct ParameterRamp
{
    double sampleRate = 44100.0;
    float current = 0.01f;
    float target = 0.01f;
    float step = 0.0f;
    int countdown = -1; ///< samples left in the running ramp; 0 or below means idle
    int steps = 441;    ///< ramp length in samples

    /** Starts a ramp towards x, unless x is already the target (a NaN always differs). */
    void setTarget (float x) noexcept
    {
        if (x == target)
            return;

        target = x;
        countdown = steps;

        if (steps > 0)
            step = (x - current) / (float) steps;
        else
            current = x;
    }

    /** The next value of the ramp; the target once the ramp is idle. */
    float next() noexcept
    {
        if (countdown <= 0)
            return target;

        --countdown;
        current = countdown > 0 ? current + step : target;
        return current;
    }

    /** Re-times the ramp to 10 ms at the given rate and ends any glide at its target. */
    void reset (double newSampleRate) noexcept
    {
        sampleRate = newSampleRate;
        // Held to a length an int can count, whatever rate arrives.
        const double length = std::floor (newSampleRate * 0.01);
        steps = length >= 1.0 ? (int) std::min (length, 1.0e9) : 0;
        countdown = -1;
        current = target;
    }

    /** Places the ramp at rest on a value, with no glide. */
    void settleAt (float x) noexcept
    {
        current = target = x;
        countdown = -1;
    }

    bool isRunning() const noexcept { return countdown > 0; }
};
} // namespace marlo
