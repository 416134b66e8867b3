#pragma once

#include "dsp/ControlBlock.h"

#include "voice/PolyphaseResampler.h"

#include <limits>

namespace marlo
{
/**
    The ladder filter's calibration at 257 normalised cutoffs i / 1024 of the internal rate
    (0 to a quarter of it): G, the stage coefficient that puts the filter's corner there, and K,
    the feedback gain at full resonance. Eleven rows are fixed points of the calibration; the
    rows between them are filled by monotone piecewise-cubic (Fritsch-Carlson) interpolation
    through those points, with K's minimum of 4.364 at row 7 as one more point: G rises
    throughout, and K falls to its minimum and rises from there without overshooting any point.
    Built once at static initialisation.
*/
struct LadderFilterTable
{
    static constexpr int numRows = 257;

    LadderFilterTable();

    static const LadderFilterTable& get() noexcept;

    float stageCoefficient[numRows];
    float feedbackLimit[numRows];
};

/**
    The voice filter: four nonlinear one-pole stages with resonance feedback and two soft
    limiters, run at 160 kHz or more (oversampling by 1, 2, 4 or 8 through its own resampler).

    What the voice calls:
    - setRate (oversampled voice rate) when the engine's rate changes: picks the oversampling,
      clears the stages and lets the smoothed coefficients jump to their targets.
    - setCutoffAndResonance (Hz, 0..1) once per voice block, after the envelopes have stepped:
      the cutoff is used as given within 0..a quarter of the internal rate (the voice limits it
      to 10..18000 Hz), the resonance is limited to 0..1. The coefficients glide to the new
      values per internal sample (about 2.3 ms), so once per block is enough.
    - processBlock (block): the voice's 16 samples, filtered in place (up-sampled, filtered and
      brought back down when oversampling; the round trip delays by just under 16 samples).
    The state is not cleared at note starts. process (in, out, count) filters samples that are
    already at the internal rate.

    Finite input never gives NaN or Inf: the first stage and the feedback path are limited, and
    should a non-finite sample get in, the filter clears itself at the end of that block.
    Audio-thread safe: no allocation, no locks, no table lookup per sample.
*/
class LadderFilter
{
public:
    static constexpr int blockSize = controlBlockSize;

    LadderFilter() noexcept;

    void setRate (float voiceRate) noexcept;
    void setCutoffAndResonance (float cutoffHz, float resonance) noexcept;

    void processBlock (float* block) noexcept;
    void process (const float* in, float* out, int count) noexcept;

    /** Clears the stages and the resampler. */
    void reset() noexcept;

    /** Places the smoothed coefficients on their targets (for a voice's first block). */
    void settleCoefficients() noexcept
    {
        feedback = feedbackTarget;
        stage = stageTarget;
    }

    int getOversampling() const noexcept { return factor; }
    float getFeedbackTarget() const noexcept { return feedbackTarget; }
    float getStageTarget() const noexcept { return stageTarget; }

private:
    PolyphaseResampler resampler;

    float y1 = 0.0f, y2 = 0.0f, y3 = 0.0f, y4 = 0.0f;
    float work[blockSize * 8] {};

    float smoothing = 0.0025f;
    float feedback = 0.0f, feedbackTarget = 0.0f;
    float stage = 0.0f, stageTarget = 0.0f;

    double voiceRate = 44100.0;
    double internalRate = 176400.0;
    int factor = 4;

    // The arguments the targets were last worked out for (NaN: none since the rate was set).
    float targetsCutoff = std::numeric_limits<float>::quiet_NaN();
    float targetsResonance = std::numeric_limits<float>::quiet_NaN();
};
} // namespace marlo
