#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "effects/AudioEffect.h"
#include "effects/ChannelLfo.h"
#include "dsp/ChannelSmoother.h"
#include "effects/DynamicsDetector.h"
#include "effects/EffectIdleGate.h"
#include "effects/EffectMixControl.h"
#include "effects/FlangerDelayLine.h"
#include "dsp/MultimodeFilter.h"
#include "dsp/Simd.h"

#include <vector>

namespace marlo
{
/**
    The flanger of the effect chain: a bucket-brigade delay swept by an LFO, fed back and added
    to the direct signal.

    The delay sweeps around a centre (3.05 ms at a centre of 0.5, 0.1 to 6 ms at depth 1). A
    compander (compressing before the delay, expanding after it) keeps the delay's noise down,
    and a high-shelf pre-emphasis and matching de-emphasis around the whole path tilt where that
    noise sits. The wet signal is the direct plus the delayed signal; Mix blends it with the input.

    Runs in place on the audio thread. Everything is built at 44.1 kHz with its working settings
    at construction, so blocks may arrive before prepare().
*/
class FlangerEffect final : public AudioEffect
{
public:
    FlangerEffect();

    /** Re-times everything for a rate and resets. A rate that is not a positive number counts as
        44.1 kHz, and one above 10 MHz as 10 MHz. The block size only sizes the work buffers:
        longer blocks run in pieces. */
    void prepare (double sampleRate, int maximumBlockSize) override;

    /** Clears the delay, filters and detectors, restarts the LFOs and ends every 50 ms glide. */
    void reset() noexcept override;

    /** Processes a block in place; left and right may be the same channel. With no noise added
        (setNoiseLevel (0)), once the input has been silent for as long as the fed-back delay and
        the compander need to fall by 120 dB (never, with a feedback of magnitude 1), it idles
        (see EffectIdleGate): the LFO, the bucket-brigade clock and the noise's sequence run on,
        the rest waits for the next sound. The noise of the working settings circulates in the
        delay through any silence, so with it the flanger never idles. */
    void process (float* left, float* right, int numSamples) noexcept override;

    bool isIdle() const noexcept { return idleGate.isIdle(); }

    /** For tests: off, the effect never idles (see EffectIdleGate::allowIdling). */
    void allowIdling (bool shouldIdle) noexcept { idleGate.allowIdling (shouldIdle); }

    /** The time after the last sound until the flanger's output has fallen by 120 dB at the
        present feedback, in samples; EffectIdleGate::endless when it never does. */
    int64_t tailSamples() const noexcept;

    //==============================================================================================
    /** The fixed working settings of the bucket-brigade model: 256 stages, filter ratio 1.1,
        anti-aliasing, hold mix 0.5, shelf, delay centre 0.5, compander on, noise at -90 dB.
        The constructor applies them, with stereo phase offset 0, flat emphasis and compander
        times of 40, 80 and 4 ms. */
    void applyFixedSettings();

    /** LFO rate in Hz. */
    void setLfoRate (double hz) noexcept;

    /** Every channel's LFO depth glides (50 ms) to x; 1 sweeps the whole 0.1 to 6 ms range. */
    void setLfoDepth (float x) noexcept;

    /** Odd channels run their LFO x quarter cycles ahead of channel 0. */
    void setStereoPhaseOffset (float x) noexcept;

    /** e in 0..1: pre-emphasis (40 e - 20) dB and de-emphasis (20 - 40 e) dB of high shelf at
        410 Hz; 0.5 is flat. */
    void setEmphasis (float e) noexcept;

    /** The compander's attack (A), release (B) and smoothing (C) times in seconds. */
    void setTimeConstantA (double seconds) noexcept;
    void setTimeConstantB (double seconds) noexcept;
    void setTimeConstantC (double seconds) noexcept;

