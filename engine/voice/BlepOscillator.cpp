#include "voice/BlepOscillator.h"

#include "dsp/Simd.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>

namespace marlo
{
namespace
{
constexpr uint32_t oneSample = 0x10000;
// The shortest ramp or pulse part, 1/16 sample. The edge rows are 1/256 sample apart, so the
// steepest ramp (16 per sample) is off by at most 1/16 per period; shorter parts only occur for
// pitches far above what the voice plays at any usual rate.
constexpr int32_t minimumPart = 4096;
constexpr int32_t minimumPeriod = 2 * minimumPart;

// 65536 / 8.17580 Hz: a period of 65536 x rate / f in 16.16 samples is 2^(-pitch / 12) x rate x this.
constexpr double periodScale = 8015.8525;

const EdgeTable& edgesAtStartUp = EdgeTable::get();

inline const float* rowFor (const EdgeTable& table, uint32_t timeSinceEdge) noexcept
{
    return table.impulse[(timeSinceEdge >> 8) & 255];
}

inline const float* residualFor (const EdgeTable& table, uint32_t timeSinceEdge) noexcept
{
    return table.cornerResidual[(timeSinceEdge >> 8) & 255];
}

inline float rampShareFor (const EdgeTable& table, uint32_t timeSinceEdge) noexcept
{
    return table.rampShare[(timeSinceEdge >> 8) & 255];
}

inline void addRow (float* ring, uint8_t at, const float* row, float scale) noexcept
{
    for (int k = 0; k < EdgeTable::numTaps; ++k)
        ring[(uint8_t) (at + k)] += scale * row[k];
}

inline int32_t clampToInt32 (double x, int32_t lowest) noexcept
{
    if (! (x >= (double) lowest)) // also catches NaN
        return lowest;
    if (x >= (double) INT32_MAX)
        return INT32_MAX;
    return (int32_t) x;
}

/**
    The settled level just before the rise of a leaky integrator (y -> a y per sample) fed,
    every period of p samples, a rise of one, then a fall of one spread evenly over the first
    `ramp` samples (0 for a pulse, which falls by one at once after `high` samples), and nothing
    for the rest; the integrator reads the ring eight samples late, so it starts as much higher
    as it leaks meanwhile. Without a leak that level is minus the mean of the wave above it.
*/
float settledLevel (double a, double p, double ramp, double high) noexcept
{
    if (! (a > 0.0) || ! (p > 0.0))
        return 0.0f; // an integrator that forgets at once settles at nothing

    double level;
    const double full = std::pow (a, p);
    if (! (1.0 - full > 1.0e-9))
        level = ramp > 0.0 ? -0.5 * ramp / p : -high / p;
    else if (ramp > 0.0)
        level = (full - std::pow (a, p - ramp) * (1.0 - std::pow (a, ramp)) / (-std::log (a) * ramp)) / (1.0 - full);
    else
        level = (full - std::pow (a, p - high)) / (1.0 - full);

    // Only a leak as slow as at any usual rate is worth the correction for the ring's delay.
    if (a >= 0.9)
        level *= std::pow (a, -8.0);

    return (float) std::clamp (level, -1.0, 1.0);
}
} // namespace

EdgeTable::EdgeTable()
{
    const double pi = 3.14159265358979323846;

    for (int r = 0; r < numRows; ++r)
    {
        double runningSum = 0.0;
        double residualSum = 0.0;

        for (int k = 0; k < numTaps; ++k)
        {
            const double t = (double) k - 8.0 + (double) r / 256.0;
            const double x = 0.86 * t;
            const double sinc = x == 0.0 ? 1.0 : std::sin (pi * x) / (pi * x);
            const double a = pi * t / 8.5;
            const double w = 0.329375 + 0.4771 * std::cos (a) + 0.170624 * std::cos (2.0 * a) + 0.0229 * std::cos (3.0 * a);
            const double value = std::round (0.86 * sinc * w * 1.0e7) / 1.0e7;

            // The running sum up to the middle of tap k (the trapezoid rule), so a ramp's corners
            // sit at the same instants as the impulses; the sum up to the end of the tap would
            // move them half a sample early and make a ramp of one sample cancel its own rise.
            impulse[r][k] = (float) value;
            cornerResidual[r][k] = (float) (runningSum + 0.5 * value - (k >= 8 ? 1.0 : 0.0));
            residualSum += (double) cornerResidual[r][k];
            runningSum += value;
        }

        rampShare[r] = (float) -residualSum;
    }
}

const EdgeTable& EdgeTable::get() noexcept
{
    static const EdgeTable table;
    return table;
}

BlepOscillator::BlepOscillator() noexcept
    : edges (EdgeTable::get())
{
    (void) edgesAtStartUp;
    setRate (44100.0f);
    setPitch (60.0f);
    setWidth (0.5f);
    segmentLength = rampEnd;
}

void BlepOscillator::setRate (float oversampledRate) noexcept
{
    const bool usable = oversampledRate > 0.0f && std::isfinite (oversampledRate);
    rate = usable ? (double) oversampledRate : 44100.0;
    rateTimesPeriodScale = rate * periodScale;

    // The leak keeps the integrators free of drift; at absurdly low rates it is held at 0 so the
    // integrators can never grow.
    leak = (float) std::clamp (1.0 - (44100.0 / rate) * 0.002, 0.0, 1.0);
    integrator = 0.0f;
    subIntegrator = 0.0f;
    lastPitch = 1000.0f;
    running = false;
}

void BlepOscillator::setPitch (float semitones) noexcept
{
    if (semitones == lastPitch || ! std::isfinite (semitones))
        return;

    lastPitch = semitones;

    const double exact = std::exp2 (-(double) semitones / 12.0) * rateTimesPeriodScale;
    period = clampToInt32 (exact, minimumPeriod);

    // Keep the position within the cycle: the time since the last edge and the running segment
    // of the square both scale with the period, so a jump in pitch neither stalls the square
    // for the rest of a long old segment nor cuts a ramp short.
    const double ratio = (double) period / previousPeriod;
    phase = (uint32_t) std::min ((double) phase * ratio, (double) period);
    segmentLength = std::clamp (clampToInt32 ((double) segmentLength * ratio, 1), 1, period);
    previousPeriod = (double) period;

    updateShape();
}

void BlepOscillator::setWidth (float newWidth) noexcept
{
    if (std::isnan (newWidth))
        return;

    width = std::clamp (newWidth, 0.01f, 1.0f);
    updateShape();
}

void BlepOscillator::updateShape() noexcept
{
    // Both parts of the period stay at least 1/16 sample long, so every loop over edges ends
    // and the two corners of the shortest ramp lie many table rows apart. The slope is taken
    // from the ramp as it will run, so each ramp falls by one.
    if (period != shapePeriod || width != shapeWidth)
    {
        rampEnd = std::clamp (clampToInt32 ((double) period * (double) width, minimumPart), minimumPart, period - minimumPart);
        slopeValue = (float) (65536.0 / (double) rampEnd);
        shapePeriod = period;
        shapeWidth = width;
    }

    // A running ramp is re-aimed so that it still falls by what it owes when it reaches the new
    // ramp end. What it falls from here is one slope per sample up to the end and the end
    // corner's share, half a sample less than the time left in all. One that has ended stays
    // ended until the next period; one whose end has moved to within 9/16 sample, or into the
    // past, keeps its slope, and the end corner settles what is left.
    const int64_t aimedLength = (int64_t) rampEnd - (int64_t) phase - (int64_t) (oneSample / 2);
    if (rampEnded)
        slope = 0.0f;
    else if (aimedLength >= minimumPart)
        slope = std::clamp (remainingFall, 0.0f, 1.0f) * (float) (65536.0 / (double) aimedLength);
}

void BlepOscillator::setSubDivider (int divider) noexcept
{
    subDivider = (divider == 1 || divider == 2 || divider == 4) ? divider : 0;
}

void BlepOscillator::countSubEdge (const float* row, uint8_t at, int n) noexcept
{
    if (subDivider == 0)
        return;

    // The first counted edge after the oscillator started raises the sub-oscillator, which
    // starts settled just below it like the main wave (from sample n of the block on).
    if (! subStarted)
    {
        subStarted = true;
        subHigh = false;
        subCounter = 4 - subDivider;
        const double subPeriod = (double) period / 65536.0 * (double) (8 / subDivider);
        subRestartAt = n;
        subRestartLevel = settledLevel ((double) leak, subPeriod, 0.0, 0.5 * subPeriod);
    }

    subCounter += subDivider;

    if (! subHigh && subCounter >= 4)
    {
        addRow (subRing, at, row, 1.0f);
        subHigh = true;
    }

    if (subCounter >= 8)
    {
        addRow (subRing, at, row, -1.0f);
        subHigh = false;
        subCounter = 0;
    }
}

void BlepOscillator::sawEvents (uint8_t at, int n) noexcept
{
    // The ramp end and the period's end are taken in time order, so a ramp that ends in the same
    // sample as its period still gets its corner before the next period's rise.
    for (;;)
    {
        if (! rampEnded && phase >= (uint32_t) rampEnd)
        {
            // Stop the slope at the corner, and settle whatever the ramp still owes (nothing,
            // unless its shape changed while it ran) as a step at the same instant.
            const uint32_t sinceEnd = std::min (phase - (uint32_t) rampEnd, oneSample - 1);
            const float lastPart = slope * rampShareFor (edges, sinceEnd);
            const float owed = remainingFall - lastPart;

            addRow (ring, at, residualFor (edges, sinceEnd), slope);
            if (owed != 0.0f)
                addRow (ring, at, rowFor (edges, sinceEnd), -owed);

            remainingFall = 0.0f;
            rampEnded = true;
            slope = 0.0f;
        }

        if (phase < (uint32_t) period)
            return;

        phase -= (uint32_t) period;

        // More than one whole period inside one sample (a pitch above the rate): the periods
        // skipped each rise and fall by one and leave nothing behind.
        if (phase >= (uint32_t) period)
            phase %= (uint32_t) period;

        const float* row = rowFor (edges, phase);
        addRow (ring, at, row, 1.0f);

        // The sample's whole step of the new slope is taken off below; the start corner gives back
        // the part of it before the edge. Both are counted from the table rows that the ring
        // receives, as is the end corner, so every period falls by exactly one. Counted from the
        // exact phase instead, the rows' grid of 1/256 sample would leave a remainder in the
        // integrator every period, which it sums into a low line at the beat of the period
        // against that grid.
        float givenBack = 0.0f;
        if (rampEnded)
        {
            addRow (ring, at, residualFor (edges, phase), -slopeValue);
            givenBack = slopeValue * rampShareFor (edges, phase);
        }

        countSubEdge (row, at, n);
        slope = slopeValue;
        rampEnded = false;
        remainingFall = 1.0f + givenBack;
    }
}

void BlepOscillator::startSettled (bool saw) noexcept
{
    running = true;
    subStarted = false;

    // Whatever the rings held belongs to no wave that ever sounded.
    std::fill (std::begin (ring), std::end (ring), 0.0f);
    std::fill (std::begin (subRing), std::end (subRing), 0.0f);
    subIntegrator = 0.0f;

    // The wave stands just before a rise, which comes with the first sample.
    const double p = (double) period / 65536.0;
    const double part = (double) rampEnd / 65536.0;
    rampEnded = true;
    slope = 0.0f;
    remainingFall = 0.0f;

    if (saw)
    {
        phase = (uint32_t) std::max (0, period - (int32_t) oneSample);
        integrator = settledLevel ((double) leak, p, part, 0.0);
    }
    else
    {
        segmentLength = period - rampEnd;
        phase = (uint32_t) std::max (0, segmentLength - (int32_t) oneSample);
        integrator = settledLevel ((double) leak, p, 0.0, part);
    }
}

void BlepOscillator::renderSaw (float* out) noexcept
{
    beginSaw();
    finishFall();
    integrate (out, subBlock);
}

void BlepOscillator::beginSaw() noexcept
{
    if (! running)
        startSettled (true);

    floorAfterBlock = true;

    // A block without an edge: every sample takes one slope off the ring (eight samples ahead,
    // where the impulse rows have their middle), and finishFall takes the same slopes off what
    // the ramp still owes.
    if ((uint64_t) phase + (uint64_t) blockSize * oneSample < (uint64_t) (uint32_t) (rampEnded ? period : rampEnd))
    {
        // The position moves a whole block at a time, so the 16 cells are two runs of 8 that do
        // not wrap.
        const float s = slope;
        float* first = ring + (uint8_t) (position + 8);
        float* second = ring + (uint8_t) (position + 16);
        for (int k = 0; k < 8; ++k)
            first[k] -= s;
        for (int k = 0; k < 8; ++k)
            second[k] -= s;
        phase += (uint32_t) blockSize * oneSample;
        fallPending = true;
        return;
    }

    fallPending = false;
    for (int n = 0; n < blockSize; ++n)
    {
        phase += oneSample;

        if (phase >= (uint32_t) (rampEnded ? period : rampEnd))
            sawEvents ((uint8_t) (position + n), n);

        ring[(uint8_t) (position + n + 8)] -= slope;
        remainingFall -= slope;
    }
}

void BlepOscillator::finishFall() noexcept
{
    if (! fallPending)
        return;

    for (int n = 0; n < blockSize; ++n)
        remainingFall -= slope;
    fallPending = false;
}

void BlepOscillator::integrate (float* out, float* subOut) noexcept
{
    // Kept in locals: the stores to out could otherwise make the compiler read the members back
    // from memory within the chain of every sample.
    const float a = leak;
    float y = integrator, s = subIntegrator;
    uint8_t at = position;

    for (int n = 0; n < blockSize; ++n)
    {
        if (n == subRestartAt)
            s = subRestartLevel;

        y = a * y + ring[at];
        ring[at] = 0.0f;
        out[n] = y;

        s = a * s + subRing[at];
        subRing[at] = 0.0f;
        if (subOut != nullptr)
            subOut[n] = s;

        ++at;
    }
    integrator = y;
    subIntegrator = s;
    position = at;
    subRestartAt = -1;

    // A floor against drift of the integrator. It sits below the lowest value a settled saw of
    // any shape reaches (about -0.6 with its band-limited undershoot), so it never clips one.
    if (floorAfterBlock)
        integrator = std::max (integrator, -1.0f);
}

void BlepOscillator::wrapSquare (uint8_t at, int n) noexcept
{
    const uint32_t p = (uint32_t) period;

    // Whole periods inside one sample rise and fall once each: drop them.
    if (phase - (uint32_t) segmentLength >= p)
        phase -= ((phase - (uint32_t) segmentLength) / p) * p;

    while (phase >= (uint32_t) segmentLength)
    {
        phase -= (uint32_t) segmentLength;
        const float* row = rowFor (edges, phase);

        if (rampEnded)
        {
            addRow (ring, at, row, 1.0f);
            countSubEdge (row, at, n);
            segmentLength = rampEnd;
            rampEnded = false;
        }
        else
        {
            addRow (ring, at, row, -1.0f);
            segmentLength = period - rampEnd;
            rampEnded = true;
        }
    }
}

void BlepOscillator::renderSquare (float* out) noexcept
{
    beginSquare();
    finishFall();
    integrate (out, subBlock);
}

void BlepOscillator::beginSquare() noexcept
{
    if (! running)
        startSettled (false);

    floorAfterBlock = false;
    fallPending = false;

    // A block without an edge leaves the ring as it is.
    if ((uint64_t) phase + (uint64_t) blockSize * oneSample < (uint64_t) (uint32_t) segmentLength)
    {
        phase += (uint32_t) blockSize * oneSample;
        return;
    }

    for (int n = 0; n < blockSize; ++n)
    {
        phase += oneSample;

        if (phase >= (uint32_t) segmentLength)
            wrapSquare ((uint8_t) (position + n), n);
    }
}

void BlepOscillator::integrateSample (float* out, int n) noexcept
{
    if (n == subRestartAt)
    {
        subIntegrator = subRestartLevel;
        subRestartAt = -1;
    }

    integrator = leak * integrator + ring[position];
    ring[position] = 0.0f;
    out[n] = integrator;

    subIntegrator = leak * subIntegrator + subRing[position];
    subRing[position] = 0.0f;
    subBlock[n] = subIntegrator;

    ++position;
}

void BlepOscillator::renderSawReference (float* out) noexcept
{
    if (! running)
        startSettled (true);

    for (int n = 0; n < blockSize; ++n)
    {
        phase += oneSample;

        if (phase >= (uint32_t) (rampEnded ? period : rampEnd))
            sawEvents (position, n);

        ring[(uint8_t) (position + 8)] -= slope;
        remainingFall -= slope;
        integrateSample (out, n);
    }

    integrator = std::max (integrator, -1.0f);
}

void BlepOscillator::renderSquareReference (float* out) noexcept
{
    if (! running)
        startSettled (false);

    for (int n = 0; n < blockSize; ++n)
    {
        phase += oneSample;

        if (phase >= (uint32_t) segmentLength)
            wrapSquare (position, n);

        integrateSample (out, n);
    }
}

void BlepOscillator::renderSub (float* out) noexcept
{
    std::copy (subBlock, subBlock + blockSize, out);
}

//==================================================================================================
// Many oscillators at once. An integrator is a chain of dependent steps (y = a y + x), sixteen per
// block, and so is a ramp's fall (f = f - slope); run one voice after another, the block waits on
// those chains. Side by side, each lane runs one voice's chains with the same multiply, add and
// subtract per sample, so the lanes give the floats of finishFall and integrate. (A lane whose
// block has an edge takes nothing off its fall: f - 0 is f.) The ring cells of a lane's block are
// read as rows of four (or eight) samples and transposed into one vector per sample; the outputs
// are transposed back.

void BlepOscillator::finishAllReference (BlepOscillator* const* oscillators, float* const* outs, float* const* subOuts,
                                         int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        oscillators[i]->finishFall();
        oscillators[i]->integrate (outs[i], subOuts != nullptr ? subOuts[i] : nullptr);
    }
}

