// The pure pieces of block processing: the soft clipper, the MIDI-channel filter, the block's MIDI
// in pieces and the host position sanitiser.

#include "processor/BlockMidi.h"
#include "processor/HostPosition.h"
#include "processor/MidiChannelFilter.h"
#include "engine/dsp/SoftClipper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

using namespace marlo;

namespace
{
TEST (SoftClipper, IsOddPassesZeroAndBendsFullScale)
{
    EXPECT_EQ (SoftClipper::process (0.0f), 0.0f);
    EXPECT_NEAR (SoftClipper::process (1.0f), 0.76f, 0.01f);

    float previous = 0.0f;
    for (float x = 0.01f; x < 1.0e4f; x *= 1.1f)
    {
        const float y = SoftClipper::process (x);
        EXPECT_FLOAT_EQ (SoftClipper::process (-x), -y);
        if (x < 4.5f)
            EXPECT_GT (y, previous) << x; // rising over the range that matters
        EXPECT_LT (y, 1.01f) << x;        // bounded, whatever the input
        previous = y;
    }

    EXPECT_NEAR (SoftClipper::process (0.01f), 0.01f, 0.001f); // nearly linear for small signals
}

TEST (SoftClipper, FiniteAndBoundedOverTheWholeFloatRange)
{
    // The curve rises towards B / K = 1.00808 (A, B, K as in the clipper) and reaches it in float
    // from about 1e10 on. Every float input, a stride through all 2^32 bit patterns and the
    // special values, comes out finite and within that bound, odd, and on the input's side
    // of zero; far beyond full scale it gives the bound itself, also where the square of the
    // input overflows. A NaN comes out as silence.
    const float limit = (float) (0.821226666969744 / 0.814642734961073);
    auto check = [limit] (float x)
    {
        const float y = SoftClipper::process (x);
        ASSERT_TRUE (std::isfinite (y)) << x;
        ASSERT_LE (std::abs (y), limit) << x;
        if (std::isnan (x))
        {
            ASSERT_EQ (y, 0.0f);
            return;
        }
        ASSERT_EQ (SoftClipper::process (-x), -y) << x;
        ASSERT_TRUE (x > 0.0f ? y > 0.0f : x < 0.0f ? y < 0.0f : y == 0.0f) << x << " gives " << y;
        if (std::abs (x) >= 1.0e10f)
            ASSERT_EQ (std::abs (y), limit) << x;
    };

    for (std::uint64_t bits = 0; bits < ((std::uint64_t) 1 << 32); bits += 509)
    {
        const auto pattern = (std::uint32_t) bits;
        float x;
        std::memcpy (&x, &pattern, sizeof x);
        check (x);
        if (HasFatalFailure())
            return;
    }

    const float overflowing = std::nextafter (std::sqrt (std::numeric_limits<float>::max()), 1.0e38f);
    for (float x : { std::numeric_limits<float>::infinity(), std::numeric_limits<float>::max(), overflowing,
                     std::sqrt (std::numeric_limits<float>::max()), 1.0e19f, std::numeric_limits<float>::denorm_min(),
                     std::numeric_limits<float>::min(), std::numeric_limits<float>::quiet_NaN(), 0.0f })
    {
        check (x);
        check (-x);
    }
    EXPECT_EQ (SoftClipper::process (std::numeric_limits<float>::infinity()), limit);
    EXPECT_EQ (SoftClipper::process (-overflowing), -limit);
}

TEST (MidiChannelFilter, PassesByChannel)
{
    struct Case
    {
        juce::MidiMessage message;
        int channel;
        bool passes;
    };
    const Case cases[] = {
        { juce::MidiMessage::noteOn (5, 60, (juce::uint8) 100), 5, true },
        { juce::MidiMessage::noteOn (6, 60, (juce::uint8) 100), 5, false },
        { juce::MidiMessage::noteOn (6, 60, (juce::uint8) 100), -1, true },
        { juce::MidiMessage::controllerEvent (16, 7, 3), 16, true },
        { juce::MidiMessage::pitchWheel (1, 9000), 2, false },
        { juce::MidiMessage::createSysExMessage ("\x01\x02", 2), 5, false },
        { juce::MidiMessage::createSysExMessage ("\x01\x02", 2), -1, true },
        { juce::MidiMessage::midiClock(), 1, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (MidiChannelFilter::passes (c.message.getRawData(), c.message.getRawDataSize(), c.channel), c.passes)
            << c.message.getDescription() << " on " << c.channel;

    // Note messages with a note number above 127 never pass; nor does an empty message.
    const juce::uint8 badOn[] = { 0x90, 0xc8, 0x40 };
    const juce::uint8 badOff[] = { 0x80, 0xff, 0x00 };
    const juce::uint8 noteOnZero[] = { 0x90, 0xc8, 0x00 };
    EXPECT_FALSE (MidiChannelFilter::passes (badOn, 3, -1));
    EXPECT_FALSE (MidiChannelFilter::passes (badOff, 3, 1));
    EXPECT_FALSE (MidiChannelFilter::passes (noteOnZero, 3, -1));
    EXPECT_FALSE (MidiChannelFilter::passes (badOn, 0, -1));
}

// The block's MIDI as the engine reads it, in pieces: a flood far beyond the room of one piece
// (thousands of notes at one position, long system-exclusive messages between them), through the
// channel filter, led by an all-notes-off and joined by a note of the on-screen keyboard.
TEST (BlockMidi, HandsOutEveryShortMessageAtItsPlaceWithinItsRoom)
{
    constexpr int length = 1000, pieceLength = 128, channel = 2, crowded = 500;

    struct Sent
    {
        int position;
        std::vector<juce::uint8> bytes;
    };
    std::vector<Sent> taken;

    juce::MidiBuffer host;
    auto send = [&] (const juce::MidiMessage& message, int position, bool takenToo)
    {
        host.addEvent (message, position);
        if (takenToo)
            taken.push_back ({ position, { message.getRawData(), message.getRawData() + message.getRawDataSize() } });
    };

    std::vector<juce::uint8> sysex (6000, 0x11);
    sysex.front() = 0xf0;
    sysex.back() = 0xf7;
    for (int i = 0; i < 14000; ++i)
    {
        // Sorted by position: 6,000 at one crowded position, more than one piece holds.
        const int position = i < 3000 ? i / 6 : (i < 9000 ? crowded : crowded + (i - 9000) / 10);
        const int note = i % 128;
        send (i % 2 == 0 ? juce::MidiMessage::noteOn (channel, note, (juce::uint8) 100) : juce::MidiMessage::noteOff (channel, note), position, true);
        if (i % 997 == 0)
            send (juce::MidiMessage::noteOn (channel + 1, note, (juce::uint8) 100), position, false); // another channel
        if (i % 1999 == 0)
            host.addEvent (sysex.data(), (int) sysex.size(), position);                            // never copied
    }
    send (juce::MidiMessage::noteOn (channel, 61, (juce::uint8) 90), length + 40, true);           // late
    send (juce::MidiMessage::controllerEvent (channel, 64, 127), length + 50, true);

    juce::MidiKeyboardState keyboard;
    keyboard.noteOn (1, 72, 0.5f); // the on-screen keyboard's note, placed by the keyboard state

    BlockMidi midi;
    midi.reserve();
    midi.start (host, channel, true);
    midi.mergeKeyboard (keyboard, length);
    // Even notes are only ever switched on, odd ones off, but for the late one, the very last
    // message shown (beyond what one showing holds).
    EXPECT_TRUE (keyboard.isNoteOn (channel, 126));
    EXPECT_FALSE (keyboard.isNoteOn (channel, 1));
    EXPECT_TRUE (keyboard.isNoteOn (channel, 61));

    std::vector<Sent> handedOut;
    int start = 0, pieces = 0, emptyPieces = 0;
    do
    {
        const int end = std::min (start + pieceLength, length);
        const int pieceSamples = midi.nextPiece (start, end, end >= length);
        ASSERT_GE (pieceSamples, 0);
        ASSERT_LE (pieceSamples, end - start);
        EXPECT_LE (midi.piece().data.size(), BlockMidi::capacityBytes);
        ++pieces;
        emptyPieces += pieceSamples == 0 ? 1 : 0;

        for (const auto event : midi.piece())
        {
            // Within its piece; a piece without samples holds events of its start only.
            if (end < length)
                EXPECT_LT (event.samplePosition, std::max (pieceSamples, 1)) << start;
            handedOut.push_back ({ start + event.samplePosition, { event.data, event.data + event.numBytes } });
        }
        start += pieceSamples;
        ASSERT_LT (pieces, 1000);
    }
    while (start < length || midi.hasMore());

    EXPECT_GT (emptyPieces, 0) << "the crowded position took more than one piece";
    EXPECT_GT (pieces, (length + pieceLength - 1) / pieceLength); // more than the samples alone ask for

    // The all-notes-off first, then every taken message where it was sent (the late ones at the
    // block's last sample), in its order, with the keyboard's note among them.
    ASSERT_GE (handedOut.size(), 16u);
    for (int c = 0; c < 16; ++c)
        EXPECT_EQ (handedOut[(size_t) c].bytes, (std::vector<juce::uint8> { (juce::uint8) (0xb0 + c), 123, 0 }));

    std::vector<Sent> rest (handedOut.begin() + 16, handedOut.end());
    const auto keyboardNote = std::find_if (rest.begin(), rest.end(), [] (const Sent& e) { return e.bytes.size() == 3 && e.bytes[0] == 0x90 && e.bytes[1] == 72; });
    ASSERT_NE (keyboardNote, rest.end());
    EXPECT_GE (keyboardNote->position, 0);
    EXPECT_LT (keyboardNote->position, length);
    if (keyboardNote != rest.begin())
        EXPECT_LE ((keyboardNote - 1)->position, keyboardNote->position);
    EXPECT_GT ((keyboardNote + 1)->position, keyboardNote->position) << "after the host's at its position";
    rest.erase (keyboardNote);

    ASSERT_EQ (rest.size(), taken.size());
    for (size_t i = 0; i < taken.size(); ++i)
    {
        EXPECT_EQ (rest[i].bytes, taken[i].bytes) << i;
        EXPECT_EQ (rest[i].position, std::min (taken[i].position, length - 1)) << i;
        if (HasFailure())
            break;
    }

    // Batches, positions as they are: the same messages again.
    midi.start (host, channel, false);
    size_t batched = 0;
    do
    {
        midi.nextBatch();
        EXPECT_LE (midi.piece().data.size(), BlockMidi::capacityBytes);
        batched += (size_t) midi.piece().getNumEvents();
    }
    while (midi.hasMore());
    EXPECT_EQ (batched, taken.size());
}

TEST (HostPosition, SanitisesTheTransport)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    struct Case
    {
        double bpm, ppq;
        bool looping;
        double loopStart, loopEnd;
        double expectedBpm, expectedPpq;
        bool expectedLoop;
    };
    const Case cases[] = {
        { 140.0, 8.5, false, 0.0, 0.0, 140.0, 8.5, false },
        { nan, nan, false, 0.0, 0.0, 120.0, 0.0, false },
        { inf, -inf, false, 0.0, 0.0, 120.0, 0.0, false },
        { 0.0, -2.0, false, 0.0, 0.0, 120.0, -2.0, false },  // pre-roll is kept
        { 0.5, 1.0, false, 0.0, 0.0, 120.0, 1.0, false },
        { 1000.0, 1.0, false, 0.0, 0.0, 120.0, 1.0, false },
        { 999.0, 1.0, true, 4.0, 8.0, 999.0, 1.0, true },
        { 1.0, 1.0, true, 8.0, 8.0, 1.0, 1.0, false },        // end not after start
        { 90.0, 1.0, true, 8.0, 4.0, 90.0, 1.0, false },
        { 90.0, 1.0, true, nan, 4.0, 90.0, 1.0, false },
        { 90.0, 1.0, false, 0.0, 4.0, 90.0, 1.0, false },     // loop points while not looping
    };

    for (const auto& c : cases)
    {
        juce::AudioPlayHead::PositionInfo info;
        info.setBpm (c.bpm);
        info.setPpqPosition (c.ppq);
        info.setIsLooping (c.looping);
        info.setLoopPoints (juce::AudioPlayHead::LoopPoints { c.loopStart, c.loopEnd });
        info.setIsPlaying (true);

        const auto p = HostPosition::from (info);
        EXPECT_EQ (p.bpm, c.expectedBpm) << c.bpm;
        EXPECT_EQ (p.ppq, c.expectedPpq) << c.ppq;
        EXPECT_EQ (p.looping, c.expectedLoop) << c.loopStart << ".." << c.loopEnd;
        EXPECT_TRUE (p.playing);
        if (p.looping)
        {
            EXPECT_EQ (p.loopStart, c.loopStart);
            EXPECT_EQ (p.loopEnd, c.loopEnd);
        }
    }

    const auto empty = HostPosition::from (juce::AudioPlayHead::PositionInfo {});
    EXPECT_EQ (empty.bpm, 120.0);
    EXPECT_EQ (empty.ppq, 0.0);
    EXPECT_FALSE (empty.looping);
    EXPECT_FALSE (HostPosition::from (nullptr).hasValue());
}
} // namespace
