/*
 * Checks TableLfo against its own copy of the random sequence it steps through. At 3 Hz, three
 * cycles must settle on the reference levels twice per cycle. The unipolar output must stay
 * between zero and the depth, and a depth change must glide linearly over 480 frames at 48 kHz.
 * Odd rates and frequencies must keep both outputs in range.
 */
#include "engine/effects/TableLfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace marlo;

namespace
{
/** The 48-bit linear congruential sequence the table is drawn from, mapped to -1..1. */
struct ReferenceRandom
{
    explicit ReferenceRandom (juce::uint64 seed) : state (seed & mask) {}

    double next()
    {
        // Masking to 48 bits after each multiply-add keeps the sequence exact, because wrapping at
        // 64 bits leaves the low 48 bits unchanged.
        state = (state * 25214903917ull + 11ull) & mask;
        // The top 32 of the 48 state bits divided by 2^32 give 0 <= x < 1; the cap on the next
        // line bounds the mapped value just under +1.
        const double x = (double) (state >> 16) / 4294967296.0;
        return std::min (x, 0.9999999) * 2.0 - 1.0;
    }

    static constexpr juce::uint64 mask = (juce::uint64 (1) << 48) - 1;
    juce::uint64 state;
};
} // namespace

TEST (TableLfo, MovesBetweenFreshRandomLevelsEachHalfCycle)
{
    const double rate = 48000.0;
    const float frequency = 3.0f;
    TableLfo lfo;
    lfo.prepare (rate, frequency);
    lfo.setDepth (1.0f);
    lfo.setSeed (424242);

    ReferenceRandom reference (424242);
    const int period = (int) std::lround (rate / frequency); // 16000 frames

    // Each level is reached through the 100 Hz smoothing well within its half cycle (8000 frames).
    for (int cycle = 0; cycle < 3; ++cycle)
    {
        const double first = reference.next();
        const double second = reference.next();
        float endOfFirstHalf = 0.0f, endOfSecondHalf = 0.0f;

        for (int n = 0; n < period; ++n)
        {
            const float v = lfo.tick();
            // Each half is sampled 10 frames before it ends (frames 7990 and 15990), once the
            // smoothing has settled on that half's level.
            if (n == period / 2 - 10)
                endOfFirstHalf = v;
            if (n == period - 10)
                endOfSecondHalf = v;
        }

        EXPECT_NEAR (endOfFirstHalf, first, 1.0e-4) << "cycle " << cycle;
        EXPECT_NEAR (endOfSecondHalf, second, 1.0e-4) << "cycle " << cycle;
    }
}

TEST (TableLfo, UnipolarOutputSpansZeroToDepth)
{
    TableLfo lfo;
    lfo.prepare (44100.0, 3.0f);
    lfo.setDepth (0.1f);
    lfo.setSeed (7);

    float lowest = 1.0f, highest = -1.0f;
    // 20 s at 3 Hz is 60 cycles, or 120 random levels: enough for the extremes to come within 0.02
    // of both ends of 0..0.1.
    for (int n = 0; n < 44100 * 20; ++n)
    {
        const float v = lfo.tickUnipolar();
        ASSERT_GE (v, 0.0f);
        ASSERT_LE (v, 0.1f);
        lowest = std::min (lowest, v);
        highest = std::max (highest, v);
    }

    EXPECT_LT (lowest, 0.02f);
    EXPECT_GT (highest, 0.08f);
}

TEST (TableLfo, DepthGlidesOverTenMilliseconds)
{
    TableLfo lfo;
    lfo.prepare (48000.0, 3.0f);
    lfo.setDepth (0.0f);
    lfo.setSeed (3);
    lfo.setDepthTarget (1.0f);

    // With depth 1 the output is the smoothed level itself; the glide scales it linearly.
    TableLfo twin;
    twin.prepare (48000.0, 3.0f);
    twin.setDepth (1.0f);
    twin.setSeed (3);

    for (int n = 1; n <= 600; ++n)
    {
        const float level = twin.tick();
        // The glide lasts 10 ms, which is 480 frames at 48 kHz. At frame 240 the output is
        // expected to be half the twin's level, and from frame 480 on all of it.
        const float expectedDepth = std::min (1.0f, (float) n / 480.0f);
        ASSERT_NEAR (lfo.tick(), level * expectedDepth, 1.0e-5f) << "frame " << n;
    }
}

TEST (TableLfo, OddRatesAndFrequenciesStayInRange)
{
    struct Case
    {
        double rate;
        float frequency;
        float expectedFrequency;
    };

    // A frequency of zero, below zero, NaN or infinity is expected to fall back to 0.01 Hz. A rate
    // of zero or NaN still keeps the requested 3 Hz.
    const Case cases[] = {
        { 1.0, 3.0f, 3.0f }, // a whole table and more per sample
        { 3.0, 3.0f, 3.0f },
        { 44100.0, 0.0f, 0.01f },
        { 44100.0, -5.0f, 0.01f },
        { 44100.0, std::numeric_limits<float>::quiet_NaN(), 0.01f },
        { 44100.0, std::numeric_limits<float>::infinity(), 0.01f },
        { 0.0, 3.0f, 3.0f },
        { std::numeric_limits<double>::quiet_NaN(), 3.0f, 3.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "rate " << c.rate << ", frequency " << c.frequency);
        TableLfo lfo;
        lfo.prepare (c.rate, c.frequency);
        lfo.setDepth (1.0f);
        EXPECT_EQ (lfo.getFrequency(), c.expectedFrequency);

        for (int n = 0; n < 10000; ++n)
        {
            const float v = lfo.tick();
            const float u = lfo.tickUnipolar();
            ASSERT_TRUE (v >= -1.0f && v <= 1.0f) << "frame " << n;
            ASSERT_TRUE (u >= 0.0f && u <= 1.0f) << "frame " << n;
        }
    }
}
