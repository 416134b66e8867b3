#include "effects/SpringReverbEffect.h"

#include "dsp/SampleRateLimits.h"

#include <algorithm>
#include <cmath>

namespace marlo
{
namespace
{
// The work buffer holds at least the construction block and at most this many frames; longer
// calls are processed in pieces of this size.
constexpr int smallestWorkCapacity = 512;
constexpr int largestWorkCapacity = 1 << 20;

int workCapacityFor (double blockSize) noexcept
{
    if (! std::isfinite (blockSize))
        return smallestWorkCapacity;

    return (int) juce::jlimit ((double) smallestWorkCapacity, (double) largestWorkCapacity, std::ceil (blockSize));
}
} // namespace

SpringReverbEffect::SpringReverbEffect()
    : workBuffer (2, smallestWorkCapacity)
{
    workBuffer.clear();
    highPassFilter.setMode (SmoothedStateVariableFilter::highPass);

    // The neutral tone (Spring Tone 0.5) until the parameter bridge sets one, from the start
    // rather than gliding up to it through the first block.
    lowPassFilter.setCutoffFrequency (20000.0f);
    highPassFilter.setCutoffFrequency (20.0f);
    reset();

    // The response is loaded by the first preparation: a host constructs every plug-in at every
    // scan and often prepares it for other values at once, so a load here would be thrown away.
}

void SpringReverbEffect::reloadImpulseResponse()
{
    responseLoaded = true;
    engine.loadEmbeddedImpulseResponse (sampleRate, blockSize, -1.0f);
    engine.outputGain.setTarget (outputGainAfterLoad);
}

void SpringReverbEffect::prepare (double newSampleRate, int maximumBlock)
{
    newSampleRate = SampleRateLimits::usable (newSampleRate);
    const auto newBlockSize = (double) maximumBlock;

    const bool changed = newSampleRate != sampleRate || newBlockSize != blockSize;
    if (! responseLoaded || changed)
    {
        // Prepared first for the construction values (44100 Hz, block 512), the output gain
        // glides from 1 to its after-load value; for other values it starts there, as after the
        // reload that would have followed a load at construction.
        if (! responseLoaded && changed)
            engine.outputGain.settleAt (outputGainAfterLoad);

        sampleRate = newSampleRate;
        blockSize = newBlockSize;
        reloadImpulseResponse();
    }

    preDelay.prepare (sampleRate);
    lowPassFilter.prepare (sampleRate);
    highPassFilter.prepare (sampleRate);
    mixControl.prepare (sampleRate);
    idleGate.wake();

    const int capacity = workCapacityFor (blockSize);
    if (workBuffer.getNumSamples() < capacity)
        workBuffer.setSize (2, capacity, false, true, true);
}

void SpringReverbEffect::setPreDelay (float value) noexcept
{
    preDelay.setDelaySamples ((float) (preDelaySeconds (value) * sampleRate));
}

void SpringReverbEffect::setTone (float t) noexcept
{
    float lowPassHz = 20000.0f, highPassHz = 20.0f;

    if (t < 0.5f)
        lowPassHz = (t - 0.5f) * 38000.0f + 20000.0f;
    else if (t > 0.5f)
        highPassHz = (t - 0.5f) * 1960.0f + 20.0f;

    lowPassFilter.setCutoffFrequency (lowPassHz);
    highPassFilter.setCutoffFrequency (highPassHz);
}

void SpringReverbEffect::reset() noexcept
{
    lowPassFilter.reset();
    highPassFilter.reset();
    idleGate.wake();
}

void SpringReverbEffect::runWetPath (const float* left, const float* right, int n) noexcept
{
    float* wetLeft = workBuffer.getWritePointer (0);
    float* wetRight = workBuffer.getWritePointer (1);

    std::copy (left, left + n, wetLeft);
    std::copy (right, right + n, wetRight);

    preDelay.process (wetLeft, wetRight, n);
    engine.process (workBuffer, n);
    lowPassFilter.processStereo (wetLeft, wetRight, n);
    highPassFilter.processStereo (wetLeft, wetRight, n);
}

int64_t SpringReverbEffect::tailSamples() const noexcept
{
    const auto& response = engine.getResampledImpulseResponse();
    const double partitions = 2.0 * (double) (engine.getHeadBlockSize() + engine.getTailBlockSize());
    const double samples = (double) preDelay.delay.target + (double) response.getNumSamples() + partitions + 0.1 * sampleRate;
    return (int64_t) std::ceil (std::isfinite (samples) ? samples : 1.0e9);
}

void SpringReverbEffect::process (float* left, float* right, int numSamples) noexcept
{
    if (mixControl.isOff() || numSamples < 1)
        return;

    const bool silent = EffectIdleGate::isSilent (left, right, numSamples);
    if (idleGate.skip (silent, isResting()))
        return; // silent in, silent out

    // Squared law: wet weight mix^2, dry weight 1 - mix^2.
    auto mixLaw = [] (float m) { return EffectMixControl::Gains { 1.0f - m * m, m * m }; };
    const int capacity = workBuffer.getNumSamples();

    for (int start = 0; start < numSamples; start += capacity)
    {
        const int n = std::min (capacity, numSamples - start);
        runWetPath (left + start, right + start, n);
        mixControl.mixBlock (left + start, right + start, workBuffer.getReadPointer (0), workBuffer.getReadPointer (1), n, mixLaw);
    }

    if (idleGate.settle (silent, numSamples, tailSamples(), isResting() && EffectIdleGate::isQuiet (left, right, numSamples)))
    {
        // What is left of the sound would fade on towards nothing: the tone filters start again
        // from silence (the convolution's history is silence already).
        lowPassFilter.reset();
        highPassFilter.reset();
    }
}

bool SpringReverbEffect::isResting() const noexcept
{
    return ! preDelay.delay.isRunning() && ! lowPassFilter.isGliding() && ! highPassFilter.isGliding()
           && ! engine.outputGain.isRunning() && ! mixControl.mix.isRunning() && ! mixControl.enable.isRunning();
}
} // namespace marlo
