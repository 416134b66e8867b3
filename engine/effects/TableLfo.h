#pragma once

#include <juce_core/juce_core.h>

#include "dsp/ParameterRamp.h"

namespace marlo
{
/**
    A slow random modulation source: a stepped random wave smoothed by a 100 Hz one-pole.

    The table holds two random values, one for each half of the phase cycle, and is drawn anew at
    every wrap of the phase, so the source moves between fresh random levels at its frequency. The
    depth glides over 10 ms. The echo's tape wow and level drift come from two of these.
*/
class TableLfo
{
public:
    static constexpr int tableSize = 1024;

    /** 1 Hz at 44100 Hz, with a table drawn from an unpredictable seed. */
    TableLfo() noexcept;

    /** Restarts the random sequence from a given seed and redraws the table (for tests). */
    void setSeed (juce::uint64 seed) noexcept;

    /** Takes a sample rate and frequency and re-times the depth glide to 10 ms at that rate. A rate
        that is not a positive number is ignored. */
    void prepare (double newSampleRate, float newFrequency) noexcept;

    /** The frequency in Hz, at least 0.01. */
    void setFrequency (float hz) noexcept;

    void setDepthTarget (float depth) noexcept { depthRamp.setTarget (depth); }

    /** Sets the depth at once, without a glide. */
    void setDepth (float depth) noexcept { depthRamp.settleAt (depth); }

    /** The next value, from -depth to depth. */
    float tick() noexcept { return (float) (advance() * depthRamp.next()); }

    /** The next value, from 0 to depth. */
    float tickUnipolar() noexcept { return (float) ((advance() + 1.0) * 0.5 * depthRamp.next()); }

    float getFrequency() const noexcept { return frequency; }
    double getSampleRate() const noexcept { return sampleRate; }

private:
    double advance() noexcept
    {
        if (phase >= (float) tableSize)
        {
            phase -= (float) tableSize;

            // Only a frequency near the sample rate gets here; the table index must stay in range.
            if (phase >= (float) tableSize)
                phase = 0.0f;

            refillTable();
        }

        const float v = table[(int) phase];
        phase += increment;
        smoothed = oneMinusPole * v + pole * smoothed;
        return smoothed;
    }

    void updateCoefficients() noexcept;
    void refillTable() noexcept;
    float nextRandomValue() noexcept;

    double pole = 0.0;
    double oneMinusPole = 1.0;
    double smoothed = 0.0;
    float phase = 0.0f;
    float frequency = 1.0f;
    double sampleRate = 44100.0;
    float increment = 0.0f;
    marlo::ParameterRamp depthRamp;
    float table[tableSize + 1] {}; // plus a guard value
    juce::uint64 randomState = 0;
};
} // namespace marlo
