#pragma once

#include "dsp/ParameterRamp.h"
#include "dsp/Simd.h"
#include "dsp/StateVariableFilter.h"

namespace marlo
{
/**
    The effects' two-channel low-pass or high-pass filter.

    A trapezoidal (topology-preserving) state-variable filter with a fixed damping of 0.5 (q = 1).
    Its cutoff glides linearly over 10 ms whenever it is changed, so moving a tone control never
    clicks; while the cutoff is settled a sample costs a handful of multiplications, and the
    tangent is only recomputed during a glide, once per sample frame.

    Each owner holds its filters by value and sets the mode (highPass for a high-pass) and a first
    cutoff after construction.
*/
class SmoothedStateVariableFilter
{
public:
    enum Mode
    {
        lowPass = 0,
        highPass = 2
    };

    SmoothedStateVariableFilter() noexcept;

    void setMode (int newMode) noexcept { mode = newMode; }
    int getMode() const noexcept { return mode; }

    /** Takes a new sample rate: limits the cutoff to below Nyquist, re-times the glide to 10 ms and
        ends any glide in progress. Does nothing when the rate is the one already held; a rate that
        is not a number above 0 and up to 100 MHz is ignored. */
    void prepare (double newSampleRate) noexcept;

    /** Starts a 10 ms glide to the given cutoff, held within 1 Hz .. the cutoff limit (a NaN
        counts as 1 Hz). */
    void setCutoffFrequency (float hz) noexcept;

    /** Clears the state of both channels and ends any glide at its target. */
    void reset() noexcept;

    /** Filters both buffers in place. The two pointers may be the same buffer. */
    void processStereo (float* left, float* right, int numSamples) noexcept;

    /** Filters one sample of one channel (0 or 1). The glide steps only on channel 0, so a stereo
        pair filtered sample by sample takes channel 0 first. */
    float processSample (float x, int channel) noexcept
    {
        if (channel == 0 && cutoffRamp.isRunning())
            stepGlide();

        return filter (x, state[channel & 1]);
    }

#if BRELIX_SIMD_SSE2
    /** Both channels' states and the settled coefficients in the lanes of registers (lane 0 for
        channel 0, lane 1 for channel 1), for a loop over frames while the cutoff rests:
        process() gives what processSample() gives each channel, float for float. Take one with
        pair() when isGliding() is false, and hand it back with keep() after the loop. */
    struct Pair
    {
        __m128 g, damping, denominatorInverse, s1, s2;
        bool highPassOutput;

        __m128 process (__m128 x) noexcept
        {
            const auto o = StateVariableCore::tickLanes (x, g, damping, denominatorInverse, s1, s2);
            return highPassOutput ? o.hp : o.lp;
        }
    };

    Pair pair() const noexcept
    {
        return { _mm_set1_ps (g), _mm_set1_ps (2.0f * R + g), _mm_set1_ps (denominatorInverse),
                 _mm_setr_ps (state[0].s1, state[1].s1, 0.0f, 0.0f), _mm_setr_ps (state[0].s2, state[1].s2, 0.0f, 0.0f),
                 mode == highPass };
    }

    void keep (const Pair& p) noexcept
    {
        alignas (16) float s1[4], s2[4];
        _mm_store_ps (s1, p.s1);
        _mm_store_ps (s2, p.s2);
        state[0] = { s1[0], s2[0] };
        state[1] = { s1[1], s2[1] };
    }
#endif

    /** The same per-sample filtering as processStereo(), sample by sample through processSample():
        the plain reference of its side-by-side loop. */
    void processStereoReference (float* left, float* right, int numSamples) noexcept;

    /** The cutoff that the coefficients were last computed from. */
    float getCutoffFrequency() const noexcept { return cutoff; }
    float getTargetCutoffFrequency() const noexcept { return cutoffRamp.target; }
    float getCutoffLimit() const noexcept { return cutoffLimit; }
    double getSampleRate() const noexcept { return sampleRate; }
    bool isGliding() const noexcept { return cutoffRamp.isRunning(); }

private:
    struct ChannelState
    {
        float s1 = 0.0f;
        float s2 = 0.0f;
    };

    void stepGlide() noexcept
    {
        cutoff = cutoffRamp.next();
        updateCoefficients();
    }

    void updateCoefficients() noexcept;

    float filter (float x, ChannelState& s) const noexcept
    {
        const float hp = (x - (2.0f * R + g) * s.s1 - s.s2) * denominatorInverse;
        const float bp = g * hp + s.s1;
        s.s1 = bp + g * hp;
        const float lp = g * bp + s.s2;
        s.s2 = lp + g * bp;
        return mode == highPass ? hp : lp;
    }

    int mode = lowPass;
    float cutoff = 1000.0f;
    float q = 1.0f;
    double sampleRate = 44100.0;
    float g = 1.0f;
    float R = 1.0f;
    float denominatorInverse = 1.0f / 4.0f; // 1 / (1 + 2Rg + g^2) for the values above
    ChannelState state[2];
    marlo::ParameterRamp cutoffRamp;
    float cutoffLimit = 22000.0f;
};
} // namespace marlo