#if BRELIX_SIMD_SSE2
struct BlepOscillator::Lanes
{
    /** Up to width oscillators in the lanes of one group; lanes without one read and write spare blocks. */
    template <int width>
    struct Group
    {
        float* cells[width];
        float* subCells[width];
        float* outs[width];
        float* subOuts[width];
        alignas (32) float leak[width];
        alignas (32) float integrator[width];
        alignas (32) float subIntegrator[width];
        alignas (32) float fall[width];
        alignas (32) float slope[width];
        alignas (32) float spareCells[2][blockSize];
        alignas (32) float spareOut[blockSize];

        Group (BlepOscillator* const* oscillators, float* const* blockOuts, float* const* blockSubOuts, int count) noexcept
        {
            std::fill (std::begin (spareCells[0]), std::end (spareCells[0]), 0.0f);
            std::fill (std::begin (spareCells[1]), std::end (spareCells[1]), 0.0f);
            for (int v = 0; v < width; ++v)
            {
                if (v < count)
                {
                    auto& o = *oscillators[v];
                    cells[v] = o.ring + o.position;
                    subCells[v] = o.subRing + o.position;
                    outs[v] = blockOuts[v];
                    subOuts[v] = blockSubOuts != nullptr ? blockSubOuts[v] : spareOut;
                    leak[v] = o.leak;
                    integrator[v] = o.integrator;
                    subIntegrator[v] = o.subIntegrator;
                    fall[v] = o.remainingFall;
                    slope[v] = o.fallPending ? o.slope : 0.0f;
                }
                else
                {
                    cells[v] = spareCells[0];
                    subCells[v] = spareCells[1];
                    outs[v] = spareOut;
                    subOuts[v] = spareOut;
                    leak[v] = integrator[v] = subIntegrator[v] = fall[v] = slope[v] = 0.0f;
                }
            }
        }

