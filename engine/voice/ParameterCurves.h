#pragma once

#include "voice/LfoClock.h"

#include <algorithm>
#include <cmath>

namespace marlo
{
/**
    The curves from a host parameter's value (0..1) to what the engine plays, for the parameters
    whose display text shows that played quantity. The parameter bridge writes the engine through
    these, and the display texts read the same functions, so a text always names what sounds.

    Each curve comes with its inverse for typed text, limited the way the texts need it.
*/
namespace Curves
{
/** Tune: the pitch offset in semitones, -5 at 0 to +5 at 1 (the engine's TUNE). */
constexpr float tuneSemitones (float value) noexcept { return 10.0f * value - 5.0f; }
constexpr float tuneValueForSemitones (float semitones) noexcept { return (semitones + 5.0f) * 0.1f; }

/** Pulse Width: the pulse's share of the period, 0.5 at 0 to 0.05 at 1, for the knob's position
    (the voice adds the PWM swing to the position first). */
constexpr float pulseWidthFraction (float position) noexcept { return 0.5f - position * 0.45f; }
constexpr float pulseWidthPositionForFraction (float fraction) noexcept { return (0.5f - fraction) / 0.45f; }

/** Saw Shape: the saw's width, 0.1 at 0 to 1 at 1 (the engine's VSAW). */
constexpr float sawShapeWidth (float value) noexcept { return 0.9f * value + 0.1f; }
constexpr float sawShapeValueForWidth (float width) noexcept { return (width - 0.1f) / 0.9f; }

/** LFO Speed while free: the SPEED knob (0..10) the engine takes, and the rate in Hz it runs
    that knob at. */
constexpr float lfoSpeedKnob (float value) noexcept { return 10.0f * value; }
inline double lfoFreeRateForKnob (float knob) noexcept { return LfoClock::freeRateHz (knob / 10.0); }
inline double lfoFreeRate (float value) noexcept { return lfoFreeRateForKnob (lfoSpeedKnob (value)); }

/** LFO Speed and Arpeggiator Rate while synced: the selector the engine takes (SYNCSPEED,
    ARPSTEP: 0..23, truncated), and the division it selects, 0 for the longest. */
constexpr float syncedDivisionKnob (float value) noexcept { return 23.0f * value; }
constexpr int syncedDivisionForKnob (float knob) noexcept { return (int) knob; }
constexpr int syncedDivision (float value) noexcept { return syncedDivisionForKnob (syncedDivisionKnob (value)); }

/** A value that selects a synced division: the middle of its range. */
constexpr float valueForSyncedDivision (int division) noexcept
{
    return std::min (1.0f, ((float) division + 0.5f) / 23.0f);
}

/** Arpeggiator Rate while free: steps a second, 1 at 0 to 25 at 1 (the engine's ARPSPEED), and
    the value that gives a rate, limited to 0..1 (NaN stays NaN). */
constexpr float arpeggiatorFreeRate (float value) noexcept { return 24.0f * value * value + 1.0f; }
inline float arpeggiatorValueForFreeRate (float stepsPerSecond) noexcept
{
    if (std::isnan (stepsPerSecond))
        return stepsPerSecond;
    return stepsPerSecond > 1.0f ? std::min (1.0f, std::sqrt ((stepsPerSecond - 1.0f) / 24.0f)) : 0.0f;
}
} // namespace Curves
} // namespace marlo
