#include "voice/BlepOscillator.h"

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
    rampEnd = std::clamp (clampToInt32 ((double) period * (double) width, minimumPart), minimumPart, period - minimumPart);
    slopeValue = (float) (65536.0 / (double) rampEnd);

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

void BlepOscillator::countSubEdge (const float* row) noexcept
{
    if (subDivider == 0)
        return;

    // The first counted edge after the oscillator started raises the sub-oscillator, which
    // starts settled just below it like the main wave.
    if (! subStarted)
    {
        subStarted = true;
        subHigh = false;
        subCounter = 4 - subDivider;
        const double subPeriod = (double) period / 65536.0 * (double) (8 / subDivider);
        subIntegrator = settledLevel ((double) leak, subPeriod, 0.0, 0.5 * subPeriod);
    }

    subCounter += subDivider;

    if (! subHigh && subCounter >= 4)
    {
        addRow (subRing, position, row, 1.0f);
        subHigh = true;
    }

    if (subCounter >= 8)
    {
        addRow (subRing, position, row, -1.0f);
        subHigh = false;
        subCounter = 0;
    }
}

void BlepOscillator::integrateSample (float* out, int n) noexcept
{
    integrator = leak * integrator + ring[position];
    ring[position] = 0.0f;
    out[n] = integrator;

    subIntegrator = leak * subIntegrator + subRing[position];
    subRing[position] = 0.0f;
    subBlock[n] = subIntegrator;

    ++position;
}

void BlepOscillator::sawEvents() noexcept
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

            addRow (ring, position, residualFor (edges, sinceEnd), slope);
            if (owed != 0.0f)
                addRow (ring, position, rowFor (edges, sinceEnd), -owed);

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
        addRow (ring, position, row, 1.0f);

        // The sample's whole step of the new slope is taken off below; the start corner gives back
        // the part of it before the edge. Both are counted from the table rows that the ring
        // receives, as is the end corner, so every period falls by exactly one. Counted from the
        // exact phase instead, the rows' grid of 1/256 sample would leave a remainder in the
        // integrator every period, which it sums into a low line at the beat of the period
        // against that grid.
        float givenBack = 0.0f;
        if (rampEnded)
        {
            addRow (ring, position, residualFor (edges, phase), -slopeValue);
            givenBack = slopeValue * rampShareFor (edges, phase);
        }

        countSubEdge (row);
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
    if (! running)
        startSettled (true);

    for (int n = 0; n < blockSize; ++n)
    {
        phase += oneSample;

        if (phase >= (uint32_t) (rampEnded ? period : rampEnd))
            sawEvents();

        ring[(uint8_t) (position + 8)] -= slope;
        remainingFall -= slope;
        integrateSample (out, n);
    }

    // A floor against drift of the integrator. It sits below the lowest value a settled saw of
    // any shape reaches (about -0.6 with its band-limited undershoot), so it never clips one.
    integrator = std::max (integrator, -1.0f);
}

void BlepOscillator::wrapSquare() noexcept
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
            addRow (ring, position, row, 1.0f);
            countSubEdge (row);
            segmentLength = rampEnd;
            rampEnded = false;
        }
        else
        {
            addRow (ring, position, row, -1.0f);
            segmentLength = period - rampEnd;
            rampEnded = true;
        }
    }
}

void BlepOscillator::renderSquare (float* out) noexcept
{
    if (! running)
        startSettled (false);

    for (int n = 0; n < blockSize; ++n)
    {
        phase += oneSample;

        if (phase >= (uint32_t) segmentLength)
            wrapSquare();

        integrateSample (out, n);
    }
}

void BlepOscillator::renderSub (float* out) noexcept
{
    std::copy (subBlock, subBlock + blockSize, out);
}
} // namespace marlo
