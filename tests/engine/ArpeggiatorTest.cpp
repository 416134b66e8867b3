/*
 * Tests the arpeggiator the way the engine drives it: parameters go in through setParameter, MIDI
 * through handleMidi, and the clock moves by one advance per 16-sample tick, after which every
 * pending event is drained and stamped with its tick. The tests then read that list of stamped
 * events to check patterns and octave folding, chord steps, random order, velocity modes, the
 * free, own-tempo and host clocks, bar resets and loops, hold and the sustain pedal, and which
 * messages are taken. Further tests push the list and event ring to their limits, feed odd rates
 * and values, and run a seeded random session that must leave no note on.
 */
#include "engine/voice/Arpeggiator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

using namespace marlo;

namespace
{
using P = Arpeggiator::Param;

// Note numbers with C3 at 48; E3 and G3 lie four and seven semitones above, so octave
// transpositions show as plain +12 steps in the expected lists.
constexpr int C3 = 48, E3 = 52, G3 = 55;

/** Drives an arpeggiator the way the engine does: one advance per 16 samples, then a drain. */
struct Rig
{
    // One drained event, with the tick in which it came out; the three MIDI bytes are widened to
    // int so that statuses and data compare with plain numbers.
    struct Out
    {
        long long tick;
        int status, data1, data2;
    };

    Arpeggiator arp;
    long long tick = 0;
    std::vector<Out> out;
    // The most events popped in any one tick; tests compare it with ringCapacity to show no drain
    // ever held more than the ring can.
    int largestDrain = 0;

    // The bytes are narrowed to uint8_t, so callers pass statuses like 0xB0 | channel unchanged;
    // the return value is whether the arpeggiator took the message rather than letting it through.
    bool send (int status, int data1, int data2)
    {
        const std::uint8_t m[3] { (std::uint8_t) status, (std::uint8_t) data1, (std::uint8_t) data2 };
        return arp.handleMidi (m, 3);
    }

    // A note-on at velocity 100 unless given; lift sends status 0x80 with velocity 0, and pedal
    // sends controller 64 at 127 or 0.
    bool press (int note, int velocity = 100) { return send (0x90, note, velocity); }
    bool lift (int note) { return send (0x80, note, 0); }
    bool pedal (bool down) { return send (0xB0, 64, down ? 127 : 0); }
    void set (int index, float value) { arp.setParameter (index, value); }

    // Pops until the ring is empty, so each tick's output is stamped with that tick and nothing
    // carries over to the next.
    void drain()
    {
        Arpeggiator::Event e;
        int count = 0;
        while (arp.popEvent (e))
        {
            out.push_back ({ tick, e.bytes[0], e.bytes[1], e.bytes[2] });
            ++count;
        }
        largestDrain = std::max (largestDrain, count);
    }

    // The tick count rises before advance, so the first step after a press made at tick t is
    // stamped t + 1; the tests expecting pressed + 1 rely on this order.
    void run (long long ticks)
    {
        for (long long i = 0; i < ticks; ++i)
        {
            ++tick;
            arp.advance();
            drain();
        }
    }

    /** Host blocks of 32 ticks (512 samples), each told its position first (and, when given,
        preceded by beforeBlock). */
    template <typename PositionAt>
    void runHost (long long blocks, double bpm, PositionAt positionAtSample, const std::function<void()>& beforeBlock = {})
    {
        // A block's position is taken at its first sample, tick * 16: block 3 starts at tick 96,
        // sample 1536, and each block then runs 32 ticks.
        for (long long b = 0; b < blocks; ++b)
        {
            if (beforeBlock)
                beforeBlock();
            arp.setTempo (positionAtSample ((double) tick * 16.0), bpm, true);
            run (32);
        }
    }

    /** The note-ons of the next `count` steps, each step's notes in ring order. */
    std::vector<std::vector<int>> steps (int count, long long maxTicks = 1000000)
    {
        // A tick counts as one step only if it produced at least one note-on; ticks without one
        // are skipped, and the loop stops at maxTicks, so callers that allow fewer steps check the
        // size.
        std::vector<std::vector<int>> result;
        // Starts after whatever is already in out, so earlier output never counts as one of these
        // steps.
        size_t seen = out.size();
        for (long long i = 0; i < maxTicks && (int) result.size() < count; ++i)
        {
            run (1);
            std::vector<int> notes;
            for (; seen < out.size(); ++seen)
                if (out[seen].status == 0x90)
                    notes.push_back (out[seen].data1);
            if (! notes.empty())
                result.push_back (notes);
        }
        return result;
    }

    // The first note of each step; with single-note orders a step holds exactly one note, so this
    // is the pattern's melody.
    std::vector<int> melody (int count)
    {
        std::vector<int> notes;
        for (auto& s : steps (count))
            notes.push_back (s.front());
        return notes;
    }

    // Distinct ticks carrying a note-on, neighbouring duplicates merged, so a chord step counts
    // once.
    std::vector<long long> noteOnTicks() const
    {
        std::vector<long long> ticks;
        for (auto& o : out)
            if (o.status == 0x90 && (ticks.empty() || ticks.back() != o.tick))
                ticks.push_back (o.tick);
        return ticks;
    }

    /** Every note-on in the output so far: its note and its tick. */
    void noteOns (std::vector<int>& notes, std::vector<long long>& ticks) const
    {
        for (auto& o : out)
            if (o.status == 0x90)
            {
                notes.push_back (o.data1);
                ticks.push_back (o.tick);
            }
    }

