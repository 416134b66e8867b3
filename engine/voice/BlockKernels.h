#pragma once

#include "dsp/ControlBlock.h"

namespace marlo
{
/**
    The per-sample arithmetic of the voice mix on one block of 16 samples: each function does,
    for every sample, exactly the operations its comment shows, in that order, so its vector
    path gives the floats of the plain loop (kept in Reference, which the tests compare with).
    Pointers need no alignment; out may be the same block as an input only where it says so.
*/
struct BlockKernels
{
    static constexpr int blockSize = controlBlockSize;

    /** out[i] = gain * in[i] */
    static void scale (float* out, const float* in, float gain) noexcept;

    /** out[i] = gain * in[i] + otherGain * other[i] */
    static void scaleAndAdd (float* out, const float* in, float gain, const float* other, float otherGain) noexcept;

    /** out[i] += gain * in[i] */
    static void addScaled (float* out, const float* in, float gain) noexcept;

    /** out[i] += in[i] */
    static void add (float* out, const float* in) noexcept;

    /** out[i] *= start + (float) (i + 1) * step: a gain ramped across the block, in place. */
    static void applyRamp (float* out, float start, float step) noexcept;

    /** out[i] += in[i] * (start + (float) (i + 1) * step): a block through a ramped gain into a mix. */
    static void addRamped (float* out, const float* in, float start, float step) noexcept;

    /** g = in[i] * (start + (float) (i + 1) * step); left[i] += leftGain * g; right[i] += rightGain * g */
    static void addRampedPanned (float* left, float* right, const float* in, float start, float step, float leftGain,
                                 float rightGain) noexcept;

    /** True when every sample is +0 or -0. */
    static bool isSilent (const float* in, int count) noexcept;

    struct Reference
    {
        static void scale (float* out, const float* in, float gain) noexcept;
        static void scaleAndAdd (float* out, const float* in, float gain, const float* other, float otherGain) noexcept;
        static void addScaled (float* out, const float* in, float gain) noexcept;
        static void add (float* out, const float* in) noexcept;
        static void applyRamp (float* out, float start, float step) noexcept;
        static void addRamped (float* out, const float* in, float start, float step) noexcept;
        static void addRampedPanned (float* left, float* right, const float* in, float start, float step, float leftGain,
                                     float rightGain) noexcept;
    };
};
} // namespace marlo
