/*
 * Turns the four envelope knobs into per-block coefficients by interpolating the time tables,
 * guarding against NaN and bad rates before the exponential maths.
 */
#include "voice/Envelope.h"

#include <algorithm>
#include <cmath>

namespace marlo
{
namespace EnvelopeTimes
{
const float attack[11] = { 0.002f, 0.0109603f, 0.0255912f, 0.1541712f, 0.286625f, 1.2395f,
                           1.879179f, 2.623415f, 2.996699f, 3.394641f, 3.8135f };
const float decay[11] = { 0.004f, 0.0181351f, 0.0325356f, 0.048766f, 0.2224821f, 0.9182575f,
                          1.756835f, 3.11858f, 4.262249f, 5.708267f, 7.504f };
const float release[11] = { 0.004f, 0.0181351f, 0.0325356f, 0.048766f, 0.2224821f, 0.9182575f,
                            1.756835f, 3.11858f, 4.262249f, 5.708267f, 7.504f };

float lookup (const float (&table)[11], float knob) noexcept
{
    // NaN fails every comparison, so the negated test catches it along with zero and negatives.
    if (! (knob > 0.0f)) // also NaN
        return table[0];
    if (knob >= 10.0f)
        return table[10];

    const int i = (int) knob;
    const float t = knob - (float) i;
    // Knob 2.5 gives i 2 and t 0.5: 0.0255912 + (0.1541712 - 0.0255912) * 0.5 = 0.0898812 s of
    // attack.
    return table[i] + (table[i + 1] - table[i]) * t;
}
} // namespace EnvelopeTimes

EnvelopeCoefficients EnvelopeCoefficients::fromKnobs (float attack, float decay, float sustain, float release,
                                                      float controlRate) noexcept
{
    // A zero, negative or non-finite rate falls back to 2756.25 blocks per second.
    const double c = (controlRate > 0.0f && std::isfinite (controlRate)) ? (double) controlRate : 44100.0 / 16.0;
    const float s = std::isnan (sustain) ? 0.0f : std::clamp (sustain, 0.0f, 10.0f);

    EnvelopeCoefficients k;
    // The level rises by 1 over T * c blocks: attack knob 0 gives 0.002 s x 2756.25 = 5.5 blocks,
    // about 0.181 per block.
    k.attackIncrement = (float) (1.0 / ((double) EnvelopeTimes::lookup (EnvelopeTimes::attack, attack) * c));
    k.decayCoefficient = (float) (1.0 - std::exp2 (-1.0 / ((double) EnvelopeTimes::lookup (EnvelopeTimes::decay, decay) * c)));
    // S 10 gives min (2.5, 1.0) = 1; S 1 gives min (0.25, 0.1018) = 0.1018; the 0.25 S arm wins
    // only below about 0.0133.
    k.sustainLevel = std::min (s * 0.25f, s * 0.0998f + 0.002f);
    k.releaseCoefficient = (float) std::exp2 (-1.0 / ((double) EnvelopeTimes::lookup (EnvelopeTimes::release, release) * c));

    // At absurdly high control rates the float factor would round to 1 and a release would
    // never end (the voice would never be freed); keep it just below.
    k.releaseCoefficient = std::min (k.releaseCoefficient, std::nextafter (1.0f, 0.0f));
    return k;
}
} // namespace marlo
