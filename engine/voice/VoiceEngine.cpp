/*
 * Turns host parameters and MIDI into audio through a fixed set of voices. Parameters are clamped,
 * stored and applied; notes either drive every voice (PRIORITY 3) or only voice 0, with a
 * held-note list and a priority rule. renderBlock cuts the host buffer at each MIDI event, and
 * renderSegment copies from a control block of blockSize host samples, which makeControlBlock
 * fills by running `oversampling` voice blocks and decimating them. Each voice block runs every
 * sounding voice in stages, with their oscillators together and their filters together. The glide
 * position and target, the held notes, the LFO clock, the output gain and readPosition are shared
 * across these calls.
 */
#include "voice/VoiceEngine.h"

#include "dsp/GlideStep.h"
#include "voice/BlockKernels.h"
#include "voice/ParameterCurves.h"

#include <algorithm>
#include <cmath>

namespace marlo
{
namespace ep = EngineParameter;

namespace
{
// The glide factor by knob value 0..10 (interpolated like the envelope times).
constexpr float glideRates[11] = { 0.0f, 0.000004657f, 0.00003726f, 0.000125f, 0.000561516f, 0.001520875f,
                                   0.003546578f, 0.006859f, 0.01017599f, 0.01440212f, 0.019683f };

// Cycle lengths in quarter notes, longest first; the triplet entries are two thirds of the
// straight length above them.
constexpr double syncedNoteLengths[24] = { 32.0, 24.0, 16.0, 12.0, 8.0, 4.0, 3.0, 2.0,
                                           3.0 / 2.0, 4.0 / 3.0, 1.0, 3.0 / 4.0, 2.0 / 3.0, 1.0 / 2.0,
                                           3.0 / 8.0, 1.0 / 3.0, 1.0 / 4.0, 3.0 / 16.0, 1.0 / 6.0, 1.0 / 8.0,
                                           3.0 / 32.0, 1.0 / 12.0, 1.0 / 16.0, 1.0 / 24.0 };

/** x limited to lo..hi; NaN becomes the fallback. */
float sanitised (float x, float lo, float hi, float fallback) noexcept
{
    // A NaN fails both comparisons and gets the fallback; for example, with lo 0 and hi 1, 1.5
    // gives 1 and -0.2 gives 0.
    if (x >= lo)
        return x <= hi ? x : hi;
    return x < lo ? lo : fallback;
}

/** A per-sample ramp coefficient that never overshoots, however low the rate. */
float rampCoefficient (double perSecond, double rate, double limit) noexcept
{
    // For example, 512 per second at 44100 Hz is about 0.0116, while at 100 Hz the 5.12 it would
    // give is capped at the limit.
    return (float) std::min (limit, perSecond / rate);
}
} // namespace

//==================================================================================================
float VoiceEngine::attackTime (float knob) noexcept { return EnvelopeTimes::lookup (EnvelopeTimes::attack, knob); }
float VoiceEngine::decayTime (float knob) noexcept { return EnvelopeTimes::lookup (EnvelopeTimes::decay, knob); }
float VoiceEngine::releaseTime (float knob) noexcept { return EnvelopeTimes::lookup (EnvelopeTimes::release, knob); }
// The glide table goes through the same interpolating lookup as the envelope times, so fractional
// knob values fall between its entries.
float VoiceEngine::glideRate (float knob) noexcept { return EnvelopeTimes::lookup (glideRates, knob); }

double VoiceEngine::syncedNoteLength (int index) noexcept
{
    // An index out of range takes the nearest end of the table: 32 quarter notes below 0, or a
    // sixteenth triplet above 23.
    return syncedNoteLengths[(size_t) std::clamp (index, 0, 23)];
}

int VoiceEngine::oversamplingFor (double rate, bool upsampled) noexcept
{
    // Without upsampling the voices run at the host rate.
    return upsampled ? marlo::oversamplingFor (rate) : 1;
}

//==================================================================================================
VoiceEngine::VoiceEngine() noexcept
{
    // Sets the rates first, because the envelope and LFO updates that the parameters trigger are
    // computed from controlRate.
    setSampleRate (44100.0f);

    for (int i = 0; i < EngineParameterTable::size; ++i)
    {
        const float value = EngineParameterTable::rows[i].defaultValue;
        lastValues[(size_t) i] = value;
        // Applies the value directly, because setParameter would skip PRIORITY and UPSAMPLED when
        // the value matches lastValues, which was just set.
        applyParameter (i, value);
    }

    // Output gain starts at its target, so the first block does not ramp up from 0.
    outputGain = parameter (ep::VOLUME) * parameter (ep::VOLUME) * 0.02f;
}

float VoiceEngine::getParameter (int index) const noexcept
{
    // Indices outside the table read as 0.
    return index >= 0 && index < EngineParameterTable::size ? lastValues[(size_t) index] : 0.0f;
}

void VoiceEngine::setParameter (int index, float value) noexcept
{
    // A NaN is ignored and the last value stays.
    if (index < 0 || index >= EngineParameterTable::size || std::isnan (value))
        return;

    const auto& row = EngineParameterTable::rows[index];
    value = std::clamp (value, row.minimum, row.maximum);

    // A change of PRIORITY releases every note, and a change of UPSAMPLED resets the rate and
    // silences the voices, so a repeat of the same value does nothing; every other parameter is
    // re-applied on each call.
    if ((index == ep::PRIORITY || index == ep::UPSAMPLED) && value == lastValues[(size_t) index])
        return;

    lastValues[(size_t) index] = value;
    applyParameter (index, value);
}

void VoiceEngine::applyParameter (int index, float value) noexcept
{
    // Indices below numVoiceParameters go into the array that the voices read through
    // VoiceContext::parameters; the rest go to the arpeggiator, counted from 0.
    if (index < numVoiceParameters)
        values[(size_t) index] = value;
    else
        arpeggiator.setParameter (index - numVoiceParameters, value);

    switch (index)
    {
        case ep::SPEED:
        case ep::LSYNC:
        case ep::SYNCSPEED:
            updateLfoRate();
            break;

        case ep::ATTACKF:
        case ep::DECAYF:
        case ep::SUSTAINF:
        case ep::RELEASEF:
            updateEnvelope (0);
            break;

        case ep::ATTACKA:
        case ep::DECAYA:
        case ep::SUSTAINA:
        case ep::RELEASEA:
            updateEnvelope (1);
            break;

        case ep::SUBOSC:
            // The value is truncated: 1 gives 8 >> 1 = 4, 2 gives 2, and 3 gives 1. Anything below
            // 1 turns the sub-oscillator off.
            subDivider = value >= 1.0f ? 8 >> (int) value : 0;
            break;

        case ep::PRIORITY:
            // Notes held under one mode would be tracked wrongly under the other, so all of them
            // are released, with the pedal respected.
            softAllNotesOff();
            break;

        case ep::UPSAMPLED:
            // This recomputes the oversampling factor, which also silences every voice and clears
            // the held notes.
            setSampleRate ((float) hostRate);
            break;

        default:
            break;
    }
}

void VoiceEngine::updateLfoRate() noexcept
{
    // LSYNC counts as on above 0.5; synced cycles come from the division table, and free cycles
    // from SPEED.
    if (parameter (ep::LSYNC) > 0.5f)
    {
        const int index = Curves::syncedDivisionForKnob (parameter (ep::SYNCSPEED));
        // A division index outside the table leaves the clock's cycle length as it was.
        if (index >= 0 && index <= 23)
            lfoClock.setCycleLength (syncedNoteLengths[index]);
    }
    else
    {
        // The free rate is set against controlRate because the clock advances once per voice
        // block.
        lfoClock.setFreeRate (Curves::lfoFreeRateForKnob (parameter (ep::SPEED)), controlRate);
    }
}

void VoiceEngine::updateEnvelope (int which) noexcept
{
    const int first = which == 0 ? ep::ATTACKF : ep::ATTACKA;
    // The four indices from first onward are passed in order to fromKnobs, with envelope timing at
    // control rate.
    envelopes[(size_t) which] = EnvelopeCoefficients::fromKnobs (parameter (first), parameter (first + 1),
                                                                 parameter (first + 2), parameter (first + 3),
                                                                 (float) controlRate);
}

void VoiceEngine::setSampleRate (float newRate) noexcept
{
    // A rate that is zero, negative or not finite falls back to 44100.
    hostRate = (std::isfinite (newRate) && newRate > 0.0f) ? (double) newRate : 44100.0;
    arpeggiator.setSampleRate ((float) hostRate);

    oversampling = oversamplingFor (hostRate, parameter (ep::UPSAMPLED) > 0.5f);
    decimatorLeft.setFactor (oversampling);
    decimatorRight.setFactor (oversampling);
    // The decimators count as quiet here, so isSilent can skip blocks straight away.
    decimatorLeftQuiet = decimatorRightQuiet = true;
    oversampledRate = hostRate * oversampling;
    // For example, a 48000 Hz host with a factor of 2 gives 96000, and with 16-sample blocks a
    // controlRate of 6000.
    controlRate = oversampledRate / blockSize;
    levelCoefficient = rampCoefficient (512.0, oversampledRate, 1.0);
    panCoefficient = rampCoefficient (64.0, oversampledRate, 1.0);
    // outputGainStep's step is added blockSize times per block, so capping the coefficient at
    // 1/blockSize keeps one block from moving the gain past its target.
    gainCoefficient = rampCoefficient (64.0, oversampledRate, 1.0 / blockSize); // applied 16 times per block

    // Every voice is silenced below, so no held key can still be sounding.
    heldNotes.clear();
    lfoClock.setRate (oversampledRate);
    filters.setRate ((float) oversampledRate);

    for (int v = 0; v < numVoices; ++v)
    {
        auto& voice = voices[(size_t) v];
        voice.silence();
        voice.setRate ((float) oversampledRate);
        // Sets the filter bank's state to each voice's present targets, so it does not glide from
        // stale coefficients.
        filters.settle (v, voice.filter.getFeedbackTarget(), voice.filter.getStageTarget());
    }

    updateLfoRate();
    updateEnvelope (0);
    updateEnvelope (1);

    // Marks the current control block as used up, so the next read makes a fresh one at the new
    // rate.
    readPosition = blockSize;
}

//==================================================================================================
void VoiceEngine::renderBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();

