#pragma once

#include "dsp/ControlBlock.h"

namespace marlo
{
/**
    The filter path of up to sixteen voices for one block, run side by side in vector lanes:
    lane i holds voice i of the block's list in every row below, so one vector operation does the
    same step for four voices (SSE2) or eight (AVX). Every row is one value per lane.

    Each lane computes exactly what PolyphaseResampler (up and down) and LadderStage::tick compute
    for one voice, operation for operation. That works because the resamplers of the voice filters
    always move whole blocks: every block starts at the same fractional phase, so the sequence of
    table rows within a block is the same for every voice and the lanes share each coefficient.

    The owner fills the rows (the state of the voices it runs, this block's input), calls one of
    the kernels, and reads the rows back. Lanes from numLanes up to the next whole vector are
    computed too: the owner keeps them at zero (they then stay zero) and ignores them.

    - upsample: line (history and input) to the 16 F high-rate rows, row by row as
      PolyphaseResampler::upsample computes them; afterwards the history is the block's input.
    - downsample: 16 F high-rate rows to the 16 output rows, as PolyphaseResampler::downsample.
      The resampler adds each input (times 1/F) into 16 running sums, one per output it reaches,
      in the order the inputs come; here each output is that same sum taken in one go, in the
      same order, over the 16 F most recent scaled inputs (the last 15 F of them, from earlier
      blocks, are kept in `filtered`). So no partial sums go to memory and back.
    - filter: the whole ladder filter path of LadderFilter::processBlock: up, the ladder over the
      stage and coefficient rows, and down, one high-rate sample at a time: the four stages of
      each vector stay in registers, and the work that does not wait for them (the upsampled
      input of the sample, the glide of the coefficients, a sixteenth of an output's sum over
      earlier samples) fills the time the ladder's long chain of dependent operations leaves
      idle. With factor 1 it runs the ladder alone, from the input
      rows to the output rows.

    The kernels exist three times: plain C++ (the reference, one lane at a time), SSE2 and AVX
    with the same per-lane arithmetic. Which one runs is chosen in setFactor.
    Audio-thread safe: no allocation, no locks.
*/
class FilterLanes
{
public:
    static constexpr int maxLanes = 16;
    static constexpr int numTaps = 16;
    static constexpr int blockSize = controlBlockSize;
    static constexpr int maxFactor = 8;

    enum class Kernels
    {
        plain,
        sse2,
        avx
    };

    /** The fastest kernels for this processor (AVX when simd::avxAvailable(), else SSE2). */
    static Kernels fastest() noexcept;

    /** How many lanes one vector of the given kernels holds (1 for the plain ones). */
    static int lanesPerVector (Kernels kernels) noexcept;

    FilterLanes() noexcept;

    /** The oversampling factor (1, 2, 4 or 8; others round up to a power of two within these)
        and the kernels (not available ones fall back to the fastest that is). */
    void setFactor (int factor, Kernels kernels) noexcept;

    int getFactor() const noexcept { return factor; }
    Kernels getKernels() const noexcept { return kernels; }
    int getLanesPerVector() const noexcept { return lanesPerVector (kernels); }

    /** upsample writes 16 F rows to `out` (aligned as the rows here: 32 bytes). */
    void upsample (int numLanes, float (*out)[maxLanes]) noexcept;
    /** downsample reads 16 F rows from `in`. */
    void downsample (int numLanes, const float (*in)[maxLanes]) noexcept;
    /** The ladder path; `smoothing` is the coefficients' glide per high-rate sample. */
    void filter (int numLanes, float smoothing) noexcept;

    /** History taps 0..15 (oldest first), then the block's 16 input samples. */
    alignas (32) float line[numTaps + blockSize][maxLanes] {};
    /** The downsampler's inputs (the filtered high-rate samples times 1/F): between blocks rows
        0 .. 15 F - 1 hold the last 15 F of them, oldest first; the kernels put a block's 16 F
        after those. */
    alignas (32) float filtered[(numTaps - 1 + blockSize) * maxFactor][maxLanes] {};
    /** The block's 16 output samples. */
    alignas (32) float output[blockSize][maxLanes] {};

    /** The ladder: its four stages, the smoothed feedback and stage coefficients and their targets. */
    alignas (32) float stages[4][maxLanes] {};
    alignas (32) float feedback[maxLanes] {};
    alignas (32) float stage[maxLanes] {};
    alignas (32) float feedbackTarget[maxLanes] {};
    alignas (32) float stageTarget[maxLanes] {};

    /** Rows of `filtered` that carry over from one block to the next (15 F). */
    int historyRows() const noexcept { return (numTaps - 1) * factor; }

    /** The taps of the F table rows of a block, each tap repeated across eight lanes; `down`
        holds them in the order an output's sum takes its 16 F inputs: entry i is tap 15 - i / F
        of row i mod F. */
    struct Coefficients
    {
        alignas (32) float taps[maxFactor][numTaps][8];
        alignas (32) float down[numTaps * maxFactor][8];
    };

private:
    /** Whether the smoothed coefficients of the first numLanes lanes still move. */
    bool gliding (int numLanes, float smoothing) const noexcept;

    Coefficients coefficients {};
    Kernels kernels = Kernels::sse2;
    int factor = 4;
};
} // namespace marlo
