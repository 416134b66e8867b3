#pragma once

#include "dsp/Simd.h"

#include <cstddef>
#include <vector>

namespace marlo
{
/**
    A bank of linear ramps, one per channel, that all follow one target.

    setTargetValue() starts a ramp of the configured length on every channel whose target differs;
    each read of a channel steps its ramp once and lands exactly on the target at the end. The
    smoother starts with one channel resting on its initial value, so it can be read before reset().
*/
class ChannelSmoother
{
public:
    explicit ChannelSmoother (float initialValue = 0.0f);

    /** Re-times the ramps to floor(rate x seconds) samples and sizes them for a channel count.
        Added channels take channel 0's target; every channel ends its glide at its target. */
    void reset (double sampleRate, double rampSeconds, int numChannels);

    /** Starts a ramp towards x on every channel whose target is not x already. */
    void setTargetValue (float x) noexcept;

    /** Steps a channel's ramp once and returns its value (the target once the ramp is idle). */
    BRELIX_FORCE_INLINE float getNextValue (int channel) noexcept
    {
        const auto c = (std::size_t) (isChannel (channel) ? channel : 0);

        if (countdown[c] <= 0)
            return target[c];

        if (--countdown[c] > 0)
            current[c] += step[c];
        else
            current[c] = target[c];

        return current[c];
    }

    float getCurrentValue (int channel) const noexcept   { return current[index (channel)]; }
    float getTargetValue (int channel) const noexcept    { return target[index (channel)]; }
    bool isSmoothing (int channel) const noexcept        { return countdown[index (channel)] > 0; }
    int getNumChannels() const noexcept                  { return (int) target.size(); }
    int getRampLength() const noexcept                   { return rampLength; }

private:
    bool isChannel (int channel) const noexcept { return channel >= 0 && (std::size_t) channel < target.size(); }
    std::size_t index (int channel) const noexcept   { return (std::size_t) (isChannel (channel) ? channel : 0); }

    std::vector<float> current, target, step;
    std::vector<int> countdown;
    int rampLength = 0;
};
} // namespace marlo
