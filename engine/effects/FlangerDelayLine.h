#pragma once

#include <juce_dsp/juce_dsp.h>

#include "dsp/IirFilter.h"
#include "dsp/StateVariableFilter.h"

#include <array>
#include <vector>

namespace marlo
{
/**
    The bucket-brigade delay of the flanger.

    A chain of stages passes the signal on at a clock that follows the delay time
    (clock = stages / (2 x delay)). The model: a third-order Lagrange read of a plain delay line,
    an eighth-order Butterworth low-pass whose cutoff follows the clock (its first section before
    the sample-and-hold as anti-aliasing, the other three after it as reconstruction), a
    sample-and-hold at the clock mixed with the straight signal, a low shelf that takes out some
    of the lowest frequencies, and a soft limit (2/pi) atan ((pi/2) y).

    Per sample and channel: setDelay(), then read(), then write().
*/
class FlangerDelayLine
{
public:
    FlangerDelayLine();

    void prepare (double sampleRate, int maximumBlockSize, int numChannels);

    /** Clears the delay, filters and hold; each channel's delay goes back to the clock's. */
    void reset();

    /** Sets a channel's delay time, and from it the clock, the filters' cutoff and the hold count. */
    void setDelay (int channel, double seconds) noexcept;

    /** The delayed, filtered, held and soft-limited sample of a channel. */
    float read (int channel) noexcept;

    /** Feeds a sample into a channel of the delay. */
    void write (int channel, float x) noexcept;

    /** Clears what the line holds of the signal (the delay, the filters, the held sample) and
        keeps its clock and the sample-and-hold's count. */
    void clearSignal() noexcept;

    /** One sample of silence skipped at a delay: the clock and the sample-and-hold's count run
        on as setDelay and read would move them; the delay, the filters and the held sample stay. */
    void skipSample (int channel, double seconds) noexcept;

    void setStageCount (int stages) noexcept;
    void setFilterRatio (float ratio) noexcept      { filterRatio = ratio; }
    void setAntiAliasing (bool on) noexcept         { antiAliasing = on; }
    void setHoldMix (float mix) noexcept            { holdMix = mix; }
    void setShelf (bool on) noexcept                { shelfOn = on; }

    int getStageCount() const noexcept              { return stageCount; }
    double getClock() const noexcept                { return clock; }
    double getCutoff() const noexcept               { return cutoff; }
    int getHoldCount() const noexcept               { return holdCount; }
    double getDelayTime (int channel) const noexcept;
    double getSampleRate() const noexcept           { return sampleRate; }
    const IirFilter& getShelf() const noexcept      { return shelf; }

    /** The delay at which the line starts after a reset: the middle of the sweep, 3.05 ms. */
    static constexpr double restingDelaySeconds = 0.00305;

private:
    static constexpr int numSections = 4;

    /** The delay time, clock and hold length of setDelay, without the filters' cutoff. */
    void setClock (int channel, double seconds) noexcept;

    double sampleRate = 44100.0;
    int channelCount = 2;
    int stageCount = 256;
    double clock = 0.0;
    float filterRatio = 1.1f;
    bool antiAliasing = true;
    float holdMix = 0.5f;
    bool shelfOn = true;
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd> delay { 44100 };
    std::array<StateVariableFilter, numSections> sections;
    IirFilter shelf;

    int holdCount = 1;
    std::vector<int> holdCounter;
    std::vector<float> heldValue;
    std::vector<double> delayTime;

    double cutoff = 20.0;
    float maximumDelaySamples = 44100.0f;

    static constexpr float inputGain = 1.5707963267948966f;
    static constexpr float outputGain = 0.63661977236758134f;
};
} // namespace marlo
