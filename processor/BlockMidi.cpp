#include "BlockMidi.h"

#include "MidiChannelFilter.h"

#include <cstring>

namespace
{
/** All notes off (controller 123, value 0) on channels 1 to 16. */
constexpr std::array<std::array<juce::uint8, 3>, 16> allNotesOffMessages = []
{
    std::array<std::array<juce::uint8, 3>, 16> messages {};
    for (size_t channel = 0; channel < 16; ++channel)
        messages[channel] = { (juce::uint8) (0xb0 | channel), 123, 0 };
    return messages;
}();

/** What the keyboard state is shown: notes and all-notes-offs. */
bool showsOnKeyboard (const juce::MidiMessageMetadata& event) noexcept
{
    if (event.numBytes != 3)
        return false;

    const int status = event.data[0] & 0xf0;
    return status == 0x80 || status == 0x90 || (status == 0xb0 && event.data[1] == 123);
}

/** The framework's bytes for one event: its position, its size, its message. */
constexpr int storedSize (int numBytes) noexcept
{
    return (int) (sizeof (juce::int32) + sizeof (juce::uint16)) + numBytes;
}
} // namespace

//==================================================================================================
void BlockMidi::reserve()
{
    for (auto* midi : { &showMidi, &keyboardMidi, &pieceMidi })
        midi->ensureSize ((size_t) capacityBytes);
}

bool BlockMidi::takes (const juce::MidiMessageMetadata& event, int channelToTake) noexcept
{
    return event.numBytes >= 1 && event.numBytes <= 3 && MidiChannelFilter::passes (event.data, event.numBytes, channelToTake);
}

bool BlockMidi::append (juce::MidiBuffer& midi, const juce::uint8* bytes, int numBytes, int position) noexcept
{
    // Laid out as MidiBuffer::addEvent lays it out, at the end instead of after a search from the
    // start (which would make a block of many events quadratic).
    auto& data = midi.data;
    const int at = data.size();
    const int size = storedSize (numBytes);
    if (numBytes < 1 || at + size > capacityBytes)
        return false;

    data.insertMultiple (at, 0, size);
    auto* d = data.begin() + at;
    juce::writeUnaligned<juce::int32> (d, position);
    juce::writeUnaligned<juce::uint16> (d + sizeof (juce::int32), (juce::uint16) numBytes);
    std::memcpy (d + sizeof (juce::int32) + sizeof (juce::uint16), bytes, (size_t) numBytes);
    return true;
}

//==================================================================================================
void BlockMidi::start (const juce::MidiBuffer& hostMidi, int channelToTake, bool allNotesOffFirst) noexcept
{
    host = &hostMidi;
    hostEnd = hostMidi.cend();
    channel = channelToTake;
    keyboardMidi.clear();
    keyboardEnd = keyboardMidi.cend();
    cursor = { allNotesOffFirst ? (int) allNotesOffMessages.size() : 0, hostMidi.cbegin(), keyboardMidi.cbegin() };
}

void BlockMidi::mergeKeyboard (juce::MidiKeyboardState& keyboard, int numSamples)
{
    keyboardMidi.clear();

    if (numSamples > 0 && host != nullptr)
    {
        // The shown messages go after every position of the block, in their order, so that the
        // keyboard's own notes, which it places within the block, can be told from them. Half the
        // room is kept for those. Every call lets the keyboard state place the notes it holds (it
        // forgets them after each call), so a block with more to show than one call holds loses
        // none of them either.
        int nextLeading = (int) allNotesOffMessages.size() - cursor.leading;
        auto next = cursor.host;
        int shown = 0;

        do
        {
            showMidi.clear();
            while (storedSize (3) <= capacityBytes / 2 - showMidi.data.size())
            {
                if (nextLeading < (int) allNotesOffMessages.size())
                {
                    append (showMidi, allNotesOffMessages[(size_t) nextLeading++].data(), 3, numSamples + shown++);
                    continue;
                }

                while (next != hostEnd && ! (takes (*next, channel) && showsOnKeyboard (*next)))
                    ++next;
                if (next == hostEnd)
                    break;

                const auto event = *next++;
                append (showMidi, event.data, 3, numSamples + shown++);
            }

            keyboard.processNextMidiBuffer (showMidi, 0, numSamples, true);

            // What the keyboard state placed comes first: its own notes, in their order (in
            // place among those of earlier calls: there are only ever a few).
            for (const auto event : showMidi)
                if (event.samplePosition < numSamples && keyboardMidi.data.size() + storedSize (event.numBytes) <= capacityBytes)
                    keyboardMidi.addEvent (event.data, event.numBytes, event.samplePosition);
        }
        while (next != hostEnd);
    }

    cursor.keyboard = keyboardMidi.cbegin();
    keyboardEnd = keyboardMidi.cend();
}

