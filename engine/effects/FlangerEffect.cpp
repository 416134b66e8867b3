#include "effects/FlangerEffect.h"
#include "dsp/SampleRateLimits.h"
#include "effects/RandomSkip.h"
#include "dsp/Simd.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace marlo
{
namespace
{
constexpr double halfPi = 1.5707963267948966192313216916398;
constexpr double smoothingSeconds = 0.05;
constexpr double emphasisFrequency = 410.0;
constexpr double emphasisQ = 0.70710677;

constexpr int minimumWorkSize = 256;
constexpr int maximumWorkSize = 4096;


float finiteOrZero (float x) noexcept
{
    return std::isfinite (x) ? x : 0.0f;
}

/** The samples in which the slowest root of c0 z^2 + c1 z + c2 (a pole or zero of a second-order
    section) falls by 120 dB; infinite when it does not fall. */
double samplesToFallOfSlowestRoot (double c0, double c1, double c2) noexcept
{
    const double discriminant = c1 * c1 - 4.0 * c0 * c2;
    // The larger real root, in the form that does not cancel; complex roots share a magnitude.
    const double largest = discriminant >= 0.0 ? (std::abs (c1) + std::sqrt (discriminant)) / (2.0 * std::abs (c0))
                                               : std::sqrt (c2 / c0);
    if (! (largest < 1.0))
        return std::numeric_limits<double>::infinity();
    return largest > 0.0 ? std::log (1.0e-6) / std::log (largest) : 0.0;
}

/** A gain of dB decibels, or 0 at and below -100 dB. */
double gainFromDecibels (double dB) noexcept
{
    return dB > -100.0 ? std::pow (10.0, dB / 20.0) : 0.0;
}
} // namespace

FlangerEffect::FlangerEffect()
{
    lfo.setShape (0);
    lfo.setSkew (0.5);

    for (auto* emphasis : { &preEmphasis, &deEmphasis })
    {
        emphasis->setType (MultimodeFilter::highShelf);
        emphasis->setFrequency (emphasisFrequency);
        emphasis->setResonance (emphasisQ);
    }

    applyFixedSettings();
    setLfoRate (1.0);
    setLfoDepth (0.5f);
    feedback.setTargetValue (0.0f);
    setStereoPhaseOffset (0.0f);
    setEmphasis (0.5f);
    setTimeConstantA (0.04);
    setTimeConstantB (0.08);
    setTimeConstantC (0.004);

    prepare (44100.0, 256);
}

void FlangerEffect::applyFixedSettings()
{
    setStageCount (256);
    setFilterRatio (1.1f);
    setAntiAliasing (true);
    setHoldMix (0.5f);
    setShelf (true);
    setDelayCentre (0.5f);
    setCompander (true);
    setNoiseLevel ((float) std::pow (10.0, -4.5));
}

void FlangerEffect::prepare (double newSampleRate, int maximumBlockSize)
{
    sampleRate = SampleRateLimits::usable (newSampleRate);

    lfo.prepare (sampleRate, channelCount);
    delayLine.prepare (sampleRate, maximumBlockSize, channelCount);
    preEmphasis.prepare (sampleRate, channelCount);
    deEmphasis.prepare (sampleRate, channelCount);
    compressor.prepare (sampleRate, channelCount);
    expander.prepare (sampleRate, channelCount);
    mixControl.prepare (sampleRate);
#if BRELIX_SIMD_SSE2
    avxKernels = simd::avxAvailable();
#endif

    // The shelf inside the fed-back delay has a pole and a zero below 1 Hz: the loop's slowest
    // mode lies near one of them, whichever way the feedback goes, and takes seconds to die.
    const auto& shelf = delayLine.getShelf();
    shelfTailSamples = std::max (samplesToFallOfSlowestRoot (1.0, shelf.getDenominator (1), shelf.getDenominator (2)),
                                 samplesToFallOfSlowestRoot (shelf.getNumerator (0), shelf.getNumerator (1), shelf.getNumerator (2)));

    const auto workSize = (size_t) juce::jlimit (minimumWorkSize, maximumWorkSize, maximumBlockSize);
    workLeft.assign (workSize, 0.0f);
    workRight.assign (workSize, 0.0f);
    for (int c = 0; c < channelCount; ++c)
    {
        chunkDelay[c].assign (workSize, 0.0);
        chunkInput[c].assign (workSize, 0.0f);
        chunkFeedback[c].assign (workSize, 0.0f);
        chunkDelayed[c].assign (workSize, 0.0f);
    }

    reset();
}

void FlangerEffect::reset() noexcept
{
    delayLine.reset();
    lfo.reset (0.0);
    preEmphasis.reset();
    deEmphasis.reset();
    compressor.reset();
    expander.reset();

    for (int c = 1; c < channelCount; c += 2)
        lfo.setPhase (c, (double) stereoPhaseOffset * halfPi);

    for (auto* smoother : { &feedback, &delayCentre, &noiseLevel })
        smoother->reset (sampleRate, smoothingSeconds, channelCount);

    idleGate.wake();
}

//==================================================================================================
void FlangerEffect::setLfoRate (double hz) noexcept
{
    lfo.setFrequency (hz);
}

void FlangerEffect::setLfoDepth (float x) noexcept
{
    lfo.setDepth (x);
}

void FlangerEffect::setStereoPhaseOffset (float x) noexcept
{
    stereoPhaseOffset = x;

    for (int c = 1; c < lfo.getNumChannels(); c += 2)
        lfo.setPhase (c, lfo.getPhase (0) + (double) x * halfPi);
}

void FlangerEffect::setEmphasis (float e) noexcept
{
    preEmphasis.setGain (gainFromDecibels (40.0 * e - 20.0));
    deEmphasis.setGain (gainFromDecibels (40.0 * (1.0 - e) - 20.0));
}

void FlangerEffect::setTimeConstantA (double seconds) noexcept
{
    compressor.setAttackTime (seconds);
    expander.setAttackTime (seconds);
}

void FlangerEffect::setTimeConstantB (double seconds) noexcept
{
    compressor.setReleaseTime (seconds);
    expander.setReleaseTime (seconds);
}

void FlangerEffect::setTimeConstantC (double seconds) noexcept
{
    compressor.setSmoothingTime (seconds);
    expander.setSmoothingTime (seconds);
}

//==================================================================================================
void FlangerEffect::process (float* left, float* right, int numSamples) noexcept
{
    if (left == nullptr || right == nullptr || numSamples <= 0 || mixControl.isOff())
        return;

    const bool silent = EffectIdleGate::isSilent (left, right, numSamples);
    if (idleGate.skip (silent, isResting()))
    {
        runOn (numSamples);
        return;
    }

    auto& mix = mixControl.mix;
    auto& enable = mixControl.enable;
    const int chunkSize = (int) workLeft.size();

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const int n = juce::jmin (chunkSize, numSamples - start);
        float* const l = left + start;
        float* const r = right + start;

        // A sample that is not finite enters as silence, so it cannot lodge in the feedback path.
        for (int i = 0; i < n; ++i)
        {
            workLeft[(size_t) i] = finiteOrZero (l[i]);
            workRight[(size_t) i] = finiteOrZero (r[i]);
        }

        processWet (n);

        for (int i = 0; i < n; ++i)
        {
            // Both inputs are read before either output is written: with one channel passed as
            // both, the right channel's result is the one that stays.
            const float inL = finiteOrZero (l[i]);
            const float inR = finiteOrZero (r[i]);

            const float m = mix.next();
            const bool fading = enable.isRunning();
            const float e = fading ? enable.next() : enable.current;

            float outL = (1.0f - m) * inL + m * workLeft[(size_t) i];
            float outR = (1.0f - m) * inR + m * workRight[(size_t) i];

            // Once a fade has ended at 0 within the block, the rest of the block stays dry.
            if (fading || e != 1.0f)
            {
                outL = e * outL + (1.0f - e) * inL;
                outR = e * outR + (1.0f - e) * inR;
            }

            l[i] = outL;
            r[i] = outR;
        }
    }

    // What is left of the sound would fade on towards nothing; it is cleared at once. The added
    // noise would not: it stays in the fed-back delay at -90 dB and more (only the expander keeps
    // it from the output in silence) and is heard again under the next sound, so the flanger
    // idles only with no noise added.
    if (idleGate.settle (silent, numSamples, tailSamples(),
                         isResting() && ! addsNoise() && EffectIdleGate::isQuiet (left, right, numSamples)))
    {
        delayLine.clearSignal();
        preEmphasis.reset();
        deEmphasis.reset();
        compressor.reset();
        expander.reset();
    }
}