    // Only mono and stereo buffers are rendered.
    if (n <= 0 || channels < 1 || channels > 2)
    {
        // Nothing to render into (a buffer of another shape is cleared), but the block's notes
        // still count: a lost note-off would hang.
        if (n > 0)
            buffer.clear();

        for (const auto event : midi)
            handleMidiMessage (event.data, event.numBytes, true);
        return;
    }

    float* left = buffer.getWritePointer (0);
    float* right = channels == 2 ? buffer.getWritePointer (1) : nullptr;

    int cursor = 0;
    for (const auto event : midi)
    {
        // An event stamped past the buffer's end is handled before the last sample.
        const int position = std::clamp (event.samplePosition, 0, n - 1);
        if (position > cursor)
        {
            renderSegment (left, right, cursor, position);
            cursor = position;
        }

        // The samples copied so far come from a control block that was already made, so the
        // message is heard from the next control block; timing is exact only to a control block.
        handleMidiMessage (event.data, event.numBytes, true);
    }

    renderSegment (left, right, cursor, n);
}

void VoiceEngine::renderSegment (float* left, float* right, int start, int end) noexcept
{
    const bool stereo = right != nullptr;

    while (start < end)
    {
        if (readPosition >= blockSize)
            makeControlBlock (stereo);

        // Copies no more than remains in both the segment and the current control block.
        const int count = std::min (end - start, blockSize - readPosition);
        std::copy_n (controlLeft.data() + readPosition, count, left + start);

        if (stereo)
        {
            // A block made for one channel (after a change of layout) is copied to both.
            const float* source = controlBlockIsStereo ? controlRight.data() : controlLeft.data();
            std::copy_n (source + readPosition, count, right + start);
        }

        readPosition += count;
        start += count;
    }
}