        void finish (BlepOscillator* const* oscillators, int count) noexcept
        {
            for (int v = 0; v < count; ++v)
            {
                auto& o = *oscillators[v];
                o.integrator = integrator[v];
                o.subIntegrator = subIntegrator[v];
                o.remainingFall = fall[v];
                o.fallPending = false;
                o.position = (uint8_t) (o.position + blockSize);
                if (o.floorAfterBlock)
                    o.integrator = std::max (o.integrator, -1.0f);
            }
        }
    };

    static void transpose (__m128* x) noexcept { _MM_TRANSPOSE4_PS (x[0], x[1], x[2], x[3]); }

    /** Four samples of four lanes' cells, one vector per sample; cells that are all +0 (as most
        of a square's are) need no transpose, since adding +0 is what adding each would do. */
    static void loadFour (float* const* cells, int q, __m128* x) noexcept
    {
        for (int v = 0; v < 4; ++v)
            x[v] = _mm_loadu_ps (cells[v] + q);

        const __m128i any = _mm_castps_si128 (_mm_or_ps (_mm_or_ps (x[0], x[1]), _mm_or_ps (x[2], x[3])));
        if (_mm_movemask_epi8 (_mm_cmpeq_epi32 (any, _mm_setzero_si128())) == 0xffff)
            return;

        transpose (x);
        for (int v = 0; v < 4; ++v)
            _mm_storeu_ps (cells[v] + q, _mm_setzero_ps());
    }