int64_t FlangerEffect::tailSamples() const noexcept
{
    // The compander's detectors have let go by 120 dB within 1.5 s, the shelf's slow mode in its
    // own time; each pass through the fed-back delay, at most 6.1 ms long, takes the feedback's
    // magnitude.
    const double loop = std::abs ((double) feedback.getTargetValue (0));
    if (! (loop < 0.999))
        return EffectIdleGate::endless;

    const double passes = loop > 0.0 ? std::ceil (std::log (1.0e-6) / std::log (loop)) : 0.0;
    const double settling = std::max (1.5 * sampleRate, delayLine.isShelfOn() ? shelfTailSamples : 0.0);
    const double samples = settling + passes * 0.0061 * sampleRate;
    return samples < 1.0e15 ? (int64_t) std::ceil (samples) : EffectIdleGate::endless;
}

bool FlangerEffect::addsNoise() const noexcept
{
    for (int c = 0; c < channelCount; ++c)
        if (noiseLevel.getTargetValue (c) != 0.0f)
            return true;
    return false;
}

bool FlangerEffect::isResting() const noexcept
{
    for (int c = 0; c < channelCount; ++c)
        if (feedback.isSmoothing (c) || delayCentre.isSmoothing (c) || noiseLevel.isSmoothing (c) || lfo.isGliding (c))
            return false;
    return ! preEmphasis.isGliding() && ! deEmphasis.isGliding() && ! mixControl.mix.isRunning()
           && ! mixControl.enable.isRunning();
}