    // A negative data1 matches any first data byte, so count (0x80) counts every channel-1
    // note-off.
    int count (int status, int data1 = -1) const
    {
        return (int) std::count_if (out.begin(), out.end(), [=] (const Out& o)
                                    { return o.status == status && (data1 < 0 || o.data1 == data1); });
    }
};

/** Plays the ring's notes as an engine would and reports which are still on. */
std::array<bool, 128> notesLeftOn (const std::vector<Rig::Out>& out)
{
    // Replays the events in order: a note-on with velocity 0 clears the note like a note-off does,
    // and any other status leaves the array as it is.
    std::array<bool, 128> on {};
    for (auto& o : out)
    {
        if (o.status == 0x90 && o.data2 > 0)
            on[(size_t) o.data1] = true;
        else if (o.status == 0x80 || o.status == 0x90)
            on[(size_t) o.data1] = false;
    }
    return on;
}

bool anyLeftOn (const std::vector<Rig::Out>& out)
{
    const auto on = notesLeftOn (out);
    return std::any_of (on.begin(), on.end(), [] (bool b) { return b; });
}

// 25 steps a second at 44.1 kHz is a step every 1764 samples, 110.25 ticks; the drain and clear
// drop whatever switching on emitted, such as the controller 123 checked later, so only pattern
// output is counted.
void useFastFreeClock (Rig& rig)
{
    rig.arp.setSampleRate (44100.0f);
    rig.set (P::active, 1.0f);
    rig.set (P::speed, 25.0f);
    rig.drain();
    rig.out.clear();
}
} // namespace

