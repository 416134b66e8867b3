/*
 * Draws an on-screen MIDI keyboard and plays notes from the mouse, touch and computer keys into a
 * shared MidiKeyboardState on one channel. Each pointer keeps the note under it (for hover
 * repaints) and the note it holds. A note held by several pointers gets one note-on and only one
 * note-off, once the last of them lets go. Computer keys from keyMapping are read in
 * keyStateChanged and tracked in keysPressed. State listener calls only clear noPendingUpdates;
 * showStateChanges later compares each visible key with what was last drawn and repaints the keys
 * that changed.
 */
#include "MarloMidiKeyboardComponent.h"

namespace marlo
{
namespace
{
/** The quietest velocity a press sends: velocity 0 would be a note-off while the key is drawn down. */
constexpr float lowestVelocity = 1.0f / 127.0f;

/** A rectangle with the chosen corners rounded by cubic curves whose two control points lie at
    0.45 of the corner size from the corner. */
juce::Path roundedRectangle (juce::Rectangle<float> r, float cornerWidth, float cornerHeight, bool topLeft,
                             bool topRight, bool bottomLeft, bool bottomRight)
{
    // Negative corner sizes are treated as 0, which gives square corners.
    const float cw = juce::jmax (0.0f, cornerWidth), ch = juce::jmax (0.0f, cornerHeight);
    const float k = 0.45f;
    const float x0 = r.getX(), y0 = r.getY(), x1 = r.getRight(), y1 = r.getBottom();

    juce::Path p;
    // The outline runs clockwise from the top edge: top, right side, bottom, left side, and back
    // to the start.
    p.startNewSubPath (topLeft ? x0 + cw : x0, y0);

    if (topRight)
    {
        p.lineTo (x1 - cw, y0);
        p.cubicTo (x1 - cw * k, y0, x1, y0 + ch * k, x1, y0 + ch);
    }
    else
    {
        p.lineTo (x1, y0);
    }

    if (bottomRight)
    {
        p.lineTo (x1, y1 - ch);
        p.cubicTo (x1, y1 - ch * k, x1 - cw * k, y1, x1 - cw, y1);
    }
    else
    {
        p.lineTo (x1, y1);
    }

    if (bottomLeft)
    {
        p.lineTo (x0 + cw, y1);
        p.cubicTo (x0 + cw * k, y1, x0, y1 - ch * k, x0, y1 - ch);
    }
    else
    {
        p.lineTo (x0, y1);
    }

    if (topLeft)
    {
        p.lineTo (x0, y0 + ch);
        p.cubicTo (x0, y0 + ch * k, x0 + cw * k, y0, x0 + cw, y0);
    }
    else
    {
        p.lineTo (x0, y0);
    }

    p.closeSubPath();
    return p;
}

juce::Path roundedBelow (juce::Rectangle<float> r, float cornerWidth, float cornerHeight)
{
    // Used for key shapes: square at the top, where keys meet the top of the keyboard, and rounded
    // at the bottom.
    return roundedRectangle (r, cornerWidth, cornerHeight, false, false, true, true);
}
} // namespace

//==================================================================================================
MarloMidiKeyboardComponent::MarloMidiKeyboardComponent (juce::MidiKeyboardState& s, Orientation orientation)
    : juce::KeyboardComponentBase (orientation),
      state (s)
{
    // −1 marks a pointer with no note; every pointer array must start that way or releasePointer
    // would send note-offs for note 0.
    notesUnderPointer.fill (-1);
    notesHeldByPointer.fill (-1);

    state.addListener (this);

    // Character i of keyMapping plays the note i semitones above the base octave's C, with no
    // modifiers.
    const juce::String keys (keyMapping);
    for (int i = 0; i < keys.length(); ++i)
    {
        keyPresses.add (juce::KeyPress (keys[i], juce::ModifierKeys(), 0));
        keyPressNotes.add (i);
    }

    setColour (upDownButtonBackgroundColourId, juce::Colour (0xd9555555));
    setColour (upDownButtonArrowColourId, juce::Colours::white);
    // The component is opaque only while the white key colour is; colourChanged repeats this when
    // the colours change.
    setOpaque (findColour (juce::MidiKeyboardComponent::whiteNoteColourId).isOpaque());
    repaint();

    setWantsKeyboardFocus (true);
    stateChecks.start (checkIntervalMs);

    addAndMakeVisible (blackLine);
}

MarloMidiKeyboardComponent::~MarloMidiKeyboardComponent()
{
    // Held notes are released while the listener is still attached, so the state gets their
    // note-offs.
    releaseAllHeldNotes();
    state.removeListener (this);
}

//==================================================================================================
void MarloMidiKeyboardComponent::setMidiChannel (int channel)
{
    // Out-of-range channels assert in debug builds and are clamped to 1..16 in release builds.
    jassert (channel > 0 && channel <= 16);
    if (midiChannel == channel)
        return;

    // Notes held on the old channel are released there.
    releaseAllHeldNotes();
    // Notes released just above go out on the old channel, because the channel changes only after
    // them.
    midiChannel = juce::jlimit (1, 16, channel);
}

void MarloMidiKeyboardComponent::setMidiChannelsToDisplay (int mask)
{
    midiInChannelMask = mask;
    noPendingUpdates = false;
}

void MarloMidiKeyboardComponent::setVelocity (float newVelocity, bool useMousePosition)
{
    // Clamped to 0..1; with useMousePosition set it is later scaled by where on the key the press
    // lands.
    velocity = juce::jlimit (0.0f, 1.0f, newVelocity);
    useMousePositionForVelocity = useMousePosition;
}

void MarloMidiKeyboardComponent::setKeyPressBaseOctave (int octave)
{
    jassert (octave >= 0 && octave <= 10);
    if (keyMappingOctave == octave)
        return;

    // A key held under the old mapping would otherwise never see its note-off.
    releaseAllHeldNotes();
    keyMappingOctave = juce::jlimit (0, 10, octave);
}

bool MarloMidiKeyboardComponent::isHoldingNote (int note) const noexcept
{
    // Notes outside 0..127 are never held.
    return juce::isPositiveAndBelow (note, 128) && (keysPressed[(size_t) note] || isHeldByPointer (note));
}

void MarloMidiKeyboardComponent::releaseAllHeldNotes()
{
    for (int pointer = 0; pointer < maxPointers; ++pointer)
    {
        // Velocity 0 is the release velocity for every note released this way.
        releasePointer (pointer, 0.0f);
        // Clearing the hover note and repainting it removes any highlight left on screen.
        if (notesUnderPointer[(size_t) pointer] >= 0)
        {
            repaintNote (notesUnderPointer[(size_t) pointer]);
            notesUnderPointer[(size_t) pointer] = -1;
        }
    }

    for (int note = 0; note < 128; ++note)
    {
        if (keysPressed[(size_t) note])
        {
            keysPressed.reset ((size_t) note);
            // Each computer-key note is turned off once and its bit cleared, so a later key-up
            // sends no second note-off.
            state.noteOff (midiChannel, note, 0.0f);
        }
    }
}

//==================================================================================================
bool MarloMidiKeyboardComponent::isHeldByPointer (int note) const noexcept
{
    // A linear search over maxPointers entries; −1 entries never match a real note.
    return std::find (notesHeldByPointer.begin(), notesHeldByPointer.end(), note) != notesHeldByPointer.end();
}

bool MarloMidiKeyboardComponent::isUnderPointer (int note) const noexcept
{
    return std::find (notesUnderPointer.begin(), notesUnderPointer.end(), note) != notesUnderPointer.end();
}

void MarloMidiKeyboardComponent::repaintNote (int note)
{
    // −1 and other out-of-range values are ignored, so callers may pass "no note" straight
    // through.
    if (juce::isPositiveAndBelow (note, 128))
        repaint (getRectangleForKey (note).getSmallestIntegerContainer());
}

void MarloMidiKeyboardComponent::releasePointer (int pointer, float releaseVelocity)
{
    const int held = notesHeldByPointer[(size_t) pointer];
    if (held < 0)
        return;

    notesHeldByPointer[(size_t) pointer] = -1;
    // The pointer's slot is cleared before the check, so the note-off goes out only if no other
    // pointer still holds it. With pointers 0 and 1 both on note 60, releasing 0 sends nothing,
    // and releasing 1 after it sends the note-off.
    if (! isHeldByPointer (held))
        state.noteOff (midiChannel, held, releaseVelocity);
}

void MarloMidiKeyboardComponent::updateNoteUnderPointer (const juce::MouseEvent& e, bool isDown)
{
    const int pointer = getPointerIndex (e);
    // Pointers outside the tracked range are ignored entirely: no hover repaint and no notes.
    if (! juce::isPositiveAndBelow (pointer, maxPointers))
        return;

    const auto found = getNoteAndVelocityAtPosition (e.position);
    const int note = found.note;
    // With velocity 0.8 and a press halfway along the key (0.5), the note plays at 0.4. Any result
    // is raised to at least lowestVelocity.
    const float eventVelocity = juce::jmax (lowestVelocity, useMousePositionForVelocity ? found.velocity * velocity : velocity);

    const int oldNote = notesUnderPointer[(size_t) pointer];
    // The old and new keys are repainted only when the pointer actually moves to another key.
    if (oldNote != note)
    {
        repaintNote (oldNote);
        repaintNote (note);
        notesUnderPointer[(size_t) pointer] = note;
    }

    // Hover, exit and mouse-up events all come here with isDown false, and any note this pointer
    // held is released.
    if (! isDown)
    {
        releasePointer (pointer, eventVelocity);
        return;
    }

    // A drag within the held key sends nothing.
    if (note == notesHeldByPointer[(size_t) pointer])
        return;

    // Sliding to another key releases the old note first; landing on a gap (note −1) only releases
    // it.
    releasePointer (pointer, eventVelocity);

    if (note >= 0)
    {
        // A note already held by another pointer is not sent again, which matches releasePointer
        // sending one note-off.
        const bool alreadySounding = isHeldByPointer (note);
        notesHeldByPointer[(size_t) pointer] = note;
        if (! alreadySounding)
            state.noteOn (midiChannel, note, eventVelocity);
    }
}

//==================================================================================================
void MarloMidiKeyboardComponent::mouseMove (const juce::MouseEvent& e)
{
    updateNoteUnderPointer (e, false);
}

void MarloMidiKeyboardComponent::mouseEnter (const juce::MouseEvent& e)
{
    updateNoteUnderPointer (e, false);
}

void MarloMidiKeyboardComponent::mouseExit (const juce::MouseEvent& e)
{
    updateNoteUnderPointer (e, false);
}

void MarloMidiKeyboardComponent::mouseDown (const juce::MouseEvent& e)
{
    const int note = getNoteAndVelocityAtPosition (e.position).note;
    // Only presses on a key go on to play, and only when mouseDownOnKey returns true.
    if (note >= 0 && mouseDownOnKey (note, e))
        updateNoteUnderPointer (e, true);
}

void MarloMidiKeyboardComponent::mouseDrag (const juce::MouseEvent& e)
{
    const int note = getNoteAndVelocityAtPosition (e.position).note;
    if (note >= 0 && mouseDraggedToKey (note, e))
        updateNoteUnderPointer (e, true);
}

void MarloMidiKeyboardComponent::mouseUp (const juce::MouseEvent& e)
{
    // The pointer's note is released before mouseUpOnKey is told about the key under it.
    updateNoteUnderPointer (e, false);

    const int note = getNoteAndVelocityAtPosition (e.position).note;
    if (note >= 0)
        mouseUpOnKey (note, e);
}

//==================================================================================================
bool MarloMidiKeyboardComponent::isKeyCodeDown (int keyCode) const
{
    return juce::KeyPress::isKeyCurrentlyDown (keyCode);
}

bool MarloMidiKeyboardComponent::isMappedKeyDown (const juce::KeyPress& key) const
{
    // Down with exactly its own modifiers (none), so Shift and the others block the key.
    const int keyboardModifiers = juce::ModifierKeys::allKeyboardModifiers;
    // Compares only the keyboard modifiers: Shift+Z fails, because Shift is down but the mapped Z
    // has no modifiers. Mouse-button flags do not matter.
    return isKeyCodeDown (key.getKeyCode())
           && (juce::ModifierKeys::currentModifiers.getRawFlags() & keyboardModifiers)
                  == (key.getModifiers().getRawFlags() & keyboardModifiers);
}

bool MarloMidiKeyboardComponent::keyPressed (const juce::KeyPress& key)
{
    // Mapped keys are claimed here so they are consumed, but notes start and stop only in
    // keyStateChanged.
    return keyPresses.contains (key);
}

bool MarloMidiKeyboardComponent::keyStateChanged (bool)
{
    bool used = false;

    for (int i = keyPresses.size(); --i >= 0;)
    {
        // With keyMappingOctave 5, the first mapped key gives note 60. Notes beyond 127 at high
        // octaves are skipped.
        const int note = 12 * keyMappingOctave + keyPressNotes.getUnchecked (i);
        if (! juce::isPositiveAndBelow (note, 128))
            continue;

        if (isMappedKeyDown (keyPresses.getReference (i)))
        {
            // keysPressed makes auto-repeat and repeated calls harmless: a note is sent once while
            // its key is down and once more when it is let go.
            if (! keysPressed[(size_t) note])
            {
                keysPressed.set ((size_t) note);
                // Computer keys always use the set velocity; there is no position to scale it by.
                state.noteOn (midiChannel, note, velocity);
                used = true;
            }
        }
        else if (keysPressed[(size_t) note])
        {
            keysPressed.reset ((size_t) note);
            state.noteOff (midiChannel, note, 0.0f);
            used = true;
        }
    }

    return used;
}

void MarloMidiKeyboardComponent::focusLost (FocusChangeType)
{
    // Key-up events stop arriving once focus is gone, so every held note is released here.
    releaseAllHeldNotes();
}

//==================================================================================================
void MarloMidiKeyboardComponent::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // Read as the base reads it: sideways movement on a horizontal keyboard when there is some,
    // the vertical one otherwise; a positive amount shows lower keys.
    const float amount = (getOrientation() == horizontalKeyboard && wheel.deltaX != 0.0f)
                             ? wheel.deltaX
                             : (getOrientation() == verticalKeyboardFacingLeft ? wheel.deltaY : -wheel.deltaY);

