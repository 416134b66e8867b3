/*
 * Tests of the flanger and its delay line, run through the shared effect conventions and then one
 * behaviour at a time: clock, cutoff and hold as the delay changes, the depth sweep, stereo
 * offset, regeneration, the mix law, bad input and block splitting. Most tests build flangers
 * through makeFlanger or settledFlanger, feed them with render, and compare buffers with
 * maxDifference or bitwise with sameBits. The later tests run each check twice, once on the
 * side-by-side kernels and once on the reference path, under both AVX and SSE2. They expect the
 * same floats and the same clock, delay and hold state.
 */
#include "engine/effects/FlangerDelayLine.h"
#include "engine/effects/FlangerEffect.h"
#include "engine/dsp/Simd.h"

#include "EffectConventionTests.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

using namespace marlo;

namespace
{
/** Holds the program to SSE2 (or lets it take AVX) while the kernels are chosen. */
struct AvxChoice
{
    explicit AvxChoice (bool avx) { simd::allowAvx (avx); }
    // Turns AVX back on when the scope ends, whatever the constructor was given, so a test that
    // forced SSE2 leaves later preparations free to choose AVX.
    ~AvxChoice() { simd::allowAvx (true); }
};

constexpr double pi = 3.141592653589793238462643383279;

// A fixed noise seed makes every flanger built here draw the same noise sequence, so two of them
// fed alike give identical floats.
std::unique_ptr<FlangerEffect> makeFlanger()
{
    auto flanger = std::make_unique<FlangerEffect>();
    flanger->setNoiseSeed (1234);
    return flanger;
}

/** A flanger prepared at a rate with Enable and Mix at rest, so its output is the Mix law alone. */
std::unique_ptr<FlangerEffect> settledFlanger (double rate, float mix, float depth = 0.5f)
{
    auto flanger = makeFlanger();
    flanger->mixControl.setTargets (mix, true);
    flanger->setLfoDepth (depth);
    flanger->prepare (rate, 256);
    return flanger;
}

// Feeds the buffers in blocks of blockSize, with a shorter last block: 20000 samples at 256 give
// 78 full blocks and one of 32.
void render (FlangerEffect& flanger, std::vector<float>& left, std::vector<float>& right, int blockSize = 256)
{
    for (int pos = 0; pos < (int) left.size(); pos += blockSize)
    {
        const int n = std::min (blockSize, (int) left.size() - pos);
        flanger.process (left.data() + pos, right.data() + pos, n);
    }
}

std::vector<float> sine (int length, double frequency, double rate, float level = 0.5f)
{
    std::vector<float> s ((size_t) length);
    for (int i = 0; i < length; ++i)
        s[(size_t) i] = level * (float) std::sin (2.0 * pi * frequency * i / rate);
    return s;
}

// Compares from index from to the end of a; b must be at least as long as a.
double maxDifference (const std::vector<float>& a, const std::vector<float>& b, size_t from = 0)
{
    double worst = 0.0;
    for (size_t i = from; i < a.size(); ++i)
        worst = std::max (worst, (double) std::abs (a[i] - b[i]));
    return worst;
}
} // namespace

//==================================================================================================
struct FlangerConventionTraits
{
    using Effect = FlangerEffect;

    // A feedback of 0.6 gives the convention tests a wet signal that recirculates, not just a
    // single delayed copy.
    static std::unique_ptr<Effect> create()
    {
        auto flanger = makeFlanger();
        flanger->feedback.setTargetValue (0.6f);
        return flanger;
    }

    static void prepare (Effect& flanger, double rate, int blockSize) { flanger.prepare (rate, blockSize); }

    // Only the Mix and Enable ramps: the LFO depth that the bridge also derives from Mix is held,
    // so that the wet signal is the same at every point of the law.
    static void setMixAndEnable (Effect& flanger, float mix, bool enabled) { flanger.mixControl.setTargets (mix, enabled); }

    // The listed points follow a linear law: the second entry is 1 - mix and the third is mix, so
    // 0.8 gives 0.2 and 0.8.
    static std::vector<effect_convention::MixLawPoint> mixLaw()
    {
        return { { 0.0f, 1.0f, 0.0f }, { 0.25f, 0.75f, 0.25f }, { 0.5f, 0.5f, 0.5f }, { 0.8f, 0.2f, 0.8f }, { 1.0f, 0.0f, 1.0f } };
    }
};

INSTANTIATE_TYPED_TEST_SUITE_P (Flanger, EffectConvention, FlangerConventionTraits);