    static void storeFour (float* const* outs, int q, __m128* y) noexcept
    {
        transpose (y);
        for (int v = 0; v < 4; ++v)
            _mm_storeu_ps (outs[v] + q, y[v]);
    }

    static void finishGroupSse (BlepOscillator* const* oscillators, float* const* outs, float* const* subOuts, int count) noexcept
    {
        Group<4> g (oscillators, outs, subOuts, count);
        const __m128 a = _mm_load_ps (g.leak), d = _mm_load_ps (g.slope);
        __m128 y = _mm_load_ps (g.integrator), s = _mm_load_ps (g.subIntegrator), f = _mm_load_ps (g.fall);

        for (int q = 0; q < blockSize; q += 4)
        {
            __m128 x[4], z[4], yo[4], so[4];
            loadFour (g.cells, q, x);
            loadFour (g.subCells, q, z);

            for (int n = 0; n < 4; ++n)
            {
                yo[n] = y = _mm_add_ps (_mm_mul_ps (a, y), x[n]);
                so[n] = s = _mm_add_ps (_mm_mul_ps (a, s), z[n]);
                f = _mm_sub_ps (f, d);
            }

            storeFour (g.outs, q, yo);
            if (subOuts != nullptr)
                storeFour (g.subOuts, q, so);
        }

        _mm_store_ps (g.integrator, y);
        _mm_store_ps (g.subIntegrator, s);
        _mm_store_ps (g.fall, f);
        g.finish (oscillators, count);
    }