    // A click of a wheel is one octave, however far the system says it turned; smooth scrolling
    // (touch pads) steps once its movement adds up to about one click.
    int octaves = 0;
    // A notched wheel throws away any smooth travel left over, so switching devices does not carry
    // old movement into the new one.
    if (! wheel.isSmooth)
    {
        smoothWheelTravel = 0.0f;
        octaves = amount > 0.0f ? 1 : (amount < 0.0f ? -1 : 0);
    }
    else
    {
        smoothWheelTravel += amount;
        // Casting truncates toward zero and the remainder keeps its sign, so 2.3 octaves' worth of
        // travel steps twice and keeps 0.3 for the next event; reversing direction first spends
        // that remainder.
        octaves = (int) (smoothWheelTravel / smoothWheelTravelPerOctave);
        smoothWheelTravel -= (float) octaves * smoothWheelTravelPerOctave;
    }

    // Each step goes to the next C down or up, as the scroll buttons do.
    for (int step = 0; step < std::abs (octaves); ++step)
    {
        const int lowest = getLowestVisibleKey();
        // Down from 50 goes to 48 and down from 48 to 36; up from 48 or 50 goes to 60. At 0, (0 −
        // 1) / 12 is 0, so the keyboard stays at 0.
        setLowestVisibleKey (octaves > 0 ? ((lowest - 1) / 12) * 12 : (lowest / 12 + 1) * 12);
    }
}

