#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "effects/AudioEffect.h"
#include "effects/ConvolverEngine.h"
#include "effects/EffectIdleGate.h"
#include "effects/EffectMixControl.h"
#include "dsp/SmoothedStateVariableFilter.h"
#include "dsp/StereoDelayLine.h"

namespace marlo
{
/**
    The spring reverb: the signal convolved with the embedded spring response.

    Wet path: pre-delay, the convolver engine, then a low-pass and a high-pass tone filter. The
    wet signal is mixed with the dry one by a squared law (wet weight mix^2, dry weight 1 - mix^2)
    and faded in and out by the Enable ramp; settled off, the block passes unchanged and nothing
    advances.

    The response is loaded by the first prepare() and again only when the rate or block size
    changes; loads never run while process() does. Until the first load the wet path carries the
    pre-delayed, filtered input unconvolved (as during any load).
*/
class SpringReverbEffect final : public AudioEffect
{
public:
    SpringReverbEffect();

    /** Loads the response the first time and when the rate or block size changed (the values
        before the first preparation are 44100 Hz and block 512); re-times the pre-delay, prepares
        the tone filters and sizes the work buffer in every case. A rate that is not a positive
        number counts as 44100 Hz, and one above 10 MHz as 10 MHz. */
    void prepare (double sampleRate, int maximumBlock) override;

    /** Loads the embedded response (normalised) for the stored rate and block size. */
    void reloadImpulseResponse();

    /** In place, on the audio thread. left and right may be the same buffer. Once the input has
        been silent for longer than the pre-delay and the response, and the tail has fallen below
        -120 dB, it idles (see EffectIdleGate): nothing of it runs on by itself, and a setting
        changed meanwhile glides to its value on the silence as it would running. */
    void process (float* left, float* right, int numSamples) noexcept override;

    bool isIdle() const noexcept { return idleGate.isIdle(); }

    /** For tests: off, the effect never idles (see EffectIdleGate::allowIdling). */
    void allowIdling (bool shouldIdle) noexcept { idleGate.allowIdling (shouldIdle); }

    /** The time after the last sound until the reverb has played out: the pre-delay, the
        response and the convolution's partitions, in samples. */
    int64_t tailSamples() const noexcept;

    /** Pre-delay from the Spring PreDelay value (0..1 gives 0..500 ms), gliding over 100 ms. */
    /** Spring Pre-Delay: the delay before the spring, 0 to 0.5 s, for a parameter value 0..1, and
        the value for a delay (the display text and the sound both use these). */
    static constexpr double preDelaySeconds (float value) noexcept { return value * 0.5; }
    static constexpr float preDelayValueForSeconds (double seconds) noexcept { return (float) (seconds / 0.5); }
    void setPreDelay (float value) noexcept;

    /** Tone from the Spring Tone value: below 0.5 the low-pass falls from 20000 Hz (1000 Hz at 0),
        above it the high-pass rises from 20 Hz (1000 Hz at 1); both glide over 10 ms. */
    void setTone (float value) noexcept;

    /** Clears the tone filters (the processor's reset); pre-delay and convolution keep their state. */
    void reset() noexcept override;

    double getSampleRate() const noexcept { return sampleRate; }
    double getBlockSize() const noexcept { return blockSize; }
    int getWorkCapacity() const noexcept { return workBuffer.getNumSamples(); }

    EffectMixControl mixControl;

    static constexpr float outputGainAfterLoad = 0.666f;

    double sampleRate = 44100.0;
    double blockSize = 512.0;
    juce::AudioBuffer<float> workBuffer;
    marlo::ConvolverEngine engine;
    StereoDelayLine preDelay;
    SmoothedStateVariableFilter lowPassFilter;
    SmoothedStateVariableFilter highPassFilter;

private:
    void runWetPath (const float* left, const float* right, int numSamples) noexcept;

    /** No ramp or glide moves: what idling may hold still. */
    bool isResting() const noexcept;

    bool responseLoaded = false;
    EffectIdleGate idleGate;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpringReverbEffect)
};
} // namespace marlo