//==================================================================================================
TEST (FlangerDelayLine, ClockCutoffAndHoldFollowTheDelay)
{
    // The expected values fit clock = 256 / (2 x delay) and cutoff = 0.55 x clock, with the cutoff
    // held between 20 Hz and 0.49 x rate and the hold between 1 and 100. For 6 ms: 256 / 0.012 =
    // 21333.33, and 0.55 of that is 11733.33. For 3.05 ms the cutoff would be 23082 but stops at
    // 0.49 x 44100 = 21609. The rate alone moves neither clock nor cutoff, as the 48 kHz row
    // shows.
    const struct { double rate, seconds, clock, cutoff; int hold; } cases[] = {
        { 44100.0, 0.006, 21333.33, 11733.33, 2 },
        { 44100.0, 0.00305, 41967.21, 21609.0, 1 },
        { 44100.0, 0.0001, 1280000.0, 21609.0, 1 },
        { 48000.0, 0.006, 21333.33, 11733.33, 2 },
        { 44100.0, 0.02, 6400.0, 3520.0, 6 },
        { 44100.0, 1.0, 128.0, 70.4, 100 },  // the hold stops at 100 samples
        { 44100.0, 10.0, 12.8, 20.0, 100 },  // the cutoff stops at 20 Hz
    };

    for (const auto& c : cases)
    {
        FlangerDelayLine line;
        line.prepare (c.rate, 256, 2);
        line.setDelay (1, c.seconds);

        EXPECT_NEAR (line.getClock(), c.clock, 0.01) << c.seconds << " s at " << c.rate;
        EXPECT_NEAR (line.getCutoff(), c.cutoff, 0.01) << c.seconds << " s at " << c.rate;
        EXPECT_EQ (line.getHoldCount(), c.hold) << c.seconds << " s at " << c.rate;
        EXPECT_EQ (line.getDelayTime (1), c.seconds);
    }
}

TEST (FlangerDelayLine, StartsAtTheMiddleOfTheSweepWithAWorkingShelf)
{
    FlangerDelayLine line;
    // Before prepare the line already sits at the 3.05 ms centre of the sweep, so its clock is 256
    // / 0.0061 = 41967.2.
    EXPECT_NEAR (line.getClock(), 256.0 / (2.0 * 0.00305), 1.0e-6);
    EXPECT_EQ (line.getDelayTime (0), 0.00305);
    EXPECT_EQ (line.getDelayTime (1), 0.00305);

    // The shelf is prepared with the line: 3 Hz at 44.1 kHz, moving with the rate.
    EXPECT_TRUE (line.getShelf().isEnabled());
    EXPECT_DOUBLE_EQ (line.getShelf().getFrequency(), 3.0);
    line.prepare (96000.0, 512, 2);
    EXPECT_TRUE (line.getShelf().isEnabled());
    // 96000 / 44100 x 3 Hz gives about 6.53 Hz.
    EXPECT_NEAR (line.getShelf().getFrequency(), 3.0 * 96000.0 / 44100.0, 1.0e-9);
}

TEST (FlangerDelayLine, AnImpulseComesBackAfterTheDelay)
{
    for (const double seconds : { 0.001, 0.00305, 0.006 })
    {
        FlangerDelayLine line;
        line.prepare (44100.0, 256, 2);

        int peakAt = -1;
        float peak = 0.0f;
        // setDelay comes before read and read before write in each sample, so the impulse written
        // at i = 0 can reach the output no earlier than the delay. At 1 ms that is 44.1 samples,
        // so the peak must land between 44 and 51.
        for (int i = 0; i < 1000; ++i)
        {
            line.setDelay (0, seconds);
            const float y = line.read (0);
            line.write (0, i == 0 ? 0.5f : 0.0f);

            if (std::abs (y) > peak)
            {
                peak = std::abs (y);
                peakAt = i;
            }
        }

        // The Butterworth sections add a few samples of group delay.
        const double delaySamples = seconds * 44100.0;
        EXPECT_GE (peakAt, (int) std::floor (delaySamples)) << seconds;
        EXPECT_LE (peakAt, (int) std::ceil (delaySamples) + 6) << seconds;
        EXPECT_GT (peak, 0.05f) << seconds;
    }
}

