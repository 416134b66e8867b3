#include "dsp/MultimodeFilter.h"

#include "dsp/SampleRateLimits.h"
#include "dsp/Simd.h"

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
    prepare (44100.0, 1);
}

void MultimodeFilter::prepare (double newSampleRate, int numChannels)
{
    if (SampleRateLimits::isPositive (newSampleRate))
        sampleRate = newSampleRate;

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
    const double linear = std::isnan (gain) ? 1.0 : std::max (gain, 0.0);
    const double a = std::sqrt (linear);
    const double safeA = std::max (a, minimumRootGain);
    const double t = StateVariableFilter::prewarp (frequency, sampleRate);

    double warped = t, damping = 1.0 / q;
    double mLP = 1.0, mBP = 0.0, mHP = 0.0;

    switch (type)
    {
        case lowPass:   break;
        case bandPass:  mLP = 0.0; mBP = 1.0 / q; break;
        case highPass:  mLP = 0.0; mHP = 1.0; break;
        case bell:      damping = 1.0 / (safeA * q); mBP = a / q; mHP = 1.0; break;
        case lowShelf:  warped = t / std::sqrt (safeA); mLP = a * a; mBP = a / q; mHP = 1.0; break;
        case highShelf: warped = t * std::sqrt (a); mBP = a / q; mHP = a * a; break;
        case notch:     mHP = 1.0; break;
        case allPass:   mBP = -1.0 / q; mHP = 1.0; break;
        case tilt:      warped = t * a; mLP = 1.0 / (safeA * safeA); mBP = 1.0 / q; mHP = a * a; break;
        default:        break;
    }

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
        processPairAtRest (channels[0], channels[1], numSamples);
        return;
    }
#endif

    processReference (channels, numChannels, numSamples);
}

bool MultimodeFilter::isGliding() const noexcept
{
    for (int c = 0; c < (int) states.size(); ++c)
        if (lowPassMix.isSmoothing (c) || bandPassMix.isSmoothing (c) || highPassMix.isSmoothing (c))
            return true;
    return false;
}

void MultimodeFilter::processPairAtRest (float* left, float* right, int numSamples) noexcept
{
#if BRELIX_SIMD_SSE2
    const __m128 g = _mm_set1_ps (core.g), r2PlusG = _mm_set1_ps (core.r2PlusG), h = _mm_set1_ps (core.h);
    const __m128 mLP = _mm_setr_ps (lowPassMix.getTargetValue (0), lowPassMix.getTargetValue (1), 0.0f, 0.0f);
    const __m128 mBP = _mm_setr_ps (bandPassMix.getTargetValue (0), bandPassMix.getTargetValue (1), 0.0f, 0.0f);
    const __m128 mHP = _mm_setr_ps (highPassMix.getTargetValue (0), highPassMix.getTargetValue (1), 0.0f, 0.0f);
    __m128 s1 = _mm_setr_ps (states[0].s1, states[1].s1, 0.0f, 0.0f);
    __m128 s2 = _mm_setr_ps (states[0].s2, states[1].s2, 0.0f, 0.0f);

    for (int i = 0; i < numSamples; ++i)
    {
        const __m128 x = _mm_setr_ps (left[i], right[i], 0.0f, 0.0f);
        const __m128 hp = _mm_mul_ps (_mm_sub_ps (_mm_sub_ps (x, _mm_mul_ps (r2PlusG, s1)), s2), h);
        const __m128 ghp = _mm_mul_ps (g, hp);
        const __m128 bp = _mm_add_ps (ghp, s1);
        s1 = _mm_add_ps (bp, ghp);
        const __m128 gbp = _mm_mul_ps (g, bp);
        const __m128 lp = _mm_add_ps (gbp, s2);
        s2 = _mm_add_ps (lp, gbp);

        alignas (16) float y[4];
        _mm_store_ps (y, _mm_add_ps (_mm_add_ps (_mm_mul_ps (mLP, lp), _mm_mul_ps (mBP, bp)), _mm_mul_ps (mHP, hp)));
        left[i] = y[0];
        right[i] = y[1];
    }

    alignas (16) float a[4], b[4];
    _mm_store_ps (a, s1);
    _mm_store_ps (b, s2);
    states[0] = { a[0], b[0] };
    states[1] = { a[1], b[1] };
#else
    float* channels[] = { left, right };
    processReference (channels, 2, numSamples);
#endif
}

void MultimodeFilter::processReference (float* const* channels, int numChannels, int numSamples) noexcept
{
    const int count = std::min (numChannels, (int) states.size());

    for (int c = 0; c < count; ++c)
    {
        float* data = channels[c];
        if (data == nullptr)
            continue;

        auto& s = states[(std::size_t) c];
        int i = 0;

        // While the mix gains glide they are read every sample; once they rest, once a block.
        for (; i < numSamples && (lowPassMix.isSmoothing (c) || bandPassMix.isSmoothing (c) || highPassMix.isSmoothing (c)); ++i)
        {
            const auto y = core.tick (data[i], s);

            data[i] = lowPassMix.getNextValue (c) * y.lp
                    + bandPassMix.getNextValue (c) * y.bp
                    + highPassMix.getNextValue (c) * y.hp;
        }

        const float mLP = lowPassMix.getTargetValue (c);
        const float mBP = bandPassMix.getTargetValue (c);
        const float mHP = highPassMix.getTargetValue (c);
        auto local = s; // kept in registers: the output writes could otherwise alias it

        for (; i < numSamples; ++i)
        {
            const auto y = core.tick (data[i], local);
            data[i] = mLP * y.lp + mBP * y.bp + mHP * y.hp;
        }

        s = local;
    }
}
} // namespace marlo
