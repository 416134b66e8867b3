/*
 * Linear per-channel ramps. Each channel keeps its current value, target, step and countdown in
 * parallel vectors. reset resizes these to the channel count and settles every channel on its
 * target. setTargetValue gives each changed channel a step that reaches the new value in
 * rampLength samples.
 */
#include "dsp/ChannelSmoother.h"

#include <algorithm>
#include <cmath>

namespace marlo
{
ChannelSmoother::ChannelSmoother (float initialValue)
    : current (1, initialValue), target (1, initialValue), step (1, 0.0f), countdown (1, 0)
{
}

void ChannelSmoother::reset (double sampleRate, double rampSeconds, int numChannels)
{
    const auto channels = (size_t) std::max (1, numChannels);
    // New channels start at channel 0's target.
    const float first = target[0];

    current.resize (channels, first);
    target.resize (channels, first);
    step.resize (channels, 0.0f);
    countdown.resize (channels, 0);

    // A NaN, negative or absurdly long ramp is clamped rather than cast out of range.
    const double length = std::floor (sampleRate * rampSeconds);
    // For example, 44100 Hz times 0.05 s gives 2205. A ramp shorter than one sample gives 0, and
    // targets are then taken at once.
    rampLength = length >= 1.0 ? (int) std::min (length, 1.0e9) : 0;

    for (size_t c = 0; c < channels; ++c)
    {
        current[c] = target[c];
        step[c] = 0.0f;
        countdown[c] = 0;
    }
}

void ChannelSmoother::setTargetValue (float x) noexcept
{
    for (size_t c = 0; c < target.size(); ++c)
    {
        // An unchanged target does not restart a ramp already running.
        if (target[c] == x)
            continue;

        target[c] = x;

        if (rampLength > 0)
        {
            countdown[c] = rampLength;
            // The step starts from the current value, so a new target set mid-ramp continues from
            // where the ramp is; for example, 0 to 1 over 4 samples steps by 0.25.
            step[c] = (x - current[c]) / (float) rampLength;
        }
        else
        {
            countdown[c] = 0;
            current[c] = x;
        }
    }
}
} // namespace marlo
