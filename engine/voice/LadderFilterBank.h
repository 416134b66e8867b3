#pragma once

#include "dsp/ControlBlock.h"

#include "voice/PolyphaseResampler.h"

#include <cstdint>

namespace marlo
{
/**
    The ladder filters of all sixteen voices, run side by side: four voices per SSE vector and up
    to four vectors interleaved, so the long chain of dependent operations of each filter sample
    (four stages and the resonance feedback) no longer limits the engine to one voice at a time.

    It computes exactly what LadderFilter::processBlock computes, operation for operation, for
    the coefficients that each voice's LadderFilter has worked out: the voice still calls
    setCutoffAndResonance on its own filter once per block, and the bank reads the feedback and
    stage targets from it. The bank keeps the filter state of every voice (the four stages, the
    smoothed coefficients and the up- and down-sampling resampler), indexed by voice.

    The engine calls setRate with the oversampled voice rate and then settle for every voice,
    and process once per voice block with the voices that sound. Audio thread only.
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

    /** The state of one voice, for comparison with a LadderFilter. */
    float getStage (int voice, int stage) const noexcept;

private:
    void clear (int voice) noexcept;

    PolyphaseResampler resamplers[maxVoices];
    alignas (16) float y1[maxVoices] {}, y2[maxVoices] {}, y3[maxVoices] {}, y4[maxVoices] {};
    alignas (16) float feedback[maxVoices] {}, stage[maxVoices] {};
    alignas (16) float work[maxVoices][blockSize * 8] {};
    alignas (16) float discarded[blockSize * 8] {}; ///< output of the unused lanes

    float smoothing = 0.0025f;
    int factor = 4;
};
} // namespace marlo
