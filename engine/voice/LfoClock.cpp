/*
 * Converts tempo, cycle length, oversampled rate and host position into 32-bit LFO phase steps and
 * phases. The synced increment is derived from factor and tempo. Every real-to-phase conversion
 * goes through toIncrement, and one atomic state feeds every sample-and-hold draw in the process.
 */
#include "voice/LfoClock.h"

#include <atomic>
#include <algorithm>
#include <cmath>

namespace marlo
{
namespace
{
constexpr double twoTo32 = 4294967296.0;

// One generator for every voice of every engine in the process.
std::atomic<uint32_t> randomState { 0x55AA77E1u };
} // namespace

LfoClock::LfoClock() noexcept
{
    // Sets factor before any syncToHost call, since that call reuses factor instead of recomputing
    // it.
    updateSyncedIncrement();
}

uint32_t LfoClock::toIncrement (double x) noexcept
{
    // NaN, infinities, zero and negative values all give no movement at all.
    if (! std::isfinite (x) || x <= 0.0)
        return 0;

    if (x >= twoTo32)
        x = std::fmod (x, twoTo32);

    return (uint32_t) (uint64_t) x;
}

void LfoClock::updateSyncedIncrement() noexcept
{
    const double cycle = beats * 15.0 * rate;
    // factor times tempo is 2^32 over the samples per cycle: 1 beat at 120 bpm and 44100 Hz lasts
    // 22050 samples, so the increment is about 194783 per sample.
    factor = cycle > 0.0 ? 1073741824.0 / cycle : 0.0;
    syncedIncrement = toIncrement (factor * tempo);
}

void LfoClock::setRate (double oversampledRate) noexcept
{
    // A bad rate keeps the previous one, but the increment is still recomputed from the kept
    // values.
    if (std::isfinite (oversampledRate) && oversampledRate > 0.0)
        rate = oversampledRate;

    updateSyncedIncrement();
}

void LfoClock::setCycleLength (double newBeats) noexcept
{
    if (std::isfinite (newBeats) && newBeats > 0.0)
        beats = newBeats;

    updateSyncedIncrement();
}

void LfoClock::setFreeRate (double hz, double controlRate) noexcept
{
    freeIncrement = controlRate > 0.0 ? toIncrement (hz * twoTo32 / controlRate) : 0;
}

void LfoClock::syncToHost (double ppq, double bpm, bool playing) noexcept
{
    if (playing && std::isfinite (ppq))
    {
        const double cycles = ppq / beats;
        // Only the fraction of a cycle counts, so ppq 2.5 with 1 beat gives 0.5 and a phase of
        // 2^31; floor keeps negative positions in 0..1 as well.
        phase = toIncrement ((cycles - std::floor (cycles)) * twoTo32);
    }

    if (std::isfinite (bpm) && bpm > 0.0)
        tempo = bpm;

    syncedIncrement = toIncrement (tempo * factor);
}

float LfoClock::nextRandomValue() noexcept
{
    auto state = randomState.load (std::memory_order_relaxed);
    uint32_t next;

    // On failure compare_exchange_weak reloads state, so each caller steps from the latest value
    // and no two callers store the same step.
    do
        next = state * 259u;
    while (! randomState.compare_exchange_weak (state, next, std::memory_order_relaxed));

    // The state read as a signed 32-bit number, times 2^-31, lies in -1..1.
    return (float) ((double) (int32_t) next * (1.0 / 2147483648.0));
}

double LfoClock::speedForFreeRate (double hz) noexcept
{
    if (std::isnan (hz))
        return hz;
    if (! (hz > 0.125))
        return 0.0;
    // This inverts freeRateHz: 24 Hz or more gives 1, and 0.125 Hz or less gives 0.
    return std::min (1.0, std::sqrt (std::sqrt ((hz - 0.125) / 23.875)));
}
} // namespace marlo
