#include "effects/FoldEffect.h"

#include "dsp/SampleRateLimits.h"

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
    if (idleGate.skip (silent))
        return; // silent in, silent out

    mixControl.processFrames (left, right, numSamples,
                              [] (float m) { return EffectMixControl::Gains { 1.0f - m, m }; },
                              [this] (float& l, float& r) { processSample (l, r); });

    // The high-pass falls by 120 dB within 0.15 s; the fold of silence is silence.
    const bool resting = ! drive.isRunning() && ! outputGain.isRunning() && ! mixControl.mix.isRunning()
                         && ! mixControl.enable.isRunning();
    if (idleGate.settle (silent, numSamples, (int64_t) (0.25 * highPass.getSampleRate()),
                         resting && EffectIdleGate::isQuiet (left, right, numSamples)))
        highPass.reset(); // what is left of the sound would fade on towards nothing
}
} // namespace marlo