TEST (FlangerDelayLine, TheSoftLimitBoundsTheDelayedSignal)
{
    FlangerDelayLine line;
    line.prepare (44100.0, 256, 1);

    float last = 0.0f;
    // A square wave of plus and minus 100, switching every 200 samples, drives the line far past
    // full scale. Every read must stay below 1, and the last read must still exceed 0.9, so the
    // limit saturates rather than mutes.
    for (int i = 0; i < 4000; ++i)
    {
        line.setDelay (0, 0.002);
        last = line.read (0);
        ASSERT_LT (std::abs (last), 1.0f) << "sample " << i;
        line.write (0, i % 400 < 200 ? 100.0f : -100.0f);
    }
    EXPECT_GT (std::abs (last), 0.9f);
}

//==================================================================================================
TEST (FlangerEffect, DepthSetsTheSweepOfTheDelay)
{
    // Flanger Mix gives the depth as mix x 0.5 + 0.5.
    const struct { float depth; double shortest, longest; } cases[] = {
        { 1.0f, 0.0001, 0.006 },
        { 0.5f, 0.001575, 0.004525 },
        { 0.75f, 0.0008375, 0.0052625 },
    };

    for (const auto& c : cases)
    {
        auto flanger = settledFlanger (44100.0, 1.0f, c.depth);
        flanger->setLfoRate (2.0);

        double shortest = 1.0, longest = 0.0;
        float left = 0.1f, right = 0.1f;
        // 22050 samples at 44.1 kHz is half a second, one whole cycle of the 2 Hz LFO, so both
        // ends of the sweep are visited.
        for (int i = 0; i < 22050; ++i)
        {
            flanger->process (&left, &right, 1);
            const double t = flanger->getDelayLine().getDelayTime (0);
            if (i == 0)
            {
                EXPECT_NEAR (t, c.shortest, 1.0e-9) << "the sweep starts at its shortest delay";
            }
            shortest = std::min (shortest, t);
            longest = std::max (longest, t);
        }

        EXPECT_NEAR (shortest, c.shortest, 1.0e-8) << "depth " << c.depth;
        EXPECT_NEAR (longest, c.longest, 1.0e-8) << "depth " << c.depth;
    }
}

TEST (FlangerEffect, StereoOffsetMovesTheRightChannelsSweep)
{
    // Offsets in quarter cycles: 0 in step, 1 a quarter ahead (the centre), 2 opposite (the longest).
    const struct { float offset; double rightStartsAt; } cases[] = {
        { 0.0f, 0.0001 }, { 1.0f, 0.00305 }, { 2.0f, 0.006 }, { 5.0f, 0.00305 },
    };

    for (const auto& c : cases)
    {
        auto flanger = makeFlanger();
        flanger->mixControl.setTargets (1.0f, true);
        flanger->setLfoDepth (1.0f);
        flanger->setStereoPhaseOffset (c.offset);
        flanger->prepare (44100.0, 256);

        float left = 0.0f, right = 0.0f;
        flanger->process (&left, &right, 1);
        EXPECT_NEAR (flanger->getDelayLine().getDelayTime (0), 0.0001, 1.0e-9) << c.offset;
        EXPECT_NEAR (flanger->getDelayLine().getDelayTime (1), c.rightStartsAt, 1.0e-9) << c.offset;

        // Setting it while running moves the right channel relative to the left one's phase.
        flanger->setStereoPhaseOffset (0.0f);
        EXPECT_NEAR (flanger->getLfo().getPhase (1), flanger->getLfo().getPhase (0), 1.0e-12);
    }
}