 #if BRELIX_SIMD_AVX
    BRELIX_TARGET_AVX static void transpose8 (__m256* r) noexcept
    {
        const __m256 t0 = _mm256_unpacklo_ps (r[0], r[1]), t1 = _mm256_unpackhi_ps (r[0], r[1]);
        const __m256 t2 = _mm256_unpacklo_ps (r[2], r[3]), t3 = _mm256_unpackhi_ps (r[2], r[3]);
        const __m256 t4 = _mm256_unpacklo_ps (r[4], r[5]), t5 = _mm256_unpackhi_ps (r[4], r[5]);
        const __m256 t6 = _mm256_unpacklo_ps (r[6], r[7]), t7 = _mm256_unpackhi_ps (r[6], r[7]);
        const __m256 u0 = _mm256_shuffle_ps (t0, t2, 0x44), u1 = _mm256_shuffle_ps (t0, t2, 0xee);
        const __m256 u2 = _mm256_shuffle_ps (t1, t3, 0x44), u3 = _mm256_shuffle_ps (t1, t3, 0xee);
        const __m256 u4 = _mm256_shuffle_ps (t4, t6, 0x44), u5 = _mm256_shuffle_ps (t4, t6, 0xee);
        const __m256 u6 = _mm256_shuffle_ps (t5, t7, 0x44), u7 = _mm256_shuffle_ps (t5, t7, 0xee);
        r[0] = _mm256_permute2f128_ps (u0, u4, 0x20);
        r[1] = _mm256_permute2f128_ps (u1, u5, 0x20);
        r[2] = _mm256_permute2f128_ps (u2, u6, 0x20);
        r[3] = _mm256_permute2f128_ps (u3, u7, 0x20);
        r[4] = _mm256_permute2f128_ps (u0, u4, 0x31);
        r[5] = _mm256_permute2f128_ps (u1, u5, 0x31);
        r[6] = _mm256_permute2f128_ps (u2, u6, 0x31);
        r[7] = _mm256_permute2f128_ps (u3, u7, 0x31);
    }

