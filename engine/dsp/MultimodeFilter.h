#pragma once

#include "dsp/ChannelSmoother.h"
#include "dsp/StateVariableFilter.h"

#include <cstddef>
#include <vector>

namespace marlo
{
/**
    A state-variable filter whose output is a mix of its low-, band- and high-pass outputs, which
    gives the usual second-order responses from one structure:

    0 low-pass, 1 band-pass (unit peak), 2 high-pass, 3 bell, 4 low shelf, 5 high shelf, 6 notch,
    7 all-pass, 8 tilt. Gain is linear; with a gain of 1 the bell, shelves and tilt are flat.

    The three mix gains glide over 50 ms when the settings change, so a type or gain change
    does not click; prepare() and reset() settle them.
*/
class MultimodeFilter
{
public:
    enum Type { lowPass = 0, bandPass, highPass, bell, lowShelf, highShelf, notch, allPass, tilt };

    MultimodeFilter();

    /** Sizes the states and mix ramps for a channel count, designs the filter and resets it. */
    void prepare (double sampleRate, int numChannels);

    /** Clears the states and ends any mix-gain glide. */
    void reset();

    void setType (int newType) noexcept          { type = newType; updateCoefficients(); }
    void setFrequency (double hz) noexcept       { frequency = hz; updateCoefficients(); }
    void setResonance (double q) noexcept        { resonance = q; updateCoefficients(); }
    void setGain (double linearGain) noexcept    { gain = linearGain; updateCoefficients(); }

    /** Filters numChannels channels of numSamples samples in place (at most the prepared count). */
    void process (float* const* channels, int numChannels, int numSamples) noexcept;

    /** The same, channel by channel and sample by sample: the plain reference of process(), which
        runs two channels side by side while the mix gains rest. */
    void processReference (float* const* channels, int numChannels, int numSamples) noexcept;

    /** True while any mix gain glides. */
    bool isGliding() const noexcept;

    /** Recomputes the coefficients from the settings; the mix gains become the ramps' targets. */
    void updateCoefficients() noexcept;

    int getType() const noexcept                 { return type; }
    double getFrequency() const noexcept         { return frequency; }
    double getResonance() const noexcept         { return resonance; }
    double getGain() const noexcept              { return gain; }
    int getNumChannels() const noexcept          { return (int) states.size(); }

private:
    void processPairAtRest (float* left, float* right, int numSamples) noexcept;

    StateVariableCore core;
    std::vector<StateVariableCore::State> states;
    ChannelSmoother lowPassMix { 1.0f }, bandPassMix { 0.0f }, highPassMix { 0.0f };
    double sampleRate = 44100.0;
    int type = lowPass;
    double frequency = 1000.0;
    double resonance = 0.70710677;
    double gain = 1.0;
};
} // namespace marlo