void FlangerEffect::runOnReference (int numSamples) noexcept
{
    for (int c = 0; c < channelCount; ++c)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            delayLine.skipSample (c, delayFor (c, (double) lfo.valueAt (c, lfo.getPhase (c))));
            lfo.skip (c);
            noise.nextInt();
        }
    }
}

int FlangerEffect::steadyHoldLength (int channel, int count) noexcept
{
    // Bounds of the sweep's delay over the stretch: the cosine at the ends of its phase range and
    // at a multiple of pi inside it, widened past every rounding that running would do (the
    // phase's steps, the float value, the delay's arithmetic). The hold length never falls as
    // the delay grows, so equal lengths at the two bounds hold for every sample between.
    constexpr double pi = 3.141592653589793238462643383279;
    const double span = count * lfo.getIncrement();
    if (lfo.getShape() != 0 || lfo.getSkew() != 0.5 || ! (span < 3.0))
        return 0;

    const double from = lfo.getPhase (channel) - 1.0e-9, to = lfo.getPhase (channel) + span + 1.0e-9;
    double lowest = std::min (std::cos (from), std::cos (to)), highest = std::max (std::cos (from), std::cos (to));
    const double turn = std::ceil (from / pi);
    if (turn * pi <= to)
    {
        if ((long long) turn % 2 == 0)
            highest = 1.0;
        else
            lowest = -1.0;
    }

    const double depth = (double) lfo.getRestingDepth (channel);
    const double margin = 1.0e-6 * std::abs (depth) + 1.0e-30;
    const double a = -highest * depth, b = -lowest * depth;
    const double shortest = delayFor (channel, std::min (a, b) - margin);
    const double longest = delayFor (channel, std::max (a, b) + margin);
    if (! std::isfinite (shortest) || ! std::isfinite (longest))
        return 0;

    const double low = std::min (shortest, longest), high = std::max (shortest, longest);
    const int length = delayLine.holdLengthFor (low - std::abs (low) * 1.0e-12 - 1.0e-15);
    return length == delayLine.holdLengthFor (high + std::abs (high) * 1.0e-12 + 1.0e-15) ? length : 0;
}