//==================================================================================================
TEST (Arpeggiator, PatternsFromARestart)
{
    // direction, octaves and order are raw parameter values; the case names read 0 as up, 1 down,
    // 2 up and down for direction, an octaves value n as n + 1 octaves, and order 0 as pitch, 1 as
    // play order.
    struct Case
    {
        const char* name;
        int direction, octaves, order;
        std::vector<int> keys;
        std::vector<int> expected;
    };

    // The expected lists show the down pattern starting on its lowest note and then running from
    // the top octave, and up and down playing its turning notes once. In the folding case 110 + 24
    // = 134 and 110 + 36 = 146 lie above 127 and come out as 122, the same note moved down by
    // whole octaves into range.
    const std::vector<Case> cases = {
        { "up, two octaves", 0, 1, 0, { C3, E3, G3 }, { 48, 52, 55, 60, 64, 67, 48, 52 } },
        { "up and down, one octave", 2, 0, 0, { C3, E3, G3 }, { 48, 52, 55, 52, 48, 52, 55, 52 } },
        { "down, two octaves", 1, 1, 0, { C3, E3, G3 }, { 48, 67, 64, 60, 55, 52, 48, 67 } },
        { "up and down, two octaves", 2, 1, 0, { C3, E3, G3 },
          { 48, 52, 55, 60, 64, 67, 64, 60, 55, 52, 48, 52 } },
        { "pitch order ignores the order pressed", 0, 0, 0, { G3, C3, E3 }, { 48, 52, 55, 48 } },
        { "play order", 0, 0, 1, { G3, C3, E3 }, { 55, 48, 52, 55 } },
        { "play order, down", 1, 0, 1, { G3, C3, E3 }, { 55, 52, 48, 55 } },
        { "up, four octaves", 0, 3, 0, { C3, G3 }, { 48, 55, 60, 67, 72, 79, 84, 91, 48 } },
        { "down, four octaves", 1, 3, 0, { C3 }, { 48, 84, 72, 60, 48, 84 } },
        { "octaves above the keyboard fold into its top", 0, 3, 0, { 110 }, { 110, 122, 122, 122, 110 } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        useFastFreeClock (rig);
        rig.set (P::direction, (float) c.direction);
        rig.set (P::octaves, (float) c.octaves);
        rig.set (P::order, (float) c.order);
        for (int k : c.keys)
            rig.press (k);

        // Only as many steps as the case expects are read, so the first wrap back to the start is
        // part of each check.
        EXPECT_EQ (rig.melody ((int) c.expected.size()), c.expected);
    }
}

TEST (Arpeggiator, ChordSteps)
{
    struct Case
    {
        const char* name;
        int direction, octaves;
        std::vector<int> keys;
        std::vector<std::vector<int>> expected;
    };

    // Order 2 plays all keys in one step, in the order they were pressed ({ E3, C3 } gives { 52,
    // 48 }). In the folded case each note folds on its own: on the second step 120 + 12 = 132
    // becomes 120, and on the third 115 + 24 = 139 becomes 127 while 120 + 24 = 144 becomes 120.
    const std::vector<Case> cases = {
        { "up, two octaves", 0, 1, { C3, E3, G3 }, { { 48, 52, 55 }, { 60, 64, 67 }, { 48, 52, 55 } } },
        { "down, two octaves", 1, 1, { E3, C3 }, { { 52, 48 }, { 64, 60 }, { 52, 48 }, { 64, 60 } } },
        { "up and down, three octaves", 2, 2, { C3 }, { { 48 }, { 60 }, { 72 }, { 60 }, { 48 }, { 60 } } },
        { "folded near the top of the keyboard", 0, 2, { 100, 115, 120 },
          { { 100, 115, 120 }, { 112, 127, 120 }, { 124, 127, 120 }, { 100, 115, 120 } } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        useFastFreeClock (rig);
        rig.set (P::order, 2.0f);
        rig.set (P::direction, (float) c.direction);
        rig.set (P::octaves, (float) c.octaves);
        for (int k : c.keys)
            rig.press (k);

        EXPECT_EQ (rig.steps ((int) c.expected.size()), c.expected);
    }
}

// Direction 3 is the random direction; over 300 steps across three octaves every allowed note must
// sound at least once and no other note ever.
TEST (Arpeggiator, RandomStaysOnTheKeysAndInRange)
{
    for (int order : { 0, 2 })
    {
        SCOPED_TRACE (order == 2 ? "chord" : "single notes");
        Rig rig;
        useFastFreeClock (rig);
        rig.set (P::direction, 3.0f);
        rig.set (P::octaves, 2.0f);
        rig.set (P::order, (float) order);
        for (int k : { C3, E3, G3 })
            rig.press (k);

        std::array<int, 128> hits {};
        for (auto& s : rig.steps (300))
        {
            for (int n : s)
                ++hits[(size_t) n];
            // A chord step must carry all three keys, a single-note step exactly one.
            ASSERT_EQ (s.size(), order == 2 ? 3u : 1u);
        }

        for (int n = 0; n < 128; ++n)
        {
            // Allowed means a C, E or G pitch class from 48 up to 79: 72 is allowed, 84 and 50 are
            // not.
            const bool allowed = (n % 12 == 0 || n % 12 == 4 || n % 12 == 7) && n >= C3 && n <= G3 + 24;
            if (allowed)
            {
                EXPECT_GT (hits[(size_t) n], 0) << "note " << n << " never played";
            }
            else
            {
                EXPECT_EQ (hits[(size_t) n], 0) << "note " << n;
            }
        }
    }
}

// Velocity mode 0 plays every note at the last pressed key's velocity (60, from G3), mode 1 at
// each key's own; the second octave checks that transposed notes keep their key's velocity.
TEST (Arpeggiator, VelocityLastOrEach)
{
    for (int order : { 0, 2 })
    {
        for (int mode : { 0, 1 })
        {
            SCOPED_TRACE (testing::Message() << "order " << order << ", each " << mode);
            Rig rig;
            useFastFreeClock (rig);
            rig.set (P::order, (float) order);
            rig.set (P::octaves, 1.0f);
            rig.set (P::velocityMode, (float) mode);
            rig.press (C3, 30);
            rig.press (E3, 90);
            rig.press (G3, 60);
            rig.steps (8);

            for (auto& o : rig.out)
            {
                if (o.status != 0x90)
                    continue;
                // Maps a note back to its key by pitch class, which is unambiguous here because C,
                // E and G differ mod 12.
                const int key = o.data1 % 12 == 0 ? 30 : o.data1 % 12 == 4 ? 90 : 60;
                EXPECT_EQ (o.data2, mode != 0 ? key : 60) << "note " << o.data1;
            }
        }
    }
}

//==================================================================================================
TEST (Arpeggiator, FreeAndOwnTempoClocks)
{
    // ticksPerStep is the expected spacing in 16-sample ticks: free speed 2 at 48 kHz is 48000 / 2
    // / 16 = 1500, and own tempo 90 bpm with quarter steps is 60 / 90 * 48000 / 16 = 2000.
    struct Case
    {
        const char* name;
        float rate;
        int sync;
        float speed, bpm;
        int step;
        double ticksPerStep;
    };

    const std::vector<Case> cases = {
        { "free, 2 steps per second at 48 kHz", 48000.0f, 0, 2.0f, 120.0f, 0, 1500.0 },
        { "free, 2 steps per second at 44.1 kHz", 44100.0f, 0, 2.0f, 120.0f, 0, 1378.125 },
        { "free, 25 steps per second", 96000.0f, 0, 25.0f, 120.0f, 0, 240.0 },
        { "own tempo 90 bpm, quarter notes", 48000.0f, 1, 2.0f, 90.0f, 11, 2000.0 },
        { "own tempo 240 bpm, sixteenths of a quarter", 48000.0f, 1, 2.0f, 240.0f, 23, 46.875 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        rig.set (P::sync, (float) c.sync);
        rig.set (P::bpm, c.bpm);
        rig.set (P::step, (float) c.step);
        rig.set (P::speed, c.speed);
        rig.arp.setSampleRate (c.rate); // after the tempo: the tick length must follow the rate
        rig.set (P::active, 1.0f);
        // The clock runs with no keys first, so the check shows the first step follows the press
        // rather than the phase the clock had reached.
        rig.run (100);

        const long long pressed = rig.tick;
        rig.press (C3);
        // Ten and a half steps' worth of ticks holds exactly 11 note-ons, the last half a step
        // before the end, so rounding never adds or drops one.
        rig.run ((long long) (c.ticksPerStep * 10.5));

        const auto ticks = rig.noteOnTicks();
        ASSERT_EQ (ticks.size(), 11u);
        for (size_t k = 0; k < ticks.size(); ++k)
            EXPECT_NEAR ((double) (ticks[k] - pressed), 1.0 + (double) k * c.ticksPerStep, 1.0) << "step " << k;
    }
}

TEST (Arpeggiator, ALegatoGapRunsThePatternOnAndSilenceRestartsIt)
{
    // All keys are lifted after the second step of C3 E3 G3 (up, one octave). While that step's
    // note still sounds, new keys run on with the pattern's index and the clock's phase; once
    // the next step has let it go, the first key starts the pattern again, at once.
    constexpr int D3 = 50, F3 = 53, A3 = 57;

    // gapTicks of 10 ends inside the second step on either clock, while 200 passes both the
    // 110.25-tick free step and the 172.27-tick own-tempo step, so the next step has already let
    // E3 go.
    struct Case
    {
        const char* name;
        int sync;
        long long gapTicks;
        std::vector<int> chord;
        std::vector<int> expected;
        bool restarts;
    };

    // A run-on continues from the pattern's third index: the same chord gives G3 then C3 and E3,
    // another chord gives its third note A3 then D3 and F3.
    const std::vector<Case> cases = {
        { "free clock, the same chord in the gap", 0, 10, { C3, E3, G3 }, { G3, C3, E3 }, false },
        { "free clock, another chord in the gap", 0, 10, { D3, F3, A3 }, { A3, D3, F3 }, false },
        { "free clock, a key after the note went off", 0, 200, { C3, E3, G3 }, { C3, E3, G3 }, true },
        { "own tempo, the same chord in the gap", 1, 10, { C3, E3, G3 }, { G3, C3, E3 }, false },
        { "own tempo, a key after the note went off", 1, 200, { C3, E3, G3 }, { C3, E3, G3 }, true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        rig.arp.setSampleRate (44100.0f);
        rig.set (P::sync, (float) c.sync);
        rig.set (P::speed, 25.0f); // a step every 110.25 ticks
        rig.set (P::bpm, 240.0f);
        rig.set (P::step, 17.0f);  // sixteenths at 240 bpm: a step every 172.27 ticks
        rig.set (P::octaves, 0.0f);
        rig.set (P::direction, 0.0f);
        rig.set (P::active, 1.0f);
        rig.drain();
        rig.out.clear();

        for (int k : { C3, E3, G3 })
            rig.press (k);
        ASSERT_EQ (rig.melody (2), (std::vector<int> { C3, E3 }));
        const long long secondStep = rig.noteOnTicks().back();
        const long long stepTicks = secondStep - rig.noteOnTicks().front();
        for (int k : { C3, E3, G3 })
            rig.lift (k);

        rig.run (c.gapTicks);
        // Confirms which side of the step boundary the gap ended on before the new keys go in.
        ASSERT_EQ (rig.arp.isSounding (E3), ! c.restarts);

        const long long pressed = rig.tick;
        for (int k : c.chord)
            rig.press (k);
        EXPECT_EQ (rig.melody ((int) c.expected.size()), c.expected);

        // A restart steps at the next tick; a run on keeps the clock's grid.
        const auto ticks = rig.noteOnTicks();
        // The first note-on of the new melody: each step here has one note, so the last
        // expected.size() distinct ticks are exactly its steps.
        const long long next = ticks[ticks.size() - c.expected.size()];
        if (c.restarts)
            EXPECT_EQ (next, pressed + 1);
        else
            EXPECT_NEAR ((double) next, (double) (secondStep + stepTicks), 1.0);
    }
}

TEST (Arpeggiator, HostClockFollowsTheHostGrid)
{
    // 120 bpm at 48 kHz: a quarter note is 24000 samples; a sixteenth step every 6000.
    for (double start : { 3.3, 0.0, -1.1 })
    {
        SCOPED_TRACE (testing::Message() << "host starts at " << start);
        Rig rig;
        rig.arp.setSampleRate (48000.0f);
        rig.set (P::sync, 2.0f);
        rig.set (P::step, 17.0f);
        rig.set (P::active, 1.0f);
        rig.drain();
        rig.out.clear();

        rig.press (C3);
        rig.runHost (150, 120.0, [&] (double sample) { return start + sample / 24000.0; });

        // Each step sounds at the first control block at or after its grid point; a start off
        // the grid sounds the grid point just passed at once, and only once.
        std::vector<long long> expected;
        // A negative start has its first grid point at 0; a start of 3.3 has floor (3.3 / 0.25) *
        // 0.25 = 3.25, already passed, which plays at once.
        const double first = start >= 0.0 ? std::floor (start / 0.25) * 0.25 : 0.0;
        // Grid points are taken up to the start of the last tick run; beyond it no note-on can
        // come.
        for (double g = first; (g - start) * 24000.0 < 150.0 * 512.0 - 16.0; g += 0.25)
            expected.push_back (1 + (long long) std::ceil (std::max (0.0, (g - start) * 24000.0) / 16.0));

        const auto ticks = rig.noteOnTicks();
        ASSERT_EQ (ticks.size(), expected.size());
        for (size_t k = 0; k < ticks.size(); ++k)
            EXPECT_NEAR ((double) ticks[k], (double) expected[k], 1.0) << "step " << k;
    }
}

TEST (Arpeggiator, BarResetsRestartThePatternOnTheBar)
{
    struct Case
    {
        int reset, step;
    };

    // The pattern (five notes) divides none of the bars, so a missing restart shows.
    const std::vector<Case> cases = {
        { 0, 17 }, { 1, 17 }, { 2, 17 }, { 3, 17 }, // sixteenth steps
        { 1, 16 }, { 2, 13 },                        // triplet steps: 1/3 and 2/3 of a quarter
        { 1, 12 }, { 3, 12 },                        // 3/4 of a quarter: the bar cuts a step short
        { 1, 3 },                                    // 6 quarters: longer than the bar
        { 1, 9 },                                    // a dotted quarter
    };
    const std::array<int, 5> keys { 48, 50, 52, 55, 57 };

    // The parameter bridge writes the step again whenever any parameter changes, each time
    // perhaps another value within the same step: that must not move the grid.
    for (const bool rewritten : { false, true })
    for (auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "reset " << c.reset << ", step index " << c.step << (rewritten ? ", step written every block" : ""));
        Rig rig;
        rig.arp.setSampleRate (48000.0f);
        rig.set (P::sync, 2.0f);
        rig.set (P::step, (float) c.step);
        rig.set (P::barReset, (float) c.reset);
        rig.set (P::active, 1.0f);
        rig.drain();
        rig.out.clear();
        for (int k : keys)
            rig.press (k);

        // 48 quarters at 24000 samples each is 1152000 samples, exactly 2250 blocks of 512.
        const long long blocks = 48 * 24000 / 512; // 48 quarter notes at 120 bpm, 48 kHz
        int writes = 0;
        rig.runHost (blocks, 120.0, [] (double sample) { return sample / 24000.0; },
                     [&]
                     {
                         if (rewritten)
                             rig.set (P::step, (float) c.step + 0.1f * (float) (writes++ % 10));
                     });

        // An independent model of the grid in 96ths of a quarter (250 samples each): steps of
        // the step length, cut short at bar boundaries.
        const long long length = Arpeggiator::stepPulses[c.step];
        // Bar length in 96ths of a quarter: reset 1 is 384 (four quarters), 2 is 768, 3 is 1536,
        // and 0 takes a length so long it is never reached.
        const long long bar = c.reset == 0 ? (1LL << 40) : (384LL << (c.reset - 1));
        std::vector<long long> expectedTicks;
        std::vector<int> expectedNotes;
        size_t index = 0;
        // Each step ends at t + length or the next bar line, whichever comes first, so a step
        // straddling a bar is cut at the bar.
        for (long long t = 0; t * 250 < blocks * 512 - 16; t = std::min (t + length, (t / bar + 1) * bar))
        {
            // The pattern starts over at the first step and at every step that begins on a bar
            // line.
            index = (expectedTicks.empty() || t % bar == 0) ? 0 : (index + 1) % keys.size();
            // 96ths to samples (250 each) and then to ticks, rounded up, plus the press offset: t
            // = 24, one sixteenth, is sample 6000 and tick 376.
            expectedTicks.push_back (1 + (t * 250 + 15) / 16);
            expectedNotes.push_back (keys[index]);
        }

        std::vector<int> played;
        std::vector<long long> ticks;
        rig.noteOns (played, ticks);

        EXPECT_EQ (ticks.size(), expectedTicks.size());
        // Stops this case once the counts differ, so the per-step checks never index past the
        // shorter list.
        if (ticks.size() != expectedTicks.size())
            continue;
        EXPECT_EQ (played, expectedNotes);
        for (size_t k = 0; k < ticks.size(); ++k)
            EXPECT_NEAR ((double) ticks[k], (double) expectedTicks[k], 1.0) << "step " << k;
    }
}

TEST (Arpeggiator, LoopWrapKeepsTheRhythmAndThePattern)
{
    // The host loops from quarter 2 to quarter 6; bars restart on multiples of 4.
    Rig rig;
    rig.arp.setSampleRate (48000.0f);
    rig.set (P::sync, 2.0f);
    rig.set (P::step, 17.0f);
    rig.set (P::barReset, 1.0f);
    rig.set (P::active, 1.0f);
    // Loop from quarter 2 to 6; the final true is passed as the third argument here, as the host
    // clock case uses for playing.
    rig.arp.setLoopRange (2.0, 6.0, true);
    rig.drain();
    rig.out.clear();
    for (int k : { C3, E3, G3 })
        rig.press (k);

    const long long blocks = 12 * 24000 / 512; // three times round the loop
    // The host position wraps from 6 back to 2 every 96000 samples, as a looping host would report
    // it.
    rig.runHost (blocks, 120.0, [] (double sample) { return 2.0 + std::fmod (sample / 24000.0, 4.0); });

    std::vector<int> played;
    std::vector<long long> ticks;
    rig.noteOns (played, ticks);

    std::vector<int> expected;
    int index = 0;
    for (size_t k = 0; k < ticks.size(); ++k)
    {
        // The grid point of step k, wrapped into the loop; the pattern starts over at k = 0 and at
        // 4.0, the only bar line inside the loop, and runs on across the wrap from 5.75 to 2.0.
        const double pos = 2.0 + std::fmod ((double) k * 0.25, 4.0);
        index = (k == 0 || pos == 4.0) ? 0 : (index + 1) % 3;
        expected.push_back (std::array<int, 3> { C3, E3, G3 }[(size_t) index]);
    }

    // Twelve quarters of sixteenth steps is 48 steps, each 6000 samples or 375 ticks apart.
    EXPECT_EQ (ticks.size(), (size_t) 48);
    EXPECT_EQ (played, expected);
    for (size_t k = 0; k < ticks.size(); ++k)
        EXPECT_NEAR ((double) ticks[k], 1.0 + (double) k * 375.0, 1.0) << "step " << k;
}

//==================================================================================================
TEST (Arpeggiator, HoldAndPedal)
{
    struct Case
    {
        const char* name;
        std::vector<int> script; // +n press, -n lift, 1000 pedal down, -1000 pedal up,
                                 // 2000 hold on, -2000 hold off, 3000 controller 121
        std::vector<int> playing; // the keys the pattern runs over afterwards
    };

    // With hold on, a key pressed after every key was lifted starts a new set, while one pressed
    // while any key is down joins; the pedal's own keys latch like held keys when the pedal comes
    // up under hold.
    const std::vector<Case> cases = {
        { "without hold, released keys stop", { C3, E3, -C3 }, { E3 } },
        { "hold keeps a released chord", { 2000, C3, E3, G3, -C3, -E3, -G3 }, { C3, E3, G3 } },
        { "a new key replaces a released chord", { 2000, C3, E3, -C3, -E3, G3 }, { G3 } },
        { "a new key joins while keys are down", { 2000, C3, E3, -C3, G3 }, { C3, E3, G3 } },
        { "a key pressed twice does not count twice", { 2000, C3, E3, -C3, C3, -C3, G3 }, { C3, E3, G3 } },
        { "hold off stops the latched keys", { 2000, C3, E3, G3, -C3, -E3, -2000 }, { G3 } },
        { "hold off with every key up stops all", { 2000, C3, E3, -C3, -E3, -2000 }, {} },
        { "the pedal keeps released keys", { 1000, C3, E3, -C3, -E3 }, { C3, E3 } },
        { "pedal up releases them", { 1000, C3, E3, -C3, 1000, -1000 }, { E3 } },
        { "controller 121 lifts the pedal", { 1000, C3, E3, -C3, -E3, 3000 }, {} },
        { "pedal and hold: the pedal's keys latch", { 2000, 1000, C3, E3, -C3, -E3, -1000, G3 }, { G3 } },
        { "a sustained chord is not replaced", { 2000, 1000, C3, -C3, E3 }, { C3, E3 } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        useFastFreeClock (rig);
        rig.set (P::order, 2.0f); // chord mode shows every key the pattern holds
        for (int s : c.script)
        {
            if (s == 1000 || s == -1000)
                rig.pedal (s > 0);
            else if (s == 2000 || s == -2000)
                rig.set (P::hold, s > 0 ? 1.0f : 0.0f);
            else if (s == 3000)
                rig.send (0xB0, 121, 0);
            else if (s > 0)
                rig.press (s);
            else
                rig.lift (-s);
        }

        rig.steps (1, 200);                  // the step that ends whatever was sounding before
        const auto after = rig.steps (2, 400); // steps over the keys as they are now
        // No step may come within 400 ticks, and every note the earlier steps played must have had
        // its note-off.
        if (c.playing.empty())
        {
            EXPECT_TRUE (after.empty());
            EXPECT_FALSE (anyLeftOn (rig.out));
        }
        else
        {
            ASSERT_EQ (after.size(), 2u);
            // The last step is sorted because chord mode lists the keys in ring order, not pitch
            // order.
            auto notes = after.back();
            std::sort (notes.begin(), notes.end());
            EXPECT_EQ (notes, c.playing);
        }
    }
}

TEST (Arpeggiator, WhichMessagesItTakes)
{
    struct Case
    {
        std::vector<std::uint8_t> message;
        bool takenWhenOn;
    };

    // Note-ons and note-offs on any channel and the pedal going down are taken; the pedal going
    // up, other controllers, pitch bend and system messages pass through, and so do one- and
    // two-byte note messages only when the arpeggiator is on.
    const std::vector<Case> cases = {
        { { 0x90, 60, 100 }, true },   { { 0x93, 60, 100 }, true }, { { 0x80, 60, 0 }, true },
        { { 0x90, 60, 0 }, true },     { { 0xB0, 64, 127 }, true }, { { 0xB0, 64, 0 }, false },
        { { 0xB0, 120, 0 }, false },   { { 0xB0, 121, 0 }, false }, { { 0xB0, 123, 0 }, false },
        { { 0xB0, 1, 64 }, false },    { { 0xE0, 0, 64 }, false },  { { 0xF8 }, false },
        { { 0x90 }, true },            { { 0x90, 60 }, true },
    };

    for (float on : { 0.0f, 1.0f })
        for (auto& c : cases)
        {
            Rig rig;
            rig.set (P::active, on);
            // Switched off, the arpeggiator takes nothing, whatever the message.
            EXPECT_EQ (rig.arp.handleMidi (c.message.data(), (int) c.message.size()), c.takenWhenOn && on > 0.5f)
                << "status " << (int) c.message[0] << ", arpeggiator " << on;
        }

    Rig rig;
    // A null pointer or a zero length is refused and adds no key to the list.
    EXPECT_FALSE (rig.arp.handleMidi (nullptr, 3));
    const std::uint8_t m[3] { 0x90, 60, 100 };
    EXPECT_FALSE (rig.arp.handleMidi (m, 0));
    EXPECT_EQ (rig.arp.getListLength(), 0);
}

TEST (Arpeggiator, ShortAndOddBytesStayInRange)
{
    Rig rig;
    useFastFreeClock (rig);

    const std::uint8_t highBits[3] { 0x90, 0x80 | 60, 0x80 | 100 }; // read as note 60, velocity 100
    rig.arp.handleMidi (highBits, 3);
    EXPECT_TRUE (rig.arp.isHeld (60));
    EXPECT_EQ (rig.melody (1), std::vector<int> { 60 });

    const std::uint8_t shortNoteOn[2] { 0x90, 60 }; // velocity 0: a note-off
    rig.arp.handleMidi (shortNoteOn, 2);
    EXPECT_FALSE (rig.arp.isHeld (60));

    // Every key on the keyboard: the list stops at 127 entries and nothing runs past it.
    for (int n = 0; n < 128; ++n)
        rig.press (n, 1 + n % 127);
    // 128 keys were pressed, but the list holds only maxListLength of them.
    EXPECT_EQ (rig.arp.getListLength(), Arpeggiator::maxListLength);
    rig.set (P::order, 2.0f);
    rig.set (P::octaves, 3.0f);
    // Chord steps over four octaves of a full list are the largest bursts this test can make; the
    // drain check below covers them.
    rig.steps (3);
    for (int n = 0; n < 128; ++n)
        rig.lift (n);
    EXPECT_EQ (rig.arp.getListLength(), 0);
    rig.steps (1, 200);
    EXPECT_LE (rig.largestDrain, Arpeggiator::ringCapacity);
}

TEST (Arpeggiator, SwitchingOnLetsTheEngineGoAndPlaysRecordedKeys)
{
    Rig rig;
    rig.set (P::speed, 25.0f);
    EXPECT_FALSE (rig.press (C3)); // off: the engine plays the key itself, the arpeggiator notes it
    rig.run (400);
    // No note-on comes out while off, even though C3 was recorded.
    EXPECT_EQ (rig.count (0x90), 0);

    rig.set (P::active, 1.0f);
    EXPECT_TRUE (rig.press (E3));
    // C3, pressed while off, is still in the list, so switching on plays it before E3.
    EXPECT_EQ (rig.melody (2), (std::vector<int> { C3, E3 }));
    ASSERT_FALSE (rig.out.empty());
    // The first event after switching on is controller 123, which precedes any pattern note.
    EXPECT_EQ (rig.out.front().status, 0xB0);
    EXPECT_EQ (rig.out.front().data1, 123);

    // Switched off, the sounding note still gets its note-off at the next step.
    rig.set (P::active, 0.0f);
    rig.run (200);
    EXPECT_FALSE (anyLeftOn (rig.out));
    // Only C3 and E3 ever start; no step plays once the arpeggiator is off.
    EXPECT_EQ (rig.count (0x90), 2);
}

//==================================================================================================
TEST (Arpeggiator, ChordAndPanicLoseNoResetController)
{
    Rig rig;
    useFastFreeClock (rig);
    rig.set (P::order, 2.0f);
    for (int k = 0; k < 10; ++k)
        rig.press (C3 + 2 * k);
    ASSERT_EQ (rig.steps (1).front().size(), 10u);
    rig.out.clear();

    // A host panic: all-notes-off and all-sound-off on every channel.
    for (int ch = 0; ch < 16; ++ch)
    {
        rig.send (0xB0 | ch, 123, 0);
        rig.send (0xB0 | ch, 120, 0);
    }
    rig.run (1);

    // Each of the 32 panic messages yields one controller 121 in the output, and each of the ten
    // chord notes exactly one note-off.
    EXPECT_EQ (rig.count (0xB0, 121), 32);
    EXPECT_EQ (rig.count (0x80), 10);
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ (rig.count (0x80, C3 + 2 * k), 1);
    EXPECT_EQ (rig.out.front().status, 0x80); // the note-offs come before the controllers
    EXPECT_EQ (rig.arp.getListLength(), 0);
}

TEST (Arpeggiator, AFullRingNeverCostsANoteOff)
{
    Rig rig;
    useFastFreeClock (rig);
    rig.set (P::order, 2.0f);
    for (int n = 0; n < 127; ++n)
        rig.press (n);
    rig.steps (1);
    // A single chord step carries one note-on for every key pressed, 127 here.
    ASSERT_EQ (rig.count (0x90), 127);

    // Far more controller writes than the ring holds, before the engine drains it.
    for (int i = 0; i < 400; ++i)
        rig.set (P::active, 1.0f);
    for (int i = 0; i < 400; ++i)
        rig.send (0xB0, 123, 0);
    // The pending count stays at the ring's capacity after 800 writes, so the ring never grows.
    EXPECT_EQ (rig.arp.getNumPendingEvents(), Arpeggiator::ringCapacity);

    rig.steps (1, 400); // nothing is held any more; this only has to send what is left
    rig.run (400);
    // Even with the ring full, every one of the 127 notes gets its note-off once the queue is
    // drained.
    EXPECT_FALSE (anyLeftOn (rig.out));
    for (int n = 0; n < 127; ++n)
        EXPECT_FALSE (rig.arp.isSounding (n)) << n;
    EXPECT_LE (rig.largestDrain, Arpeggiator::ringCapacity);
}

TEST (Arpeggiator, NoStuckNotes)
{
    // A fixed seed, so any failing round plays back the same way.
    std::mt19937 rng (20240611u);
    auto pick = [&] (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (rng); };

    for (int round = 0; round < 40; ++round)
    {
        SCOPED_TRACE (testing::Message() << "round " << round);
        Rig rig;
        rig.arp.setSampleRate (48000.0f);
        rig.set (P::active, 1.0f);
        rig.set (P::speed, 20.0f);
        rig.set (P::step, 20.0f);
        rig.set (P::bpm, 200.0f);
        double ppq = 0.0;
        bool playing = true;

        // Weights of the operations below, in case order.
        std::discrete_distribution<int> operation ({ 30, 20, 4, 4, 3, 4, 3, 1, 2, 3, 30 });

        for (int op = 0; op < 600; ++op)
        {
            // Presses and ticks dominate the mix; panics, hold, pedal, mode and clock changes come
            // in between at the weights above.
            switch (operation (rng))
            {
                case 0:
                    rig.press (pick (36, 96), pick (0, 127));
                    break;
                case 1:
                    rig.lift (pick (36, 96));
                    break;
                case 2:
                    rig.pedal (pick (0, 1) == 1);
                    break;
                case 3:
                    rig.set (P::hold, (float) pick (0, 1));
                    break;
                case 4:
                    rig.set (P::active, pick (0, 3) == 0 ? 0.0f : 1.0f);
                    break;
                case 5: // modes
                {
                    const int which = pick (0, 5);
                    const int index[] = { P::sync, P::velocityMode, P::direction, P::order, P::octaves, P::barReset };
                    rig.set (index[which], (float) pick (0, 3));
                    break;
                }
                case 6: // rates, kept short so that a step always comes soon
                    rig.set (P::speed, (float) pick (10, 25));
                    rig.set (P::step, (float) pick (17, 23));
                    rig.set (P::bpm, (float) pick (120, 240));
                    break;
                case 7: // a panic, as hosts send it
                    for (int ch = 0; ch < 16; ++ch)
                    {
                        rig.send (0xB0 | ch, 123, 0);
                        rig.send (0xB0 | ch, 120, 0);
                    }
                    break;
                case 8:
                    rig.send (0xB0, pick (0, 1) ? 121 : 123, 0);
                    break;
                case 9: // the host moves, stops, loops
                    // The host position jumps in about a quarter of these moves, and about a fifth
                    // of them stop the transport.
                    ppq = pick (0, 3) == 0 ? (double) pick (-8, 64) : ppq;
                    playing = pick (0, 4) != 0;
                    rig.arp.setLoopRange ((double) pick (0, 4), (double) pick (0, 12), pick (0, 1) == 1);
                    break;
                default:
                {
                    const int ticks = pick (1, 80);
                    rig.arp.setTempo (ppq, (double) pick (60, 240), playing);
                    rig.run (ticks);
                    // The position moves on by the ticks just run, at 16 samples a tick, 48 kHz
                    // and two quarters a second.
                    ppq += ticks * 16.0 / 48000.0 * 2.0;
                    break;
                }
            }
        }

        // Everything let go.
        for (int n = 0; n < 128; ++n)
            rig.lift (n);
        rig.pedal (false);
        rig.set (P::hold, 0.0f);
        const auto emittedBefore = rig.count (0x90);
        // More than 20 note-ons show the round really played before the release.
        EXPECT_GT (emittedBefore, 20); // the round did play

        // The longest step possible now, in control blocks at 48 kHz: the free clock at 10 per
        // second takes 300, a quarter of a quarter note at 60 bpm 750.
        rig.run (752);
        const auto on = notesLeftOn (rig.out);
        for (int n = 0; n < 128; ++n)
            EXPECT_FALSE (on[(size_t) n]) << "note " << n << " left on";
        // The note-on count must not grow after the release: no step may start once every key, the
        // pedal and hold are let go.
        EXPECT_EQ (rig.count (0x90), emittedBefore) << "a note-on after every key was released";
        EXPECT_LE (rig.largestDrain, Arpeggiator::ringCapacity);
    }
}

TEST (Arpeggiator, OddRatesTemposAndValuesAreSafe)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const double dnan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    for (float rate : { 0.0f, -48000.0f, nan, 1.0f, 400.0f, 1.0e6f })
    {
        for (int sync : { 0, 1, 2 })
        {
            SCOPED_TRACE (testing::Message() << "rate " << rate << ", clock " << sync);
            Rig rig;
            rig.arp.setSampleRate (rate);
            rig.set (P::sync, (float) sync);
            rig.set (P::step, 1.0e9f); // clamped to the shortest step
            rig.set (P::speed, nan);   // ignored
            rig.set (P::speed, 25.0f);
            // Octaves -7, direction 99 and parameter indices 11 and -1 lie outside the values the
            // other tests use; they and the tempo and loop calls with NaN, infinity, a huge
            // position and a negative tempo come before any key.
            rig.set (P::octaves, -7.0f);
            rig.set (P::direction, 99.0f);
            rig.set (11, 1.0f);
            rig.set (-1, 1.0f);
            rig.set (P::active, 1.0f);
            rig.arp.setLoopRange (dnan, inf, true);
            rig.arp.setTempo (dnan, dnan, true);
            rig.arp.setTempo (1.0e308, 0.0, true);
            rig.arp.setTempo (5.3, -5.0, true);
            rig.press (C3);
            rig.press (G3);

            // At 1 MHz a free step takes 2500 control blocks, a 1/16 quarter at 120 bpm 1953.
            EXPECT_GE (rig.steps (3, 10000).size(), 3u);
            rig.lift (C3);
            rig.lift (G3);
            rig.steps (1, 10000);
            rig.run (1);
            // Whatever the rate and clock, the final lift and step must leave no note sounding.
            EXPECT_FALSE (anyLeftOn (rig.out));
        }
    }
}
