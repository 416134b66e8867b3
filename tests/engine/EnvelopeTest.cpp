/*
 * Checks the envelope against expectations worked out here: the attack reaches full level in the
 * tabulated attack time, decay and release halve their distance to their target in the tabulated
 * time, decay rests on the sustain level, release drops to an exact zero and idles below a floor,
 * starts and retriggers rise from the present level, and odd knobs or rates still give finite,
 * in-range coefficients. Each test builds coefficients with EnvelopeCoefficients::fromKnobs from
 * four knobs and a control rate, then drives an Envelope by calling step once per control block.
 */
#include "engine/voice/Envelope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace marlo;

namespace
{
// The time tables, written out again so the lookups are checked against an independent copy.
constexpr double attackTimes[11] = { 0.002, 0.0109603, 0.0255912, 0.1541712, 0.286625, 1.2395,
                                     1.879179, 2.623415, 2.996699, 3.394641, 3.8135 };
constexpr double decayTimes[11] = { 0.004, 0.0181351, 0.0325356, 0.048766, 0.2224821, 0.9182575,
                                    1.756835, 3.11858, 4.262249, 5.708267, 7.504 };

// Linear interpolation between whole knob positions, clamped at both ends; attack knob 2.5 gives
// 0.0255912 + (0.1541712 − 0.0255912) × 0.5 = 0.0898812 s.
double interpolate (const double (&table)[11], double knob)
{
    if (knob <= 0.0)
        return table[0];
    if (knob >= 10.0)
        return table[10];
    const int i = (int) knob;
    return table[i] + (table[i + 1] - table[i]) * (knob - i);
}

// Audio rates divided by 16, so each step is one control block; 44100 Hz gives 2756.25 steps per
// second, the unit of every expected count below.
constexpr double controlRates[] = { 44100.0 / 16.0, 176400.0 / 16.0, 192000.0 / 16.0 };
constexpr float knobs[] = { 0.0f, 0.5f, 2.5f, 5.0f, 7.3f, 10.0f };
} // namespace

TEST (Envelope, AttackRisesFromZeroToOneInTheAttackTime)
{
    for (double rate : controlRates)
    {
        for (float knob : knobs)
        {
            const auto c = EnvelopeCoefficients::fromKnobs (knob, 0.0f, 10.0f, 0.0f, (float) rate);
            Envelope e;
            e.start();

            int blocks = 0;
            // The cap only ends the loop if the envelope never leaves its attack; the longest
            // expected attack is 3.8135 s × 12000 ≈ 45762 steps.
            while (e.state != Envelope::decaying && blocks < 10000000)
            {
                e.step (c);
                ++blocks;
            }

            // The level is a float: over tens of thousands of steps its rounding shifts the end by
            // up to about 0.05 %.
            const double expected = interpolate (attackTimes, knob) * rate;
            EXPECT_NEAR (blocks, expected, 1.0 + expected * 1.0e-3) << "knob " << knob << " at " << rate;
            EXPECT_EQ (e.level, 1.0f);
        }
    }
}

TEST (Envelope, DecayAndReleaseHalveTheirDistanceInTheirTimes)
{
    for (double rate : controlRates)
    {
        for (float knob : knobs)
        {
            SCOPED_TRACE (testing::Message() << "knob " << knob << " at " << rate);
            // Decay knob 5 at 2756.25 steps per second gives 0.9182575 × 2756.25 ≈ 2531 steps.
            const auto halfLife = (int) std::lround (interpolate (decayTimes, knob) * rate);
            // Decay and release share the knob so one half-life serves both, and sustain 5 puts
            // the decay's target strictly between 0 and 1.
            const auto c = EnvelopeCoefficients::fromKnobs (0.0f, knob, 5.0f, knob, (float) rate);

            Envelope decay;
            decay.state = Envelope::decaying;
            decay.level = 1.0f;
            const double sustain = c.sustainLevel;
            for (int i = 0; i < halfLife; ++i)
                decay.step (c);
            // Within a block of the half-life, and within the rounding of a float coefficient close
            // to 1 (about 0.5 % of the half-life at the longest times).
            const double tolerance = 0.5 * 2.0 / halfLife + 0.002;
            EXPECT_NEAR ((decay.level - sustain) / (1.0 - sustain), 0.5, tolerance);

            Envelope release;
            release.state = Envelope::decaying;
            release.level = 0.8f;
            // Release heads for zero, so its halving is measured from the 0.8 it started at.
            release.release();
            for (int i = 0; i < halfLife; ++i)
                release.step (c);
            EXPECT_NEAR (release.level / 0.8, 0.5, tolerance);
        }
    }
}

