#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "dsp/ParameterRamp.h"

namespace marlo
{
/**
    A two-channel ring delay with a smoothed, fractional delay time: the spring reverb's pre-delay.

    The ring holds 131072 samples per channel and is written backwards, so older samples lie at
    higher positions; positions wrap with the mask. The delay (in samples) glides over 100 ms
    whenever its target changes.
*/
class StereoDelayLine
{
public:
    StereoDelayLine();

    /** Re-times the glide to 100 ms at the rate and ends any glide at its target. */
    void prepare (double newSampleRate) noexcept;

    /** Starts a glide to a new delay in samples (a NaN or negative delay counts as 0). */
    void setDelaySamples (float samples) noexcept;

    /** Delays one pair of samples in place. A delay of 0 returns the samples just written. */
    void processSample (float& left, float& right) noexcept
    {
        writePosition = (writePosition - 1) & mask;
        const int p = writePosition;
        ringLeft[p] = left;
        ringRight[p] = right;

        const float d = delay.next();
        const int whole = (int) d;
        const float f = d - (float) whole;
        const int i = (writePosition + whole) & mask;
        const int j = (i + 1) & mask;

        left = (1.0f - f) * ringLeft[i] + f * ringLeft[j];
        right = (1.0f - f) * ringRight[i] + f * ringRight[j];
    }

    void process (float* left, float* right, int numSamples) noexcept
    {
        for (int n = 0; n < numSamples; ++n)
            processSample (left[n], right[n]);
    }

    double getSampleRate() const noexcept { return sampleRate; }

    static constexpr int ringSize = 131072;

    juce::AudioBuffer<float> ring;
    const int mask = ringSize - 1;
    int writePosition = ringSize - 1;
    double sampleRate = 44100.0;
    const float delayRampTime = 0.1f;
    marlo::ParameterRamp delay; ///< the delay in samples

private:
    float* ringLeft = nullptr;
    float* ringRight = nullptr;

    JUCE_DECLARE_NON_COPYABLE (StereoDelayLine)
};
} // namespace marlo
