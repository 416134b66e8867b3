/*
 * Runs the voice filter lanes through one of three kernel sets: the plain reference in this file,
 * or SSE2 and AVX versions built twice from the same .inl with different Ops and target
 * attributes. setFactor fixes the oversampling factor, picks the kernels and precomputes the
 * shared coefficient tables; the constructor already calls it with factor 4. Each public kernel
 * then dispatches on the chosen set, giving vector kernels a count of whole vectors and plain
 * kernels a clamped lane count. The plain kernels end each block by shifting the tail rows of line
 * and filtered down, so they become the next block's history.
 */
#include "voice/FilterLanes.h"
#include "voice/LadderStage.h"
#include "voice/PolyphaseResampler.h"

#include <algorithm>

#include "dsp/GlideStep.h"
#include "dsp/Simd.h"
#include "dsp/VectorOps.h"

namespace marlo
{
namespace
{
// Rows of line and filtered are maxLanes floats apart, so one sample step in time for a lane moves
// stride floats.
constexpr int stride = FilterLanes::maxLanes;
constexpr int taps = FilterLanes::numTaps;
constexpr int blockSize = FilterLanes::blockSize;

//==================================================================================================
// The plain kernels: one lane at a time, in the words of PolyphaseResampler and LadderStage.

namespace plain
{
// h walks 16 consecutive rows of one lane and c the 16 taps of one table row, whose entries are 8
// floats apart. The four partial sums and their final pairing fix one order of additions, because
// regrouping float additions changes the rounded result.
float dot (const float* h, const float* c) noexcept
{
    float s[4];
    for (int q = 0; q < 4; ++q)
        s[q] = (h[q * stride] * c[q * 8] + h[(4 + q) * stride] * c[(4 + q) * 8])
             + (h[(8 + q) * stride] * c[(8 + q) * 8] + h[(12 + q) * stride] * c[(12 + q) * 8]);
    return (s[0] + s[2]) + (s[1] + s[3]);
}

// Output j of a block (one lane of it): its 16 F inputs, rows jF .. jF + 16F - 1 of `filtered`,
// each times its tap, added in their order onto zero, as the resampler's running sum takes them.
float downsampled (const float* rows, const FilterLanes::Coefficients& c, int factor) noexcept
{
    // Starting from zero and adding in input order reproduces the resampler's running sum; down[0]
    // is tap 15 of row 0, so the oldest input meets the last tap.
    float sum = 0.0f;
    for (int i = 0; i < taps * factor; ++i)
        sum += rows[i * stride] * c.down[i][0];
    return sum;
}

// After a block: the last 15 F scaled inputs are the next block's history.
void keepFilteredAsHistory (FilterLanes& s, int factor, int numLanes) noexcept
{
    // Rows from 16 F onward move to rows from 0; with F 4 that is rows 64..123 to 0..59, and these
    // never overlap because 15 F is less than 16 F.
    for (int r = 0; r < (taps - 1) * factor; ++r)
        std::copy_n (s.filtered[blockSize * factor + r], numLanes, s.filtered[r]);
}

void downsampleFiltered (FilterLanes& s, const FilterLanes::Coefficients& c, int factor, int numLanes) noexcept
{
    // Output j starts at row j F: for F 4, output 0 sums rows 0..63 and output 15 sums rows
    // 60..123.
    for (int i = 0; i < numLanes; ++i)
        for (int j = 0; j < blockSize; ++j)
            s.output[j][i] = downsampled (&s.filtered[j * factor][i], c, factor);

    keepFilteredAsHistory (s, factor, numLanes);
}

void keepInputAsHistory (FilterLanes& s, int numLanes) noexcept
{
    // Rows 16..31, the block's input, become taps 0..15 for the next block.
    for (int t = 0; t < taps; ++t)
        std::copy_n (s.line[blockSize + t], numLanes, s.line[t]);
}

void upsample (FilterLanes& s, const FilterLanes::Coefficients& c, int factor, int numLanes,
               float (*out)[FilterLanes::maxLanes]) noexcept
{
    for (int i = 0; i < numLanes; ++i)
        for (int j = 0; j < blockSize; ++j)
            for (int p = 1; p <= factor; ++p)
            {
                // Phases 1..F-1 use table row p on the window starting at input j; the last phase
                // wraps to table row 0 and moves the window one input on, so with F 4 output row j
                // F + 3 reads line rows j + 1 .. j + 16.
                const bool last = p == factor;
                out[j * factor + p - 1][i] = dot (&s.line[last ? j + 1 : j][i], c.taps[last ? 0 : p][0]);
            }

    // The shift waits until every lane has read this block's rows.
    keepInputAsHistory (s, numLanes);
}

void downsample (FilterLanes& s, const FilterLanes::Coefficients& c, int factor, int numLanes,
                 const float (*in)[FilterLanes::maxLanes]) noexcept
{
    const float gain = 1.0f / (float) factor;
    // New samples land after the 15 F kept rows, so the sums in downsampleFiltered see history and
    // block as one contiguous run.
    const int history = (taps - 1) * factor;
    for (int i = 0; i < numLanes; ++i)
        for (int n = 0; n < blockSize * factor; ++n)
            s.filtered[history + n][i] = gain * in[n][i];

    downsampleFiltered (s, c, factor, numLanes);
}

void filter (FilterLanes& s, const FilterLanes::Coefficients& c, int factor, int numLanes, float smoothing) noexcept
{
    const float gain = 1.0f / (float) factor;
    const int history = (taps - 1) * factor;

    for (int i = 0; i < numLanes; ++i)
    {
        // The lane's ladder state is gathered into a local State for the block and written back
        // field by field afterwards, in the same order.
        LadderStage::State state { s.stages[0][i], s.stages[1][i], s.stages[2][i], s.stages[3][i], s.feedback[i], s.stage[i] };
        const float kTarget = s.feedbackTarget[i], gTarget = s.stageTarget[i];

        for (int j = 0; j < blockSize; ++j)
        {
            if (factor == 1)
            {
                // At factor 1 the ladder reads the block's input rows (taps + j) directly and
                // writes output; neither history is shifted.
                s.output[j][i] = LadderStage::tick (state, s.line[taps + j][i], kTarget, gTarget, smoothing);
                continue;
            }

            for (int p = 1; p <= factor; ++p)
            {
                const bool last = p == factor;
                const float x = dot (&s.line[last ? j + 1 : j][i], c.taps[last ? 0 : p][0]);
                const float y = LadderStage::tick (state, x, kTarget, gTarget, smoothing);
                // Each ladder sample is scaled by 1/F before it is stored, as downsample does with
                // its input.
                s.filtered[history + j * factor + p - 1][i] = gain * y;
            }
        }

        s.stages[0][i] = state.a1;
        s.stages[1][i] = state.a2;
        s.stages[2][i] = state.a3;
        s.stages[3][i] = state.a4;
        s.feedback[i] = state.k;
        s.stage[i] = state.g;
    }

    // Shifting line waits until the end because every lane reads it in the loop above.
    if (factor > 1)
    {
        downsampleFiltered (s, c, factor, numLanes);
        keepInputAsHistory (s, numLanes);
    }
}
} // namespace plain

//==================================================================================================
#if BRELIX_SIMD_SSE2

namespace sse2
{
#define BRELIX_LANE_TARGET

using Ops = simd::sse2::Floats;

#include "voice/FilterLanesKernels.inl"

#undef BRELIX_LANE_TARGET
} // namespace sse2

namespace avx
{
#define BRELIX_LANE_TARGET BRELIX_TARGET_AVX

using Ops = simd::avx::Floats;

#include "voice/FilterLanesKernels.inl"

#undef BRELIX_LANE_TARGET
} // namespace avx

#endif

// Clamps the lane count to 1..16, then rounds it up to whole vectors: 0 lanes still gives one
// vector, and 5 lanes at 4 per vector gives 2.
int vectorsFor (int numLanes, int lanesPerVector) noexcept
{
    return (std::clamp (numLanes, 1, FilterLanes::maxLanes) + lanesPerVector - 1) / lanesPerVector;
}
} // namespace

FilterLanes::Kernels FilterLanes::fastest() noexcept
{
#if BRELIX_SIMD_SSE2
    // SSE2 is fixed when the code is built; AVX is checked on the running processor.
    return simd::avxAvailable() ? Kernels::avx : Kernels::sse2;
#else
    return Kernels::plain;
#endif
}

int FilterLanes::lanesPerVector (Kernels k) noexcept
{
    switch (k)
    {
        case Kernels::sse2: return 4;
        case Kernels::avx: return 8;
        default: return 1;
    }
}

FilterLanes::FilterLanes() noexcept
{
    // Gives the lanes a usable coefficient table and history from construction, at factor 4.
    setFactor (4, fastest());
}

void FilterLanes::setFactor (int newFactor, Kernels newKernels) noexcept
{
    // Rounds up to a power of two capped at maxFactor: 3 becomes 4, 9 becomes 8, and 0 or
    // negatives stay 1.
    int f = 1;
    while (f < newFactor && f < maxFactor)
        f *= 2;
    factor = f;

    // A kernel set the processor lacks falls back to the fastest one it has.
    const bool available = newKernels == Kernels::plain || (newKernels == Kernels::sse2 && BRELIX_SIMD_SSE2)
                        || (newKernels == Kernels::avx && fastest() == Kernels::avx);
    // plain is always accepted, sse2 only in an SSE2 build, and avx only when fastest() reports
    // it.
    kernels = available ? newKernels : fastest();

    // Row p of a block is the table row a resampler's phase reaches after p of F steps.
    const auto& table = SincTable::get().rows;
    for (int p = 0; p < maxFactor; ++p)
        for (int t = 0; t < numTaps; ++t)
            std::fill_n (coefficients.taps[p][t], 8, p < factor ? table[p * (256 / factor)][t] : 0.0f);
    for (int i = 0; i < numTaps * maxFactor; ++i)
        std::fill_n (coefficients.down[i], 8, i < numTaps * factor ? coefficients.taps[i % factor][numTaps - 1 - i / factor][0] : 0.0f);

    // The history is kept for this factor only.
    for (auto& row : filtered)
        std::fill_n (row, maxLanes, 0.0f);
}

void FilterLanes::upsample (int numLanes, float (*out)[maxLanes]) noexcept
{
    switch (kernels)
    {
#if BRELIX_SIMD_SSE2
        case Kernels::avx: avx::upsample (vectorsFor (numLanes, 8), *this, coefficients, factor, out); break;
        case Kernels::sse2: sse2::upsample (vectorsFor (numLanes, 4), *this, coefficients, factor, out); break;
#endif
        // Plain kernels take the lane count itself, clamped to 0..16, so 0 lanes does nothing
        // here.
        default: plain::upsample (*this, coefficients, factor, std::clamp (numLanes, 0, maxLanes), out); break;
    }
}

void FilterLanes::downsample (int numLanes, const float (*in)[maxLanes]) noexcept
{
    switch (kernels)
    {
#if BRELIX_SIMD_SSE2
        case Kernels::avx: avx::downsample (vectorsFor (numLanes, 8), *this, coefficients, factor, in); break;
        case Kernels::sse2: sse2::downsample (vectorsFor (numLanes, 4), *this, coefficients, factor, in); break;
#endif
        default: plain::downsample (*this, coefficients, factor, std::clamp (numLanes, 0, maxLanes), in); break;
    }
}

bool FilterLanes::gliding (int numLanes, float smoothing) const noexcept
{
    // The glide is at rest when one step of it, as the ladder takes it, gives the very same bits.
    for (int i = 0; i < numLanes; ++i)
        if (! glideStepLeaves (feedback[i], feedbackTarget[i], smoothing) || ! glideStepLeaves (stage[i], stageTarget[i], smoothing))
            return true;
    return false;
}

void FilterLanes::filter (int numLanes, float smoothing) noexcept
{
    switch (kernels)
    {
#if BRELIX_SIMD_SSE2
        case Kernels::avx:
        {
            const int vectors = vectorsFor (numLanes, 8);
            // The glide test covers every lane the vectors compute, padding lanes included, and
            // its result goes to the kernel along with the other arguments.
            avx::filter (vectors, *this, coefficients, factor, smoothing, gliding (vectors * 8, smoothing));
            break;
        }
        case Kernels::sse2:
        {
            const int vectors = vectorsFor (numLanes, 4);
            sse2::filter (vectors, *this, coefficients, factor, smoothing, gliding (vectors * 4, smoothing));
            break;
        }
#endif
        default: plain::filter (*this, coefficients, factor, std::clamp (numLanes, 0, maxLanes), smoothing); break;
    }
}
} // namespace marlo