TEST (Envelope, DecaySettlesOnTheSustainLevel)
{
    struct Case
    {
        float knob, level;
    };

    // Attack and decay knobs are 0, so 2000 steps (about 0.73 s) leave the level settled on the
    // sustain.
    for (const Case s : { Case { 0.0f, 0.0f }, Case { 0.1f, 0.01198f }, Case { 5.0f, 0.501f }, Case { 10.0f, 1.0f } })
    {
        const auto c = EnvelopeCoefficients::fromKnobs (0.0f, 0.0f, s.knob, 0.0f, 44100.0f / 16.0f);
        Envelope e;
        e.start();
        for (int i = 0; i < 2000; ++i)
            e.step (c);
        EXPECT_EQ (e.state, Envelope::decaying) << "sustain " << s.knob;
        EXPECT_NEAR (e.level, s.level, 1.0e-5f) << "sustain " << s.knob;
    }
}

TEST (Envelope, ReleaseEndsIdleAtZeroOnceBelowTheFloor)
{
    const auto c = EnvelopeCoefficients::fromKnobs (0.0f, 0.0f, 10.0f, 2.0f, 44100.0f / 16.0f);
    Envelope e;
    e.level = 1.0f;
    e.release();

    int blocks = 0;
    while (! e.isIdle() && blocks < 1000000)
    {
        // The level never falls below the floor while still releasing; the step that crosses it
        // sets zero and idles.
        EXPECT_GE (e.level, 0.00001f);
        e.step (c);
        ++blocks;
    }

    // 1 to below 10^-5 takes log2 (10^5) half-lives.
    const double expected = std::log2 (1.0e5) * decayTimes[2] * 44100.0 / 16.0;
    EXPECT_NEAR (blocks, expected, 2.0);
    EXPECT_EQ (e.level, 0.0f);
    EXPECT_EQ (e.step (c), 0.0f);
}

TEST (Envelope, StartsAndRetriggersRiseFromThePresentLevel)
{
    const auto c = EnvelopeCoefficients::fromKnobs (3.0f, 0.0f, 10.0f, 0.0f, 44100.0f / 16.0f);

    Envelope e;
    e.level = 0.4f;
    e.state = Envelope::releasing;
    e.start();
    EXPECT_EQ (e.state, Envelope::startingAttack);
    // The first step after start leaves startingAttack and adds one increment to the present 0.4,
    // not to zero.
    EXPECT_FLOAT_EQ (e.step (c), 0.4f + c.attackIncrement);
    EXPECT_EQ (e.state, Envelope::attacking);

    e.state = Envelope::decaying;
    e.level = 0.7f;
    e.retrigger();
    EXPECT_FLOAT_EQ (e.step (c), 0.7f + c.attackIncrement);

    e.silence();
    EXPECT_TRUE (e.isIdle());
    EXPECT_EQ (e.level, 0.0f);
    EXPECT_EQ (e.step (c), 0.0f);
}

TEST (Envelope, OddKnobsAndRatesGiveUsableCoefficients)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    // Zero, negative, NaN and infinite rates must still yield coefficients in range, with release
    // strictly below 1 so it always falls.
    for (float rate : { 0.0f, -5.0f, nan, inf, 1.0f, 1.0e9f })
    {
        for (float knob : { nan, -3.0f, 11.0f, inf })
        {
            const auto c = EnvelopeCoefficients::fromKnobs (knob, knob, knob, knob, rate);
            for (float v : { c.attackIncrement, c.decayCoefficient, c.sustainLevel, c.releaseCoefficient })
                EXPECT_TRUE (std::isfinite (v)) << "rate " << rate << " knob " << knob;
            EXPECT_GT (c.attackIncrement, 0.0f);
            EXPECT_TRUE (c.sustainLevel >= 0.0f && c.sustainLevel <= 1.0f);
            EXPECT_TRUE (c.decayCoefficient >= 0.0f && c.decayCoefficient <= 1.0f);
            EXPECT_TRUE (c.releaseCoefficient >= 0.0f && c.releaseCoefficient < 1.0f);

            Envelope e;
            e.start();
            for (int i = 0; i < 100; ++i)
            {
                const float level = e.step (c);
                ASSERT_TRUE (level >= 0.0f && level <= 1.0f);
            }
        }
    }
}
