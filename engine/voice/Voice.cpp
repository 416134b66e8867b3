#include "voice/Voice.h"

#include "dsp/GlideStep.h"
#include "voice/BlockKernels.h"
#include "voice/EngineParameterTable.h"
#include "voice/LfoClock.h"
#include "voice/ParameterCurves.h"

#include <algorithm>
#include <cmath>

namespace marlo
{
namespace ep = EngineParameter;

namespace
{
constexpr int blockSize = BlepOscillator::blockSize;

// Pitch in semitones (MIDI note numbers).
constexpr float vibratoSemitonesPerLfo = 0.08f; // per unit of LFO output times vibrato amount
constexpr float modulationAmountLimit = 10.0f;  // wheel plus knob never exceed a full knob

// The cutoff knob (0..10) in Hz: each step multiplies the cutoff by cutoffRatioPerStep from
// cutoffAtKnobZero; the pitch moves it a little (cutoffStepsPerSemitone) without key tracking.
constexpr float cutoffAtKnobZero = 45.6f;
constexpr float cutoffRatioPerStep = 1.72f;
constexpr float cutoffStepsPerSemitone = 0.001f;
// With full key tracking the cutoff follows the keyboard an octave per octave from middle C,
// with the same ratio per knob step written as octaves (log2 1.72).
constexpr float trackedCutoffAtMiddleC = 43.92164f;
constexpr float trackedOctavesPerStep = 0.78240854f;
constexpr float middleC = 60.0f;
// The LFO's swing of ±1 moves the cutoff by this many Hz per unit of its amount.
constexpr float cutoffHzPerLfo = 90.0f;
}

void Voice::setRate (float oversampledRate) noexcept
{
    noise.setRate (oversampledRate);
    oscillator.setRate (oversampledRate);
    filter.setRate (oversampledRate);
}

void Voice::start (int newNote, float glideStart) noexcept
{
    note = newNote;
    glidePosition = glideStart;
    ampGain = 0.0f;
    filterEnvelope.start();
    ampEnvelope.start();
    deferredRelease = false;
    justStarted = true;
    pan = 0.5f;
}

void Voice::retrigger() noexcept
{
    filterEnvelope.retrigger();
    ampEnvelope.retrigger();
}

void Voice::release() noexcept
{
    filterEnvelope.release();
    ampEnvelope.release();
}

void Voice::silence() noexcept
{
    ampEnvelope.silence();
}

float Voice::glideToward (float position, float target, float step) noexcept
{
    if (step > 0.0f && std::abs (target - position) > step)
        return position + (target > position ? step : -step);
    return target;
}

void Voice::render (const VoiceContext& context, float* out) noexcept
{
    const bool fresh = isFresh();
    renderSources (context, out);
    if (fresh)
    {
        filter.settleCoefficients();
        float warmUp[blockSize];
        std::copy (out, out + blockSize, warmUp);
        filter.processBlock (warmUp);
    }
    filter.processBlock (out);
    applyAmplifier (out);
}

bool Voice::mixesSub (const float* p) noexcept
{
    return p[ep::SUBOSC] > 0.5f && p[ep::SUBOSCLEVEL] > 0.0f;
}

void Voice::renderSources (const VoiceContext& context, float* out) noexcept
{
    prepareSources (context);
    oscillator.finishFall();
    float source[blockSize], sub[blockSize];
    oscillator.integrate (source, sub);
    finishSources (context, source, sub, out);
}

void Voice::prepareSources (const VoiceContext& context) noexcept
{
    const float* p = context.parameters;

    glidePosition = glideToward (glidePosition, (float) note, context.glideStep);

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
                        + std::min (modulationAmountLimit, p[ep::MW] * modWheel + p[ep::VIBRATO]) * lfo * vibratoSemitonesPerLfo;
    lastPitch = pitch;

    // Cutoff from the knob, velocity, key, LFO and the filter envelope.
    float knob = p[ep::FREQUENCY] + velocityCutoff;
    const bool wheelOnLfo = p[ep::MWFLFO] > 0.5f;
    if (! wheelOnLfo)
        knob += modWheel * p[ep::MWF];

    // Key tracking blends the cutoff that follows the keyboard with the one that hardly does.
    // The powers are the same floats for the same exponents, so a repeated one is not asked again.
    const float tracking = p[ep::FKEYTRACK];
    const float exponent = knob + pitch * cutoffStepsPerSemitone;
    if (! (exponent == cutoffExponent))
    {
        cutoffExponent = exponent;
        cutoffPower = std::pow (cutoffRatioPerStep, exponent);
    }
    float cutoff = cutoffAtKnobZero * cutoffPower;
    if (tracking > 0.0f)
    {
        const float octaves = (pitch - middleC) / 12.0f + knob * trackedOctavesPerStep;
        if (! (octaves == trackedExponent))
        {
            trackedExponent = octaves;
            trackedPower = std::exp2 (octaves);
        }
        cutoff += tracking * (trackedCutoffAtMiddleC * trackedPower - cutoff);
    }

    if (wheelOnLfo)
        cutoff += std::min (modulationAmountLimit, p[ep::MWF] * modWheel + p[ep::LFO]) * lfo * cutoffHzPerLfo;
    else
        cutoff += lfo * p[ep::LFO] * cutoffHzPerLfo;

    filterEnvelope.step (*context.filterEnvelope);
    ampEnvelope.step (*context.ampEnvelope);
    cutoff += filterEnvelope.level * p[ep::ENVLEVEL] * 1400.0f;

    // Oscillator: bend and the playable range apply to it alone.
    oscillator.setPitch (std::clamp (pitch + context.pitchBend * (float) (int) p[ep::BENDRANGE], 12.0f, 127.0f));

    // The sub-oscillator's divider shapes the edges of the next block; an oscillator that has
    // never run takes it at once, so it starts settled with the sub-oscillator as well.
    const bool subOn = mixesSub (p);
    if (! oscillator.isRunning())
        oscillator.setSubDivider (subOn ? context.subDivider : 0);

    switch ((int) p[ep::WAVEFORM])
    {
        case 0:
            oscillator.setWidth (p[ep::VSAW]);
            oscillator.beginSaw();
            break;
        case 1:
            oscillator.setWidth (0.5f);
            oscillator.beginSquare();
            break;
        default:
            oscillator.setWidth (Curves::pulseWidthFraction (std::clamp (p[ep::PULSEWIDTH] + lfo * p[ep::PWM] * 0.05f, 0.0f, 1.0f)));
            oscillator.beginSquare();
            break;
    }

    // The divider set here shapes the edges of the next block.
    oscillator.setSubDivider (subOn ? context.subDivider : 0);

    // The filter's coefficients for this block.
    cutoff = std::max (10.0f, std::min (18000.0f, cutoff));
    lastCutoff = cutoff;
    filter.setCutoffAndResonance (cutoff, p[ep::RESONANCE] * 0.1f);
}

void Voice::finishSources (const VoiceContext& context, const float* source, const float* sub, float* out) noexcept
{
    const float* p = context.parameters;

    // Oscillator level, ramped per sample; a new voice takes it at once.
    const float levelTarget = p[ep::OSCLEVEL] * p[ep::OSCLEVEL] * 0.005f;
    if (justStarted)
        oscLevel = levelTarget;

    const int noiseType = (int) p[ep::NOISE];
    const float noiseLevel = p[ep::NLEVEL];
    float level = oscLevel;

    // A ramp that its own step leaves where it is stays there for the whole block, so the
    // block is the plain products at that level.
    const bool resting = glideStepLeaves (level, levelTarget, context.levelCoefficient);

    if ((noiseType == 1 || noiseType == 2) && noiseLevel > 0.0f)
    {
        float noiseBlock[blockSize];
        const bool chip = p[ep::MM5837] > 0.5f;
        if (noiseType == 1)
            noise.renderWhite (noiseBlock, chip);
        else
            noise.renderPink (noiseBlock, chip);

        const float noiseGain = noiseLevel * noiseLevel * 0.005f;
        if (resting)
        {
            BlockKernels::scaleAndAdd (out, source, level, noiseBlock, noiseGain);
        }
        else
        {
            for (int i = 0; i < blockSize; ++i)
            {
                level += (levelTarget - level) * context.levelCoefficient;
                out[i] = level * source[i] + noiseGain * noiseBlock[i];
            }
        }
    }
    else if (resting)
    {
        BlockKernels::scale (out, source, level);
    }
    else
    {
        for (int i = 0; i < blockSize; ++i)
        {
            level += (levelTarget - level) * context.levelCoefficient;
            out[i] = level * source[i];
        }
    }
    oscLevel = level;

    // Sub-oscillator.
    if (mixesSub (p))
    {
        const float subLevel = p[ep::SUBOSCLEVEL];
        BlockKernels::addScaled (out, sub, subLevel * subLevel * 0.005f);
    }
}

void Voice::applyAmplifier (float* out) noexcept
{
    float start, step;
    takeAmplifierRamp (start, step);
    BlockKernels::applyRamp (out, start, step);
}

void Voice::takeAmplifierRamp (float& start, float& step) noexcept
{
    // The amplifier, ramped from the last block's gain.
    const float gainTarget = std::max (0.0f, ampEnvelope.level - 0.0021f) * velocityGain;
    start = ampGain;
    step = (gainTarget - ampGain) * (1.0f / (float) blockSize);
    ampGain = gainTarget;

    justStarted = false;
}
} // namespace marlo
