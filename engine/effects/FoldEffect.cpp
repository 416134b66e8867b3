#include "effects/FoldEffect.h"

#include "dsp/SampleRateLimits.h"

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
}

void FoldEffect::reset() noexcept
{
    highPass.reset();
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
    mixControl.processFrames (left, right, numSamples,
                              [] (float m) { return EffectMixControl::Gains { 1.0f - m, m }; },
                              [this] (float& l, float& r) { processSample (l, r); });
}
} // namespace marlo
