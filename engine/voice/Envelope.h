#pragma once

namespace marlo
{
/**
    The time tables of the envelopes, in seconds at knob values 0, 1, ..., 10. Values between the
    points are interpolated linearly on the knob value; at or below 0 the first point, at or
    above 10 the last. `lookup` also serves the engine's glide-rate table of the same form.
*/
namespace EnvelopeTimes
{
extern const float attack[11];
extern const float decay[11];
extern const float release[11];

float lookup (const float (&table)[11], float knob) noexcept;
} // namespace EnvelopeTimes

/**
    One envelope's coefficients for stepping once per control block (16 oversampled samples).
    The engine keeps one set for the filter envelopes and one for the amplifier envelopes and
    recomputes it when one of the four knobs or the rate changes.
*/
struct EnvelopeCoefficients
{
    float attackIncrement = 1.0f;  ///< level added per block in attack: a full rise in AttackTimes
    float decayCoefficient = 1.0f; ///< share of the distance to sustain covered per block
    float sustainLevel = 1.0f;
    float releaseCoefficient = 0.0f; ///< factor per block in release

    /**
        From the knobs (0..10) at the control rate (oversampled rate / 16): the attack rises from
        0 to 1 in AttackTimes (attack); decay and release halve their distance to the target in
        DecayTimes (decay) and ReleaseTimes (release); the sustain knob maps to
        min (S x 0.25, S x 0.0998 + 0.002), 0 at 0 and 1 at 10.
    */
    static EnvelopeCoefficients fromKnobs (float attack, float decay, float sustain, float release,
                                           float controlRate) noexcept;
};

/**
    The state machine shared by the filter and amplifier envelopes of a voice.

    The voice calls step (coefficients) once per voice block (filter envelope first, then the
    amplifier's) and uses the level it returns. Note handling moves the state: start() when a
    voice starts a note, retrigger() for a retriggering legato note, release() at note-off,
    silence() for a hard all-notes-off (amplifier only). Neither start nor retrigger resets the
    level: the attack rises from where the level is.
*/
class Envelope
{
public:
    enum State
    {
        idle = 0,
        releasing = 1,
        decaying = 2, ///< decay, then sustain
        attacking = 3,
        startingAttack = 4 ///< attack after a voice start; becomes attacking at its first step
    };

    void start() noexcept { state = startingAttack; }
    void retrigger() noexcept { state = attacking; }
    void release() noexcept { state = releasing; }

    /** Ends at once: idle, level 0. */
    void silence() noexcept
    {
        state = idle;
        level = 0.0f;
    }

    float step (const EnvelopeCoefficients& c) noexcept
    {
        switch (state)
        {
            case releasing:
                level *= c.releaseCoefficient;
                if (level < 0.00001f)
                {
                    state = idle;
                    level = 0.0f;
                }
                break;

            case decaying:
                level += (c.sustainLevel - level) * c.decayCoefficient;
                break;

            case startingAttack:
                state = attacking;
                [[fallthrough]];

            case attacking:
                level += c.attackIncrement;
                if (level > 1.0f)
                {
                    level = 1.0f;
                    state = decaying;
                }
                break;

            default:
                break;
        }

        return level;
    }

    bool isIdle() const noexcept { return state == idle; }

    int state = idle;
    float level = 0.0f;
};
} // namespace marlo
