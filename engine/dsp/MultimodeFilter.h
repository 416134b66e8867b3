#pragma once

#include "dsp/ChannelSmoother.h"
#include "dsp/Simd.h"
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

#if BRELIX_SIMD_SSE2
    /** Channels 0 and 1 in lanes 0 and 1 of registers (states, coefficients and resting mix
        gains), for a loop over frames that also does other work: process() gives, frame by frame,
        the floats that process() on the two channels gives. Take one with pair() while
        isGliding() is false (two or more channels) and hand it back with keep(). */
    struct Pair
    {
        __m128 g, r2PlusG, h, mLP, mBP, mHP, s1, s2;

        BRELIX_FORCE_INLINE __m128 process (__m128 x) noexcept
        {
            const auto o = StateVariableCore::tickLanes (x, g, r2PlusG, h, s1, s2);
            return _mm_add_ps (_mm_add_ps (_mm_mul_ps (mLP, o.lp), _mm_mul_ps (mBP, o.bp)), _mm_mul_ps (mHP, o.hp));
        }
    };

    Pair pair() const noexcept
    {
        return { _mm_set1_ps (core.g), _mm_set1_ps (core.r2PlusG), _mm_set1_ps (core.h),
                 _mm_setr_ps (lowPassMix.getTargetValue (0), lowPassMix.getTargetValue (1), 0.0f, 0.0f),
                 _mm_setr_ps (bandPassMix.getTargetValue (0), bandPassMix.getTargetValue (1), 0.0f, 0.0f),
                 _mm_setr_ps (highPassMix.getTargetValue (0), highPassMix.getTargetValue (1), 0.0f, 0.0f),
                 _mm_setr_ps (states[0].s1, states[1].s1, 0.0f, 0.0f), _mm_setr_ps (states[0].s2, states[1].s2, 0.0f, 0.0f) };
    }

    void keep (const Pair& p) noexcept
    {
        alignas (16) float a[4], b[4];
        _mm_store_ps (a, p.s1);
        _mm_store_ps (b, p.s2);
        states[0] = { a[0], b[0] };
        states[1] = { a[1], b[1] };
    }
#endif

    /** Recomputes the coefficients from the settings; the mix gains become the ramps' targets. */
    void updateCoefficients() noexcept;

    int getType() const noexcept                 { return type; }
    double getFrequency() const noexcept         { return frequency; }
    double getResonance() const noexcept         { return resonance; }
    double getGain() const noexcept              { return gain; }
    int getNumChannels() const noexcept          { return (int) states.size(); }

private:
#if BRELIX_SIMD_SSE2
    void processPairAtRest (float* left, float* right, int numSamples) noexcept;
#endif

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