void FlangerEffect::runOn (int numSamples) noexcept
{
    // The LFO phases, the bucket-brigade clock and the sample-and-hold's count run on exactly as
    // running would move them. The count changes with the swept delay's hold length only: over
    // a stretch whose delays all give one length it moves on at once; elsewhere each sample's
    // delay is worked out as processWet() does. The clock is the last sample's.
    constexpr int stretch = 64;
    const bool resting = isResting();
    if (numSamples <= 0)
        return;

    if (referenceKernels)
    {
        runOnReference (numSamples);
        return;
    }

    for (int c = 0; c < channelCount; ++c)
    {
        double lastPhase = lfo.getPhase (c);
        bool clockSet = false;

        for (int done = 0; done < numSamples;)
        {
            const int count = juce::jmin (stretch, numSamples - done);
            const int length = resting ? steadyHoldLength (c, count) : 0;

            if (length > 0)
            {
                delayLine.skipHold (c, count, length);
                lfo.skip (c, count - 1);
                lastPhase = lfo.getPhase (c);
                lfo.skip (c);
                clockSet = false;
            }
            else
            {
                for (int i = 0; i < count; ++i)
                {
                    lastPhase = lfo.getPhase (c);
                    delayLine.skipSample (c, delayFor (c, (double) lfo.valueAt (c, lastPhase)));
                    lfo.skip (c);
                }
                clockSet = true;
            }
            done += count;
        }

        if (! clockSet)
            delayLine.setClock (c, delayFor (c, (double) lfo.valueAt (c, lastPhase)));
    }

    // Running draws one noise value per sample and channel.
    RandomSkip::skip (noise, (std::uint64_t) numSamples * (std::uint64_t) channelCount);
}

#if BRELIX_SIMD_SSE2
BRELIX_FORCE_INLINE void FlangerEffect::sweepAndCompress (int numSamples) noexcept
{
    // The sweep (channels in phase share their cosine), the feedback, the pre-emphasis and the
    // compressor in one loop: the compressor's long chain of dependent operations overlaps with
    // the rest. The noise terms wait in chunkDelayed.
    float* channels[] = { workLeft.data(), workRight.data() };
    double* delays[] = { chunkDelay[0].data(), chunkDelay[1].data() };
    float* inputs[] = { chunkInput[0].data(), chunkInput[1].data() };
    float* feedbacks[] = { chunkFeedback[0].data(), chunkFeedback[1].data() };
    const float* noiseTerms[] = { chunkDelayed[0].data(), chunkDelayed[1].data() };

    auto pre = preEmphasis.pair();
    auto compressing = compressor.pair();
    for (int i = 0; i < numSamples; ++i)
    {
        float sweep0, sweep1;
        lfo.twoValues (sweep0, sweep1);
        delays[0][i] = delayFor (0, sweep0);
        delays[1][i] = delayFor (1, sweep1);
        feedbacks[0][i] = feedback.getNextValue (0);
        feedbacks[1][i] = feedback.getNextValue (1);

        const __m128 direct = pre.process (_mm_setr_ps (channels[0][i], channels[1][i], 0.0f, 0.0f));
        const __m128 g = companderOn ? compressing.compress (direct) : direct;
        alignas (16) float lanes[4], fed[4];
        _mm_store_ps (lanes, direct);
        _mm_store_ps (fed, _mm_add_ps (g, _mm_setr_ps (noiseTerms[0][i], noiseTerms[1][i], 0.0f, 0.0f)));
        channels[0][i] = lanes[0];
        channels[1][i] = lanes[1];
        inputs[0][i] = fed[0];
        inputs[1][i] = fed[1];
    }
    preEmphasis.keep (pre);
    compressor.keep (compressing);
}

void FlangerEffect::sweepAndCompressSse2 (int numSamples) noexcept
{
    sweepAndCompress (numSamples);
}

// The same loop in AVX's encoding: its three-operand forms need far fewer register copies, so
// the compressor's states stay in registers.
BRELIX_TARGET_AVX void FlangerEffect::sweepAndCompressAvx (int numSamples) noexcept
{
    sweepAndCompress (numSamples);
}
#endif

