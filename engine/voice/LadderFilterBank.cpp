/*
 * Keeps every voice's filter state in per-voice columns. For each process call it moves the
 * sounding voices' columns into the lanes of a FilterLanes, which filters them side by side. The
 * lanes keep that state from block to block while the same voices come in the same order. When the
 * list changes, release scatters the lanes back to the columns and the new voices are gathered in.
 * Code that touches one voice's state (settle, clear, getStage) asks laneOf first, because while a
 * voice is held its lane copy is the live one.
 */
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
    // The lane contents are dropped rather than scattered back, since every voice is cleared next;
    // with heldCount at 0, clear touches only the per-voice rows.
    heldCount = 0;
    for (int v = 0; v < maxVoices; ++v)
        clear (v);
}

void LadderFilterBank::setKernels (FilterLanes::Kernels kernels) noexcept
{
    // The voices' state leaves the lanes before they are set up for other kernels; the next
    // process gathers it back in, since holds then fails.
    release();
    lanes.setFactor (factor, kernels);
}

void LadderFilterBank::settle (int voice, float feedbackTarget_, float stageTarget_) noexcept
{
    if (voice < 0 || voice >= maxVoices)
        return;

    // Both copies are written, because a held lane would overwrite these columns on release.
    feedback[voice] = feedbackTarget_;
    stage[voice] = stageTarget_;
    if (const int lane = laneOf (voice); lane >= 0)
    {
        lanes.feedback[lane] = feedbackTarget_;
        lanes.stage[lane] = stageTarget_;
    }
}

void LadderFilterBank::clear (int v) noexcept
{
    for (auto& row : stages)
        row[v] = 0.0f;
    for (auto& row : history)
        row[v] = 0.0f;
    for (auto& row : filtered)
        row[v] = 0.0f;
    if (const int lane = laneOf (v); lane >= 0)
        clearLane (lane);
}

void LadderFilterBank::clearLane (int lane) noexcept
{
    for (auto& row : lanes.stages)
        row[lane] = 0.0f;
    for (int t = 0; t < numTaps; ++t)
        lanes.line[t][lane] = 0.0f;
    for (int r = 0; r < lanes.historyRows(); ++r)
        lanes.filtered[r][lane] = 0.0f;
}

int LadderFilterBank::laneOf (int voice) const noexcept
{
    // Linear search over at most 16 held voices; the lane index is the position in heldVoices.
    for (int i = 0; i < heldCount; ++i)
        if (heldVoices[i] == voice)
            return i;
    return -1;
}

bool LadderFilterBank::holds (int count, const int* voices) const noexcept
{
    return count == heldCount && std::equal (voices, voices + count, heldVoices);
}

float LadderFilterBank::getStage (int voice, int which) const noexcept
{
    if (voice < 0 || voice >= maxVoices)
        return 0.0f;

    // A which of 1 to 3 picks stages one to three; any other value reads the fourth stage, the one
    // tick returns.
    const int row = (which >= 1 && which <= 3) ? which - 1 : 3;
    const int lane = laneOf (voice);
    return lane >= 0 ? lanes.stages[row][lane] : stages[row][voice];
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
    // The count voices fill the first lanes; lanes count up to used are padding and get zeros on
    // gather.
    int count, used;
    bool inOrder;

    void gather (const Row* perVoice, Row* perLane, int numRows) const noexcept
    {
        if (inOrder)
        {
            // Whole rows are copied, so the lanes past count pick up the columns of voices not
            // sounding; the fill below zeroes them.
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
        // Whole rows may be copied back only when all sixteen voices are in order; otherwise only
        // the held voices' columns are written, and the rest are left as they were.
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
    // Four voices at a time, each 4x4 tile of four voices by four samples is transposed, so row j
    // gets sample j of each voice; the scalar loop takes the rest. e.g. count 6 with used 8:
    // voices 0 to 3 go by tile, voices 4 and 5 by the loop, and lanes 6 and 7 are zeroed.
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

namespace
{
bool voicesInOrder (int count, const int* voices) noexcept
{
    for (int i = 0; i < count; ++i)
        if (voices[i] != i)
            return false;
    return true;
}
} // namespace

void LadderFilterBank::release() noexcept
{
    if (heldCount == 0)
        return;

    // used equals count here, so scatter writes only held lanes and pads nothing.
    const LaneOrder order { heldVoices, heldCount, heldCount, voicesInOrder (heldCount, heldVoices) };
    // At an oversampling factor of 1 the resampler state is not moved, in either direction.
    if (factor > 1)
    {
        order.scatter (lanes.line, history, numTaps);
        order.scatter (lanes.filtered, filtered, lanes.historyRows());
    }
    order.scatter (lanes.stages, stages, 4);
    order.scatter (&lanes.feedback, &feedback, 1);
    order.scatter (&lanes.stage, &stage, 1);
    heldCount = 0;
}

void LadderFilterBank::process (int count, const int* voices, float* const* blocks, const float* feedbackTargets,
                                const float* stageTargets) noexcept
{
    // Counts outside 0..16 are clamped.
    count = std::clamp (count, 0, maxVoices);
    if (count == 0)
        return;

    // The lanes of the last vector that no voice fills stay at zero, and so does all they compute.
    const int width = lanes.getLanesPerVector();
    // Rounded up to whole vectors: width 4 and count 5 give 8, and width 8 and count 16 give 16.
    const int used = std::min (maxVoices, (count + width - 1) / width * width);

    // With the same voices in the same order, the state is already in the lanes and nothing moves.
    if (! holds (count, voices))
    {
        release();

        const LaneOrder order { voices, count, used, voicesInOrder (count, voices) };
        if (factor > 1)
        {
            order.gather (history, lanes.line, numTaps);
            order.gather (filtered, lanes.filtered, lanes.historyRows());
        }
        order.gather (stages, lanes.stages, 4);
        order.gather (&feedback, &lanes.feedback, 1);
        order.gather (&stage, &lanes.stage, 1);

        std::copy_n (voices, count, heldVoices);
        heldCount = count;
    }

    // Targets are copied in each block; padding lanes get zero targets to go with their zero
    // state.
    std::copy_n (feedbackTargets, count, lanes.feedbackTarget);
    std::copy_n (stageTargets, count, lanes.stageTarget);
    std::fill (lanes.feedbackTarget + count, lanes.feedbackTarget + used, 0.0f);
    std::fill (lanes.stageTarget + count, lanes.stageTarget + used, 0.0f);

    // The block's 16 samples go into the line rows after the numTaps rows of upsampler history.
    blocksToRows (blocks, count, used, lanes.line + numTaps);

    lanes.filter (count, smoothing);

    // The filtered rows are transposed back into each voice's own buffer, in place.
    rowsToBlocks (lanes.output, count, blocks);

    // Should a non-finite sample get in, the voice's filter starts again from silence.
    for (int i = 0; i < count; ++i)
    {
        // Lane i holds voice voices[i], so clearing lane i restarts that voice alone; the other
        // voices of the block keep their state.
        if (! std::isfinite (lanes.stages[0][i] + lanes.stages[1][i] + lanes.stages[2][i] + lanes.stages[3][i]))
        {
            clearLane (i);
            std::fill (blocks[i], blocks[i] + blockSize, 0.0f);
        }
    }
}
} // namespace marlo
