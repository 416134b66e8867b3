#pragma once

#include "dsp/ChannelSmoother.h"
#include "dsp/FloatRoundedTrig.h"
#include "dsp/Simd.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace marlo
{
/**
    A bank of low-frequency oscillators sharing one rate and shape, with a phase and a smoothed
    depth per channel.

    Shapes: 0 cosine (-cos, so -1 at phase 0), 1 triangle, 2 saw, 3 square. The skew bends the
    phase so that the first half of the shape takes skew x the cycle (0.5 leaves it straight).
    Each value() call returns the channel's shape value times its depth and advances its phase.
*/
class ChannelLfo
{
public:
    static constexpr double twoPi = 6.283185307179586476925286766559;

    ChannelLfo();

    /** Sizes the phases and depths for a channel count; the depths rest on the last depth set. */
    void prepare (double sampleRate, int numChannels);

    /** Puts every phase at p (clamped to 0..2 pi) and ends every depth glide. */
    void reset (double phase = 0.0);

    void setFrequency (double hz) noexcept;
    void setShape (int newShape) noexcept   { shape = newShape; }
    void setSkew (double newSkew) noexcept;

    /** Starts every channel's depth gliding (50 ms) to x. */
    void setDepth (float x) noexcept;

    /** Sets a channel's phase, wrapped into 0..2 pi. */
    void setPhase (int channel, double phase) noexcept;
    double getPhase (int channel) const noexcept;

    /** One value of a channel's oscillator; advances its phase by one sample. */
    float value (int channel) noexcept
    {
        if (channel < 0 || (std::size_t) channel >= phases.size())
            return 0.0f;

        auto& phase = phases[(std::size_t) channel];
        const double p = skewed (phase);
        const float shaped = shapeValue (p);
        advance (phase);

        return shaped * depths[(std::size_t) channel].getNextValue (0);
    }

    /** value (0) and value (1) at once: where the two phases are the same double (the channels
        run in phase), the shape value is worked out once for both. Needs two or more channels. */
    BRELIX_FORCE_INLINE void twoValues (float& first, float& second) noexcept
    {
        auto& p0 = phases[0];
        auto& p1 = phases[1];
        const float shaped0 = shapeValue (skewed (p0));
        const float shaped1 = p1 == p0 ? shaped0 : shapeValue (skewed (p1));

        advance (p0);
        advance (p1);

        first = shaped0 * depths[0].getNextValue (0);
        second = shaped1 * depths[1].getNextValue (0);
    }

    /** Advances a channel by one sample as value() does, without working out its value. */
    void skip (int channel) noexcept
    {
        if (channel < 0 || (std::size_t) channel >= phases.size())
            return;

        advance (phases[(std::size_t) channel]);
        depths[(std::size_t) channel].getNextValue (0);
    }

    /** Advances a channel by count samples as count skip() calls do. */
    void skip (int channel, int count) noexcept
    {
        if (channel < 0 || (std::size_t) channel >= phases.size())
            return;

        auto& phase = phases[(std::size_t) channel];
        for (int i = 0; i < count; ++i)
            advance (phase);

        auto& d = depths[(std::size_t) channel];
        for (int i = 0; i < count && d.isSmoothing (0); ++i)
            d.getNextValue (0);
    }

    /** The value that value() gives a channel at a phase while its depth rests (see isGliding). */
    float valueAt (int channel, double phase) const noexcept
    {
        if (channel < 0 || (std::size_t) channel >= phases.size())
            return 0.0f;
        return shapeValue (skewed (phase)) * depths[(std::size_t) channel].getTargetValue (0);
    }

    /** A channel's depth while it rests (see isGliding). */
    float getRestingDepth (int channel) const noexcept
    {
        return channel >= 0 && (std::size_t) channel < phases.size() ? depths[(std::size_t) channel].getTargetValue (0) : 0.0f;
    }

    int getShape() const noexcept { return shape; }
    double getSkew() const noexcept { return skew; }

    /** True while a channel's depth glides. */
    bool isGliding (int channel) const noexcept
    {
        return channel >= 0 && (std::size_t) channel < phases.size() && depths[(std::size_t) channel].isSmoothing (0);
    }

    double getSampleRate() const noexcept  { return sampleRate; }
    double getFrequency() const noexcept   { return frequency; }
    double getIncrement() const noexcept   { return increment; }
    int getNumChannels() const noexcept    { return (int) phases.size(); }

    /** A phase reduced into 0..2 pi (0 for a NaN or infinite phase). */
    static double wrap (double phase) noexcept;

private:
    /** One sample's step of a phase, wrapped into 0..2 pi. */
    BRELIX_FORCE_INLINE void advance (double& phase) const noexcept
    {
        phase += increment;
        if (phase >= twoPi)
            phase = wrap (phase);
    }

    BRELIX_FORCE_INLINE double skewed (double phase) const noexcept
    {
        if (skew == 0.5)
            return phase;

        const double knee = twoPi * skew;
        return phase < knee ? phase / (2.0 * skew)
                            : twoPi - (twoPi - phase) / (2.0 * (1.0 - skew));
    }

    BRELIX_FORCE_INLINE float shapeValue (double p) const noexcept
    {
        // (float) -cos (p), the float of the library's cosine, bit for bit.
        if (shape == 0)
            return -FloatRoundedTrig::cosine (p);

        const double u = p / 3.141592653589793238462643383279;

        switch (shape)
        {
            case 1:  return (float) (u < 1.0 ? 2.0 * u - 1.0 : 3.0 - 2.0 * u);
            case 2:  return (float) (u - 1.0);
            case 3:  return u < 1.0 ? 1.0f : -1.0f;
            default: return -FloatRoundedTrig::cosine (p);
        }
    }

    void updateIncrement() noexcept;

    double sampleRate = 44100.0;
    double frequency = 1.0;
    double skew = 0.5;
    int shape = 0;
    double increment = 0.0;
    std::vector<ChannelSmoother> depths;
    float depth = 1.0f;
    std::vector<double> phases;
};
} // namespace marlo
