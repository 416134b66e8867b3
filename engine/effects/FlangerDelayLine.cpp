#include "effects/FlangerDelayLine.h"

#include "dsp/SampleRateLimits.h"

#include <cmath>

namespace marlo
{
namespace
{
constexpr double pi = 3.141592653589793238462643383279;

// The line holds a second at 44.1 kHz, and never less than the longest sweep at the rate.
constexpr int minimumCapacity = 44100;
constexpr double longestDelaySeconds = 0.0061;
}

FlangerDelayLine::FlangerDelayLine()
{
    // Four second-order sections with the poles of an eighth-order Butterworth low-pass.
    for (int k = 0; k < numSections; ++k)
    {
        sections[(size_t) k].setOutputType (StateVariableFilter::lowPass);
        sections[(size_t) k].setResonance (1.0 / (2.0 * std::cos ((2.0 * k + 1.0) * pi / 16.0)));
    }

    shelf.setType (IirFilter::lowShelf);
    shelf.setResonance (0.1);
    shelf.setGain (std::pow (10.0, -0.3));

    clock = stageCount / (2.0 * restingDelaySeconds);
    prepare (44100.0, 256, 2);
}

void FlangerDelayLine::prepare (double newSampleRate, int maximumBlockSize, int numChannels)
{
    if (SampleRateLimits::isPositive (newSampleRate))
        sampleRate = newSampleRate;

    channelCount = juce::jmax (1, numChannels);

    const int capacity = juce::jmax (minimumCapacity, (int) std::ceil (longestDelaySeconds * juce::jmin (sampleRate, 1.0e8)) + 4);
    if (capacity != delay.getMaximumDelayInSamples())
        delay.setMaximumDelayInSamples (capacity);

    delay.prepare ({ sampleRate, (juce::uint32) juce::jmax (1, maximumBlockSize), (juce::uint32) channelCount });
    maximumDelaySamples = (float) delay.getMaximumDelayInSamples() - 4.0f;

    // The shelf sits at 3 Hz at 44.1 kHz and moves with the rate.
    shelf.setFrequency (3.0 * sampleRate / 44100.0);
    shelf.prepare (sampleRate, channelCount);

    for (auto& section : sections)
        section.prepare (sampleRate, channelCount);

    holdCounter.assign ((size_t) channelCount, 0);
    heldValue.assign ((size_t) channelCount, 0.0f);
    delayTime.assign ((size_t) channelCount, restingDelaySeconds);

    reset();
}

void FlangerDelayLine::reset()
{
    delay.reset();
    shelf.reset (0.0);

    for (auto& section : sections)
        section.reset();

    std::fill (holdCounter.begin(), holdCounter.end(), 0);
    std::fill (heldValue.begin(), heldValue.end(), 0.0f);

    const double restingTime = clock > 0.0 && std::isfinite (clock) ? stageCount / (2.0 * clock)
                                                                    : restingDelaySeconds;
    std::fill (delayTime.begin(), delayTime.end(), restingTime);
}

void FlangerDelayLine::clearSignal() noexcept
{
    delay.reset();
    shelf.reset (0.0);
    for (auto& section : sections)
        section.reset();
    std::fill (heldValue.begin(), heldValue.end(), 0.0f);
}

void FlangerDelayLine::setStageCount (int stages) noexcept
{
    stageCount = juce::jmax (1, stages);
}

double FlangerDelayLine::getDelayTime (int channel) const noexcept
{
    return juce::isPositiveAndBelow (channel, channelCount) ? delayTime[(size_t) channel] : 0.0;
}

void FlangerDelayLine::setClock (int channel, double seconds) noexcept
{
    delayTime[(size_t) channel] = seconds;
    clock = stageCount / (2.0 * seconds);

    const double samplesPerClock = sampleRate / clock;
    holdCount = (int) std::floor (std::isnan (samplesPerClock) ? 1.0 : juce::jlimit (1.0, 100.0, samplesPerClock));
}

void FlangerDelayLine::skipSample (int channel, double seconds) noexcept
{
    if (! juce::isPositiveAndBelow (channel, channelCount))
        return;

    setClock (channel, seconds);
    auto& counter = holdCounter[(size_t) channel];
    if (++counter >= holdCount)
        counter = 0;
}

void FlangerDelayLine::setDelay (int channel, double seconds) noexcept
{
    if (! juce::isPositiveAndBelow (channel, channelCount))
        return;

    setClock (channel, seconds);

    // Below a clock's worth of samples the filters stop at 20 Hz; the hold lasts up to 100 samples.
    const double clockCutoff = clock * 0.5 * filterRatio;
    cutoff = juce::jmax (20.0, std::isnan (clockCutoff) ? 20.0 : juce::jmin (0.49 * sampleRate, clockCutoff));

    const float warped = (float) StateVariableFilter::prewarp (cutoff, sampleRate);
    for (auto& section : sections)
        section.setCutoffPrewarped (cutoff, warped);
}

float FlangerDelayLine::read (int channel) noexcept
{
    if (! juce::isPositiveAndBelow (channel, channelCount))
        return 0.0f;

    const auto c = (size_t) channel;
    const double samples = delayTime[c] * sampleRate;
    const float delaySamples = std::isnan (samples) ? 1.0f : (float) juce::jlimit (1.0, (double) maximumDelaySamples, samples);

    float y = delay.popSample (channel, delaySamples);

    if (antiAliasing)
        y = sections[0].process (channel, y);

    if (++holdCounter[c] >= holdCount)
    {
        holdCounter[c] = 0;
        heldValue[c] = y;
    }

    y += (heldValue[c] - y) * holdMix;

    for (int k = 1; k < numSections; ++k)
        y = sections[(size_t) k].process (channel, y);

    if (shelfOn)
        y = shelf.process (channel, y);

    return outputGain * std::atan (inputGain * y);
}

void FlangerDelayLine::write (int channel, float x) noexcept
{
    if (juce::isPositiveAndBelow (channel, channelCount))
        delay.pushSample (channel, x);
}
} // namespace marlo
