#pragma once

#include "dsp/ControlBlock.h"

#include <algorithm>

namespace marlo
{
/**
    A soft limiter: above the knee `a` the value bends on a parabola into (a + b) / 2, reached
    at the threshold b; below the knee c it bends towards (c + d) / 2 reached at d. With d above
    c (the feedback limiter) every value below c simply becomes (c + d) / 2.
*/
struct LadderLimiter
{
    float a, b, c, d;
    float upperCurve, lowerCurve, upperCeiling, lowerFloor;

    constexpr LadderLimiter (float a_, float b_, float c_, float d_)
        : a (a_), b (b_), c (c_), d (d_),
          upperCurve (1.0f / (2.0f * (b_ - a_))), lowerCurve (1.0f / (2.0f * (d_ - c_))),
          upperCeiling ((a_ + b_) * 0.5f), lowerFloor ((c_ + d_) * 0.5f)
    {
    }

    float operator() (float x) const noexcept
    {
        if (x > a)
            return x < b ? x - (x - a) * (x - a) * upperCurve : upperCeiling;
        if (x < c)
            return x >= d ? x - (x - c) * (x - c) * lowerCurve : lowerFloor;
        return x;
    }
};

/**
    The per-sample arithmetic of the four-stage ladder, shared by the single filter (LadderFilter)
    and the voices' bank of filters (LadderFilterBank, whose vector path does the same steps four
    voices at a time).
*/
struct LadderStage
{
    static constexpr LadderLimiter stageLimiter { 0.875f, 1.125f, -0.875f, -1.075f }; // into 1.0 and -0.975
    static constexpr LadderLimiter feedbackLimiter { 0.5f, 1.3f, -0.85f, -0.15f };    // into 0.9; below -0.85: -0.5

    /** The filter runs at least this fast inside (a power-of-two multiple of the voice rate). */
    static constexpr double minimumInternalRate = minimumOversampledRate;

    /** The oversampling factor (1, 2, 4 or 8) that brings a voice rate to the internal rate. */
    static int oversamplingFor (double voiceRate) noexcept
    {
        return marlo::oversamplingFor (voiceRate);
    }

    /** The coefficients' glide per internal sample: 100 samples at 44.1 kHz, at least one step. */
    static float smoothingFor (double internalRate) noexcept
    {
        return (float) std::min (1.0, (44100.0 / internalRate) * 0.01);
    }

    /** The running state of one filter: the four stages, the feedback and the stage gain. */
    struct State
    {
        float a1, a2, a3, a4, k, g;
    };

    /** One sample: the feedback and gain glide towards their targets, then the four stages run. */
    static float tick (State& s, float x, float kTarget, float gTarget, float alpha) noexcept
    {
        s.k += (kTarget - s.k) * alpha;
        s.g += (gTarget - s.g) * alpha;
        const float halfG = 0.5f * s.g;

        const float u = x - s.k * s.a4;
        const float v = feedbackLimiter (u);

        float z = s.a1 + s.g * (0.2f * v + u - s.a1);
        z = stageLimiter (z);
        s.a1 = z - halfG * z * z * z;

        s.a2 += s.g * (s.a1 - s.a2);
        s.a2 -= halfG * s.a2 * s.a2 * s.a2;
        s.a3 += s.g * (s.a2 - s.a3);
        s.a3 -= halfG * s.a3 * s.a3 * s.a3;
        s.a4 += s.g * (s.a3 - s.a4);
        s.a4 -= halfG * s.a4 * s.a4 * s.a4;
        return s.a4;
    }
};
} // namespace marlo
