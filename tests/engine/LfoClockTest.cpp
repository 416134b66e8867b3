#include "engine/voice/LfoClock.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace marlo;

namespace
{
constexpr double twoTo32 = 4294967296.0;

/** Cycles per second of the synced clock, from its increment per oversampled sample. */
double syncedHz (const LfoClock& clock)
{
    return (double) clock.syncedIncrement * clock.rate / twoTo32;
}
} // namespace

TEST (LfoClock, SyncedRateFollowsTempoAndCycleLength)
{
    struct Case
    {
        double rate, bpm, beats, hz;
    };

    const Case cases[] = {
        { 44100.0, 120.0, 0.5, 4.0 },
        { 176400.0, 120.0, 0.5, 4.0 },
        { 48000.0, 90.0, 1.0, 1.5 },
        { 96000.0, 60.0, 32.0, 1.0 / 32.0 },
        { 192000.0, 240.0, 1.0 / 24.0, 96.0 },
    };

    for (const auto& c : cases)
    {
        LfoClock clock;
        clock.setRate (c.rate);
        clock.setCycleLength (c.beats);
        clock.syncToHost (0.0, c.bpm, false);
        // The increment is whole: one unit of it is rate / 2^32 Hz.
        EXPECT_NEAR (syncedHz (clock), c.hz, c.rate / twoTo32 + c.hz * 1.0e-7) << c.rate << " Hz, " << c.bpm << " bpm";
    }
}

TEST (LfoClock, HostPositionPlacesThePhaseOnlyWhilePlaying)
{
    LfoClock clock;
    clock.setRate (48000.0);
    clock.setCycleLength (0.5);

    clock.syncToHost (10.125, 120.0, true); // a quarter of a half-beat cycle in
    EXPECT_NEAR ((double) clock.phase / twoTo32, 0.25, 1.0e-9);

    clock.advance (16);
    const auto advanced = clock.phase;
    clock.syncToHost (3.0, 120.0, false);
    EXPECT_EQ (clock.phase, advanced);

    // Negative positions (pre-roll) wrap into the cycle as well.
    clock.syncToHost (-0.125, 120.0, true);
    EXPECT_NEAR ((double) clock.phase / twoTo32, 0.75, 1.0e-9);
}

TEST (LfoClock, OneCyclePerCycleLengthWhileAdvancing)
{
    // 120 bpm, half a beat: 4 Hz; at 48 kHz one cycle is 12000 samples = 750 voice blocks.
    LfoClock clock;
    clock.setRate (48000.0);
    clock.setCycleLength (0.5);
    clock.syncToHost (0.25, 120.0, true); // half a cycle in

    int wraps = 0;
    for (int block = 0; block < 750 * 4; ++block)
    {
        clock.advance (16);
        wraps += clock.phase < clock.previousPhase ? 1 : 0;
    }

    EXPECT_EQ (wraps, 4);
    EXPECT_NEAR ((double) clock.phase / twoTo32, 0.5, 1.0e-4);
}

TEST (LfoClock, FreeIncrementIsPerVoiceBlock)
{
    LfoClock clock;
    clock.setFreeRate (24.0, 48000.0 / 16.0);
    EXPECT_NEAR ((double) clock.freeIncrement * 3000.0 / twoTo32, 24.0, 1.0e-5);

    clock.setFreeRate (0.125, 44100.0 / 16.0);
    EXPECT_NEAR ((double) clock.freeIncrement * (44100.0 / 16.0) / twoTo32, 0.125, 1.0e-6);
}

TEST (LfoClock, OddInputGivesFiniteIncrements)
{
    LfoClock clock;
    clock.setRate (std::nan (""));
    clock.setRate (0.0);
    clock.setCycleLength (0.0);
    clock.syncToHost (std::nan (""), -5.0, true);
    EXPECT_EQ (clock.rate, 44100.0);
    EXPECT_EQ (clock.beats, 1.0);
    EXPECT_EQ (clock.tempo, 120.0);

    clock.setRate (1.0); // an increment far above 2^32 wraps instead of overflowing
    clock.setCycleLength (1.0 / 24.0);
    clock.syncToHost (0.0, 999.0, false);
    clock.setFreeRate (24.0, 0.0);
    EXPECT_EQ (clock.freeIncrement, 0u);
    EXPECT_EQ (LfoClock::toIncrement (-1.0), 0u);
    EXPECT_EQ (LfoClock::toIncrement (twoTo32 + 5.0), 5u);
}

TEST (LfoClock, Shapes)
{
    struct Case
    {
        int shape;
        double c;
        float value;
    };

    const Case cases[] = {
        { 0, 0.0, -1.0f }, { 0, 0.25, 0.0f }, { 0, 0.5, 1.0f }, { 0, 0.75, 0.0f },
        { 1, 0.0, 0.0f }, { 1, 0.25, -1.0f }, { 1, 0.5, 0.0f }, { 1, 0.75, 1.0f }, { 1, 0.125, -0.75f },
        { 2, 0.0, 1.0f }, { 2, 0.49, 1.0f }, { 2, 0.5, -1.0f }, { 2, 0.99, -1.0f },
        { 3, 0.0, -1.0f }, { 3, 0.5, 0.0f }, { 3, 0.75, 0.5f },
        { 4, 0.0, 1.0f }, { 4, 0.5, 0.0f }, { 4, 0.75, -0.5f },
    };

    for (const auto& c : cases)
    {
        float held = 0.0f;
        const auto phase = (uint32_t) (c.c * twoTo32);
        EXPECT_NEAR (LfoClock::shapeValue (c.shape, phase, phase, held), c.value, 1.0e-6f)
            << "shape " << c.shape << " at " << c.c;
    }
}

TEST (LfoClock, SampleAndHoldDrawsOnlyOnAWrap)
{
    float held = 0.0f;
    EXPECT_EQ (LfoClock::shapeValue (5, 2000, 1000, held), 0.0f);

    const float first = LfoClock::shapeValue (5, 10, 0xfffffff0u, held);
    EXPECT_NE (first, 0.0f);
    EXPECT_GE (first, -1.0f);
    EXPECT_LT (first, 1.0f);
    EXPECT_EQ (LfoClock::shapeValue (5, 20, 10, held), first);

    // Successive draws follow state * 259 (mod 2^32) of the one shared generator.
    const float second = LfoClock::shapeValue (5, 5, 20, held);
    const auto firstState = (uint32_t) (int32_t) std::lround ((double) first * 2147483648.0);
    // (the float value keeps 24 bits of the state, so compare loosely)
    EXPECT_NEAR (second, (float) ((double) (int32_t) (firstState * 259u) / 2147483648.0), 1.0e-4f);
}