float VoiceEngine::outputGainTarget() const noexcept
{
    const float volume = parameter (ep::VOLUME);
    // For example, a volume of 5 gives 25 x 0.02 = 0.5.
    return volume * volume * 0.02f;
}

float VoiceEngine::outputGainStep() noexcept
{
    // A step too small to move the gain any more lands it on its target, where the ramp rests.
    const float target = outputGainTarget();
    // Each block moves the gain by a fixed share of the remaining gap. For example, at 96000 Hz
    // the coefficient is about 0.000667, so from 0.5 toward 1 the step is about 0.000333 and one
    // block moves the gain by about 0.0053.
    const float step = (target - outputGain) * gainCoefficient;
    if (outputGain + (float) blockSize * step == outputGain)
    {
        outputGain = target;
        return 0.0f;
    }
    return step;
}

bool VoiceEngine::isSilent() const noexcept
{
    // Any voice whose amplifier envelope is not idle makes the block sound.
    for (const auto& voice : voices)
        if (! voice.isIdle())
            return false;

    // The output gain need not rest: a block of no voice is +0 at any gain, and the gain's ramp
    // runs on through skipped blocks as through rendered ones. With oversampling the decimators still hold what they were given until a silent block
    // has passed through them.
    return oversampling == 1 || (decimatorLeftQuiet && (! controlBlockIsStereo || decimatorRightQuiet));
}

