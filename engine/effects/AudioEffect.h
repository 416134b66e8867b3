#pragma once

namespace marlo
{
/**
    What the effect chain asks of each of its effects.

    prepare() runs off the audio thread (it may allocate) with the host's rate and the largest
    block it will send; longer blocks still work, in pieces. reset() clears the sound state
    (delay lines, filters) without changing settings, and may run on the audio thread.
    process() runs in place on the audio thread; left and right may point to the same channel.
    Each effect sets its own fixed settings at construction: nothing outside it needs to.
*/
class AudioEffect
{
public:
    virtual ~AudioEffect() = default;

    virtual void prepare (double sampleRate, int maximumBlock) = 0;
    virtual void reset() noexcept = 0;
    virtual void process (float* left, float* right, int numSamples) noexcept = 0;
};
} // namespace marlo
