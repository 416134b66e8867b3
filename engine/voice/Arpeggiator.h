#pragma once

#include <cstdint>

namespace marlo
{
/**
    The arpeggiator of the voice engine.

    It sees every MIDI message from outside before the engine does, keeps its own record of the
    keys (also while it is switched off), and on each step of its clock writes note-ons and
    note-offs into an output ring that the engine plays through its ordinary note handling.

    What the engine must do around it (all on the audio thread; nothing here is thread-safe):

    - Construction: the arpeggiator starts with the table defaults of engine indices 42..52
      already applied; the engine may apply its defaults again through setParameter.
    - setSampleRate (hostRate): from VoiceEngine::setSampleRate, with the host rate (not the
      oversampled one). Held keys survive it; it never empties the ring.
    - setParameter (engineIndex - 42, value): for engine indices 42..52. Values are clamped to
      the table rows again here; non-finite values are ignored. Writing Active = 1 puts an
      all-notes-off (controller 123) into the ring, so the engine lets go of the notes it was
      playing itself when the arpeggiator takes over.
    - setTempo (ppq, bpm, playing) and setLoopRange (start, end, looping): once per host block,
      before the block renders, with the host position in quarter notes (negative in pre-roll),
      its tempo and play state, and its loop points while it loops (else 0, 0, false).
    - handleMidi (bytes, size): every message from outside, before the engine looks at it. When
      it returns true the engine drops the message; otherwise the engine handles it as usual
      (controllers 120, 121 and 123 are always passed on).
    - advance(): once per 16 host samples, when the engine starts a new control block and before
      it renders that block.
    - Right after every advance(), drain the ring completely and play each event as internal:
          Arpeggiator::Event e;
          while (arpeggiator.popEvent (e))
              handleMidiMessage (e.bytes, 3, internal);
      Drained events must not come back through handleMidi. Between two drains the ring holds
      255 events and refuses further writes; a refused note-off is sent again at the next step.
      Events are on channel 1: note-on (0x90, note, velocity 1..127), note-off (0x80, note, 0),
      reset controllers (0xB0, 121, 0) after a controller 120 or 123 from outside, and all notes
      off (0xB0, 123, 0) when Active is set to 1.

    No stuck notes: every note-on in the ring is followed by its note-off at the next clock step
    (or at once, on a controller 120 or 123 from outside). Once every key is up, the pedal is up
    and Hold is off, the last note goes off at the next step and no note-on follows. A step is at
    most sampleRate / 16 / Speed control blocks away on the free clock, and
    stepPulses[Step] / 96 quarter notes at the tempo on the tempo clocks.
*/
class Arpeggiator
{
public:
    enum Param : int
    {
        active = 0,   // 0 off, 1 on
        sync,         // 0 free clock, 1 own tempo, 2 host tempo and position
        hold,         // released keys keep playing
        velocityMode, // 0 last velocity, 1 each note's own velocity
        direction,    // 0 up, 1 down, 2 up and down, 3 random
        order,        // 0 pitch order, 1 play order, 2 chord
        octaves,      // extra octaves 0..3
        step,         // step length index 0..23 (tempo clocks)
        speed,        // free clock rate in steps per second, 1..25
        barReset,     // 0 off, restart every 4, 8 or 16 quarter notes
        bpm,          // tempo of the own clock
        numParams
    };

    struct Event
    {
        std::uint8_t bytes[3];
    };

    static constexpr int ringSize = 256;
    static constexpr int ringCapacity = ringSize - 1;
    static constexpr int maxListLength = 127;

    /** Step lengths by step index, in 96ths of a quarter note. */
    static constexpr int stepPulses[24] = { 1152, 1024, 768, 576, 512, 384, 288, 256, 192, 144, 128, 96,
                                            72, 64, 48, 36, 32, 24, 18, 16, 12, 9, 8, 6 };
    static constexpr int pulsesPerQuarter = 96;

    Arpeggiator() noexcept;

    /** Takes one MIDI message from outside; true when the engine must not see it. */
    bool handleMidi (const std::uint8_t* data, int numBytes) noexcept;

    /** One clock tick, once per 16 host samples. */
    void advance() noexcept;

    /** index 0..10 (engine index - 42); anything else is ignored, as are non-finite values. */
    void setParameter (int index, float value) noexcept;