TEST (FlangerEffect, RegenSetsHowTheDelayedSignalRecirculates)
{
    // Flanger Regen gives the feedback as (regen - 0.5) x 2. With the sweep held at 3.05 ms, a
    // short burst comes back after one delay; only feedback brings it back a second time. The
    // windows are compared by their first differences, which leave out the slow tail that the
    // delay's low shelf gives a loud burst.
    const double rate = 44100.0;
    // lround (0.00305 x 44100) = lround (134.505) = 135 samples.
    const int delay = (int) std::lround (0.00305 * rate);

    // Regen 0.5 gives feedback 0, 1.0 gives +1, 0.0 gives -1 and 0.8 gives +0.6; sign is the
    // expected sign of the second echo relative to the first.
    const struct { float regen; int sign; } cases[] = { { 0.5f, 0 }, { 1.0f, 1 }, { 0.0f, -1 }, { 0.8f, 1 } };

    for (const auto& c : cases)
    {
        auto flanger = makeFlanger();
        flanger->mixControl.setTargets (1.0f, true);
        // Depth 0 holds the delay at its 3.05 ms centre, so echoes arrive exactly one, two and
        // three delays after the burst.
        flanger->setLfoDepth (0.0f);
        flanger->feedback.setTargetValue ((c.regen - 0.5f) * 2.0f);
        flanger->prepare (rate, 256);

        std::vector<float> left (4 * (size_t) delay, 0.0f);
        for (int i = 0; i < 40; ++i)
            left[(size_t) i] = 0.8f * (float) std::sin (pi * i / 40.0) * (float) std::sin (2.0 * pi * i / 20.0);
        const auto input = left;
        auto right = left;
        render (*flanger, left, right);

        // At mix 1 the output holds the direct signal plus the delayed one, so subtracting the
        // input leaves only what came back through the delay.
        auto wet = [&] (int n) { return (double) (left[(size_t) n] - input[(size_t) n]); };
        auto change = [&] (int k, int i) { const int n = k * delay + i; return wet (n) - wet (n - 1); };

        // Window 1 spans one to two delays and window 2 spans two to three delays; their energies
        // and cross product measure how loud the second pass is and whether it kept or flipped the
        // sign of the first.
        double first = 0.0, second = 0.0, correlation = 0.0;
        for (int i = 0; i < delay; ++i)
        {
            first += change (1, i) * change (1, i);
            second += change (2, i) * change (2, i);
            correlation += change (1, i) * change (2, i);
        }

        ASSERT_GT (first, 1.0e-4) << "regen " << c.regen;
        if (c.sign == 0)
        {
            EXPECT_LT (second, 0.05 * first) << "regen " << c.regen;
        }
        else
        {
            EXPECT_GT (second, 2.0 * first) << "regen " << c.regen;
            EXPECT_GT (c.sign * correlation, 0.3 * std::sqrt (first * second)) << "regen " << c.regen;
        }
    }
}

TEST (FlangerEffect, MixZeroGivesExactlyTheDrySignal)
{
    // The bridge still sets the LFO depth to 0.5 for Mix 0: the wet path runs, unheard.
    auto flanger = settledFlanger (48000.0, 0.0f, 0.5f);
    flanger->feedback.setTargetValue (0.8f);

    const auto signal = effect_convention::testSignal (20000, 3);
    auto left = signal.left, right = signal.right;
    render (*flanger, left, right);

    EXPECT_EQ (left, signal.left);
    EXPECT_EQ (right, signal.right);
}

TEST (FlangerEffect, TheDirectPathIsFlatWhateverTheEmphasis)
{
    // Until the delay's first output arrives (1.575 ms at depth 0.5) the wet signal is the direct
    // one through pre- and de-emphasis, which must undo each other.
    for (const float emphasis : { 0.0f, 0.25f, 0.5f, 0.9f, 1.0f })
    {
        auto flanger = makeFlanger();
        flanger->mixControl.setTargets (1.0f, true);
        flanger->setEmphasis (emphasis);
        flanger->prepare (44100.0, 256);

        const auto input = effect_convention::testSignal (60, 5);
        auto left = input.left, right = input.right;
        render (*flanger, left, right);

        EXPECT_LT (maxDifference (left, input.left), 2.0e-5) << "emphasis " << emphasis;
        EXPECT_LT (maxDifference (right, input.right), 2.0e-5) << "emphasis " << emphasis;
    }
}