void VoiceEngine::makeControlBlock (bool stereo) noexcept
{
    // Records the layout, so renderSegment knows whether controlRight holds this block.
    controlBlockIsStereo = stereo;
    readPosition = 0;

    // The arpeggiator's clock, and what it plays, before this block is rendered.
    arpeggiator.advance();
    Arpeggiator::Event event;
    while (arpeggiator.popEvent (event))
        handleMidiMessage (event.bytes, 3, false);

    const float glide = parameter (ep::GLIDE);
    // Gives semitones per voice block. For example, knob 1 at 96000 Hz gives about 0.447 + 3, so
    // 2.25 / 3.447 ≈ 0.65, and knob 10 gives about 1889.6 + 3, so about 0.0012; a higher knob
    // glides slower. Knob 0 gives 0, which jumps.
    const float glideStep = glide > 0.0f ? (float) (2.25 / (glideRate (glide) * oversampledRate + 3.0)) : 0.0f;

    // No voice sounds and nothing is left in flight: the block is +0 throughout, as the mix of
    // no voice is. Only the clocks that run without the voices move on.
    if (isSilent())
    {
        for (int k = 0; k < oversampling; ++k)
        {
            // A skipped block advances glide, output gain and the LFO once per voice block, as
            // rendering would, so they stay in step with the blocks that are rendered.
            glidePosition = Voice::glideToward (glidePosition, glideTarget, glideStep);
            outputGain += (float) blockSize * outputGainStep();
            lfoClock.advance (blockSize);
        }
        std::fill (controlLeft.begin(), controlLeft.end(), 0.0f);
        if (stereo)
            std::fill (controlRight.begin(), controlRight.end(), 0.0f);
        return;
    }

    VoiceContext context;
    context.parameters = values.data();
    context.filterEnvelope = &envelopes[0];
    context.ampEnvelope = &envelopes[1];
    context.levelCoefficient = levelCoefficient;
    context.glideStep = glideStep;
    context.subDivider = subDivider;
    // These values hold for every voice block in this control block; mod wheel, bend and LFO phase
    // are refreshed for each voice block.
    context.freeIncrement = lfoClock.freeIncrement;

    // With factor 1 the voice block is the control block: no filter, no latency.
    if (oversampling == 1)
    {
        // The decimators' quiet flags are left as they are, since isSilent ignores them at factor
        // 1.
        renderVoiceBlock (controlLeft.data(), controlRight.data(), stereo, context);
        return;
    }

    for (int k = 0; k < oversampling; ++k)
        renderVoiceBlock (mixLeft.data() + k * blockSize, mixRight.data() + k * blockSize, stereo, context);

    const int n = blockSize * oversampling;
    decimatorLeft.downsample (mixLeft.data(), controlLeft.data(), n);
    // The quiet flag comes from the decimator's input, so only a silent block that has passed
    // through clears it.
    decimatorLeftQuiet = BlockKernels::isSilent (mixLeft.data(), n);
    if (stereo)
    {
        decimatorRight.downsample (mixRight.data(), controlRight.data(), n);
        decimatorRightQuiet = BlockKernels::isSilent (mixRight.data(), n);
    }
}

