/*
 * Builds a shared calibration table once and runs one voice's ladder filter from it. setRate fixes
 * the oversampling and internal rate. setCutoffAndResonance interpolates the table into feedback
 * and stage targets. processBlock resamples when oversampling and hands each internal-rate sample
 * to LadderStage::tick, copying the stage state into a local State and back around the loop.
 * Because the targets depend on the internal rate, setRate forgets the cached arguments so the
 * next call works the targets out again.
 */
#include "voice/LadderFilter.h"
#include "voice/LadderStage.h"

#include <algorithm>
#include <cmath>

namespace marlo
{
namespace
{
/** Fritsch-Carlson monotone cubic through the points (x[i], y[i]), sampled at 0..numRows - 1. */
template <int numPoints>
void monotoneCubic (const double (&x)[numPoints], const double (&y)[numPoints], float* out, int numRows)
{
    double secant[numPoints - 1], slope[numPoints];

    for (int i = 0; i < numPoints - 1; ++i)
        secant[i] = (y[i + 1] - y[i]) / (x[i + 1] - x[i]);

    slope[0] = secant[0];
    slope[numPoints - 1] = secant[numPoints - 2];
    // Interior slopes are a weighted harmonic mean of the two neighbouring secants, which stays
    // between them; where the secants differ in sign or one is zero, the slope is zero instead.
    for (int i = 1; i < numPoints - 1; ++i)
    {
        if (secant[i - 1] * secant[i] <= 0.0)
        {
            slope[i] = 0.0; // a turning point stays at its knot
        }
        else
        {
            const double h0 = x[i] - x[i - 1], h1 = x[i + 1] - x[i];
            const double w0 = 2.0 * h1 + h0, w1 = h1 + 2.0 * h0;
            slope[i] = (w0 + w1) / (w0 / secant[i - 1] + w1 / secant[i]);
        }
    }

    for (int row = 0; row < numRows; ++row)
    {
        int i = 0;
        // Finds the interval that holds the row, stopping at the last one; e.g. gRows and row 3
        // pass the knots 1 and 2 and stop before 4, giving h = 2 and t = 0.5. Both tables end at
        // 256, so no row lies past the last knot.
        while (i < numPoints - 2 && (double) row > x[i + 1])
            ++i;

        const double h = x[i + 1] - x[i];
        const double t = ((double) row - x[i]) / h;
        const double t2 = t * t, t3 = t2 * t;
        // Cubic Hermite basis on [x[i], x[i+1]] with the slopes scaled by h, so the curve meets
        // y[i] at t = 0 and y[i+1] at t = 1.
        out[row] = (float) ((2.0 * t3 - 3.0 * t2 + 1.0) * y[i] + (t3 - 2.0 * t2 + t) * h * slope[i]
                            + (-2.0 * t3 + 3.0 * t2) * y[i + 1] + (t3 - t2) * h * slope[i + 1]);
    }
}

// Calling get() from a namespace-scope reference builds the table during this file's static
// initialisation rather than on the first filter call.
const LadderFilterTable& tableAtStartUp = LadderFilterTable::get();
} // namespace

LadderFilterTable::LadderFilterTable()
{
    static constexpr double gRows[11] = { 0, 1, 2, 4, 8, 16, 32, 64, 128, 192, 256 };
    static constexpr double g[11] = { 0.0,      0.0057399, 0.0116506, 0.0233742, 0.046254, 0.0884889,
                                      0.1629966, 0.279881, 0.433013,  0.5259017, 0.5854255 };
    static constexpr double kRows[12] = { 0, 1, 2, 4, 7, 8, 16, 32, 64, 128, 192, 256 };
    static constexpr double k[12] = { 5.72,   5.1347, 4.7985, 4.5827, 4.364,  4.3976,
                                      4.5865, 4.9489, 5.7912, 7.7174, 9.7389, 11.7075 };

    monotoneCubic (gRows, g, stageCoefficient, numRows);
    monotoneCubic (kRows, k, feedbackLimit, numRows);
}

const LadderFilterTable& LadderFilterTable::get() noexcept
{
    static const LadderFilterTable table;
    return table;
}

LadderFilter::LadderFilter() noexcept
{
    (void) tableAtStartUp;
    // These targets are worked out at the default internal rate; setRate then clears the cached
    // arguments, so the voice's next call recomputes them.
    setCutoffAndResonance (1000.0f, 0.0f);
    setRate (44100.0f);
}

void LadderFilter::setRate (float newVoiceRate) noexcept
{
    // A zero, negative or non-finite rate falls back to 44100.
    voiceRate = (newVoiceRate > 0.0f && std::isfinite (newVoiceRate)) ? (double) newVoiceRate : 44100.0;

    factor = LadderStage::oversamplingFor (voiceRate);
    internalRate = voiceRate * factor;
    resampler.setFactor (factor);
    smoothing = LadderStage::smoothingFor (internalRate);

    // The coefficients jump to the targets from the last call, with no glide. Those targets are
    // recomputed on the next setCutoffAndResonance, because the NaN cached arguments never compare
    // equal.
    reset();
    feedback = feedbackTarget;
    stage = stageTarget;
    targetsCutoff = targetsResonance = std::numeric_limits<float>::quiet_NaN();
}

void LadderFilter::setCutoffAndResonance (float cutoffHz, float resonance) noexcept
{
    // The targets depend on nothing else (but the rate): the same arguments give the same ones.
    if (cutoffHz == targetsCutoff && resonance == targetsResonance)
        return;
    targetsCutoff = cutoffHz;
    targetsResonance = resonance;

    const float r = std::isnan (resonance) ? 0.0f : std::clamp (resonance, 0.0f, 1.0f);
    const double x = (1.0 - 0.04 * r) * (double) cutoffHz / internalRate;
    const auto& table = LadderFilterTable::get();

    float g, kLimit;
    // At or above a quarter of the internal rate the last row is used, so below this branch i + 1
    // never passes 256.
    if (x >= 0.25)
    {
        g = table.stageCoefficient[256];
        kLimit = table.feedbackLimit[256];
    }
    else
    {
        // e.g. x = 0.01 gives j = 10.24: row 10 blended 24 % of the way towards row 11.
        const double j = x > 0.0 ? x * 1024.0 : 0.0; // also NaN
        const int i = (int) j;
        const float t = (float) (j - i);
        g = table.stageCoefficient[i] + (table.stageCoefficient[i + 1] - table.stageCoefficient[i]) * t;
        kLimit = table.feedbackLimit[i] + (table.feedbackLimit[i + 1] - table.feedbackLimit[i]) * t;
    }

    // Feedback grows with resonance as s squared times kLimit: r = 0 gives s = 0 and no feedback,
    // r = 0.5 gives s = 0.8125 and about 0.66 of kLimit, and r = 1 gives kLimit.
    const float open = 1.0f - r;
    const float s = 1.0f - (open * open * open + open * open) * 0.5f;
    feedbackTarget = s * s * kLimit;
    stageTarget = g;
}

void LadderFilter::reset() noexcept
{
    y1 = y2 = y3 = y4 = 0.0f;
    resampler.reset();
}

void LadderFilter::process (const float* in, float* out, int count) noexcept
{
    LadderStage::State state { y1, y2, y3, y4, feedback, stage };

    for (int n = 0; n < count; ++n)
        out[n] = LadderStage::tick (state, in[n], feedbackTarget, stageTarget, smoothing);

    y1 = state.a1;
    y2 = state.a2;
    y3 = state.a3;
    y4 = state.a4;
    feedback = state.k;
    stage = state.g;
}

void LadderFilter::processBlock (float* block) noexcept
{
    if (factor == 1)
    {
        process (block, block, blockSize);
    }
    else
    {
        // That is n samples at the internal rate; work holds eight blocks, enough for the largest
        // factor.
        const int n = blockSize * factor;
        resampler.upsample (block, work, n);
        process (work, work, n);
        resampler.downsample (work, block, n);
    }

    // The stages are checked once per block; a non-finite state clears the resampler as well and
    // silences the whole block.
    if (! std::isfinite (y1 + y2 + y3 + y4))
    {
        reset();
        std::fill (block, block + blockSize, 0.0f);
    }
}
} // namespace marlo