void MarloMidiKeyboardComponent::resized()
{
    // A 1 px line across the top of the keyboard, set before the base lays out the keys.
    blackLine.setBounds (0, 0, getWidth(), 1);
    juce::KeyboardComponentBase::resized();
}

void MarloMidiKeyboardComponent::colourChanged()
{
    setOpaque (findColour (juce::MidiKeyboardComponent::whiteNoteColourId).isOpaque());
    repaint();
}

//==================================================================================================
void MarloMidiKeyboardComponent::handleNoteOn (juce::MidiKeyboardState*, int, int, float)
{
    noPendingUpdates = false;
}

void MarloMidiKeyboardComponent::handleNoteOff (juce::MidiKeyboardState*, int, int, float)
{
    noPendingUpdates = false;
}

void MarloMidiKeyboardComponent::showStateChanges()
{
    // exchange sets the flag and returns its old value, so a pass runs only if something cleared
    // the flag since the last one; the flag is set before reading, so a note arriving during the
    // scan clears it again for the next pass.
    if (noPendingUpdates.exchange (true))
        return;

    // Only keys in the keyboard's range are compared; keysCurrentlyDrawnDown holds what was drawn
    // last time.
    for (int note = getRangeStart(); note <= getRangeEnd(); ++note)
    {
        const bool isOn = state.isNoteOnForChannels (midiInChannelMask, note);
        if (keysCurrentlyDrawnDown[(size_t) note] != isOn)
        {
            keysCurrentlyDrawnDown.set ((size_t) note, isOn);
            repaintNote (note);
        }
    }
}

