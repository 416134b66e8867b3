#pragma once

#include "dsp/ControlBlock.h"

#include "voice/FilterLanes.h"

#include <cstdint>

namespace marlo
{
/**
    The ladder filters of all sixteen voices, run side by side: the voices of a block go into the
    lanes of FilterLanes (four per SSE vector, eight per AVX vector), which resamples and filters
    them all at once, so the long chain of dependent operations of each filter sample (four stages
    and the resonance feedback) no longer limits the engine to one voice at a time, and the
    resamplers of all those voices share every table coefficient.

    It computes exactly what LadderFilter::processBlock computes, operation for operation, for
    the coefficients that each voice's LadderFilter has worked out: the voice still calls
    setCutoffAndResonance on its own filter once per block, and the bank reads the feedback and
    stage targets from it. The bank keeps the filter state of every voice (the four stages, the
    smoothed coefficients and the up- and down-sampling resampler), indexed by voice.

    The engine calls setRate with the oversampled voice rate and then settle for every voice,
    and process once per voice block with the voices that sound. Audio thread only.

    The kernels (AVX where the processor has it, else SSE2) are chosen in setRate; setKernels
    picks them for tests and benchmarks.
*/
class LadderFilterBank
{
public:
    static constexpr int maxVoices = 16;
    static constexpr int blockSize = controlBlockSize;

    LadderFilterBank() noexcept;

    /** The oversampled voice rate: picks the filters' oversampling and clears every voice. */
    void setRate (float voiceRate) noexcept;

    /** Places a voice's smoothed coefficients on their targets (after setRate). */
    void settle (int voice, float feedbackTarget, float stageTarget) noexcept;

    /**
        Filters count blocks of 16 samples in place: blocks[i] belongs to voice voices[i] (each
        voice at most once), with that voice's feedback and stage targets.
    */
    void process (int count, const int* voices, float* const* blocks, const float* feedbackTargets,
                  const float* stageTargets) noexcept;

    int getOversampling() const noexcept { return factor; }

    /** Runs the given kernels from now on (after setRate, which picks the fastest). */
    void setKernels (FilterLanes::Kernels kernels) noexcept;
    FilterLanes::Kernels getKernels() const noexcept { return lanes.getKernels(); }

    /** The state of one voice, for comparison with a LadderFilter. */
    float getStage (int voice, int stage) const noexcept;

private:
    static constexpr int numTaps = FilterLanes::numTaps;

    void clear (int voice) noexcept;

    /** The lane that holds a voice's state, or -1 when the state is in the per-voice rows. */
    int laneOf (int voice) const noexcept;
    /** Whether the lanes hold exactly these voices, in this order. */
    bool holds (int count, const int* voices) const noexcept;
    /** Moves the state of the voices in the lanes back to the per-voice rows. */
    void release() noexcept;
    void clearLane (int lane) noexcept;

    static constexpr int maxFiltered = (numTaps - 1) * FilterLanes::maxFactor;

    // The state of every voice between blocks, one column per voice: the upsampler's history,
    // the downsampler's (the last 15 F filtered samples times 1/F), the four stages and the two
    // smoothed coefficients.
    alignas (32) float history[numTaps][maxVoices] {};
    alignas (32) float filtered[maxFiltered][maxVoices] {};
    alignas (32) float stages[4][maxVoices] {};
    alignas (32) float feedback[maxVoices] {}, stage[maxVoices] {};

    FilterLanes lanes; ///< the voices of the block being filtered, lane i for the i-th one

    // The voices whose state is in `lanes` (lane i: heldVoices[i]). While the same voices sound
    // block after block their state stays there; it moves only when the set of voices changes.
    int heldVoices[maxVoices] {};
    int heldCount = 0;

    float smoothing = 0.0025f;
    int factor = 4;
};
} // namespace marlo