    BRELIX_TARGET_AVX static void loadEight (float* const* cells, int h, __m256* x) noexcept
    {
        for (int v = 0; v < 8; ++v)
            x[v] = _mm256_loadu_ps (cells[v] + h);

        const __m256 any = _mm256_or_ps (_mm256_or_ps (_mm256_or_ps (x[0], x[1]), _mm256_or_ps (x[2], x[3])),
                                         _mm256_or_ps (_mm256_or_ps (x[4], x[5]), _mm256_or_ps (x[6], x[7])));
        if (_mm256_testz_si256 (_mm256_castps_si256 (any), _mm256_castps_si256 (any)) != 0)
            return;

        transpose8 (x);
        for (int v = 0; v < 8; ++v)
            _mm256_storeu_ps (cells[v] + h, _mm256_setzero_ps());
    }

    BRELIX_TARGET_AVX static void storeEight (float* const* outs, int h, __m256* y) noexcept
    {
        transpose8 (y);
        for (int v = 0; v < 8; ++v)
            _mm256_storeu_ps (outs[v] + h, y[v]);
    }

    /** Groups of eight lanes, one or two of them interleaved so that their chains overlap. */
    template <int groups>
    BRELIX_TARGET_AVX static void finishGroupsAvx (BlepOscillator* const* oscillators, float* const* outs,
                                                   float* const* subOuts, int count) noexcept
    {
        Group<8 * groups> g (oscillators, outs, subOuts, count);
        __m256 a[groups], d[groups], y[groups], s[groups], f[groups];
        for (int k = 0; k < groups; ++k)
        {
            a[k] = _mm256_load_ps (g.leak + 8 * k);
            d[k] = _mm256_load_ps (g.slope + 8 * k);
            y[k] = _mm256_load_ps (g.integrator + 8 * k);
            s[k] = _mm256_load_ps (g.subIntegrator + 8 * k);
            f[k] = _mm256_load_ps (g.fall + 8 * k);
        }

        for (int h = 0; h < blockSize; h += 8)
        {
            __m256 x[groups][8], z[groups][8], yo[groups][8], so[groups][8];
            for (int k = 0; k < groups; ++k)
            {
                loadEight (g.cells + 8 * k, h, x[k]);
                loadEight (g.subCells + 8 * k, h, z[k]);
            }

            for (int n = 0; n < 8; ++n)
            {
                for (int k = 0; k < groups; ++k)
                {
                    yo[k][n] = y[k] = _mm256_add_ps (_mm256_mul_ps (a[k], y[k]), x[k][n]);
                    so[k][n] = s[k] = _mm256_add_ps (_mm256_mul_ps (a[k], s[k]), z[k][n]);
                    f[k] = _mm256_sub_ps (f[k], d[k]);
                }
            }

            for (int k = 0; k < groups; ++k)
            {
                storeEight (g.outs + 8 * k, h, yo[k]);
                if (subOuts != nullptr)
                    storeEight (g.subOuts + 8 * k, h, so[k]);
            }
        }

        for (int k = 0; k < groups; ++k)
        {
            _mm256_store_ps (g.integrator + 8 * k, y[k]);
            _mm256_store_ps (g.subIntegrator + 8 * k, s[k]);
            _mm256_store_ps (g.fall + 8 * k, f[k]);
        }
        _mm256_zeroupper();
        g.finish (oscillators, count);
    }
 #endif
};
#endif

