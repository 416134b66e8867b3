#include "dsp/StereoDelayLine.h"

#include <cmath>

namespace marlo
{
StereoDelayLine::StereoDelayLine()
    : ring (2, ringSize)
{
    ring.clear();
    ringLeft = ring.getWritePointer (0);
    ringRight = ring.getWritePointer (1);
}

void StereoDelayLine::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    delay.sampleRate = newSampleRate;
    delay.steps = (int) juce::jlimit (0.0, 1.0e9, std::floor ((double) delayRampTime * newSampleRate));
    delay.countdown = -1;
    delay.current = delay.target;
}

void StereoDelayLine::setDelaySamples (float samples) noexcept
{
    // Keeps the integer part representable; longer delays wrap round the ring like any other.
    if (! (samples > 0.0f))
        samples = 0.0f;

    delay.setTarget (std::min (samples, 1.0e9f));
}
} // namespace marlo
