/*
 * Keeps the two-channel filter's cutoff glide and coefficients. prepare() and reset() re-time the
 * ramp and keep its target within the cutoff limit. The per-sample path steps the ramp once per
 * frame and recomputes the coefficients from the ramped cutoff. processStereo() uses the SSE2 lane
 * pair only while no glide runs, because the pair carries fixed coefficients.
 */
#include "dsp/SmoothedStateVariableFilter.h"

#include "dsp/VectorOps.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace marlo
{
namespace
{
// A NaN comes out as the limit, because both comparisons fail.
float clampToLimit (float hz, float limit) noexcept
{
    return std::max (0.0f, std::min (limit, hz));
}
} // namespace

SmoothedStateVariableFilter::SmoothedStateVariableFilter() noexcept = default;

void SmoothedStateVariableFilter::prepare (double newSampleRate) noexcept
{
    // Comparisons with NaN fail, so NaN, zero, negative and over-100-MHz rates all return here, as
    // does an unchanged rate.
    if (! (newSampleRate > 0.0 && newSampleRate <= 1.0e8) || newSampleRate == sampleRate)
        return;

    sampleRate = newSampleRate;
    // Just under Nyquist, at most 22 kHz: 44100 gives 22000 and 8000 gives 3999, and the max keeps
    // rates below 2 at 0.
    cutoffLimit = (float) std::max (0.0, std::min (22000.0, (newSampleRate - 2.0) * 0.5));

    cutoffRamp.reset (newSampleRate);
    cutoffRamp.settleAt (clampToLimit (cutoffRamp.target, cutoffLimit));
    cutoff = cutoffRamp.current;
    updateCoefficients();
}

void SmoothedStateVariableFilter::setCutoffFrequency (float hz) noexcept
{
    const float atLeastOne = hz >= 1.0f ? hz : 1.0f; // a NaN fails the comparison too
    cutoffRamp.setTarget (std::min (atLeastOne, cutoffLimit));
}

void SmoothedStateVariableFilter::reset() noexcept
{
    state[0] = {};
    state[1] = {};

    cutoffRamp.reset (sampleRate);
    cutoffRamp.setTarget (clampToLimit (cutoffRamp.target, cutoffLimit));
    cutoff = cutoffRamp.current;
    updateCoefficients();
}

void SmoothedStateVariableFilter::processStereo (float* left, float* right, int numSamples) noexcept
{
#if BRELIX_SIMD_SSE2
    // One buffer as both channels runs through the two states in turn, which the lanes cannot do.
    if (left != right && ! cutoffRamp.isRunning())
    {
        // The states travel into the lanes and come back through keep(), so the scalar path later
        // continues from them.
        Pair p = pair();
        simd::sse2::runChannelPair (left, right, left, right, numSamples, [&p] (__m128 x) { return p.process (x); });
        keep (p);
        return;
    }
#endif

    processStereoReference (left, right, numSamples);
}

void SmoothedStateVariableFilter::processStereoReference (float* left, float* right, int numSamples) noexcept
{
    // The glide steps once per frame, before both channels, matching processSample() taking
    // channel 0 first.
    for (int i = 0; i < numSamples; ++i)
    {
        if (cutoffRamp.isRunning())
            stepGlide();

        left[i] = filter (left[i], state[0]);
        right[i] = filter (right[i], state[1]);
    }
}

void SmoothedStateVariableFilter::updateCoefficients() noexcept
{
    const float T = (float) (1.0 / sampleRate);

    // Keeps the tangent finite even for a cutoff at or above Nyquist; within the cutoff limit this
    // bound is never reached.
    const float normalised = juce::jlimit (0.0f, 0.49999f, cutoff * T);

    // g = tan(pi * fc / fs): 1000 Hz at 44100 gives normalised 0.02268 and g of about 0.0714, and
    // q = 1 gives R = 0.5.
    g = std::tan (juce::MathConstants<float>::twoPi * normalised / 2.0f);
    R = 1.0f / (2.0f * q);
    denominatorInverse = 1.0f / (1.0f + 2.0f * R * g + g * g);
}
} // namespace marlo
