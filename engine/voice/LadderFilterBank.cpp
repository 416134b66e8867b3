#include "voice/LadderFilterBank.h"
#include "voice/LadderStage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/Simd.h"

namespace marlo
{
LadderFilterBank::LadderFilterBank() noexcept
{
    setRate (44100.0f);
}

void LadderFilterBank::setRate (float voiceRate) noexcept
{
    const double rate = (voiceRate > 0.0f && std::isfinite (voiceRate)) ? (double) voiceRate : 44100.0;

    factor = LadderStage::oversamplingFor (rate);
    smoothing = LadderStage::smoothingFor (rate * factor);

    lanes.setFactor (factor, FilterLanes::fastest());
    for (int v = 0; v < maxVoices; ++v)
        clear (v);
}

void LadderFilterBank::setKernels (FilterLanes::Kernels kernels) noexcept
{
    lanes.setFactor (factor, kernels);
}

void LadderFilterBank::settle (int voice, float feedbackTarget_, float stageTarget_) noexcept
{
    if (voice < 0 || voice >= maxVoices)
        return;

    feedback[voice] = feedbackTarget_;
    stage[voice] = stageTarget_;
}

void LadderFilterBank::clear (int v) noexcept
{
    for (auto& row : stages)
        row[v] = 0.0f;
    for (auto& row : history)
        row[v] = 0.0f;
    for (auto& row : filtered)
        row[v] = 0.0f;
}

float LadderFilterBank::getStage (int voice, int which) const noexcept
{
    if (voice < 0 || voice >= maxVoices)
        return 0.0f;

    return stages[(which >= 1 && which <= 3) ? which - 1 : 3][voice];
}

namespace
{
using Row = float[LadderFilterBank::maxVoices];

/**
    Moves rows of per-voice values into rows of lanes (lane i takes voice voices[i]) and back.
    When the voices are 0, 1, 2 ... in order (as when all of them sound) a row is one copy.
*/
struct LaneOrder
{
    const int* voices;
    int count, used;
    bool inOrder;

    void gather (const Row* perVoice, Row* perLane, int numRows) const noexcept
    {
        if (inOrder)
        {
            std::memcpy (perLane, perVoice, sizeof (Row) * (size_t) numRows);
            if (used > count)
                for (int r = 0; r < numRows; ++r)
                    std::fill (perLane[r] + count, perLane[r] + used, 0.0f);
            return;
        }

        for (int r = 0; r < numRows; ++r)
        {
            for (int i = 0; i < count; ++i)
                perLane[r][i] = perVoice[r][voices[i]];
            std::fill (perLane[r] + count, perLane[r] + used, 0.0f);
        }
    }

    void scatter (const Row* perLane, Row* perVoice, int numRows) const noexcept
    {
        if (inOrder && count == LadderFilterBank::maxVoices)
        {
            std::memcpy (perVoice, perLane, sizeof (Row) * (size_t) numRows);
            return;
        }

        for (int r = 0; r < numRows; ++r)
            for (int i = 0; i < count; ++i)
                perVoice[r][voices[i]] = perLane[r][i];
    }
};

/** rows[j][i] = blocks[i][j] for the 16 samples of count blocks; lanes up to `used` get zero. */
void blocksToRows (float* const* blocks, int count, int used, Row* rows) noexcept
{
    int first = 0;
#if BRELIX_SIMD_SSE2
    for (; first + 4 <= count; first += 4)
        for (int j = 0; j < LadderFilterBank::blockSize; j += 4)
        {
            __m128 a = _mm_loadu_ps (blocks[first] + j), b = _mm_loadu_ps (blocks[first + 1] + j);
            __m128 c = _mm_loadu_ps (blocks[first + 2] + j), d = _mm_loadu_ps (blocks[first + 3] + j);
            _MM_TRANSPOSE4_PS (a, b, c, d);
            _mm_store_ps (rows[j] + first, a);
            _mm_store_ps (rows[j + 1] + first, b);
            _mm_store_ps (rows[j + 2] + first, c);
            _mm_store_ps (rows[j + 3] + first, d);
        }
#endif
    for (int j = 0; j < LadderFilterBank::blockSize; ++j)
    {
        for (int i = first; i < count; ++i)
            rows[j][i] = blocks[i][j];
        std::fill (rows[j] + count, rows[j] + used, 0.0f);
    }
}

/** blocks[i][j] = rows[j][i]. */
void rowsToBlocks (const Row* rows, int count, float* const* blocks) noexcept
{
    int first = 0;
#if BRELIX_SIMD_SSE2
    for (; first + 4 <= count; first += 4)
        for (int j = 0; j < LadderFilterBank::blockSize; j += 4)
        {
            __m128 a = _mm_load_ps (rows[j] + first), b = _mm_load_ps (rows[j + 1] + first);
            __m128 c = _mm_load_ps (rows[j + 2] + first), d = _mm_load_ps (rows[j + 3] + first);
            _MM_TRANSPOSE4_PS (a, b, c, d);
            _mm_storeu_ps (blocks[first] + j, a);
            _mm_storeu_ps (blocks[first + 1] + j, b);
            _mm_storeu_ps (blocks[first + 2] + j, c);
            _mm_storeu_ps (blocks[first + 3] + j, d);
        }
#endif
    for (int i = first; i < count; ++i)
        for (int j = 0; j < LadderFilterBank::blockSize; ++j)
            blocks[i][j] = rows[j][i];
}
} // namespace

void LadderFilterBank::process (int count, const int* voices, float* const* blocks, const float* feedbackTargets,
                                const float* stageTargets) noexcept
{
    count = std::clamp (count, 0, maxVoices);
    if (count == 0)
        return;

    // The lanes of the last vector that no voice fills stay at zero, and so does all they compute.
    const int width = lanes.getLanesPerVector();
    const int used = std::min (maxVoices, (count + width - 1) / width * width);
    const bool resampled = factor > 1;

    bool inOrder = true;
    for (int i = 0; i < count; ++i)
        inOrder = inOrder && voices[i] == i;
    const LaneOrder order { voices, count, used, inOrder };

    if (resampled)
    {
        order.gather (history, lanes.line, numTaps);
        order.gather (filtered, lanes.filtered, lanes.historyRows());
    }
    order.gather (stages, lanes.stages, 4);
    order.gather (&feedback, &lanes.feedback, 1);
    order.gather (&stage, &lanes.stage, 1);

    std::copy_n (feedbackTargets, count, lanes.feedbackTarget);
    std::copy_n (stageTargets, count, lanes.stageTarget);
    std::fill (lanes.feedbackTarget + count, lanes.feedbackTarget + used, 0.0f);
    std::fill (lanes.stageTarget + count, lanes.stageTarget + used, 0.0f);

    blocksToRows (blocks, count, used, lanes.line + numTaps);

    lanes.filter (count, smoothing);

    if (resampled)
    {
        order.scatter (lanes.line, history, numTaps);
        order.scatter (lanes.filtered, filtered, lanes.historyRows());
    }
    order.scatter (lanes.stages, stages, 4);
    order.scatter (&lanes.feedback, &feedback, 1);
    order.scatter (&lanes.stage, &stage, 1);

    rowsToBlocks (lanes.output, count, blocks);

    // Should a non-finite sample get in, the voice's filter starts again from silence.
    for (int i = 0; i < count; ++i)
    {
        const int v = voices[i];
        if (! std::isfinite (stages[0][v] + stages[1][v] + stages[2][v] + stages[3][v]))
        {
            clear (v);
            std::fill (blocks[i], blocks[i] + blockSize, 0.0f);
        }
    }
}
} // namespace marlo
