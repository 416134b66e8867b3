#include "effects/FoldEffect.h"

#include "dsp/SampleRateLimits.h"
#include "dsp/Simd.h"

#include <algorithm>
#include <cmath>

namespace marlo
{
FoldEffect::FoldEffect() noexcept
{
    highPass.setMode (SmoothedStateVariableFilter::highPass);
    highPass.setCutoffFrequency (highPassCutoff);
    highPass.reset(); // starts at its cutoff instead of gliding up to it
}

void FoldEffect::prepare (double sampleRate, int)
{
    const double rate = SampleRateLimits::usable (sampleRate);
    highPass.prepare (rate);
    drive.reset (rate);
    outputGain.reset (rate);
    mixControl.prepare (rate);
    idleGate.wake();
}

void FoldEffect::reset() noexcept
{
    highPass.reset();
    idleGate.wake();
}

void FoldEffect::processSample (float& left, float& right) noexcept
{
    const float k = 1.0f + 14.0f * drive.next();
    float l = std::sin (k * left);
    float r = std::sin (k * right);

    // An infinite or NaN input would otherwise stay in the high-pass for good.
    if (std::isnan (l))
        l = 0.0f;
    if (std::isnan (r))
        r = 0.0f;

    const float g = outputGain.next();
    left = highPass.processSample (l * g, 0);
    right = highPass.processSample (r * g, 1);
}

void FoldEffect::process (float* left, float* right, int numSamples) noexcept
{
    const bool silent = EffectIdleGate::isSilent (left, right, numSamples);
    if (idleGate.skip (silent, isResting()))
        return; // silent in, silent out

    auto mixLaw = [] (float m) { return EffectMixControl::Gains { 1.0f - m, m }; };

#if BRELIX_SIMD_SSE2
    if (! referenceKernels && ! highPass.isGliding())
    {
        // processSample() with the high-pass running both channels in lanes 0 and 1.
        auto filter = highPass.pair();
        mixControl.processFrames (left, right, numSamples, mixLaw, [&] (float& l, float& r)
        {
            const float k = 1.0f + 14.0f * drive.next();
            __m128 folded = _mm_setr_ps (std::sin (k * l), std::sin (k * r), 0.0f, 0.0f);
            folded = _mm_and_ps (folded, _mm_cmpord_ps (folded, folded)); // a NaN becomes 0

            alignas (16) float y[4];
            _mm_store_ps (y, filter.process (_mm_mul_ps (folded, _mm_set1_ps (outputGain.next()))));
            l = y[0];
            r = y[1];
        });
        highPass.keep (filter);
    }
    else
#endif
    {
        mixControl.processFrames (left, right, numSamples, mixLaw, [this] (float& l, float& r) { processSample (l, r); });
    }

    // The high-pass falls by 120 dB within 0.15 s; the fold of silence is silence.
    if (idleGate.settle (silent, numSamples, (int64_t) (0.25 * highPass.getSampleRate()),
                         isResting() && EffectIdleGate::isQuiet (left, right, numSamples)))
        highPass.reset(); // what is left of the sound would fade on towards nothing
}

bool FoldEffect::isResting() const noexcept
{
    return ! drive.isRunning() && ! outputGain.isRunning() && ! highPass.isGliding() && ! mixControl.mix.isRunning()
           && ! mixControl.enable.isRunning();
}
} // namespace marlo
