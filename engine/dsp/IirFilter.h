#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace marlo
{
/**
    A multi-channel first- or second-order IIR filter with the standard designs, run in transposed
    direct form II in double precision.

    Types: 0 first-order low-pass, 1 first-order high-pass, 2 first-order all-pass; 3 low-pass,
    4 band-pass, 5 high-pass, 6 all-pass, 7 notch (bilinear transform with prewarping); 8 peaking,
    9 low shelf, 10 high shelf (the usual cookbook equalisers, A = sqrt (gain)); 11 tilt (the high
    shelf with A = gain, divided by A). Gain is linear.

    Until prepare() the filter is disabled and outputs 0. A setting change marks the design for
    redoing, which happens before the next sample is filtered.
*/
class IirFilter
{
public:
    enum Type
    {
        firstOrderLowPass = 0, firstOrderHighPass, firstOrderAllPass,
        lowPass, bandPass, highPass, allPass, notch,
        peaking, lowShelf, highShelf, tilt
    };

    IirFilter() = default;

    /** Designs the filter, sizes and clears the channel states and enables it. */
    void prepare (double sampleRate, int numChannels);

    /** Sets every state of every channel to a value. */
    void reset (double value = 0.0) noexcept;

    void setType (int newType) noexcept          { type = newType; redesign = true; }
    void setFrequency (double hz) noexcept       { frequency = hz; redesign = true; }
    void setResonance (double q) noexcept        { resonance = q; redesign = true; }
    void setGain (double linearGain) noexcept    { gain = linearGain; redesign = true; }

    /** Computes the coefficients from the settings now. */
    void design() noexcept;

    float process (int channel, float x) noexcept
    {
        if (! enabled || channel < 0 || channel >= numChannels)
            return 0.0f;

        if (redesign)
            design();

        auto& z = states[(std::size_t) channel];
        const double in = x;
        const double y = b[0] * in + z[0];

        if (order == 1)
        {
            z[0] = b[1] * in - a[0] * y;
        }
        else
        {
            z[0] = b[1] * in - a[0] * y + z[1];
            z[1] = b[2] * in - a[1] * y;
        }

        return (float) y;
    }

    /** Makes sure the coefficients follow the settings (process() does so on its own). */
    void designIfNeeded() noexcept     { if (redesign) design(); }

    /** A channel's two states, for a caller that runs channels side by side with the arithmetic
        of process(). */
    std::array<double, 2>& getState (int channel) noexcept { return states[(std::size_t) channel]; }

    bool isEnabled() const noexcept    { return enabled; }
    int getOrder() const noexcept      { return order; }
    int getType() const noexcept       { return type; }
    double getFrequency() const noexcept { return frequency; }
    double getSampleRate() const noexcept { return sampleRate; }

    /** Numerator coefficient i (0..order) and denominator coefficient i (1..order), normalised
        so that the leading denominator coefficient is 1. */
    double getNumerator (int i) const noexcept     { return b[(std::size_t) i]; }
    double getDenominator (int i) const noexcept   { return i == 0 ? 1.0 : a[(std::size_t) i - 1]; }

private:
    double sampleRate = 44100.0;
    bool enabled = false;
    bool redesign = true;
    int type = lowPass;
    double frequency = 1000.0;
    double resonance = 0.70710677;
    double gain = 1.0;

    int order = 2;
    std::array<double, 3> b { 0.0, 0.0, 0.0 };
    std::array<double, 2> a { 0.0, 0.0 };
    std::vector<std::array<double, 2>> states;
    int numChannels = 0;
};
} // namespace marlo