TEST (FlangerEffect, ABadBurstAtTheInputLeavesTheOutputFiniteAndPasses)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const double rate = 44100.0;
    const int burstStart = 10000, burstLength = 2000;

    // A sample far beyond full scale takes longer: the low shelf in the delay releases slowly.
    const struct { const char* name; float a, b; double recovery; } bursts[] = {
        { "NaN", nan, nan, 1.0 }, { "infinity", inf, -inf, 1.0 }, { "full scale", 1.0f, -1.0f, 1.0 },
        { "huge", 1.0e6f, -1.0e6f, 5.0 },
    };

    for (const float regen : { 0.5f, 0.95f })
    {
        for (const auto& burst : bursts)
        {
            SCOPED_TRACE (testing::Message() << burst.name << ", regen " << regen);
            auto hit = settledFlanger (rate, 0.7f, 1.0f);
            auto clean = settledFlanger (rate, 0.7f, 1.0f);
            hit->feedback.setTargetValue ((regen - 0.5f) * 2.0f);
            clean->feedback.setTargetValue ((regen - 0.5f) * 2.0f);

            // For a one-second recovery this is 12000 + 44100 = 56100; the input then runs half a
            // second past it.
            const auto recovered = (size_t) (burstStart + burstLength) + (size_t) (burst.recovery * rate);
            auto input = sine ((int) recovered + (int) rate / 2, 440.0, rate, 0.3f);
            auto cleanLeft = input;
            for (int i = burstStart; i < burstStart + burstLength; ++i)
            {
                // The burst switches between a and b every 7 samples, 2000 samples long.
                input[(size_t) i] = (i / 7) % 2 == 0 ? burst.a : burst.b;
                // The clean flanger sees silence where the other sees the burst, so it is the
                // reference for "as if nothing happened".
                cleanLeft[(size_t) i] = 0.0f;
            }

            auto hitLeft = input, hitRight = input;
            auto cleanRight = cleanLeft;
            render (*hit, hitLeft, hitRight);
            render (*clean, cleanLeft, cleanRight);

            for (size_t i = 0; i < hitLeft.size(); ++i)
                ASSERT_TRUE (std::isfinite (hitLeft[i]) && std::isfinite (hitRight[i])) << "sample " << i;

            // After a while it sounds as if the burst had been silence.
            EXPECT_LT (maxDifference (hitLeft, cleanLeft, recovered), 1.0e-4);
            EXPECT_LT (maxDifference (hitRight, cleanRight, recovered), 1.0e-4);
        }
    }
}

TEST (FlangerEffect, LongBlocksRunInPiecesWithTheSameResult)
{
    auto reference = effect_convention::testSignal (9000, 7);

    // Both flangers share the seed, and with noise off the only difference between runs is how the
    // samples are cut into blocks.
    auto run = [&] (int preparedBlock, int processBlock)
    {
        auto flanger = makeFlanger();
        flanger->setNoiseLevel (0.0f); // the noise is drawn channel by channel within each piece
        flanger->mixControl.setTargets (1.0f, true);
        flanger->feedback.setTargetValue (0.5f);
        flanger->prepare (48000.0, preparedBlock);

        auto s = reference;
        render (*flanger, s.left, s.right, processBlock);
        return s;
    };

    const auto whole = run (9000, 9000);
    // Prepared for 16 but fed 9000 at once, prepared for 0, an odd 4097, prepared for far more
    // than is sent, and one sample at a time: each must match the single 9000-sample run float for
    // float.
    for (const auto& blocks : { std::pair { 16, 9000 }, std::pair { 0, 4097 }, std::pair { 100000, 9000 }, std::pair { 256, 1 } })
    {
        const auto pieces = run (blocks.first, blocks.second);
        EXPECT_EQ (pieces.left, whole.left) << blocks.first << ", " << blocks.second;
        EXPECT_EQ (pieces.right, whole.right) << blocks.first << ", " << blocks.second;
    }
}

TEST (FlangerEffect, OneChannelThroughBothPointersGivesTheRightChannelsResult)
{
    const auto input = effect_convention::testSignal (6000, 8).left;

    auto stereo = settledFlanger (48000.0, 0.8f);
    auto left = input, right = input;
    render (*stereo, left, right);

    auto mono = settledFlanger (48000.0, 0.8f);
    auto channel = input;
    // Left and right pointers name the same buffer, so whatever the flanger writes last for a
    // sample is what stays in it.
    for (int pos = 0; pos < (int) channel.size(); pos += 256)
        mono->process (channel.data() + pos, channel.data() + pos, std::min (256, (int) channel.size() - pos));

    EXPECT_EQ (channel, right);
    // The wet path must have changed the signal, so the equality above is not one between two
    // copies of the dry input.
    EXPECT_GT (maxDifference (channel, input), 1.0e-2);
}

TEST (FlangerEffect, WorksBeforePrepare)
{
    FlangerEffect flanger;
    // An unprepared flanger reports 44.1 kHz and must still process at that rate.
    EXPECT_EQ (flanger.getSampleRate(), 44100.0);
    flanger.mixControl.setTargets (1.0f, true);

    const auto input = sine (8000, 300.0, 44100.0);
    auto left = input, right = input;
    render (flanger, left, right);

    for (const float s : left)
        ASSERT_TRUE (std::isfinite (s));
    // The first 1000 samples are skipped because the wet signal needs about a delay's time before
    // it differs from the input.
    EXPECT_GT (maxDifference (left, input, 1000), 1.0e-2);
}

