#include "effects/ChannelLfo.h"

#include "dsp/SampleRateLimits.h"

#include <algorithm>
#include <cstring>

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
    depths.resize (channels, ChannelSmoother (depth));
    phases.resize (channels, 0.0);

    for (auto& d : depths)
    {
        d.setTargetValue (depth);
        d.reset (sampleRate, depthRampSeconds, 1);
    }

    trigKernel = FloatRoundedTrig::fastestKernel();
    lastCount = 0;
    updateIncrement();
}

void ChannelLfo::reset (double phase)
{
    for (auto& d : depths)
        d.reset (sampleRate, depthRampSeconds, 1);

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

    return p >= 0.0 && p < twoPi ? p : 0.0;
}

void ChannelLfo::values (int channel, float* out, int n) noexcept
{
    if (channel < 0 || (size_t) channel >= phases.size())
    {
        std::fill_n (out, std::max (0, n), 0.0f);
        return;
    }

    auto& phase = phases[(size_t) channel];
    auto& depthRamp = depths[(size_t) channel];

    for (int start = 0; start < n; start += blockLength)
    {
        const int count = std::min (blockLength, n - start);
        for (int i = 0; i < count; ++i)
        {
            blockPhases[i] = phase;
            phase += increment;
            if (phase >= twoPi)
                phase = wrap (phase);
        }

        const bool asBefore = count <= lastCount && shape == lastShape && skew == lastSkew
                           && std::memcmp (blockPhases, lastPhases, sizeof (double) * (size_t) count) == 0;
        if (! asBefore)
        {
            shapeBlock (blockPhases, lastShapes, count);
            std::copy_n (blockPhases, count, lastPhases);
            lastCount = count;
            lastShape = shape;
            lastSkew = skew;
        }

        float* const o = out + start;
        for (int i = 0; i < count; ++i)
            o[i] = lastShapes[i] * depthRamp.getNextValue (0);
    }
}

void ChannelLfo::shapeBlock (const double* p, float* shapes, int n) noexcept
{
    if (shape == 1 || shape == 2 || shape == 3)
    {
        for (int i = 0; i < n; ++i)
            shapes[i] = shapeValue (skewed (p[i]));
        return;
    }

    // The cosine's floats for the whole block side by side; negated as shapeValue() does.
    for (int i = 0; i < n; ++i)
        shapeArguments[i] = skewed (p[i]);
    FloatRoundedTrig::cosines (trigKernel, shapeArguments, shapes, n);
    for (int i = 0; i < n; ++i)
        shapes[i] = -shapes[i];
}

void ChannelLfo::updateIncrement() noexcept
{
    increment = twoPi * frequency / sampleRate;

    // A rate that cannot be stepped leaves the oscillator standing; any finite rate is wrapped.
    if (! std::isfinite (increment))
        increment = 0.0;
    else if (increment < 0.0 || increment >= twoPi)
        increment = wrap (increment);
}
} // namespace marlo
