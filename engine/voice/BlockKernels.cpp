/*
 * Implements the block kernels twice: Reference holds plain loops over blockSize samples, and the
 * public functions either run SSE2 versions that handle four samples per vector or, when
 * BRELIX_SIMD_SSE2 is off, forward to Reference. Each vector version keeps its plain loop's
 * per-sample order of operations, so both paths produce the same floats and the tests can compare
 * them. isSilent has one scalar version, used in both builds. Only isSilent takes a length; every
 * other function reads and writes exactly blockSize samples through each pointer.
 */
#include "voice/BlockKernels.h"

#include "dsp/Simd.h"

#include <cstdint>
#include <cstring>

namespace marlo
{
void BlockKernels::Reference::scale (float* out, const float* in, float gain) noexcept
{
    // The length is fixed at blockSize, so each pointer must reach at least that many floats.
    for (int i = 0; i < blockSize; ++i)
        out[i] = gain * in[i];
}

void BlockKernels::Reference::scaleAndAdd (float* out, const float* in, float gain, const float* other, float otherGain) noexcept
{
    for (int i = 0; i < blockSize; ++i)
        out[i] = gain * in[i] + otherGain * other[i];
}

void BlockKernels::Reference::addScaled (float* out, const float* in, float gain) noexcept
{
    for (int i = 0; i < blockSize; ++i)
        out[i] += gain * in[i];
}

void BlockKernels::Reference::add (float* out, const float* in) noexcept
{
    for (int i = 0; i < blockSize; ++i)
        out[i] += in[i];
}

void BlockKernels::Reference::applyRamp (float* out, float start, float step) noexcept
{
    // Sample i gets start + (i + 1) * step, so the ramp ends on start + 16 * step rather than
    // beginning at start; with start 0 and step 1/16 the gains run 1/16, 2/16, ..., 1.
    for (int i = 0; i < blockSize; ++i)
        out[i] *= start + (float) (i + 1) * step;
}

void BlockKernels::Reference::addRamped (float* out, const float* in, float start, float step) noexcept
{
    for (int i = 0; i < blockSize; ++i)
        out[i] += in[i] * (start + (float) (i + 1) * step);
}

void BlockKernels::Reference::addRampedPanned (float* left, float* right, const float* in, float start, float step,
                                               float leftGain, float rightGain) noexcept
{
    for (int i = 0; i < blockSize; ++i)
    {
        // The ramped sample is formed once and then scaled per channel, so both outputs share the
        // same rounded g.
        const float g = in[i] * (start + (float) (i + 1) * step);
        left[i] += leftGain * g;
        right[i] += rightGain * g;
    }
}

// Tests bits rather than comparing with 0.0f: masking off the sign bit accepts only +0 and -0,
// while denormals and NaNs count as sound. A count of zero or less returns true.
bool BlockKernels::isSilent (const float* in, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        uint32_t bits;
        // memcpy reads the float's bits without the aliasing problems of a pointer cast.
        std::memcpy (&bits, in + i, sizeof (bits));
        if ((bits & 0x7fffffffu) != 0)
            return false;
    }
    return true;
}

#if BRELIX_SIMD_SSE2
// Sixteen samples are four vectors; every lane does what one step of the plain loop does.

void BlockKernels::scale (float* out, const float* in, float gain) noexcept
{
    // The gain is broadcast to all four lanes once, outside the loop.
    const __m128 g = _mm_set1_ps (gain);
    // Stepping by 4 with no tail loop requires blockSize to be a multiple of 4; loads and stores
    // are unaligned, so pointers need no alignment.
    for (int i = 0; i < blockSize; i += 4)
        _mm_storeu_ps (out + i, _mm_mul_ps (g, _mm_loadu_ps (in + i)));
}

void BlockKernels::scaleAndAdd (float* out, const float* in, float gain, const float* other, float otherGain) noexcept
{
    const __m128 g = _mm_set1_ps (gain), h = _mm_set1_ps (otherGain);
    for (int i = 0; i < blockSize; i += 4)
        _mm_storeu_ps (out + i, _mm_add_ps (_mm_mul_ps (g, _mm_loadu_ps (in + i)), _mm_mul_ps (h, _mm_loadu_ps (other + i))));
}