void VoiceEngine::renderVoiceBlock (float* left, float* right, bool stereo, VoiceContext& context) noexcept
{
    // The shared glide position, from which new voices start.
    glidePosition = Voice::glideToward (glidePosition, glideTarget, context.glideStep);

    // The controller values are loaded relaxed; a NaN becomes 0, and other values are clamped to
    // range.
    context.modWheel = sanitised (modWheel.load (std::memory_order_relaxed), 0.0f, 1.0f, 0.0f);
    context.pitchBend = sanitised (pitchBend.load (std::memory_order_relaxed), -1.0f, 1.0f, 0.0f);
    // Every voice in this block sees the same synced LFO phase.
    context.syncedPhase = lfoClock.phase;
    context.syncedPreviousPhase = lfoClock.previousPhase;

    std::fill_n (left, blockSize, 0.0f);
    if (stereo)
        std::fill_n (right, blockSize, 0.0f);

    // Every sounding voice up to its oscillator's integrators; the oscillators of all of them
    // together; each voice's mix up to its filter input; all the filters together; then each
    // voice's amplifier and its place in the mix.
    int active[numVoices];
    float* blocks[numVoices];
    float* sources[numVoices];
    float* subs[numVoices];
    BlepOscillator* oscillators[numVoices];
    float feedbackTargets[numVoices], stageTargets[numVoices];
    bool started[numVoices];
    bool fresh[numVoices];
    int count = 0;

    for (int v = 0; v < numVoices; ++v)
    {
        auto& voice = voices[(size_t) v];
        if (voice.isIdle())
            continue;

        // Read before prepareSources runs, so these describe the voice as it entered this block.
        started[count] = voice.justStarted;
        fresh[count] = voice.isFresh();
        voice.prepareSources (context);
        active[count] = v;
        blocks[count] = voiceBlocks[v];
        sources[count] = sourceBlocks[v];
        subs[count] = subBlocks[v];
        oscillators[count] = &voice.oscillator;
        ++count;
    }

    // mixesSub depends only on the parameters, so every voice either gets a sub block or none
    // does.
    BlepOscillator::finishAll (oscillators, sources, Voice::mixesSub (context.parameters) ? subs : nullptr, count);

    for (int i = 0; i < count; ++i)
    {
        const int v = active[i];
        auto& voice = voices[(size_t) v];
        voice.finishSources (context, sources[i], subs[i], blocks[i]);

        const float feedbackTarget = voice.filter.getFeedbackTarget();
        const float stageTarget = voice.filter.getStageTarget();
        if (fresh[i])
        {
            // As Voice::render does: the first block starts the filter settled and warm.
            filters.settle (v, feedbackTarget, stageTarget);

            alignas (16) float warmUp[blockSize];
            // The warm-up runs over a copy because processing writes in place, and the real block
            // must then be filtered once more from the warmed state.
            std::copy_n (blocks[i], blockSize, warmUp);
            float* warmUpBlock = warmUp;
            filters.process (1, &v, &warmUpBlock, &feedbackTarget, &stageTarget);
        }
        feedbackTargets[i] = feedbackTarget;
        stageTargets[i] = stageTarget;
    }

    // Each active voice's block is filtered in place, with the targets taken above.
    filters.process (count, active, blocks, feedbackTargets, stageTargets);

    for (int i = 0; i < count; ++i)
    {
        auto& voice = voices[(size_t) active[i]];
        float* block = blocks[i];
        float ampStart, ampStep;
        // This moves the voice's amplifier state on, so it is taken exactly once per voice per
        // block.
        voice.takeAmplifierRamp (ampStart, ampStep);

        if (! stereo)
        {
            // In mono, pan is ignored.
            BlockKernels::addRamped (left, block, ampStart, ampStep);
            continue;
        }

        const float leftTarget = 1.0f - voice.pan * voice.pan;
        // For example, pan 0.5 gives 0.75 on each side, pan 0 gives left 1 and right 0, and pan 1
        // gives left 0 and right 1.
        const float rightTarget = 1.0f - (1.0f - voice.pan) * (1.0f - voice.pan);
        // A new note jumps straight to its pan, rather than gliding from the previous note's
        // gains.
        if (started[i])
        {
            voice.leftGain = leftTarget;
            voice.rightGain = rightTarget;
        }

        // A pan gain that its own step leaves where it is (as it is once it has arrived) stays
        // there for the whole block.
        float gl = voice.leftGain, gr = voice.rightGain;
        if (glideStepLeaves (gl, leftTarget, panCoefficient) && glideStepLeaves (gr, rightTarget, panCoefficient))
        {
            BlockKernels::addRampedPanned (left, right, block, ampStart, ampStep, gl, gr);
            continue;
        }

        // Otherwise, the amplifier ramp is applied in place, and each pan gain moves a share
        // panCoefficient toward its target at every sample.
        BlockKernels::applyRamp (block, ampStart, ampStep);
        for (int s = 0; s < blockSize; ++s)
        {
            gl += (leftTarget - gl) * panCoefficient;
            gr += (rightTarget - gr) * panCoefficient;
            left[s] += gl * block[s];
            right[s] += gr * block[s];
        }
        voice.leftGain = gl;
        voice.rightGain = gr;
    }

    // Output volume, ramped across the block.
    const float step = outputGainStep();
    BlockKernels::applyRamp (left, outputGain, step);
    if (stereo)
        BlockKernels::applyRamp (right, outputGain, step);
    // The gain is advanced by the whole block, as the ramp above left it.
    outputGain += (float) blockSize * step;

    // The LFO clock advances by one voice block.
    lfoClock.advance (blockSize);
}

