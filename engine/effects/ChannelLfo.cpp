/*
 * Sets up the per-channel phases and depth smoothers that the header's inline methods step every
 * sample. prepare() sizes both vectors, reset() and setPhase() place phases, and setFrequency()
 * turns the rate into a per-sample phase step. Each phase that a setter stores has been clamped or
 * wrapped into 0..2 pi, so advance() only has to handle overshoot past 2 pi.
 */
#include "effects/ChannelLfo.h"

#include "dsp/SampleRateLimits.h"

#include <algorithm>

namespace marlo
{
namespace
{
constexpr double depthRampSeconds = 0.05;
}

ChannelLfo::ChannelLfo()
{
    prepare (44100.0, 1);
}

void ChannelLfo::prepare (double newSampleRate, int numChannels)
{
    if (SampleRateLimits::isPositive (newSampleRate))
        sampleRate = newSampleRate;

    const auto channels = (size_t) std::max (1, numChannels);
    // Added channels get copies of a smoother built from the current depth, and new phases start
    // at 0.
    depths.resize (channels, ChannelSmoother (depth));
    phases.resize (channels, 0.0);

    for (auto& d : depths)
    {
        d.setTargetValue (depth);
        // Each smoother is re-timed to the rate and, as the header says, left resting on the last
        // depth set.
        d.reset (sampleRate, depthRampSeconds, 1);
    }

    updateIncrement();
}

void ChannelLfo::reset (double phase)
{
    for (auto& d : depths)
        d.reset (sampleRate, depthRampSeconds, 1);

    // Out-of-range phases are clamped, not wrapped: 7.0 becomes 2 pi and -1.0 becomes 0.
    const double p = std::isnan (phase) ? 0.0 : std::clamp (phase, 0.0, twoPi);
    std::fill (phases.begin(), phases.end(), p);
}

void ChannelLfo::setFrequency (double hz) noexcept
{
    frequency = hz;
    updateIncrement();
}

void ChannelLfo::setSkew (double newSkew) noexcept
{
    // A NaN skew is ignored and the previous skew is kept.
    if (! std::isnan (newSkew))
        skew = std::clamp (newSkew, 0.0, 1.0);
}

void ChannelLfo::setDepth (float x) noexcept
{
    depth = x;

    for (auto& d : depths)
        d.setTargetValue (x);
}

void ChannelLfo::setPhase (int channel, double phase) noexcept
{
    if (channel >= 0 && (size_t) channel < phases.size())
        phases[(size_t) channel] = wrap (phase);
}

double ChannelLfo::getPhase (int channel) const noexcept
{
    return channel >= 0 && (size_t) channel < phases.size() ? phases[(size_t) channel] : 0.0;
}

double ChannelLfo::wrap (double phase) noexcept
{
    if (phase >= 0.0 && phase < twoPi)
        return phase;

    double p = std::fmod (phase, twoPi);
    if (p < 0.0)
        p += twoPi;

    // fmod of an infinite phase is NaN, which fails both tests and gives 0. If adding 2 pi to a
    // tiny negative remainder rounds up to exactly 2 pi, the result is also 0.
    return p >= 0.0 && p < twoPi ? p : 0.0;
}

void ChannelLfo::updateIncrement() noexcept
{
    // prepare() keeps the rate positive, so only the frequency can make this non-finite. For
    // example, 1 Hz at 44100 Hz gives about 0.0001425 rad per sample, and -1 Hz wraps to 2 pi
    // minus that step.
    increment = twoPi * frequency / sampleRate;

    // A rate that cannot be stepped leaves the oscillator standing; any finite rate is wrapped.
    if (! std::isfinite (increment))
        increment = 0.0;
    else if (increment < 0.0 || increment >= twoPi)
        increment = wrap (increment);
}
} // namespace marlo