void FlangerEffect::processWet (int numSamples) noexcept
{
    if (referenceKernels)
    {
        processWetReference (numSamples);
        return;
    }

    float* channels[] = { workLeft.data(), workRight.data() };
    double* delays[] = { chunkDelay[0].data(), chunkDelay[1].data() };
    float* inputs[] = { chunkInput[0].data(), chunkInput[1].data() };
    float* feedbacks[] = { chunkFeedback[0].data(), chunkFeedback[1].data() };
    float* delayed[] = { chunkDelayed[0].data(), chunkDelayed[1].data() };

    // The delay line's noise, channel 0's samples, then channel 1's; it waits in the delayed
    // rows, which the delay line adds its output to.
    for (int c = 0; c < channelCount; ++c)
        for (int i = 0; i < numSamples; ++i)
        {
            const float r = juce::jmin (0.9999999f, noise.nextFloat());
            delayed[c][i] = (2.0f * r - 1.0f) * noiseLevel.getNextValue (c);
        }

#if BRELIX_SIMD_SSE2
    if (! preEmphasis.isGliding() && ! deEmphasis.isGliding())
    {
        if (avxKernels)
            sweepAndCompressAvx (numSamples);
        else
            sweepAndCompressSse2 (numSamples);

        delayLine.processStereo (delays, inputs, feedbacks, delayed, numSamples);

        auto expanding = expander.pair();
        auto de = deEmphasis.pair();
        for (int i = 0; i < numSamples; ++i)
        {
            __m128 y = _mm_setr_ps (delayed[0][i], delayed[1][i], 0.0f, 0.0f);
            if (companderOn)
                y = expanding.expand (y);
            alignas (16) float lanes[4];
            _mm_store_ps (lanes, de.process (_mm_add_ps (y, _mm_setr_ps (channels[0][i], channels[1][i], 0.0f, 0.0f))));
            channels[0][i] = lanes[0];
            channels[1][i] = lanes[1];
        }
        expander.keep (expanding);
        deEmphasis.keep (de);
        return;
    }
#endif

    preEmphasis.process (channels, channelCount, numSamples);

    // What each channel's samples need apart from the delay line and the noise: the sweep's
    // delay and the feedback.
    for (int c = 0; c < channelCount; ++c)
    {
        double* const delay = delays[c];
        float* const fed = feedbacks[c];

        for (int i = 0; i < numSamples; ++i)
            delay[i] = delayFor (c, lfo.value (c));

        for (int i = 0; i < numSamples; ++i)
            fed[i] = feedback.getNextValue (c);
    }

    if (companderOn)
        compressor.compressPair (channels, inputs, numSamples);
    else
        for (int c = 0; c < channelCount; ++c)
            std::copy_n (channels[c], numSamples, inputs[c]);

    for (int c = 0; c < channelCount; ++c)
        for (int i = 0; i < numSamples; ++i)
            inputs[c][i] += delayed[c][i];

    delayLine.processStereo (delays, inputs, feedbacks, delayed, numSamples);

    if (companderOn)
        expander.expandPair (delayed, delayed, numSamples);

    for (int c = 0; c < channelCount; ++c)
        for (int i = 0; i < numSamples; ++i)
            channels[c][i] = delayed[c][i] + channels[c][i];

    deEmphasis.process (channels, channelCount, numSamples);
}

void FlangerEffect::processWetReference (int numSamples) noexcept
{
    float* channels[] = { workLeft.data(), workRight.data() };

    preEmphasis.process (channels, channelCount, numSamples);

    for (int c = 0; c < channelCount; ++c)
    {
        float* const work = channels[c];

        for (int i = 0; i < numSamples; ++i)
        {
            float g = work[i];

            delayLine.setDelay (c, delayFor (c, lfo.value (c)));

            float delayed = delayLine.read (c);
            const float direct = g;

            if (companderOn)
                g = compressor.compress (c, g);

            const float r = juce::jmin (0.9999999f, noise.nextFloat());
            g += (2.0f * r - 1.0f) * noiseLevel.getNextValue (c);

            delayLine.write (c, delayed * feedback.getNextValue (c) + g);

            if (companderOn)
                delayed = expander.expand (c, delayed);

            work[i] = delayed + direct;
        }
    }

    deEmphasis.process (channels, channelCount, numSamples);
}
} // namespace marlo