//==================================================================================================
BlockMidi::Source BlockMidi::peek (Cursor& at, juce::MidiMessageMetadata& event) const noexcept
{
    if (at.leading > 0)
    {
        const auto& message = allNotesOffMessages[allNotesOffMessages.size() - (size_t) at.leading];
        event = { message.data(), 3, 0 };
        return Source::leading;
    }

    while (at.host != hostEnd && ! takes (*at.host, channel))
        ++at.host;

    const bool fromHost = at.host != hostEnd;
    const bool fromKeyboard = at.keyboard != keyboardEnd;

    if (fromHost && (! fromKeyboard || (*at.host).samplePosition <= (*at.keyboard).samplePosition))
    {
        event = *at.host;
        return Source::host;
    }

    if (fromKeyboard)
    {
        event = *at.keyboard;
        return Source::keyboard;
    }

    return Source::none;
}

void BlockMidi::take (Cursor& at, Source source) noexcept
{
    switch (source)
    {
        case Source::leading:  --at.leading; break;
        case Source::host:     ++at.host; break;
        case Source::keyboard: ++at.keyboard; break;
        case Source::none:     break;
    }
}

bool BlockMidi::hasMore() noexcept
{
    juce::MidiMessageMetadata event;
    return peek (cursor, event) != Source::none;
}

int BlockMidi::positionInPiece (int samplePosition, int start, int end, bool last) noexcept
{
    // Early events go to the start of the piece; in the last piece, late ones go to its last
    // sample (at the start of a piece without samples), which is where the engine would render
    // them anyway. So every event of the last piece lies within it, and each piece either takes
    // an event or has samples: a block ends whatever positions its events carry.
    if (last)
        samplePosition = juce::jmin (samplePosition, juce::jmax (start, end - 1));
    return juce::jmax (0, samplePosition - start);
}

bool BlockMidi::fits (int position, int start, int end, bool last, int room) const noexcept
{
    auto at = cursor;
    juce::MidiMessageMetadata event;

    for (auto source = peek (at, event); source != Source::none; source = peek (at, event))
    {
        if ((! last && event.samplePosition >= end) || positionInPiece (event.samplePosition, start, end, last) != position)
            return true;

        room -= storedSize (event.numBytes);
        if (room < 0)
            return false;

        take (at, source);
    }

    return true;
}

int BlockMidi::nextPiece (int start, int end, bool last) noexcept
{
    pieceMidi.clear();
    juce::MidiMessageMetadata event;
    int position = -1;

    for (auto source = peek (cursor, event); source != Source::none; source = peek (cursor, event))
    {
        if (! last && event.samplePosition >= end)
            break;

        // Each position's events go whole into one piece that starts before it: when they do
        // not fit, the piece ends just before them, and they open the next one. There, at its
        // start, they may fill several pieces without samples, which the engine takes in order
        // before it renders on, as it would take them from one piece.
        const int at = positionInPiece (event.samplePosition, start, end, last);
        if (at != position)
        {
            position = at;
            if (at > 0 && ! fits (at, start, end, last, capacityBytes - pieceMidi.data.size()))
                return at;
        }

        if (! append (pieceMidi, event.data, event.numBytes, at))
            return 0;

        take (cursor, source);
    }

    return end - start;
}

void BlockMidi::nextBatch() noexcept
{
    pieceMidi.clear();
    juce::MidiMessageMetadata event;

    for (auto source = peek (cursor, event); source != Source::none; source = peek (cursor, event))
    {
        if (! append (pieceMidi, event.data, event.numBytes, event.samplePosition))
            break;
        take (cursor, source);
    }
}