//==================================================================================================
void VoiceEngine::handleMidiMessage (const uint8_t* data, int numBytes, bool fromOutside) noexcept
{
    // Null or empty messages are ignored.
    if (data == nullptr || numBytes <= 0)
        return;

    uint8_t bytes[3] = { 0, 0, 0 };
    // Data bytes are masked to 7 bits and missing ones stay 0, so a 2-byte message reads with a
    // second value of 0.
    for (int i = 0; i < std::min (numBytes, 3); ++i)
        bytes[i] = i == 0 ? data[i] : (uint8_t) (data[i] & 0x7f);

    // External messages go to the arpeggiator first, and any it consumes do not play notes
    // directly.
    if (fromOutside && arpeggiator.handleMidi (bytes, 3))
        return;

    // The channel nibble is dropped, so every channel plays.
    const int status = bytes[0] & 0xf0;
    const int first = bytes[1], second = bytes[2];

    switch (status)
    {
        case 0x80:
            noteOff (first);
            break;

        case 0x90:
            if (second == 0)
                noteOff (first);
            else
                noteOn (first, second);
            // A note-on with velocity 0 counts as a note-off.
            break;

        case 0xb0:
            switch (first)
            {
                case 1:
                    // Divides by 128, so 127 gives about 0.992, never 1.
                    modWheel.store ((float) second / 128.0f, std::memory_order_relaxed);
                    break;
                case 64:
                    sustainPedal (second != 0);
                    break;
                case 120:
                    // Controller 120 silences at once, then also resets as 121 does.
                    hardAllNotesOff();
                    [[fallthrough]];
                case 121:
                    modWheel.store (0.0f, std::memory_order_relaxed);
                    pitchBend.store (0.0f, std::memory_order_relaxed);
                    // Lifting the pedal releases any voices whose release was deferred.
                    sustainPedal (false);
                    break;
                case 123:
                    // Controller 123 releases notes normally, so the pedal can still hold them.
                    softAllNotesOff();
                    break;
                default:
                    break;
            }
            break;

        case 0xe0:
            // Builds the 14-bit bend with first as the low 7 bits: 8192 gives 0, 0 gives -1, and
            // 16383 gives about 0.99988.
            pitchBend.store ((float) (first + 128 * second - 8192) / 8192.0f, std::memory_order_relaxed);
            break;

        default:
            break;
    }
}