//==================================================================================================
void MarloMidiKeyboardComponent::drawKeyboardBackground (juce::Graphics& g, juce::Rectangle<float>)
{
    g.fillAll (juce::Colour (backgroundColour));
}

void MarloMidiKeyboardComponent::drawWhiteKey (int note, juce::Graphics& g, juce::Rectangle<float> area)
{
    // Down means on in any of the channels in midiInChannelMask, not only the channel this
    // keyboard plays on.
    drawWhiteNote (note, g, area, state.isNoteOnForChannels (midiInChannelMask, note), isUnderPointer (note),
                   findColour (juce::MidiKeyboardComponent::textLabelColourId));
}

void MarloMidiKeyboardComponent::drawBlackKey (int note, juce::Graphics& g, juce::Rectangle<float> area)
{
    drawBlackNote (note, g, area, state.isNoteOnForChannels (midiInChannelMask, note), isUnderPointer (note),
                   findColour (juce::MidiKeyboardComponent::blackNoteColourId));
}

void MarloMidiKeyboardComponent::drawWhiteNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown,
                                                bool, juce::Colour textColour)
{
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    g.setColour (juce::Colour (isDown ? keyDownColour : whiteKeyColour));
    // The key is inset 1 px on each side, so a 1 px gap of background shows between keys; its
    // corners are at most 4 px and never more than half the key.
    g.fillPath (roundedBelow ({ x + 1.0f, y + 1.0f, w - 2.0f, h - 2.0f },
                              juce::jmin ((w - 2.0f) / 2.0f, 4.0f), juce::jmin ((h - 2.0f) / 2.0f, 4.0f)));

    const auto text = getWhiteNoteText (note);
    if (text.isNotEmpty())
    {
        g.setColour (textColour);
        // The label is at most 12 px high, and smaller on narrow keys: 0.9 of the key width.
        g.setFont (juce::Font (juce::jmin (getKeyWidth() * 0.9f, 12.0f)));
        g.drawText (text, juce::Rectangle<float> (x + 1.0f, y, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 2.0f, 0.0f)),
                    juce::Justification::centredBottom, false);
    }
}