void BlepOscillator::finishAll (BlepOscillator* const* oscillators, float* const* outs, float* const* subOuts, int count) noexcept
{
#if BRELIX_SIMD_SSE2
    // Oscillators whose block holds a sub-oscillator start take the plain path; the others go to
    // the lanes in groups.
    constexpr int most = 16;
    BlepOscillator* laned[most];
    float* laneOuts[most];
    float* laneSubOuts[most];

    for (int start = 0; start < count; start += most)
    {
        int m = 0;
        for (int i = start; i < std::min (count, start + most); ++i)
        {
            auto* o = oscillators[i];
            if (! o->integratesInLanes())
            {
                o->finishFall();
                o->integrate (outs[i], subOuts != nullptr ? subOuts[i] : nullptr);
                continue;
            }
            laned[m] = o;
            laneOuts[m] = outs[i];
            laneSubOuts[m] = subOuts != nullptr ? subOuts[i] : nullptr;
            ++m;
        }

        float* const* subs = subOuts != nullptr ? laneSubOuts : nullptr;
        int i = 0;
 #if BRELIX_SIMD_AVX
        if (simd::avxAvailable())
        {
            for (; m - i > 12; i += 16)
                Lanes::finishGroupsAvx<2> (laned + i, laneOuts + i, subs != nullptr ? subs + i : nullptr, std::min (16, m - i));
            for (; m - i > 4; i += 8)
                Lanes::finishGroupsAvx<1> (laned + i, laneOuts + i, subs != nullptr ? subs + i : nullptr, std::min (8, m - i));
        }
 #endif
        for (; i < m; i += 4)
            Lanes::finishGroupSse (laned + i, laneOuts + i, subs != nullptr ? subs + i : nullptr, std::min (4, m - i));
    }
#else
    finishAllReference (oscillators, outs, subOuts, count);
#endif
}
} // namespace marlo