TEST (FlangerEffect, OwnsTheModelsFixedSettings)
{
    // Nobody outside the flanger sets its model: a fresh one already runs with the fixed settings
    // and sounds exactly like one that had them applied again by hand.
    FlangerEffect fresh, configured;
    configured.setStereoPhaseOffset (0.0f);
    configured.setEmphasis (0.5f);
    configured.setTimeConstantA (0.04);
    configured.setTimeConstantB (0.08);
    configured.setTimeConstantC (0.004);
    configured.applyFixedSettings();

    // A fresh flanger already runs 256 stages with the compander on.
    EXPECT_EQ (fresh.getStageCount(), 256);
    EXPECT_TRUE (fresh.isCompanderOn());

    std::vector<float> outputs[2];
    FlangerEffect* flangers[2] = { &fresh, &configured };
    for (int k = 0; k < 2; ++k)
    {
        auto& f = *flangers[k];
        f.setNoiseSeed (7);
        f.prepare (48000.0, 256);
        f.mixControl.setTargets (1.0f, true);
        f.setLfoRate (3.0);
        std::vector<float> left (4096), right (4096);
        // Both channels get the same 0.5-level sine at 0.05 radians a sample.
        for (size_t i = 0; i < left.size(); ++i)
            left[i] = right[i] = (float) std::sin ((double) i * 0.05) * 0.5f;
        f.process (left.data(), right.data(), (int) left.size());
        outputs[k] = left;
        // Left and right are joined into one vector so a single equality covers both channels.
        outputs[k].insert (outputs[k].end(), right.begin(), right.end());
    }
    EXPECT_EQ (outputs[0], outputs[1]);
    EXPECT_GT (*std::max_element (outputs[0].begin(), outputs[0].end()), 0.1f) << "the flanger sounded";
}

//==================================================================================================
namespace
{
/** Bitwise equality of two float sequences, with the first differing index. */
::testing::AssertionResult sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size();
    for (size_t i = 0; i < a.size(); ++i)
        if (std::memcmp (&a[i], &b[i], sizeof (float)) != 0)
            return ::testing::AssertionFailure() << "sample " << i << ": " << a[i] << " and " << b[i];
    return ::testing::AssertionSuccess();
}
} // namespace