    void setStageCount (int stages) noexcept        { delayLine.setStageCount (stages); }
    void setFilterRatio (float ratio) noexcept      { delayLine.setFilterRatio (ratio); }
    void setAntiAliasing (bool on) noexcept         { delayLine.setAntiAliasing (on); }
    void setHoldMix (float mix) noexcept            { delayLine.setHoldMix (mix); }
    void setShelf (bool on) noexcept                { delayLine.setShelf (on); }
    void setDelayCentre (float x) noexcept          { delayCentre.setTargetValue (x); }
    void setCompander (bool on) noexcept            { companderOn = on; }
    void setNoiseLevel (float level) noexcept       { noiseLevel.setTargetValue (level); }

    /** Makes the added noise repeatable (it is seeded randomly at construction). */
    void setNoiseSeed (juce::int64 seed) noexcept   { noise.setSeed (seed); }

    double getSampleRate() const noexcept           { return sampleRate; }
    int getStageCount() const noexcept              { return delayLine.getStageCount(); }
    float getStereoPhaseOffset() const noexcept     { return stereoPhaseOffset; }
    bool isCompanderOn() const noexcept             { return companderOn; }
    const FlangerDelayLine& getDelayLine() const noexcept { return delayLine; }
    const ChannelLfo& getLfo() const noexcept       { return lfo; }

    /** For tests: runs the wet path channel by channel through the plain per-sample calls of the
        delay line and detectors, and the idle catch-up sample by sample (true), instead of their
        side-by-side kernels and shortcuts (false, the default). Both give the same floats. */
    void useReferenceKernels (bool shouldUse) noexcept { referenceKernels = shouldUse; }

    //==============================================================================================
    EffectMixControl mixControl;

    /** The feedback of the delayed signal into the delay, -1..1 (50 ms glides); the bridge writes
        its target with setTargetValue(). */
    ChannelSmoother feedback { 0.0f };

private:
    void processWet (int numSamples) noexcept;
    void processWetReference (int numSamples) noexcept;
    void sweepAndCompress (int numSamples) noexcept;
    void sweepAndCompressSse2 (int numSamples) noexcept;
    void sweepAndCompressAvx (int numSamples) noexcept;

    /** The sweep's delay for a channel's LFO value. */
    BRELIX_FORCE_INLINE double delayFor (int channel, double lfoValue) noexcept
    {
        // The delay sweeps around the centre: b +- depth x (b - 0.1 ms).
        const double centre = (delayCentre.getNextValue (channel) * 5.9 + 0.1) * 0.001;
        const double swing = centre - 0.0001;
        return centre + lfoValue * swing;
    }

    /** What runs on by itself over numSamples frames while the flanger idles. */
    void runOn (int numSamples) noexcept;
    void runOnReference (int numSamples) noexcept;

    /** The hold length that every one of a channel's next count samples of the resting sweep
        gives, or 0 where it may change within them. */
    int steadyHoldLength (int channel, int count) noexcept;

    bool isResting() const noexcept;
    bool addsNoise() const noexcept;

    EffectIdleGate idleGate;

    ChannelLfo lfo;
    ChannelSmoother delayCentre { 0.5f };
    FlangerDelayLine delayLine;
    MultimodeFilter preEmphasis, deEmphasis;
    DynamicsDetector compressor, expander;
    juce::Random noise;
    ChannelSmoother noiseLevel { 0.0f };

    float stereoPhaseOffset = 0.0f;
    bool companderOn = true;
    double sampleRate = 44100.0;
    static constexpr int channelCount = 2; // the work buffers' left and right

    bool referenceKernels = false;
    bool avxKernels = false;
    double shelfTailSamples = 0.0;

    std::vector<float> workLeft, workRight;

    // Per-sample values of one chunk for the side-by-side kernels, by channel.
    std::vector<double> chunkDelay[2];
    std::vector<float> chunkInput[2], chunkFeedback[2], chunkDelayed[2];

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlangerEffect)
};
} // namespace marlo
