#include "engine/Voice.h"

#include "engine/EngineParameterTable.h"
#include "engine/LfoClock.h"

#include <algorithm>
#include <cmath>

namespace ep = EngineParameter;

Voice::Voice() noexcept
{
}

void Voice::setRate (float oversampledRate) noexcept
{
    (void) oversampledRate;
}

void Voice::start (int newNote, float glideStart) noexcept
{
    note = newNote;
    glidePosition = glideStart;
    ampGain = 0.0f;
    filterState = restarting;
    ampState = restarting;
    deferredRelease = false;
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
    if (! (p[ep::LSYNC] > 0.5f))
    {
        previous = lfoPhase;
        lfoPhase += context.freeIncrement;
        phase = lfoPhase;
    }
    const float lfo = LfoClock::shapeValue ((int) p[ep::LSHAPE], phase, previous, lfoHeld);

    // Pitch in semitones; Octave 2 is concert pitch.
    const float modWheel = context.modWheel;
    const float pitch = (float) ((int) p[ep::OCTAVE] * 12 - 24) + glidePosition + p[ep::TUNE]
                        + std::min (10.0f, p[ep::MW] * modWheel + p[ep::VIBRATO]) * lfo * 0.08f;
    lastPitch = pitch;

    for (int i = 0; i < 16; ++i)
        out[i] = 0.0f;

    justStarted = false;
}
