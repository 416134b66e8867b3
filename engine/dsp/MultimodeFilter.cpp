/*
 * Drives MultimodeFilter with one StateVariableCore coefficient set shared by all channels and one
 * State per channel. Three per-channel ChannelSmoother gains weight the low-, band- and high-pass
 * outputs. updateCoefficients() maps type, frequency, resonance and gain to a warped frequency, a
 * damping and three target gains. process() then runs two resting channels side by side in SSE2
 * lanes, or else uses processReference(), which reads the gains every sample while they glide and
 * once per block afterwards.
 */
#include "dsp/MultimodeFilter.h"

#include "dsp/SampleRateLimits.h"
#include "dsp/Simd.h"
#include "dsp/VectorOps.h"

#include <algorithm>
#include <cmath>

namespace marlo
{
namespace
{
constexpr double mixRampSeconds = 0.05;

// Shelves and tilt divide by the square root of the gain: keep it off zero there.
constexpr double minimumRootGain = 1.0e-6;
}

MultimodeFilter::MultimodeFilter()
{
    // Preparing for one channel at 44100 makes a default-built filter usable before any prepare()
    // call.
    prepare (44100.0, 1);
}

void MultimodeFilter::prepare (double newSampleRate, int numChannels)
{
    if (SampleRateLimits::isPositive (newSampleRate))
        sampleRate = newSampleRate;

    // A count of zero or less still keeps one channel state.
    const int channels = std::max (1, numChannels);
    states.resize ((size_t) channels);

    for (auto* mix : { &lowPassMix, &bandPassMix, &highPassMix })
        mix->reset (sampleRate, mixRampSeconds, channels);

    updateCoefficients();
    reset();
}

void MultimodeFilter::reset()
{
    std::fill (states.begin(), states.end(), StateVariableCore::State {});

    for (auto* mix : { &lowPassMix, &bandPassMix, &highPassMix })
        mix->reset (sampleRate, mixRampSeconds, (int) states.size());
}

void MultimodeFilter::updateCoefficients() noexcept
{
    const double q = StateVariableCore::usableResonance (resonance);
    // A NaN gain becomes 1, which is flat, and a negative gain becomes 0.
    const double linear = std::isnan (gain) ? 1.0 : std::max (gain, 0.0);
    const double a = std::sqrt (linear);
    // safeA replaces a only where it divides. Mix gains use a itself, so gain 0 still mixes to a
    // true zero: a bell at gain 0 gets mBP = 0.
    const double safeA = std::max (a, minimumRootGain);
    const double t = StateVariableFilter::prewarp (frequency, sampleRate);

    double warped = t, damping = 1.0 / q;
    double mLP = 1.0, mBP = 0.0, mHP = 0.0;

    switch (type)
    {
        case lowPass:   break;
        case bandPass:  mLP = 0.0; mBP = 1.0 / q; break;
        case highPass:  mLP = 0.0; mHP = 1.0; break;
        // With a = 1 the bell mixes lp + bp/q + hp at damping 1/q, the state-variable sum that
        // gives back the input, so gain 1 is flat.
        case bell:      damping = 1.0 / (safeA * q); mBP = a / q; mHP = 1.0; break;
        case lowShelf:  warped = t / std::sqrt (safeA); mLP = a * a; mBP = a / q; mHP = 1.0; break;
        case highShelf: warped = t * std::sqrt (a); mBP = a / q; mHP = a * a; break;
        case notch:     mHP = 1.0; break;
        case allPass:   mBP = -1.0 / q; mHP = 1.0; break;
        // Tilt weights the low end by 1/gain and the high end by gain, and moves the warped
        // frequency by a.
        case tilt:      warped = t * a; mLP = 1.0 / (safeA * safeA); mBP = 1.0 / q; mHP = a * a; break;
        default:        break;
    }

    // The coefficients change at once; only the three mix gains glide, towards the targets set
    // below.
    core.set ((float) warped, (float) damping);

    lowPassMix.setTargetValue ((float) mLP);
    bandPassMix.setTargetValue ((float) mBP);
    highPassMix.setTargetValue ((float) mHP);
}

void MultimodeFilter::process (float* const* channels, int numChannels, int numSamples) noexcept
{
#if BRELIX_SIMD_SSE2
    // Two channels at rest run side by side in lanes 0 and 1, with the arithmetic of the loop below.
    if (numChannels == 2 && states.size() >= 2 && channels[0] != nullptr && channels[1] != nullptr
        && channels[0] != channels[1] && ! isGliding())
    {
        // The lane path needs exactly two channels, at least two prepared states, two distinct
        // non-null buffers and no gliding gain. Any other case goes to the reference loop.
        processPairAtRest (channels[0], channels[1], numSamples);
        return;
    }
#endif

    processReference (channels, numChannels, numSamples);
}

bool MultimodeFilter::isGliding() const noexcept
{
    // One gliding gain on any prepared channel is enough to rule out the lane path.
    for (int c = 0; c < (int) states.size(); ++c)
        if (lowPassMix.isSmoothing (c) || bandPassMix.isSmoothing (c) || highPassMix.isSmoothing (c))
            return true;
    return false;
}

#if BRELIX_SIMD_SSE2
void MultimodeFilter::processPairAtRest (float* left, float* right, int numSamples) noexcept
{
    Pair p = pair();
    // The lanes filter both channels in place. keep() must follow, or the updated states in p are
    // lost.
    simd::sse2::runChannelPair (left, right, left, right, numSamples, [&p] (__m128 x) { return p.process (x); });
    keep (p);
}
#endif

void MultimodeFilter::processReference (float* const* channels, int numChannels, int numSamples) noexcept
{
    // Channels beyond the prepared count are left untouched.
    const int count = std::min (numChannels, (int) states.size());

    for (int c = 0; c < count; ++c)
    {
        float* data = channels[c];
        // A null channel is skipped, and its state does not advance.
        if (data == nullptr)
            continue;

        auto& s = states[(std::size_t) c];
        // i is shared by both loops, so the resting loop picks up at the sample where the glide
        // ended.
        int i = 0;

        // While the mix gains glide they are read every sample; once they rest, once a block.
        for (; i < numSamples && (lowPassMix.isSmoothing (c) || bandPassMix.isSmoothing (c) || highPassMix.isSmoothing (c)); ++i)
        {
            const auto y = core.tick (data[i], s);

            data[i] = lowPassMix.getNextValue (c) * y.lp
                    + bandPassMix.getNextValue (c) * y.bp
                    + highPassMix.getNextValue (c) * y.hp;
        }

        // Once the glide has ended, the targets are the gains, read once as constants.
        const float mLP = lowPassMix.getTargetValue (c);
        const float mBP = bandPassMix.getTargetValue (c);
        const float mHP = highPassMix.getTargetValue (c);
        auto local = s; // kept in registers: the output writes could otherwise alias it

        for (; i < numSamples; ++i)
        {
            const auto y = core.tick (data[i], local);
            data[i] = mLP * y.lp + mBP * y.bp + mHP * y.hp;
        }

        // The state is written back once at the end of the block.
        s = local;
    }
}
} // namespace marlo