    /** Host position in quarter notes, host tempo and play state, once per host block. */
    void setTempo (double ppq, double bpmValue, bool playing) noexcept;

    /** Host loop points in quarter notes; the loop is on when looping and start < end. */
    void setLoopRange (double start, double end, bool looping) noexcept;

    /** Host sample rate; rates below 1 Hz or not finite are ignored. */
    void setSampleRate (float hostRate) noexcept;

    /** With no key held, writes the note-offs of what it sounds now instead of at the next step. */
    void releaseWhenIdle() noexcept;

    /** Takes the oldest event from the output ring; false when it is empty. */
    bool popEvent (Event& e) noexcept;
    int getNumPendingEvents() const noexcept { return (std::uint8_t) (writeIndex - readIndex); }

    float getParameter (int index) const noexcept { return (index >= 0 && index < numParams) ? paramValue[index] : 0.0f; }
    bool isSounding (int note) const noexcept { return sounding.contains (note); }
    bool isHeld (int note) const noexcept { return held.contains (note); }
    int getListLength() const noexcept { return listLength; }
    /** The loop range in use, in quarter notes (0 and 0 while the loop is off). */
    double getLoopStart() const noexcept { return loopStart / pulsesPerQuarter; }
    double getLoopEnd() const noexcept { return loopEnd / pulsesPerQuarter; }
    bool isLoopOn() const noexcept { return loopOn; }

private:
    struct NoteSet
    {
        std::uint64_t words[2] {};

        bool contains (int n) const noexcept { return (words[(n >> 6) & 1] >> (n & 63)) & 1u; }
        void add (int n) noexcept { words[(n >> 6) & 1] |= (std::uint64_t) 1 << (n & 63); }
        void remove (int n) noexcept { words[(n >> 6) & 1] &= ~((std::uint64_t) 1 << (n & 63)); }
        bool isEmpty() const noexcept { return (words[0] | words[1]) == 0; }
        void clear() noexcept { words[0] = words[1] = 0; }
        int count() const noexcept;
        int nthLowest (int index) const noexcept; // -1 when there are not that many
    };

    void noteOn (int note, int velocity) noexcept;
    void noteOff (int note) noexcept;
    void releaseKey (int note) noexcept;
    void removeKey (int note) noexcept;
    void clearKeys() noexcept;
    void releasePedalHeldKeys() noexcept;
    void releaseLatchedKeys() noexcept;
    void sendNoteOffs() noexcept;
    bool write (std::uint8_t status, std::uint8_t data1, std::uint8_t data2) noexcept;

    bool tickClock (bool& bar) noexcept;
    bool isBarStart (double stepTime) const noexcept;
    void playNextNote (bool bar) noexcept;
    void playChord (bool bar) noexcept;
    void playKey (int key) noexcept;
    bool takeRestart (bool bar) noexcept;
    void updateTempo (double newBpm) noexcept;
    void updateFreeIncrement() noexcept;
    double stepLength() const noexcept { return (double) stepPulses[paramInt[step]]; }

    static int foldNote (int n) noexcept;
    static int startDirection (int dir) noexcept { return dir == 1 ? -1 : 1; }

    float paramValue[numParams] {};
    int paramInt[numParams] {};

    double tempo = 120.0;
    double sampleRate = 44100.0;

    NoteSet pedalHeld, latched, held, sounding;

    std::uint8_t list[maxListLength + 1] {};
    std::uint8_t velocities[128] {};
    int listLength = 0;

    std::uint32_t randomState = 0x33445577u;

    // The tempo clocks count in 96ths of a quarter note, so that step and bar boundaries are
    // whole numbers and do not drift.
    double pulsesPerTick = 0.0;
    double position = 0.0;
    double nextStepTime = 0.0;
    double loopStart = 0.0, loopEnd = 0.0;
    bool loopOn = false;
    bool resync = false;

    std::uint32_t freePhase = 0, freeIncrement = 0;

    int patternIndex = 0, octaveIndex = 0, currentDirection = 1;
    int lastVelocity = 64;

    Event ring[ringSize] {};
    std::uint8_t readIndex = 0, writeIndex = 0;

    bool pedalDown = false;
    bool hostPlaying = true;
    bool restartPending = false;
};
} // namespace marlo
