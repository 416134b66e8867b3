#pragma once

#include "dsp/Simd.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace marlo
{
/**
    The trapezoidal state-variable core that StateVariableFilter and MultimodeFilter share: the
    coefficients (prewarped cutoff g, damping R2 = 1 / Q) and one update of a channel's two
    integrator states, which gives the high-, band- and low-pass outputs at once.
*/
struct StateVariableCore
{
    struct State
    {
        float s1 = 0.0f, s2 = 0.0f;
    };

    struct Outputs
    {
        float hp, bp, lp;
    };

    /** Takes g = tan (pi fc / rate) and R2, and derives the rest. */
    void set (float warpedCutoff, float damping) noexcept
    {
        g = warpedCutoff;
        r2 = damping;
        r2PlusG = r2 + g;
        h = 1.0f / (r2PlusG * g + 1.0f);
    }

    Outputs tick (float x, State& s) const noexcept
    {
        const float hp = (x - r2PlusG * s.s1 - s.s2) * h;
        const float bp = g * hp + s.s1;
        s.s1 = bp + g * hp;
        const float lp = g * bp + s.s2;
        s.s2 = lp + g * bp;
        return { hp, bp, lp };
    }

    /** The Q that a resonance setting gives: a NaN counts as 0.7071, and Q stays at least 0.001. */
    static double usableResonance (double q) noexcept
    {
        return std::isnan (q) ? 0.70710677 : std::max (q, 1.0e-3);
    }

    float g = 0.0f, r2 = 0.0f, r2PlusG = 0.0f, h = 0.0f;

#if BRELIX_SIMD_SSE2
    struct LaneOutputs
    {
        __m128 hp, bp, lp;
    };

    /** tick() in the lanes of SSE registers, lane by lane the same floats: the states s1 and s2
        and the coefficients g, r2PlusG and h each as a vector. */
    static BRELIX_FORCE_INLINE LaneOutputs tickLanes (__m128 x, __m128 g, __m128 r2PlusG, __m128 h, __m128& s1,
                                                      __m128& s2) noexcept
    {
        const __m128 hp = _mm_mul_ps (_mm_sub_ps (_mm_sub_ps (x, _mm_mul_ps (r2PlusG, s1)), s2), h);
        const __m128 ghp = _mm_mul_ps (g, hp);
        const __m128 bp = _mm_add_ps (ghp, s1);
        s1 = _mm_add_ps (bp, ghp);
        const __m128 gbp = _mm_mul_ps (g, bp);
        const __m128 lp = _mm_add_ps (gbp, s2);
        s2 = _mm_add_ps (lp, gbp);
        return { hp, bp, lp };
    }
#endif
};

/**
    A multi-channel state-variable filter in topology-preserving (trapezoidal) form.

    One update gives the high-, band- and low-pass outputs; the output type picks: 0 low-pass,
    1 band-pass, 2 band-pass scaled to unit peak (R2 x bp), 3 high-pass, 4 the sum of low, unit
    band and high (flat), 5 low plus high (notch). Coefficients are shared by the channels; each
    channel keeps its own two integrator states.
*/
class StateVariableFilter
{
public:
    enum OutputType { lowPass = 0, bandPass, unitBandPass, highPass, flat, notch };

    StateVariableFilter();

    /** Sizes the states for a channel count, computes the coefficients and clears the states. */
    void prepare (double sampleRate, int numChannels);
    void reset() noexcept;

    void setOutputType (int type) noexcept   { outputType = type; }
    void setCutoffFrequency (double hz) noexcept;
    void setResonance (double q) noexcept;

    /** Sets the cutoff with its prewarped tan(pi fc / rate) already computed, so that filters
        sharing one cutoff need only one tangent. */
    void setCutoffPrewarped (double hz, float warpedCutoff) noexcept
    {
        // Called every sample by a swept filter: the damping stays as it is.
        cutoff = hz;
        core.set (warpedCutoff, core.r2);
    }

    /** tan(pi x hz / rate), with the cutoff kept between 0 and just below half the rate. */
    static double prewarp (double hz, double sampleRate) noexcept;

    /** (float) prewarp (hz, sampleRate), bit for bit, with the cheaper float-rounded tangent. */
    static float prewarpToFloat (double hz, double sampleRate) noexcept;

    float process (int channel, float x) noexcept
    {
        const auto y = core.tick (x, states[(std::size_t) channel]);

        switch (outputType)
        {
            case lowPass:      return y.lp;
            case bandPass:     return y.bp;
            case unitBandPass: return core.r2 * y.bp;
            case highPass:     return y.hp;
            case flat:         return y.lp + core.r2 * y.bp + y.hp;
            case notch:        return y.lp + y.hp;
            default:           return y.lp;
        }
    }

    /** The shared coefficients and a channel's states, for a caller that runs several channels
        side by side with the arithmetic of process(). */
    const StateVariableCore& getCore() const noexcept    { return core; }
    StateVariableCore::State& getState (int channel) noexcept { return states[(std::size_t) channel]; }
    int getOutputType() const noexcept          { return outputType; }

    double getSampleRate() const noexcept       { return sampleRate; }
    double getCutoffFrequency() const noexcept  { return cutoff; }
    double getResonance() const noexcept        { return resonance; }
    int getNumChannels() const noexcept         { return (int) states.size(); }

private:
    void updateCoefficients() noexcept;

    StateVariableCore core;
    std::vector<StateVariableCore::State> states;
    double sampleRate = 44100.0;
    int outputType = lowPass;
    double cutoff = 1000.0;
    double resonance = 0.70710677;
};
} // namespace marlo
