/*
 * One synthesizer voice. start, retrigger, release and silence set its note and its envelope
 * states. render produces one oscillator block of blockSize samples per call, in this order:
 * glide, LFO, pitch, waveform, oscillator level and sub-oscillator. The glide position, LFO phase
 * and oscillator level carry over from block to block.
 */
#include "engine/Voice.h"

#include "engine/EngineParameterTable.h"
#include "engine/LfoClock.h"

#include <algorithm>
#include <cmath>

namespace ep = EngineParameter;

namespace
{
constexpr int blockSize = BlepOscillator::blockSize;
}

Voice::Voice() noexcept
{
}

void Voice::setRate (float oversampledRate) noexcept
{
    oscillator.setRate (oversampledRate);
}

void Voice::start (int newNote, float glideStart) noexcept
{
    note = newNote;
    glidePosition = glideStart;
    ampGain = 0.0f;
    filterState = restarting;
    ampState = restarting;
    deferredRelease = false;
    // justStarted makes the first render take the oscillator level at once instead of ramping to
    // it.
    justStarted = true;
    pan = 0.5f;
}

void Voice::retrigger() noexcept
{
    filterState = attacking;
    ampState = attacking;
}

void Voice::release() noexcept
{
    filterState = releasing;
    ampState = releasing;
}

void Voice::silence() noexcept
{
    ampState = idle;
    ampLevel = 0.0f;
}

void Voice::render (const VoiceContext& context, float* out) noexcept
{
    const float* p = context.parameters;

    // Glide toward the note.
    const float target = (float) note;
    // The glide moves by glideStep once per block; for example, from 60 to 64 with a step of 1.5
    // it goes 61.5, 63, 64. With no step, the note is reached at once.
    if (glidePosition != target && context.glideStep > 0.0f)
    {
        const float distance = target - glidePosition;
        if (std::abs (distance) <= context.glideStep)
            glidePosition = target;
        else
            glidePosition += distance > 0.0f ? context.glideStep : -context.glideStep;
    }
    else
    {
        glidePosition = target;
    }

    // LFO: the shared clock when synced, else this voice's own phase.
    uint32_t phase = context.syncedPhase;
    uint32_t previous = context.syncedPreviousPhase;
    // A sync value above 0.5 uses the shared clock. Otherwise the voice's own phase advances once
    // per block and wraps as an unsigned integer.
    if (! (p[ep::LSYNC] > 0.5f))
    {
        previous = lfoPhase;
        lfoPhase += context.freeIncrement;
        phase = lfoPhase;
    }
    const float lfo = LfoClock::shapeValue ((int) p[ep::LSHAPE], phase, previous, lfoHeld);

    // Pitch in semitones; Octave 2 is concert pitch.
    const float modWheel = context.modWheel;
    // The vibrato depth is capped at 10, and the cap times the LFO times 0.08 gives at most 0.8
    // semitone.
    const float pitch = (float) ((int) p[ep::OCTAVE] * 12 - 24) + glidePosition + p[ep::TUNE]
                        + std::min (10.0f, p[ep::MW] * modWheel + p[ep::VIBRATO]) * lfo * 0.08f;
    // lastPitch does not include the pitch bend or the clamp.
    lastPitch = pitch;

    // Oscillator: bend and the playable range apply to it alone.
    oscillator.setPitch (std::clamp (pitch + context.pitchBend * (float) (int) p[ep::BENDRANGE], 12.0f, 127.0f));

    float source[blockSize];
    switch ((int) p[ep::WAVEFORM])
    {
        case 0:
            oscillator.setWidth (p[ep::VSAW]);
            oscillator.renderSaw (source);
            break;
        case 1:
            oscillator.setWidth (0.5f);
            oscillator.renderSquare (source);
            break;
        default:
            // The width runs from 0.5 down to 0.05; for example, a pulse width of 0.5 with no
            // modulation gives 0.275.
            oscillator.setWidth (0.5f - std::clamp (p[ep::PULSEWIDTH] + lfo * p[ep::PWM] * 0.05f, 0.0f, 1.0f) * 0.45f);
            oscillator.renderSquare (source);
            break;
    }

    // Oscillator level, ramped per sample; a new voice takes it at once.
    const float levelTarget = p[ep::OSCLEVEL] * p[ep::OSCLEVEL] * 0.005f;
    if (justStarted)
        oscLevel = levelTarget;

    float level = oscLevel;
    for (int i = 0; i < blockSize; ++i)
    {
        // A one-pole approach to the target, stepped once per sample.
        level += (levelTarget - level) * context.levelCoefficient;
        out[i] = level * source[i];
    }
    oscLevel = level;

    // Sub-oscillator; the divider set here shapes the edges of the next block.
    const float subLevel = p[ep::SUBOSCLEVEL];
    if (p[ep::SUBOSC] > 0.5f && subLevel > 0.0f)
    {
        oscillator.setSubDivider (context.subDivider);
        float sub[blockSize];
        oscillator.renderSub (sub);
        // The sub level uses the same squared curve as the oscillator level.
        const float gain = subLevel * subLevel * 0.005f;
        for (int i = 0; i < blockSize; ++i)
            out[i] += gain * sub[i];
    }
    else
    {
        // Divider 0 goes with the sub-oscillator being off or silent.
        oscillator.setSubDivider (0);
    }

    justStarted = false;
}
