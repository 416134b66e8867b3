#pragma once

#include "voice/BlepOscillator.h"
#include "voice/Envelope.h"
#include "voice/LadderFilter.h"
#include "voice/NoiseGenerator.h"

#include <cstdint>

namespace marlo
{
/** What the engine hands every voice for one voice block of 16 oversampled samples. */
struct VoiceContext
{
    const float* parameters = nullptr; ///< the engine's values of indices 0..41
    const EnvelopeCoefficients* filterEnvelope = nullptr;
    const EnvelopeCoefficients* ampEnvelope = nullptr;
    float modWheel = 0.0f;         ///< 0..1
    float pitchBend = 0.0f;        ///< -1..1
    float levelCoefficient = 0.0f; ///< oscillator level ramp per sample (512 / oversampled rate)
    float glideStep = 0.0f;        ///< semitones per voice block; 0 jumps
    int subDivider = 0;            ///< 4, 2 or 1 for one, two or three octaves down; 0 off
    uint32_t syncedPhase = 0;      ///< the shared clock, for a synced LFO
    uint32_t syncedPreviousPhase = 0;
    uint32_t freeIncrement = 0;    ///< a free LFO's phase step per voice block
};

/**
    One of the engine's sixteen voices: its sources, filter, envelopes and the note it plays.

    The engine's note handling starts, retriggers, releases and silences it; the voice mix runs
    it once per voice block while its amplifier envelope is not idle. render() is the whole
    block in order: glide, LFO, pitch, cutoff with both envelope steps, oscillator, noise, level
    mix, sub-oscillator, ladder filter, amplifier ramp. The engine runs the same block in parts
    (prepareSources; the oscillators of all voices together; finishSources; the filters of all
    voices together in its LadderFilterBank; the amplifier ramp as each voice is mixed), which
    gives the same samples; the voice's own LadderFilter then only works out the filter
    coefficients.
*/
class Voice
{
public:
    Voice() noexcept = default;

    /** The engine's oversampled rate: oscillator, noise and filter. */
    void setRate (float oversampledRate) noexcept;

    /** A new note on this voice: envelopes restart from their present levels, the gain from 0. */
    void start (int newNote, float glideStart) noexcept;

    /** Both envelopes rise again from their present levels (a retriggering legato note). */
    void retrigger() noexcept;

    /** Both envelopes to their release. */
    void release() noexcept;

    /** The amplifier envelope idle at once. */
    void silence() noexcept;

    bool isIdle() const noexcept { return ampEnvelope.isIdle(); }

    /**
        True until the voice first renders after construction or setRate. Its first block starts
        settled, as if it had been sounding for ever at that block's settings: the oscillator
        (see BlepOscillator), the filter's smoothed coefficients, which would otherwise glide
        from the construction cutoff, and the filter's stages and resampler, which are run once
        over the block before it is filtered, so that the filter's delay holds sound rather than
        silence. Later notes run on from where the last one left.
    */
    bool isFresh() const noexcept { return ! oscillator.isRunning(); }

    /** Lower scores are taken first when every voice is busy: releasing, then quiet voices. */
    float stealScore() const noexcept { return (float) ampEnvelope.state + ampEnvelope.level; }

    /** One voice block of 16 oversampled samples into out. */
    void render (const VoiceContext& context, float* out) noexcept;

    /** One glide step: position moves by step toward target and lands on it from within a step; step 0 jumps. */
    static float glideToward (float position, float target, float step) noexcept;

    /**
        The two halves of render() around the filter, for an engine that runs the filters of
        all its voices together: renderSources makes the block up to the filter input and sets
        the filter's cutoff and resonance; applyAmplifier follows the filter.
    */
    void renderSources (const VoiceContext& context, float* out) noexcept;
    void applyAmplifier (float* out) noexcept;

    /**
        renderSources in the steps an engine takes for all its voices together. prepareSources
        does everything but the oscillator's integrators and the mix: glide, LFO, pitch, cutoff
        and both envelopes, the oscillator's edges for the block (BlepOscillator::beginSaw or
        beginSquare) and the filter's coefficients. The engine then finishes and integrates the
        oscillators of all its voices (BlepOscillator::finishAll) into each
        voice's source block and, where mixesSub says so, its sub block; finishSources mixes
        those and the noise into out.
    */
    void prepareSources (const VoiceContext& context) noexcept;
    void finishSources (const VoiceContext& context, const float* source, const float* sub, float* out) noexcept;

    /**
        The amplifier's ramp for this block, as applyAmplifier applies it (sample i is scaled by
        start + (i + 1) x step), and the voice's state moved on as applyAmplifier moves it; for an
        engine that applies the ramp as it mixes.
    */
    void takeAmplifierRamp (float& start, float& step) noexcept;

    /** Whether finishSources reads the sub block (the sub-oscillator on at a level above 0). */
    static bool mixesSub (const float* parameters) noexcept;

    //==============================================================================================
    BlepOscillator oscillator;
    NoiseGenerator noise;
    LadderFilter filter;
    Envelope filterEnvelope;
    Envelope ampEnvelope;

    float lfoHeld = 0.0f;
    uint32_t lfoPhase = 0;

    int note = 60;
    float glidePosition = 60.0f;

    int velocity = 127;
    float velocityGain = 1.0f;
    float velocityCutoff = 0.0f; ///< knob units added to FREQUENCY

    float oscLevel = 0.5f;
    float pan = 0.5f;
    float leftGain = 0.75f;
    float rightGain = 0.75f;
    float ampGain = 0.0f;

    bool deferredRelease = false;
    bool justStarted = false;

    /** The last block's pitch and cutoff, for inspection. */
    float lastPitch = 60.0f;
    float lastCutoff = 1000.0f;

private:
    // The last arguments and results of the cutoff's powers: a held note asks for the same ones
    // block after block.
    float cutoffExponent = 0.0f, cutoffPower = 1.0f;
    float trackedExponent = 0.0f, trackedPower = 1.0f;
};
} // namespace marlo
