#pragma once

#include <cmath>
#include <cstdint>

namespace marlo
{
/**
    The engine's LFO clock and the six LFO shapes.

    The synced clock is one shared 32-bit phase that follows the tempo (and, while the host plays,
    the host's position): it completes one cycle per cycle length in beats. The engine advances it
    once per voice block of 16 oversampled samples. Free-running LFOs keep one phase per voice and
    advance it by freeIncrement per voice block; the clock only holds that increment.

    All calls are made on the audio thread.
*/
class LfoClock
{
public:
    LfoClock() noexcept;

    /** The oversampled rate of the voices; recomputes the synced increment. */
    void setRate (double oversampledRate) noexcept;

    /** The synced cycle length in quarter notes; recomputes the synced increment. */
    void setCycleLength (double beats) noexcept;

    /** The free LFO rate in Hz, with the control rate (voice blocks per second). */
    void setFreeRate (double hz, double controlRate) noexcept;

    /** The free rate for a speed of 0..1 (the SPEED knob / 10): 0.125 Hz to 24 Hz along a
        quartic curve; and the speed that gives a rate, limited to 0..1 (NaN stays NaN). */
    static double freeRateHz (double speed) noexcept { return speed * speed * speed * speed * 23.875 + 0.125; }
    static double speedForFreeRate (double hz) noexcept;

    /**
        Once per host block: the host position in quarter notes, its tempo and its play state.
        While the host plays the synced phase is placed at the position's fraction of a cycle.
    */
    void syncToHost (double ppq, double bpm, bool playing) noexcept;

    /** One voice block of the given number of oversampled samples. */
    void advance (int samples) noexcept
    {
        previousPhase = phase;
        phase += syncedIncrement * (uint32_t) samples;
    }

    uint32_t phase = 0;
    uint32_t previousPhase = 0;
    uint32_t syncedIncrement = 0;
    uint32_t freeIncrement = 0;

    double rate = 44100.0;
    double tempo = 120.0;
    double beats = 1.0;
    double factor = 0.0; ///< 2^30 / (beats * 15 * rate): the synced increment per bpm

    /** The value of an LFO shape 0..5 at a phase; heldValue is the voice's sample-and-hold. */
    static float shapeValue (int shape, uint32_t phase, uint32_t previousPhase, float& heldValue) noexcept
    {
        const float c = (float) ((double) phase * (1.0 / 4294967296.0));
        const float d = 2.0f * c - 1.0f;

        switch (shape)
        {
            case 0:
                return 1.0f - 4.0f * std::abs (c - 0.5f);
            case 1:
                return 4.0f * d * (1.0f - std::abs (d));
            case 2:
                return phase < 0x80000000u ? 1.0f : -1.0f;
            case 3:
                return d;
            case 4:
                return 1.0f - 2.0f * c;
            case 5:
                if (phase < previousPhase)
                    heldValue = nextRandomValue();
                return heldValue;
            default:
                return 0.0f;
        }
    }

    /** The next value of the process-wide sample-and-hold generator (thread-safe). */
    static float nextRandomValue() noexcept;

    /** A phase increment from a real number of cycles times 2^32, wrapped to 32 bits; 0 for NaN. */
    static uint32_t toIncrement (double cyclesTimes2To32) noexcept;

private:
    void updateSyncedIncrement() noexcept;
};
} // namespace marlo
