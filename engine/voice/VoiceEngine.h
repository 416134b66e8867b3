#pragma once

#include "dsp/ControlBlock.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include "voice/Arpeggiator.h"
#include "voice/EngineParameterTable.h"
#include "voice/HeldNoteStack.h"
#include "voice/LadderFilterBank.h"
#include "voice/LfoClock.h"
#include "voice/PolyphaseResampler.h"
#include "voice/Voice.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace marlo
{
/**
    The synthesizer core: sixteen voices, the held-note stack with key priority, the arpeggiator,
    the LFO clock, the output volume and the decimators that bring the oversampled voice sum to
    the host rate.

    The processor writes the 53 engine parameters by index (setParameter; 42..52 go on to the
    arpeggiator), gives the engine its host rate (setSampleRate), hands it the host position once
    per block (lfoClock.syncToHost, arpeggiator.setTempo and arpeggiator.setLoopRange) and renders
    each block with its MIDI (renderBlock). Every MIDI event takes effect at the first 16-sample
    control block that starts at or after its position; outside MIDI passes the arpeggiator
    first, and what the arpeggiator plays comes back as internal events at each control block.
    All of this happens on the audio thread; only modWheel and pitchBend may also be written by
    the editor.
*/
class VoiceEngine
{
public:
    static constexpr int numVoices = 16;
    static constexpr int blockSize = controlBlockSize;     ///< samples of a control block and of a voice block
    static constexpr int maxOversampling = maximumOversampling;
    static constexpr int numVoiceParameters = EngineParameterTable::firstArpeggiatorIndex;

    VoiceEngine() noexcept;

    /** Clamps the value to the row's range and applies it; indices outside 0..52 are ignored. */
    void setParameter (int index, float value) noexcept;

    /** The host rate; chooses the oversampling factor, forgets held keys and silences the voices. */
    void setSampleRate (float hostRate) noexcept;

    /** Renders one host block (one channel mono, two channels stereo) with its MIDI events. */
    void renderBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept;

    /**
        One MIDI message (read as at most three bytes, zero padded when shorter). Messages from
        outside go to the arpeggiator first; internal ones come from its output ring.
    */
    void handleMidiMessage (const uint8_t* data, int numBytes, bool fromOutside) noexcept;

    /**
        For a block that is not rendered (the instrument powered off or bypassed by the host):
        what of its MIDI lets notes go (note-offs, the sustain pedal, controllers 120, 121 and
        123) reaches the held keys, the voices and the arpeggiator as usual, the arpeggiator
        lets go of what it plays once it holds no key, and every voice that is releasing is
        silenced. So no note let go meanwhile sounds when blocks are rendered again; notes still
        held (by a key, the pedal or the arpeggiator's hold) sound on.
    */
    void handleReleasesWithoutRendering (const juce::MidiBuffer& midi) noexcept;

    //==============================================================================================
    LfoClock lfoClock;
    Arpeggiator arpeggiator;

    /** Written by MIDI and by the editor's wheels (message thread): mod wheel 0..1, bend -1..1. */
    std::atomic<float> modWheel { 0.0f };
    std::atomic<float> pitchBend { 0.0f };

    //==============================================================================================
    /** Seconds at a knob value 0..10, interpolated linearly between the table's points. */
    static float attackTime (float knob) noexcept;
    static float decayTime (float knob) noexcept;
    static float releaseTime (float knob) noexcept;
    static float glideRate (float knob) noexcept;

    /** The synced LFO cycle in quarter notes by SYNCSPEED index 0..23. */
    static double syncedNoteLength (int index) noexcept;

    /** The oversampling factor for a host rate, with oversampling on or off. */
    static int oversamplingFor (double hostRate, bool upsampled) noexcept;

    //==============================================================================================
    // Inspection, for the editor's display and for tests.
    const Voice& getVoice (int index) const noexcept { return voices[(size_t) (index & (numVoices - 1))]; }
    float getParameter (int index) const noexcept;
    int getOversamplingFactor() const noexcept { return oversampling; }
    double getHostRate() const noexcept { return hostRate; }
    double getOversampledRate() const noexcept { return oversampledRate; }
    float getOutputGain() const noexcept { return outputGain; }
    bool isSustainDown() const noexcept { return sustainDown; }
    const HeldNoteStack& getHeldNotes() const noexcept { return heldNotes; }
    float getSharedGlidePosition() const noexcept { return glidePosition; }
    float getSharedGlideTarget() const noexcept { return glideTarget; }
    const EnvelopeCoefficients& getEnvelopeCoefficients (int which) const noexcept { return envelopes[(size_t) (which & 1)]; }

    /** No voice sounds and the decimators hold nothing: control blocks are +0 and skip the voice
        path, only the clocks, the shared glide and the output gain's ramp run on. */
    bool isSilent() const noexcept;

private:
    void applyParameter (int index, float value) noexcept;
    void updateLfoRate() noexcept;
    void updateEnvelope (int which) noexcept;

    void renderSegment (float* left, float* right, int start, int end) noexcept;
    void makeControlBlock (bool stereo) noexcept;
    /** The output gain that the volume asks for, which the output ramp glides toward. */
    float outputGainTarget() const noexcept;
    /** The output gain's step per sample over the next voice block (0 once it has landed on its
        target); the caller moves the gain on by a block of steps. */
    float outputGainStep() noexcept;
    void renderVoiceBlock (float* left, float* right, bool stereo, VoiceContext& context) noexcept;

    void noteOn (int note, int velocity) noexcept;
    void noteOff (int note) noexcept;
    void sustainPedal (bool down) noexcept;
    void softAllNotesOff() noexcept;
    void hardAllNotesOff() noexcept;
    int soundingMonoNote() const noexcept;
    void releaseOrDefer (Voice& voice) noexcept;
    void applyVelocity (Voice& voice, int velocity) noexcept;

    float parameter (int index) const noexcept { return values[(size_t) index]; }

    std::array<Voice, numVoices> voices;
    std::array<float, numVoiceParameters> values {};
    std::array<EnvelopeCoefficients, 2> envelopes {}; ///< 0 filter, 1 amplifier

    float glidePosition = 60.0f;
    float glideTarget = 60.0f;
    bool sustainDown = false;
    HeldNoteStack heldNotes;

    std::array<float, blockSize> controlLeft {};
    std::array<float, blockSize> controlRight {};
    int readPosition = blockSize;
    bool controlBlockIsStereo = false;

    std::array<float, blockSize * maxOversampling> mixLeft {};
    std::array<float, blockSize * maxOversampling> mixRight {};
    alignas (16) float voiceBlocks[numVoices][blockSize] {};
    alignas (16) float sourceBlocks[numVoices][blockSize] {};
    alignas (16) float subBlocks[numVoices][blockSize] {};
    LadderFilterBank filters;

    double hostRate = 44100.0;
    double oversampledRate = 44100.0;
    double controlRate = 44100.0 / blockSize;
    float levelCoefficient = 0.0f;
    float panCoefficient = 0.0f;
    float gainCoefficient = 0.0f;
    float outputGain = 0.0f;
    int subDivider = 0;
    int oversampling = 1;
    PolyphaseResampler decimatorLeft, decimatorRight;
    /** The decimator's accumulators are all +0: its last block's input was silent (or it was reset). */
    bool decimatorLeftQuiet = true, decimatorRightQuiet = true;

    std::array<float, EngineParameterTable::size> lastValues {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VoiceEngine)
};
} // namespace marlo