void VoiceEngine::handleReleasesWithoutRendering (const juce::MidiBuffer& midi) noexcept
{
    for (const auto event : midi)
    {
        // A message needs a status byte and at least one data byte.
        if (event.numBytes < 2)
            continue;

        const int status = event.data[0] & 0xf0;
        const int first = event.data[1] & 0x7f;
        const int second = event.numBytes >= 3 ? event.data[2] & 0x7f : 0;
        const bool lets = status == 0x80 || (status == 0x90 && second == 0)
                          || (status == 0xb0 && (first == 64 || first == 120 || first == 121 || first == 123));
        // Only note-offs and the pedal and all-notes controllers pass; note-ons and everything
        // else are dropped.
        if (lets)
            handleMidiMessage (event.data, event.numBytes, true);
    }

    // Otherwise the arpeggiator's last note would only end at its next step.
    arpeggiator.releaseWhenIdle();
    Arpeggiator::Event event;
    while (arpeggiator.popEvent (event))
        handleMidiMessage (event.bytes, 3, false);

    for (auto& voice : voices)
        if (voice.ampEnvelope.state == Envelope::releasing)
            voice.silence();
}

int VoiceEngine::soundingMonoNote() const noexcept
{
    // The value is truncated to pick the rule: 0 lowest, 1 highest, otherwise the last pressed. A
    // negative result, checked in noteOff, means no key is held.
    switch ((int) parameter (ep::PRIORITY))
    {
        case 0: return heldNotes.lowest();
        case 1: return heldNotes.highest();
        default: return heldNotes.last();
    }
}

void VoiceEngine::applyVelocity (Voice& voice, int velocity) noexcept
{
    // For example, velocity 127 gives b = 1, 63 gives 0.5, and 0 gives 1/128.
    const float b = (float) (velocity + 1) / 128.0f;
    const float amount = parameter (ep::VELOCITY);
    voice.velocity = velocity;
    voice.velocityCutoff = b * parameter (ep::VEL2CUTOFF) * 10.0f;
    // For example, b = 1 gives 1 at any amount, and amount 1 with b = 0.5 gives 2^-4 = 1/16;
    // amount 0 leaves every velocity at gain 1.
    voice.velocityGain = std::exp2 (amount * amount * 8.0f * (b - 1.0f));
}

void VoiceEngine::releaseOrDefer (Voice& voice) noexcept
{
    // Idle voices get no deferred flag.
    if (voice.isIdle())
        return;

    if (sustainDown)
        voice.deferredRelease = true;
    else
        voice.release();
}

