// The pure pieces of block processing: the soft clipper, the MIDI-channel filter and the host
// position sanitiser.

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

TEST (MidiChannelFilter, KeepsPositionsAndOrder)
{
    juce::MidiBuffer midi, scratch;
    midi.addEvent (juce::MidiMessage::noteOn (2, 60, (juce::uint8) 1), 10);
    midi.addEvent (juce::MidiMessage::noteOn (3, 61, (juce::uint8) 1), 10);
    midi.addEvent (juce::MidiMessage::noteOn (2, 62, (juce::uint8) 1), 10);
    midi.addEvent (juce::MidiMessage::noteOff (2, 60), 30);

    MidiChannelFilter::apply (midi, scratch, 2);

    std::vector<std::pair<int, int>> seen;
    for (const auto e : midi)
        seen.emplace_back (e.samplePosition, e.getMessage().getNoteNumber());
    EXPECT_EQ (seen, (std::vector<std::pair<int, int>> { { 10, 60 }, { 10, 62 }, { 30, 60 } }));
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
