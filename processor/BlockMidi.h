#pragma once

#include <JuceHeader.h>

#include <array>

/**
    The MIDI of one block as the engine and the on-screen keyboard read it, taken from the host's
    buffer in pieces that fit room reserved ahead: however much MIDI a block brings, nothing here
    allocates, and no note or controller message is lost.

    The block's events are, in this order: a pending all-notes-off (controller 123 on channels 1
    to 16, at position 0), then the host's messages merged by position with those of the on-screen
    keyboard (the host's first at one position). Of the host's messages only those of at most
    three bytes that pass the standalone program's channel filter are taken: nothing longer means
    anything to the engine, so a system-exclusive message is never copied.

    A block's events are handed out as pieces: nextPiece for rendering (a piece that cannot hold
    all the events of its samples ends before the first one it has no room for, so each event
    still takes effect where it would in one piece), nextBatch where positions do not matter.

    Audio thread only, except reserve.
*/
class BlockMidi
{
public:
    /** Room of each buffer, in the framework's bytes (a three-byte message takes nine). */
    static constexpr int capacityBytes = 32768;

    /** Reserves the room (allocates: at construction and preparation). */
    void reserve();

    /** Whether a host message belongs to the block: at most three bytes, and through the channel
        filter (-1 lets every channel through). */
    static bool takes (const juce::MidiMessageMetadata& event, int channel) noexcept;

    /** Starts a block on the host's buffer, which stays unchanged while the block is handed out. */
    void start (const juce::MidiBuffer& hostMidi, int channel, bool allNotesOffFirst) noexcept;

    /** Shows the keyboard state the block's notes and all-notes-offs, and takes in the on-screen
        keyboard's own notes, which the keyboard state places within the block's samples. Takes
        the keyboard state's lock. */
    void mergeKeyboard (juce::MidiKeyboardState& keyboard, int numSamples);

    /** Fills the piece with the next events that lie before `end` (with `last`, every one left,
        those at or past `end` placed at the piece's last sample), shifted so that `start` is
        position 0, and returns the piece's length: `end - start`, or less when the room ran out
        first; the piece then ends just before the next event, and has no samples when that event
        lies at `start` or before. A piece without samples always takes at least one event. */
    int nextPiece (int start, int end, bool last) noexcept;

    /** Fills the piece with the next events that fit, at their own positions (possibly none). */
    void nextBatch() noexcept;

    /** Whether events are left to hand out. */
    bool hasMore() noexcept;

    /** The events of the last piece or batch. */
    juce::MidiBuffer& piece() noexcept { return pieceMidi; }

    /** Appends an event after the last one of a buffer (its position must not be earlier), in
        constant time; false, and nothing appended, when it would not fit in capacityBytes. */
    static bool append (juce::MidiBuffer& midi, const juce::uint8* bytes, int numBytes, int position) noexcept;

private:
    enum class Source { none, leading, host, keyboard };

    /** Where the block's events are read: all-notes-off messages still to hand out, the next
        host message and the next keyboard message. */
    struct Cursor
    {
        int leading = 0;
        juce::MidiBufferIterator host {}, keyboard {};
    };

    /** The event at a cursor without taking it (skipping host messages that are not taken). */
    Source peek (Cursor& at, juce::MidiMessageMetadata& event) const noexcept;
    static void take (Cursor& at, Source source) noexcept;

    /** Where an event lies in a piece (see nextPiece). */
    static int positionInPiece (int samplePosition, int start, int end, bool last) noexcept;

    /** Whether the events at one position of a piece, from the cursor on, fit in `room` bytes. */
    bool fits (int positionInPiece, int start, int end, bool last, int room) const noexcept;

    const juce::MidiBuffer* host = nullptr;
    juce::MidiBufferIterator hostEnd {}, keyboardEnd {};
    int channel = -1;
    Cursor cursor;

    juce::MidiBuffer showMidi, keyboardMidi, pieceMidi;
};