void MarloMidiKeyboardComponent::drawBlackNote (int, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool,
                                                juce::Colour noteFillColour)
{
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    g.setColour (noteFillColour);
    // The black key starts 1 px down so it does not cover the top line.
    g.fillPath (roundedBelow ({ x, y + 1.0f, w, h }, juce::jmin (w / 2.0f, 4.0f), juce::jmin (h / 2.0f, 4.0f)));

    if (isDown)
    {
        g.setColour (juce::Colour (keyDownColour));
        // A pressed black key fills its inside with the key-down colour and keeps a 2 px rim of
        // its own colour at the sides.
        g.fillPath (roundedBelow ({ x + 2.0f, y + 1.0f, w - 4.0f, h - 2.0f },
                                  juce::jmin ((w - 4.0f) / 2.0f, 3.0f), juce::jmin ((h - 2.0f) / 2.0f, 3.0f)));
    }
}

void MarloMidiKeyboardComponent::drawUpDownButton (juce::Graphics& g, int w, int h, bool isMouseOver,
                                                   bool isButtonPressed, bool movesOctavesUp)
{
    g.setColour (findColour (upDownButtonBackgroundColourId));
    // The button's bottom corners are always rounded; at the top the up button rounds its left
    // corner and the down button its right one.
    g.fillPath (roundedRectangle ({ 1.0f, 0.0f, (float) w, (float) (h - 1) }, 4.0f, 4.0f,
                                  movesOctavesUp, ! movesOctavesUp, true, true));

    float angle = 0.0f;
    switch (getOrientation())
    {
        // Angles are fractions of a full turn. At 0 the triangle's tip points right; at 0.5 it
        // points left; the quarter turns are for the vertical layouts.
        case horizontalKeyboard: angle = movesOctavesUp ? 0.0f : 0.5f; break;
        case verticalKeyboardFacingLeft: angle = movesOctavesUp ? 0.25f : 0.75f; break;
        case verticalKeyboardFacingRight: angle = movesOctavesUp ? 0.75f : 0.25f; break;
    }

    juce::Path arrow;
    arrow.addTriangle (0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.5f);
    arrow.applyTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::twoPi * angle, 0.5f, 0.5f));

    // The arrow is fully opaque while pressed, 0.6 under the mouse and 0.4 otherwise.
    const float alpha = isButtonPressed ? 1.0f : (isMouseOver ? 0.6f : 0.4f);
    g.setColour (findColour (upDownButtonArrowColourId).withAlpha (alpha));
    g.fillPath (arrow, arrow.getTransformToScaleToFit ({ 1.0f, 1.0f, (float) w - 2.0f, (float) h - 2.0f }, true));
}

juce::String MarloMidiKeyboardComponent::getWhiteNoteText (int note)
{
    // Only C keys get a name with its octave: note 60, with middle C as octave 3, reads "C3".
    // Every other white key has no label.
    if (note % 12 == 0)
        return juce::MidiMessage::getMidiNoteName (note, true, true, getOctaveForMiddleC());
    return {};
}
} // namespace marlo