void VoiceEngine::noteOn (int note, int velocity) noexcept
{
    // With GLIDEMODE on, the first key lands without a glide, so only overlapping notes glide.
    if (parameter (ep::GLIDEMODE) > 0.5f && heldNotes.size() == 0)
        glidePosition = (float) note;

    glideTarget = (float) note;
    // Pushed before the priority is consulted, so the new key can win.
    heldNotes.push (note);

    if ((int) parameter (ep::PRIORITY) == 3)
    {
        Voice* chosen = nullptr;
        for (auto& voice : voices)
        {
            if (voice.isIdle())
            {
                chosen = &voice;
                break;
            }
        }

        // No voice is idle, so the lowest steal score is taken; on a tie, the earliest voice keeps
        // it.
        if (chosen == nullptr)
        {
            chosen = &voices[0];
            for (auto& voice : voices)
                if (voice.stealScore() < chosen->stealScore())
                    chosen = &voice;
        }

        chosen->start (note, glidePosition);
        applyVelocity (*chosen, velocity);
        return;
    }

    auto& voice = voices[0];
    const int sounding = soundingMonoNote();

    // This also covers a new key that loses the priority, such as a higher key under lowest-first:
    // the sounding note stays and nothing retriggers.
    if (voice.ampEnvelope.state >= Envelope::decaying && voice.note == sounding)
    {
        // The key that sounds was pressed again: it is held, so the pedal must not end it.
        voice.deferredRelease = false;
        return;
    }

    if (voice.isIdle())
    {
        // The voice plays the winning note, which need not be the key just pressed.
        voice.start (sounding, glidePosition);
        applyVelocity (voice, velocity);
        return;
    }

    // A legato change: the voice picks up the shared glide position and its new note, with no
    // restart.
    voice.glidePosition = glidePosition;
    voice.note = sounding;
    // With TRIGFIRST on, later keys neither retrigger nor change the velocity.
    if (heldNotes.size() == 1 || parameter (ep::TRIGFIRST) < 0.5f)
    {
        voice.retrigger();
        applyVelocity (voice, velocity);
    }
    voice.deferredRelease = false;
}

void VoiceEngine::noteOff (int note) noexcept
{
    // Removed first, so the priority below is chosen from the keys still held.
    heldNotes.remove (note);

    if ((int) parameter (ep::PRIORITY) == 3)
    {
        for (auto& voice : voices)
            if (voice.note == note)
                releaseOrDefer (voice);
        return;
    }

    auto& voice = voices[0];
    const int sounding = soundingMonoNote();

    // No key is held, so the voice releases, or waits for the pedal.
    if (sounding < 0)
    {
        releaseOrDefer (voice);
        return;
    }

    // The released key was not the one sounding, so nothing changes.
    if (sounding == voice.note)
        return;

    // Glides back to the remaining key that wins the priority, retriggering unless TRIGFIRST is
    // on.
    glideTarget = (float) sounding;
    voice.note = sounding;
    if (parameter (ep::TRIGFIRST) < 0.5f)
        voice.retrigger();
    voice.deferredRelease = false;
}

void VoiceEngine::sustainPedal (bool down) noexcept
{
    sustainDown = down;
    // Pressing the pedal only records it; releases are deferred in releaseOrDefer.
    if (down)
        return;

    for (auto& voice : voices)
    {
        if (voice.deferredRelease)
        {
            voice.deferredRelease = false;
            if (! voice.isIdle())
                voice.release();
        }
    }
}

void VoiceEngine::softAllNotesOff() noexcept
{
    // Releases every voice, with the pedal still able to hold them.
    heldNotes.clear();
    for (auto& voice : voices)
        releaseOrDefer (voice);
}

void VoiceEngine::hardAllNotesOff() noexcept
{
    heldNotes.clear();
    for (auto& voice : voices)
    {
        // Silenced at once, and with the deferred flag cleared, so a later pedal lift does
        // nothing.
        voice.silence();
        voice.deferredRelease = false;
    }
}
} // namespace marlo
