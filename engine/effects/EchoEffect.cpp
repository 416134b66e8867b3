#include "effects/EchoEffect.h"

#include "dsp/SampleRateLimits.h"
#include "dsp/Simd.h"

#include <algorithm>
#include <cmath>

namespace marlo
{
namespace
{

constexpr float wowDepthSeconds = 0.0008f;
constexpr float levelDriftDepth = 0.1f;
constexpr float modulationHz = 3.0f;
} // namespace

EchoEffect::EchoEffect()
    : delayBuffer (2, minimumBufferLength)
{
    delayBuffer.clear();
    updateSmoothing();

    inputLowPass.setCutoffFrequency (6600.0f);
    inputHighPass.setMode (SmoothedStateVariableFilter::highPass);
    inputHighPass.setCutoffFrequency (200.0f);
    feedbackLowPass.setCutoffFrequency (3200.0f);

    // Start at those cutoffs rather than gliding up to them through the first block.
    inputLowPass.reset();
    inputHighPass.reset();
    feedbackLowPass.reset();

    feedbackGain.settleAt (0.0f);
    inputGate.settleAt (0.0f);

    // Blocks may come before any preparation: the wow and the level drift already have their depths.
    delayLfo.setDepth (wowDepthSeconds);
    levelLfo.setDepth (levelDriftDepth);
}

void EchoEffect::updateSmoothing() noexcept
{
    const double twoPi = juce::MathConstants<double>::twoPi;

    delayPole = std::exp (-twoPi * (0.46 / sampleRate));
    delayCoefficient = 1.0 - delayPole;

    levelPole = std::exp (-twoPi * (0.58 / sampleRate));
    levelCoefficient = 1.0 - levelPole;
}

void EchoEffect::prepare (double newSampleRate, int)
{
    sampleRate = SampleRateLimits::usable (newSampleRate);
    updateSmoothing();

    inputLowPass.prepare (sampleRate);
    inputHighPass.prepare (sampleRate);
    feedbackLowPass.prepare (sampleRate);

    feedbackGain.reset (sampleRate);
    inputGate.reset (sampleRate);
    mixControl.prepare (sampleRate);
    lastFeedback[0] = lastFeedback[1] = 0.0f;

    delayLfo.prepare (sampleRate, modulationHz);
    delayLfo.setDepthTarget (wowDepthSeconds);
    levelLfo.prepare (sampleRate, modulationHz);
    levelLfo.setDepthTarget (levelDriftDepth);

    // Room for the longest note length at slow tempos; the delay is held inside the line anyway.
    const double wanted = std::ceil (bufferSeconds * std::min (sampleRate, largestBufferedRate));
    bufferLength = std::max (minimumBufferLength, (int) wanted);
    delayBuffer.setSize (2, bufferLength, false, false, true);
    delayBuffer.clear();
    writePosition = 0;

    // The glided delay is counted in samples of the old rate: the emptied line takes its delay
    // at once.
    snapDelay = true;
}

void EchoEffect::reset() noexcept
{
    delayBuffer.clear();

    // The filters' memory would otherwise carry the last moments of the old sound into the line.
    inputLowPass.reset();
    inputHighPass.reset();
    feedbackLowPass.reset();

    lastFeedback[0] = lastFeedback[1] = 0.0f;
    snapDelay = true;
}

double EchoEffect::getSyncLength (int index) noexcept
{
    return EchoSyncLengths[juce::jlimit (0, numSyncLengths - 1, index)];
}

float EchoEffect::delayTimeFor (bool isSynced, double bpm, int index, float rateValue) noexcept
{
    if (! isSynced)
        return (float) freeDelayTime ((double) rateValue);

    const double usableTempo = bpm > 0.0 && std::isfinite (bpm) ? bpm : 120.0;
    return (float) (60.0 / usableTempo * getSyncLength (index));
}

double EchoEffect::rateForFreeDelayTime (double seconds) noexcept
{
    if (std::isnan (seconds))
        return seconds;
    return juce::jlimit (0.0, 1.0, (1.0 - seconds) / 0.999);
}

int EchoEffect::syncIndexForRate (float rate) noexcept
{
    // rateForSyncIndex gives index x 0.05, which lies on the boundary between two lengths in
    // single precision; the small bias keeps it on its own length. NaN counts as 0.
    const float limited = rate > 0.0f ? juce::jmin (rate, 1.0f) : 0.0f;
    return juce::jlimit (0, numSyncLengths - 1, (int) (20.0f * limited + 1.0e-4f));
}

void EchoEffect::setSeed (juce::int64 seed) noexcept
{
    noise.setSeed (seed);
    delayLfo.setSeed ((juce::uint64) seed * 2 + 1);
    levelLfo.setSeed ((juce::uint64) seed * 2 + 2);
}

void EchoEffect::glideDelay() noexcept
{
    // The delay: wow plus the target, glided, and always within the line.
    const double target = ((double) delayLfo.tick() + (double) delayTimeTarget) * sampleRate;

    if (snapDelay)
    {
        smoothedDelay = target;
        snapDelay = false;
    }
    else
    {
        smoothedDelay = delayCoefficient * target + delayPole * smoothedDelay;
    }

    const double longest = (double) (bufferLength - 2);
    if (! (smoothedDelay >= 1.0))
        smoothedDelay = 1.0; // also a NaN
    else if (smoothedDelay > longest)
        smoothedDelay = longest;
}

void EchoEffect::processSample (float& left, float& right) noexcept
{
    float* lineLeft = delayBuffer.getWritePointer (0);
    float* lineRight = delayBuffer.getWritePointer (1);
    const int length = bufferLength;

    if (++writePosition >= length)
        writePosition = 0;

    // Into the line: input plus the last repeat, through the gate, level drift, noise and tape
    // saturation, then the 200 Hz and 6600 Hz filters.
    const float g = feedbackGain.next();
    float inLeft = left + g * lastFeedback[0];
    float inRight = right + g * lastFeedback[1];

    const float gate = inputGate.next();
    inLeft *= gate;
    inRight *= gate;

    levelState = levelPole * levelState + levelCoefficient * levelLfo.tickUnipolar();
    const float level = (float) (1.0 - levelState);

    inLeft = std::erf ((std::min (0.9999999f, noise.nextFloat()) - 0.5f) * 0.001f + level * inLeft);
    inRight = std::erf ((std::min (0.9999999f, noise.nextFloat()) - 0.5f) * 0.001f + level * inRight);

    // A NaN input must not stay in the line and the filters for good.
    if (std::isnan (inLeft))
        inLeft = 0.0f;
    if (std::isnan (inRight))
        inRight = 0.0f;

    inLeft = inputHighPass.processSample (inLeft, 0);
    inRight = inputHighPass.processSample (inRight, 1);
    inLeft = inputLowPass.processSample (inLeft, 0);
    inRight = inputLowPass.processSample (inRight, 1);

    lineLeft[writePosition] = inLeft;
    lineRight[writePosition] = inRight;

    glideDelay();

    const auto [i, j, f] = tap();
    const float outLeft = lineLeft[i] + (lineLeft[j] - lineLeft[i]) * f;
    const float outRight = lineRight[i] + (lineRight[j] - lineRight[i]) * f;

    lastFeedback[0] = feedbackLowPass.processSample (outLeft, 0);
    lastFeedback[1] = feedbackLowPass.processSample (outRight, 1);

    left = outLeft;
    right = outRight;
}

void EchoEffect::process (float* left, float* right, int numSamples) noexcept
{
    if (mixControl.isOff())
        return;

    // Up to Mix 0.5 the dry signal stays whole while the repeats come in; past it the dry fades.
    auto mixLaw = [] (float m)
    {
        return EffectMixControl::Gains { m <= 0.5f ? 1.0f : 1.8f * (1.0f - m),
                                         m >= 0.5f ? 1.0f : 1.8f * m };
    };

#if BRELIX_SIMD_SSE2
    if (! referenceKernels && ! inputLowPass.isGliding() && ! inputHighPass.isGliding() && ! feedbackLowPass.isGliding())
    {
        // processSample() with the two channels in lanes 0 and 1 and the filters' states in
        // registers for the block.
        auto highPass = inputHighPass.pair(), lowPass = inputLowPass.pair(), repeats = feedbackLowPass.pair();
        __m128 fedBack = _mm_setr_ps (lastFeedback[0], lastFeedback[1], 0.0f, 0.0f);
        float* const lineLeft = delayBuffer.getWritePointer (0);
        float* const lineRight = delayBuffer.getWritePointer (1);
        const int length = bufferLength;

        mixControl.processFrames (left, right, numSamples, mixLaw, [&] (float& l, float& r)
        {
            if (++writePosition >= length)
                writePosition = 0;

            const float g = feedbackGain.next();
            __m128 in = _mm_add_ps (_mm_setr_ps (l, r, 0.0f, 0.0f), _mm_mul_ps (_mm_set1_ps (g), fedBack));
            in = _mm_mul_ps (in, _mm_set1_ps (inputGate.next()));

            levelState = levelPole * levelState + levelCoefficient * levelLfo.tickUnipolar();
            const float level = (float) (1.0 - levelState);

            const float noiseLeft = std::min (0.9999999f, noise.nextFloat());
            const float noiseRight = std::min (0.9999999f, noise.nextFloat());
            const __m128 hiss = _mm_mul_ps (_mm_sub_ps (_mm_setr_ps (noiseLeft, noiseRight, 0.0f, 0.0f), _mm_set1_ps (0.5f)),
                                            _mm_set1_ps (0.001f));
            alignas (16) float driven[4];
            _mm_store_ps (driven, _mm_add_ps (hiss, _mm_mul_ps (_mm_set1_ps (level), in)));
            __m128 taped = _mm_setr_ps (std::erf (driven[0]), std::erf (driven[1]), 0.0f, 0.0f);
            taped = _mm_and_ps (taped, _mm_cmpord_ps (taped, taped)); // a NaN becomes 0

            alignas (16) float written[4];
            _mm_store_ps (written, lowPass.process (highPass.process (taped)));
            lineLeft[writePosition] = written[0];
            lineRight[writePosition] = written[1];

            glideDelay();

            const auto [i, j, f] = tap();
            const __m128 a = _mm_setr_ps (lineLeft[i], lineRight[i], 0.0f, 0.0f);
            const __m128 b = _mm_setr_ps (lineLeft[j], lineRight[j], 0.0f, 0.0f);
            const __m128 out = _mm_add_ps (a, _mm_mul_ps (_mm_sub_ps (b, a), _mm_set1_ps (f)));
            fedBack = repeats.process (out);

            alignas (16) float result[4];
            _mm_store_ps (result, out);
            l = result[0];
            r = result[1];
        });

        inputHighPass.keep (highPass);
        inputLowPass.keep (lowPass);
        feedbackLowPass.keep (repeats);
        alignas (16) float fed[4];
        _mm_store_ps (fed, fedBack);
        lastFeedback[0] = fed[0];
        lastFeedback[1] = fed[1];
    }
    else
#endif
    {
        mixControl.processFrames (left, right, numSamples, mixLaw,
                                  [this] (float& l, float& r) { processSample (l, r); });
    }
}
} // namespace marlo
