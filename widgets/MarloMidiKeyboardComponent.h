#pragma once

#include <JuceHeader.h>

#include "PacedCalls.h"

#include <array>
#include <atomic>
#include <bitset>

namespace marlo
{
/**
    The playable keyboard of the KEYS page. It plays into a MidiKeyboardState (the processor's,
    which merges the state's pending notes into each audio block) and shows every note that is on
    in that state on any of the 16 channels, whatever played it: the mouse, the computer keyboard
    or the host.

    - Mouse and touch: each pointer (up to 32) holds the key under it while its button is down;
      dragging moves the held note. A key held by several pointers sounds once and is released
      when the last of them leaves it. The velocity follows the position along the key (top edge
      quietest), never below 1/127, so a press never sends a velocity-0 note-on.
    - Computer keyboard: "awsedftgyhujkolp;" play 17 notes from 12 x the key-mapping octave
      (72 to 88 by default), each only while it is down without modifiers; Shift, Ctrl or Alt held
      with a key plays nothing. The keys reach the keyboard while it has the keyboard focus
      (a click on it gives it).
    - The wheel and the scroll buttons move the keys shown by one octave, to the next C.
    - Losing the keyboard focus and destruction release every note this keyboard holds, so no
      key it let go of keeps a voice sounding.

    Drawing is our own: cream keys with rounded lower corners, orange for keys that are on, a
    dark background, a black line along the top and dark scroll buttons with white arrows.

    Threads: the state's listener callbacks may arrive on the audio thread; they only raise a
    flag, which a check every 50 ms on the message thread turns into repaints (paced by the
    window's vertical blanks while it is on screen, see PacedCalls). Everything else runs on the
    message thread.
*/
class MarloMidiKeyboardComponent : public juce::KeyboardComponentBase,
                                   private juce::MidiKeyboardState::Listener
{
public:
    MarloMidiKeyboardComponent (juce::MidiKeyboardState& state, Orientation orientation);
    ~MarloMidiKeyboardComponent() override;

    static constexpr juce::uint32 backgroundColour = 0xff2c2c2d;
    static constexpr juce::uint32 whiteKeyColour = 0xffeeede2;
    static constexpr juce::uint32 keyDownColour = 0xffffa500;
    static constexpr int maxPointers = 32;
    static constexpr const char* keyMapping = "awsedftgyhujkolp;";
    static constexpr int checkIntervalMs = 50;

    /** What turns the state's changes into repaints. */
    const PacedCalls& getStateChecks() const noexcept { return stateChecks; }

    /** The channel (1 to 16) the keyboard plays on; 1 by default. */
    void setMidiChannel (int channel);
    int getMidiChannel() const noexcept { return midiChannel; }

    /** Which channels count for the display (bit 0 is channel 1); all 16 by default. */
    void setMidiChannelsToDisplay (int mask);

    /** The velocity of the computer keyboard's notes and the scale of the mouse's. */
    void setVelocity (float velocity, bool useMousePosition);

    /** The octave of the computer keyboard's first key ("a" plays 12 x octave); 6 by default. */
    void setKeyPressBaseOctave (int octave);

    /** Releases every note that a pointer or a computer key of this keyboard holds. */
    void releaseAllHeldNotes();

    /** The notes this keyboard holds itself (pointers and computer keys). */
    bool isHoldingNote (int note) const noexcept;
    /** Whether a key is drawn down (the state as last checked). */
    bool isNoteDrawnDown (int note) const noexcept { return note >= 0 && note < 128 && keysCurrentlyDrawnDown[(size_t) note]; }

    //==============================================================================================
    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    /** Scrolls by one octave per click of the wheel, to the next C, as the scroll buttons do. */
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool keyPressed (const juce::KeyPress&) override;
    bool keyStateChanged (bool isKeyDown) override;
    void focusLost (FocusChangeType) override;
    void resized() override;
    void colourChanged() override;

    void drawKeyboardBackground (juce::Graphics&, juce::Rectangle<float> area) override;
    void drawWhiteKey (int midiNoteNumber, juce::Graphics&, juce::Rectangle<float> area) override;
    void drawBlackKey (int midiNoteNumber, juce::Graphics&, juce::Rectangle<float> area) override;
    void drawUpDownButton (juce::Graphics&, int w, int h, bool isMouseOver, bool isButtonPressed,
                           bool movesOctavesUp) override;

    virtual void drawWhiteNote (int midiNoteNumber, juce::Graphics&, juce::Rectangle<float> area, bool isDown,
                                bool isOver, juce::Colour textColour);
    virtual void drawBlackNote (int midiNoteNumber, juce::Graphics&, juce::Rectangle<float> area, bool isDown,
                                bool isOver, juce::Colour noteFillColour);
    /** Whether a press on a key plays it. */
    virtual bool mouseDownOnKey (int midiNoteNumber, const juce::MouseEvent&) { return true; }
    /** Whether dragging onto a key plays it. */
    virtual bool mouseDraggedToKey (int midiNoteNumber, const juce::MouseEvent&) { return true; }
    virtual void mouseUpOnKey (int midiNoteNumber, const juce::MouseEvent&) {}
    /** The name on a white key: "C3" and so on for the Cs, empty for the others. */
    virtual juce::String getWhiteNoteText (int midiNoteNumber);

    /** The black line along the top edge; it takes no clicks, so the top edge plays. */
    struct BlackLine : public juce::Component
    {
        BlackLine() { setInterceptsMouseClicks (false, false); }
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
    };

protected:
    /** Whether a key of the computer keyboard is down now (the system's key state). */
    virtual bool isKeyCodeDown (int keyCode) const;
    /** Which pointer an event comes from: the index of its mouse or touch source. */
    virtual int getPointerIndex (const juce::MouseEvent& e) const { return e.source.getIndex(); }

private:
    void handleNoteOn (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity) override;
    void handleNoteOff (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity) override;
    void showStateChanges();

    void updateNoteUnderPointer (const juce::MouseEvent&, bool isDown);
    void releasePointer (int pointer, float velocity);
    bool isHeldByPointer (int note) const noexcept;
    bool isUnderPointer (int note) const noexcept;
    void repaintNote (int note);
    bool isMappedKeyDown (const juce::KeyPress& key) const;

    juce::MidiKeyboardState& state;
    int midiChannel = 1;
    int midiInChannelMask = 0xffff;
    int keyMappingOctave = 6;
    float velocity = 1.0f;
    bool useMousePositionForVelocity = true;

    std::array<int, maxPointers> notesUnderPointer;
    std::array<int, maxPointers> notesHeldByPointer;

    juce::Array<juce::KeyPress> keyPresses;
    juce::Array<int> keyPressNotes;

    std::bitset<128> keysPressed, keysCurrentlyDrawnDown;
    std::atomic<bool> noPendingUpdates { true };

    /** Smooth scrolling not yet turned into octaves, and how much makes one (one X11 click). */
    float smoothWheelTravel = 0.0f;
    static constexpr float smoothWheelTravelPerOctave = 50.0f / 256.0f;

    BlackLine blackLine;

    // Turns the flag into repaints every checkIntervalMs; destroyed first.
    PacedCalls stateChecks { *this, [this] { showStateChanges(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarloMidiKeyboardComponent)
};
} // namespace marlo