TEST (FlangerDelayLine, SideBySideChannelsGiveTheFloatsOfTheChannelByChannelCalls)
{
    // Sweeps that cross the cutoff limit, the hold lengths and the shortest and longest delays,
    // with every switch of the model, at two rates; blocks of odd lengths.
    struct Case
    {
        double rate;
        bool antiAliasing, shelf;
        float holdMix, ratio;
        int stages;
    };
    const Case cases[] = {
        { 48000.0, true, true, 0.5f, 1.1f, 256 },
        { 44100.0, false, true, 0.0f, 1.1f, 256 },
        { 96000.0, true, false, 1.0f, 0.7f, 64 },
        { 22050.0, true, true, 0.3f, 2.0f, 1024 },
    };

    // Every case runs once with AVX allowed and once held to SSE2, so both kernel sets are
    // compared with the reference.
    for (const bool avx : { true, false })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (avx ? "AVX" : "SSE2");
            SCOPED_TRACE (c.rate);
            FlangerDelayLine lines[2];
            for (auto& line : lines)
            {
                line.setAntiAliasing (c.antiAliasing);
                line.setShelf (c.shelf);
                line.setHoldMix (c.holdMix);
                line.setFilterRatio (c.ratio);
                line.setStageCount (c.stages);
                // The guard is scoped to one prepare call, so the kernel choice it forces is what
                // that line keeps afterwards.
                const AvxChoice choice (avx); // the kernels are chosen when the line is prepared
                line.prepare (c.rate, 256, 2);
            }

            std::vector<float> out[2][2];
            int done = 0;
            // Five blocks of 1, 300, 4096, 77 and 1500 samples, 5974 in all; done carries time on,
            // so the signals continue across blocks.
            for (const int n : { 1, 300, 4096, 77, 1500 })
            {
                std::vector<double> delay[2] { std::vector<double> ((size_t) n), std::vector<double> ((size_t) n) };
                std::vector<float> input[2] { std::vector<float> ((size_t) n), std::vector<float> ((size_t) n) };
                std::vector<float> feedback[2] { std::vector<float> ((size_t) n), std::vector<float> ((size_t) n) };
                for (int i = 0; i < n; ++i)
                {
                    const double t = (double) (done + i);
                    delay[0][(size_t) i] = 0.00305 + 0.0032 * std::sin (t * 0.0011);       // 0 to 6.3 ms
                    // Every 997th sample starting at 5 asks channel 1 for a 2 second delay, long
                    // enough to reach the hold limit of 100 samples.
                    delay[1][(size_t) i] = i % 997 == 5 ? 2.0 : 0.003 + 0.0029 * std::cos (t * 0.0023);
                    // A spike of 3 every 501 samples drives channel 0 well beyond full scale.
                    input[0][(size_t) i] = (float) (0.6 * std::sin (t * 0.05) + (i % 501 == 0 ? 3.0 : 0.0));
                    input[1][(size_t) i] = (float) (0.4 * std::sin (t * 0.31 + 1.0));
                    feedback[0][(size_t) i] = 0.9f;
                    // Channel 1's feedback climbs from -0.5 by 0.0001 a sample, so it changes on
                    // every sample and crosses zero.
                    feedback[1][(size_t) i] = (float) (-0.5 + 0.0001 * (done + i));
                }

                for (int k = 0; k < 2; ++k)
                {
                    const double* d[] = { delay[0].data(), delay[1].data() };
                    const float* x[] = { input[0].data(), input[1].data() };
                    const float* f[] = { feedback[0].data(), feedback[1].data() };
                    std::vector<float> y[2] { std::vector<float> ((size_t) n), std::vector<float> ((size_t) n) };
                    float* yy[] = { y[0].data(), y[1].data() };
                    if (k == 0)
                        lines[k].processStereo (d, x, f, yy, n);
                    else
                        lines[k].processStereoReference (d, x, f, yy, n);
                    for (int ch = 0; ch < 2; ++ch)
                        out[k][ch].insert (out[k][ch].end(), y[ch].begin(), y[ch].end());
                }
                done += n;

                // After each block the clock, cutoff, hold count and channel 0 delay must also
                // match exactly, not only the output.
                EXPECT_EQ (lines[0].getClock(), lines[1].getClock());
                EXPECT_EQ (lines[0].getCutoff(), lines[1].getCutoff());
                EXPECT_EQ (lines[0].getHoldCount(), lines[1].getHoldCount());
                EXPECT_EQ (lines[0].getDelayTime (0), lines[1].getDelayTime (0));
            }

            EXPECT_TRUE (sameBits (out[0][0], out[1][0]));
            EXPECT_TRUE (sameBits (out[0][1], out[1][1]));

            // The states left behind match too: both lines carry on alike through the plain calls.
            std::vector<float> after[2];
            // 500 more samples per channel at a fixed 2 ms delay, through the single-channel
            // calls, show whether any hidden state differs between the two lines.
            for (int k = 0; k < 2; ++k)
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 500; ++i)
                    {
                        lines[k].setDelay (c, 0.002);
                        after[k].push_back (lines[k].read (c));
                        lines[k].write (c, 0.0f);
                    }
            EXPECT_TRUE (sameBits (after[0], after[1]));
        }
}

TEST (FlangerEffect, SideBySideKernelsGiveTheFloatsOfThePlainPath)
{
    // Settings that move while it plays: feedback, depth, rate, emphasis, the compander switched
    // off and on, a stereo offset; a loud burst and silence; blocks of odd sizes.
    for (const bool avx : { true, false })
    {
        SCOPED_TRACE (avx ? "AVX" : "SSE2");
        FlangerEffect fast, plain;
        // plain uses the reference kernels for every stage, while fast takes the kernels chosen at
        // prepare.
        plain.useReferenceKernels (true);
        const auto signal = effect_convention::testSignal (48000, 3);

        std::vector<float> out[2];
        FlangerEffect* flangers[] = { &fast, &plain };
        for (int k = 0; k < 2; ++k)
        {
            auto& f = *flangers[k];
            f.setNoiseSeed (99);
            {
                // The AVX choice only needs to hold during prepare, where the kernels are picked.
                const AvxChoice choice (avx);
                f.prepare (48000.0, 512);
            }
            f.mixControl.setTargets (0.7f, true);
            f.feedback.setTargetValue (-0.8f);
            f.setStereoPhaseOffset (0.5f);

            auto left = signal.left, right = signal.right;
            // 100 samples at 40 hit the left input, and 10000 samples of the right input are
            // silenced.
            for (int i = 20000; i < 20100; ++i)
                left[(size_t) i] = 40.0f;
            std::fill (right.begin() + 30000, right.begin() + 40000, 0.0f);

            int pos = 0, blockIndex = 0;
            while (pos < (int) left.size())
            {
                // Block sizes run from 1 to 700, following (blockIndex x 389) mod 700 + 1, so
                // blocks of odd and uneven sizes are tested.
                const int n = std::min ((int) left.size() - pos, 1 + (blockIndex * 389) % 700);
                // Every ninth block cycle changes one setting at blocks 1, 3, 5, 7 and 8, so
                // settings move between blocks while sound plays.
                switch (blockIndex % 9)
                {
                    case 1: f.setLfoDepth (blockIndex % 2 == 0 ? 1.0f : 0.3f); break;
                    case 3: f.feedback.setTargetValue (blockIndex % 2 == 0 ? 0.95f : -0.2f); break;
                    case 5: f.setEmphasis (blockIndex % 4 == 1 ? 0.8f : 0.5f); break;
                    case 7: f.setCompander (blockIndex % 4 != 3); break;
                    case 8: f.setLfoRate (0.5 + blockIndex % 7); break;
                    default: break;
                }
                f.process (left.data() + pos, right.data() + pos, n);
                pos += n;
                ++blockIndex;
            }
            out[k] = left;
            out[k].insert (out[k].end(), right.begin(), right.end());
        }

        EXPECT_TRUE (sameBits (out[0], out[1]));
    }
}