void BlockKernels::addScaled (float* out, const float* in, float gain) noexcept
{
    const __m128 g = _mm_set1_ps (gain);
    for (int i = 0; i < blockSize; i += 4)
        _mm_storeu_ps (out + i, _mm_add_ps (_mm_loadu_ps (out + i), _mm_mul_ps (g, _mm_loadu_ps (in + i))));
}

void BlockKernels::add (float* out, const float* in) noexcept
{
    for (int i = 0; i < blockSize; i += 4)
        _mm_storeu_ps (out + i, _mm_add_ps (_mm_loadu_ps (out + i), _mm_loadu_ps (in + i)));
}

void BlockKernels::applyRamp (float* out, float start, float step) noexcept
{
    const __m128 s = _mm_set1_ps (start), d = _mm_set1_ps (step);
    // Lane k starts at the plain loop's (float) (i + 1) for i = k, and adding four per vector
    // keeps each lane equal to that value; index * d and then + s follow the plain loop's order.
    __m128 index = _mm_setr_ps (1.0f, 2.0f, 3.0f, 4.0f);
    const __m128 four = _mm_set1_ps (4.0f);
    for (int i = 0; i < blockSize; i += 4)
    {
        _mm_storeu_ps (out + i, _mm_mul_ps (_mm_loadu_ps (out + i), _mm_add_ps (s, _mm_mul_ps (index, d))));
        index = _mm_add_ps (index, four); // whole numbers up to 16: exact
    }
}

void BlockKernels::addRamped (float* out, const float* in, float start, float step) noexcept
{
    const __m128 s = _mm_set1_ps (start), d = _mm_set1_ps (step);
    __m128 index = _mm_setr_ps (1.0f, 2.0f, 3.0f, 4.0f);
    const __m128 four = _mm_set1_ps (4.0f);
    for (int i = 0; i < blockSize; i += 4)
    {
        // The same ramp gain as in applyRamp, multiplied into the input before the add, as the
        // plain loop does it.
        const __m128 g = _mm_mul_ps (_mm_loadu_ps (in + i), _mm_add_ps (s, _mm_mul_ps (index, d)));
        _mm_storeu_ps (out + i, _mm_add_ps (_mm_loadu_ps (out + i), g));
        index = _mm_add_ps (index, four);
    }
}

void BlockKernels::addRampedPanned (float* left, float* right, const float* in, float start, float step, float leftGain,
                                    float rightGain) noexcept
{
    const __m128 s = _mm_set1_ps (start), d = _mm_set1_ps (step);
    const __m128 gl = _mm_set1_ps (leftGain), gr = _mm_set1_ps (rightGain);
    __m128 index = _mm_setr_ps (1.0f, 2.0f, 3.0f, 4.0f);
    const __m128 four = _mm_set1_ps (4.0f);
    for (int i = 0; i < blockSize; i += 4)
    {
        // g is built once per vector and shared by both channels, as in the plain loop.
        const __m128 g = _mm_mul_ps (_mm_loadu_ps (in + i), _mm_add_ps (s, _mm_mul_ps (index, d)));
        _mm_storeu_ps (left + i, _mm_add_ps (_mm_loadu_ps (left + i), _mm_mul_ps (gl, g)));
        _mm_storeu_ps (right + i, _mm_add_ps (_mm_loadu_ps (right + i), _mm_mul_ps (gr, g)));
        index = _mm_add_ps (index, four);
    }
}

#else

// Without SSE2 each public kernel forwards to its Reference loop.
void BlockKernels::addRamped (float* out, const float* in, float start, float step) noexcept
{
    Reference::addRamped (out, in, start, step);
}
void BlockKernels::addRampedPanned (float* left, float* right, const float* in, float start, float step, float leftGain,
                                    float rightGain) noexcept
{
    Reference::addRampedPanned (left, right, in, start, step, leftGain, rightGain);
}
void BlockKernels::scale (float* out, const float* in, float gain) noexcept { Reference::scale (out, in, gain); }
void BlockKernels::scaleAndAdd (float* out, const float* in, float gain, const float* other, float otherGain) noexcept
{
    Reference::scaleAndAdd (out, in, gain, other, otherGain);
}
void BlockKernels::addScaled (float* out, const float* in, float gain) noexcept { Reference::addScaled (out, in, gain); }
void BlockKernels::add (float* out, const float* in) noexcept { Reference::add (out, in); }
void BlockKernels::applyRamp (float* out, float start, float step) noexcept { Reference::applyRamp (out, start, step); }

#endif
} // namespace marlo