TEST (FlangerEffect, IdlingLeavesTheSweepClockHoldAndNoiseAsTheSampleBySampleCatchUpDoes)
{
    // Short delays and few stages make the hold length swing between 1 and 9 samples over the
    // sweep, so the hold count's shortcut has to find where it changes. The noise is switched off
    // for each silence (with it the flanger would not idle) and on again after it, so the sound
    // resumes with the noise drawn from where running would have left its sequence: every float
    // must match. Without the shelf the tail is short.
    struct Case
    {
        int stages;
        float depth;
        double rate;
        int silentBlock;
    };
    // Each case pairs a stage count, depth and LFO rate with the block size of the silence.
    const Case cases[] = { { 64, 1.0f, 1.7, 256 }, { 256, 0.75f, 0.5, 1000 }, { 16, 1.0f, 19.0, 37 }, { 512, 0.2f, 6.0, 4096 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stages);
        FlangerEffect fast, plain;
        plain.useReferenceKernels (true);
        std::vector<float> out[2];
        double clock[2] {}, delay[2] {};
        int hold[2] {};

        FlangerEffect* flangers[] = { &fast, &plain };
        for (int k = 0; k < 2; ++k)
        {
            auto& f = *flangers[k];
            f.setNoiseSeed (5);
            f.setShelf (false);
            f.setStageCount (c.stages);
            f.setLfoDepth (c.depth);
            f.setLfoRate (c.rate);
            f.setStereoPhaseOffset (0.3f);
            f.feedback.setTargetValue (0.3f);
            f.prepare (48000.0, 512);
            f.mixControl.setTargets (1.0f, true);

            // Three rounds of sound followed by silence test idling more than once, each time
            // picking up from where the last idle left off.
            for (int round = 0; round < 3; ++round)
            {
                auto sound = sine (12000, 440.0, 48000.0);
                auto right = sound;
                render (f, sound, right, 500);
                out[k].insert (out[k].end(), sound.begin(), sound.end());

                f.setNoiseLevel (0.0f);
                std::vector<float> silence ((size_t) c.silentBlock, 0.0f), silenceRight = silence;
                // About four seconds of silence: 4 x 48000 / 256 = 750 blocks of 256, or 5189
                // blocks of 37.
                for (int b = 0; b < 4 * 48000 / c.silentBlock; ++b)
                {
                    std::fill (silence.begin(), silence.end(), 0.0f);
                    std::fill (silenceRight.begin(), silenceRight.end(), 0.0f);
                    f.process (silence.data(), silenceRight.data(), c.silentBlock);
                }
                EXPECT_TRUE (f.isIdle());
                // 10^-4.5 is the noise level the flanger starts with again, about 3.2e-5.
                f.setNoiseLevel ((float) std::pow (10.0, -4.5));
            }
            clock[k] = f.getDelayLine().getClock();
            delay[k] = f.getDelayLine().getDelayTime (0);
            hold[k] = f.getDelayLine().getHoldCount();
        }

        // Idling must leave the clock, channel 0 delay and hold count exactly where
        // sample-by-sample processing through the silence would have left them.
        EXPECT_EQ (clock[0], clock[1]);
        EXPECT_EQ (delay[0], delay[1]);
        EXPECT_EQ (hold[0], hold[1]);
        EXPECT_TRUE (sameBits (out[0], out[1]));
    }
}
