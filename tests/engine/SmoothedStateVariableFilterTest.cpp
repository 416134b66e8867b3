/*
 * Tests a low-pass or high-pass state variable filter whose cutoff glides to each new request. The
 * tests cover how requested cutoffs are clamped, the linear ten-millisecond glide, and how
 * per-sample and stereo calls step that glide. They also cover what prepare does at the same or a
 * new rate, the settled and analytic frequency response, reset, and finite output at odd rates. A
 * last test checks that the block path matches a reference path bit for bit. Most tests start from
 * settledFilter, so no glide is pending, then compare outputs or cutoff readings with worked
 * values.
 */
#include "engine/dsp/SmoothedStateVariableFilter.h"

#include <juce_core/juce_core.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace marlo;

namespace
{
constexpr double pi = 3.14159265358979323846;
// NaN and infinity are fed in as cutoff requests and sample rates that the filter must still hold
// within range.
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

/** A filter at rest at the given rate, mode and cutoff. */
SmoothedStateVariableFilter settledFilter (double rate, int mode, float cutoff)
{
    SmoothedStateVariableFilter filter;
    filter.setMode (mode);
    filter.prepare (rate);
    filter.setCutoffFrequency (cutoff);
    // Calling reset after the cutoff request is what lets the glide tests start exactly on the
    // given cutoff rather than partway through a glide.
    filter.reset();
    return filter;
}

// Uniform noise in [-1, 1) from a seeded juce::Random, so each seed gives the same samples on
// every run and two filters fed copies can be compared for exact equality.
std::vector<float> noise (int n, int seed)
{
    juce::Random random (seed);
    std::vector<float> v ((size_t) n);
    for (auto& x : v)
        x = random.nextFloat() * 2.0f - 1.0f;
    return v;
}

/** The magnitude of the trapezoidal SVF with damping 0.5 at frequency f, from its analogue
    prototype under the pre-warped bilinear transform. */
double analyticMagnitude (int mode, double cutoff, double f, double rate)
{
    // omega is the pre-warped analogue frequency relative to the cutoff; at f equal to the cutoff
    // it is 1, so the denominator is sqrt(0 + 1) and both modes give gain 1, since damping 0.5
    // makes the middle term (2 * 0.5 * omega)^2 just omega squared.
    const double omega = std::tan (pi * f / rate) / std::tan (pi * cutoff / rate);
    const double denominator = std::sqrt ((1.0 - omega * omega) * (1.0 - omega * omega) + omega * omega);
    // The low-pass numerator is 1 and the high-pass one is omega squared; at 48 kHz, cutoff 1000
    // Hz and tone 100 Hz, omega is about 0.0999, so low-pass gives about 1.005 and high-pass about
    // 0.010, near -40 dB.
    return (mode == SmoothedStateVariableFilter::highPass ? omega * omega : 1.0) / denominator;
}
} // namespace

TEST (SmoothedStateVariableFilter, CutoffRequestsAreHeldWithinOneHertzAndTheLimit)
{
    struct Case
    {
        double rate;
        float request;
        float expectedLimit;
        float expectedTarget;
    };

    // The limit is 22000 Hz where the rate allows it, else one hertz under half the rate (15999 at
    // 32 kHz). Requests under 1 Hz, negative ones and NaN all become 1 Hz, while infinity becomes
    // the limit.
    const Case cases[] = {
        { 44100.0, 30000.0f, 22000.0f, 22000.0f },
        { 48000.0, 30000.0f, 22000.0f, 22000.0f },
        { 32000.0, 30000.0f, 15999.0f, 15999.0f },
        { 32000.0, 15000.0f, 15999.0f, 15000.0f },
        { 96000.0, 21999.5f, 22000.0f, 21999.5f },
        { 48000.0, 0.5f, 22000.0f, 1.0f },
        { 48000.0, -20.0f, 22000.0f, 1.0f },
        { 48000.0, notANumber, 22000.0f, 1.0f },
        { 48000.0, inf, 22000.0f, 22000.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "rate " << c.rate << ", request " << c.request);
        SmoothedStateVariableFilter filter;
        filter.prepare (c.rate);
        filter.setCutoffFrequency (c.request);

        // Exact float equality is used: the clamped values must be exactly these numbers.
        EXPECT_EQ (filter.getCutoffLimit(), c.expectedLimit);
        EXPECT_EQ (filter.getTargetCutoffFrequency(), c.expectedTarget);
    }
}

TEST (SmoothedStateVariableFilter, CutoffGlidesLinearlyOverTenMilliseconds)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (testing::Message() << "rate " << rate);
        auto filter = settledFilter (rate, SmoothedStateVariableFilter::lowPass, 1000.0f);
        // The glide length in frames is floor(rate * 0.01): 441 at 44.1 kHz, 480 at 48 kHz and 960
        // at 96 kHz.
        const int steps = (int) std::floor (rate * 0.01);

        filter.setCutoffFrequency (5000.0f);
        for (int i = 1; i <= steps; ++i)
        {
            float l = 0.0f, r = 0.0f;
            filter.processStereo (&l, &r, 1);
            // The ramp is linear in hertz; at 48 kHz, frame 240 of 480 expects 1000 + 4000 * 0.5 =
            // 3000 Hz.
            const float expected = 1000.0f + 4000.0f * (float) i / (float) steps;
            ASSERT_NEAR (filter.getCutoffFrequency(), expected, 0.05f) << "frame " << i;
            // isGliding must stay true through every frame but the last and turn false on the
            // final step.
            ASSERT_EQ (filter.isGliding(), i < steps) << "frame " << i;
        }
        // After the last step the cutoff must equal the target exactly, not merely within the 0.05
        // Hz tolerance.
        EXPECT_EQ (filter.getCutoffFrequency(), 5000.0f);
    }
}

TEST (SmoothedStateVariableFilter, SampleCallsStepTheGlideOnChannelZeroOnly)
{
    auto stereo = settledFilter (48000.0, SmoothedStateVariableFilter::lowPass, 300.0f);
    // The copy is taken while at rest, so both filters share the same state and each gets its own
    // identical cutoff request.
    auto bySample = stereo;
    stereo.setCutoffFrequency (9000.0f);
    bySample.setCutoffFrequency (9000.0f);

    // Channel-1 calls alone never move the cutoff.
    auto channelOneOnly = bySample;
    for (int i = 0; i < 1000; ++i)
        channelOneOnly.processSample (0.5f, 1);
    EXPECT_EQ (channelOneOnly.getCutoffFrequency(), 300.0f);

    // Channel 0 then channel 1 per frame is the same filter as the stereo call.
    auto left = noise (2000, 1);
    auto right = noise (2000, 2);
    auto leftBySample = left;
    auto rightBySample = right;

    // The stereo call runs first. The copy is then fed channel 0 and channel 1 in turn for each
    // frame, so its glide steps once per frame, and both channels must match bit for bit.
    stereo.processStereo (left.data(), right.data(), (int) left.size());
    for (size_t i = 0; i < leftBySample.size(); ++i)
    {
        leftBySample[i] = bySample.processSample (leftBySample[i], 0);
        rightBySample[i] = bySample.processSample (rightBySample[i], 1);
    }

    EXPECT_EQ (left, leftBySample);
    EXPECT_EQ (right, rightBySample);
}

TEST (SmoothedStateVariableFilter, PrepareAtTheSameRateChangesNothing)
{
    SmoothedStateVariableFilter a;
    a.setCutoffFrequency (200.0f);
    a.prepare (48000.0);
    a.setCutoffFrequency (3000.0f);
    // b never gets the second prepare, so it serves as the reference for an untouched glide and
    // filter state.
    auto b = a;

    auto left = noise (3000, 3);
    auto right = noise (3000, 4);
    auto leftB = left;
    auto rightB = right;

    // Mid-glide: a second prepare at the same rate neither ends the glide nor touches the state.
    a.processStereo (left.data(), right.data(), 100);
    b.processStereo (leftB.data(), rightB.data(), 100);
    const float cutoffBefore = a.getCutoffFrequency();
    a.prepare (48000.0);
    EXPECT_EQ (a.getCutoffFrequency(), cutoffBefore);
    EXPECT_TRUE (a.isGliding());

    // Both continue over the remaining 2900 frames; any change the extra prepare made to the glide
    // or state would show as a sample mismatch here.
    a.processStereo (left.data() + 100, right.data() + 100, 2900);
    b.processStereo (leftB.data() + 100, rightB.data() + 100, 2900);
    EXPECT_EQ (left, leftB);
    EXPECT_EQ (right, rightB);
}

TEST (SmoothedStateVariableFilter, PrepareAtANewRateEndsTheGlideAtTheLimitedTarget)
{
    SmoothedStateVariableFilter filter;
    filter.prepare (48000.0);
    // 20000 Hz is under the 22000 Hz limit at 48 kHz, so a glide from the initial cutoff starts.
    filter.setCutoffFrequency (20000.0f);
    ASSERT_TRUE (filter.isGliding());

    // At 32 kHz the limit falls to 15999 Hz; the new-rate prepare must land both current and
    // target on that value at once instead of gliding there.
    filter.prepare (32000.0);
    EXPECT_FALSE (filter.isGliding());
    EXPECT_EQ (filter.getCutoffFrequency(), 15999.0f);
    EXPECT_EQ (filter.getTargetCutoffFrequency(), 15999.0f);
}

TEST (SmoothedStateVariableFilter, ConstantInputSettlesToItselfInLowPassAndToZeroInHighPass)
{
    struct Case
    {
        int mode;
        float expected;
    };

    // Low-pass has unity gain at DC, so a constant 0.75 settles to 0.75; high-pass has zero gain
    // at DC, so it settles to 0.
    for (const auto& c : { Case { SmoothedStateVariableFilter::lowPass, 0.75f }, Case { SmoothedStateVariableFilter::highPass, 0.0f } })
    {
        SCOPED_TRACE (testing::Message() << "mode " << c.mode);
        auto filter = settledFilter (48000.0, c.mode, 200.0f);
        // One second at 48 kHz with a 200 Hz cutoff spans many time constants, enough to settle
        // within 1e-5.
        std::vector<float> left (48000, 0.75f), right (48000, 0.75f);
        filter.processStereo (left.data(), right.data(), (int) left.size());

        EXPECT_NEAR (left.back(), c.expected, 1.0e-5f);
        EXPECT_NEAR (right.back(), c.expected, 1.0e-5f);
    }
}

TEST (SmoothedStateVariableFilter, MagnitudeFollowsTheAnalyticResponse)
{
    struct Case
    {
        double rate;
        int mode;
        float cutoff;
        double frequency;
    };

    const auto lp = SmoothedStateVariableFilter::lowPass;
    const auto hp = SmoothedStateVariableFilter::highPass;
    const Case cases[] = {
        { 48000.0, lp, 1000.0f, 100.0 },  { 48000.0, lp, 1000.0f, 1000.0 }, { 48000.0, lp, 1000.0f, 5000.0 },
        { 48000.0, lp, 1000.0f, 15000.0 }, { 48000.0, hp, 1000.0f, 100.0 }, { 48000.0, hp, 1000.0f, 1000.0 },
        { 48000.0, hp, 1000.0f, 5000.0 }, { 44100.0, lp, 6600.0f, 3000.0 }, { 44100.0, lp, 6600.0f, 12000.0 },
        { 44100.0, hp, 200.0f, 50.0 },     { 44100.0, hp, 15.9f, 10.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "rate " << c.rate << ", mode " << c.mode << ", cutoff " << c.cutoff
                                         << ", tone " << c.frequency);
        auto filter = settledFilter (c.rate, c.mode, c.cutoff);

        // Two seconds to settle, then one second (a whole number of cycles) to measure.
        const int settle = (int) (2.0 * c.rate);
        const int measure = (int) c.rate;
        std::vector<float> left ((size_t) (settle + measure)), right;
        for (size_t n = 0; n < left.size(); ++n)
            left[n] = (float) std::sin (2.0 * pi * c.frequency * (double) n / c.rate);
        right = left;
        filter.processStereo (left.data(), right.data(), (int) left.size());

        // This is a single-bin DFT over the measure window: correlating with the sine and cosine
        // of the tone gives its amplitude as 2/N times the length of (sinPart, cosPart), which is
        // 1 for a unit sine passed unchanged.
        double sinPart = 0.0, cosPart = 0.0;
        for (int n = settle; n < settle + measure; ++n)
        {
            const double phase = 2.0 * pi * c.frequency * (double) n / c.rate;
            sinPart += left[(size_t) n] * std::sin (phase);
            cosPart += left[(size_t) n] * std::cos (phase);
        }
        const double measured = 2.0 / measure * std::sqrt (sinPart * sinPart + cosPart * cosPart);
        const double expected = analyticMagnitude (c.mode, c.cutoff, c.frequency, c.rate);

        // Comparing in decibels makes the 0.02 dB tolerance relative at every gain, including
        // high-pass cases near -40 dB.
        EXPECT_NEAR (20.0 * std::log10 (measured), 20.0 * std::log10 (expected), 0.02);
        // Identical inputs on both channels must give identical outputs, so both channels run the
        // same coefficients and arithmetic.
        EXPECT_EQ (left, right);
    }
}

TEST (SmoothedStateVariableFilter, ResetClearsTheState)
{
    auto filter = settledFilter (44100.0, SmoothedStateVariableFilter::lowPass, 500.0f);
    auto left = noise (1000, 5);
    auto right = noise (1000, 6);
    filter.processStereo (left.data(), right.data(), 1000);

    // After reset, silence in must give exact zeros out, so nothing of the noise may remain in the
    // filter state.
    filter.reset();
    std::vector<float> silentLeft (256, 0.0f), silentRight (256, 0.0f);
    filter.processStereo (silentLeft.data(), silentRight.data(), 256);

    for (size_t i = 0; i < silentLeft.size(); ++i)
    {
        ASSERT_EQ (silentLeft[i], 0.0f);
        ASSERT_EQ (silentRight[i], 0.0f);
    }
}

TEST (SmoothedStateVariableFilter, OddSampleRatesKeepTheOutputFinite)
{
    // These are a zero, negative, NaN, tiny and huge rate; for each, the output must stay finite
    // while a glide runs over noise.
    for (double rate : { 0.0, -48000.0, (double) notANumber, 1.0, 3.0, 1.0e6, 1.0e12 })
    {
        for (int mode : { SmoothedStateVariableFilter::lowPass, SmoothedStateVariableFilter::highPass })
        {
            SCOPED_TRACE (testing::Message() << "rate " << rate << ", mode " << mode);
            SmoothedStateVariableFilter filter;
            filter.setMode (mode);
            filter.prepare (rate);
            filter.setCutoffFrequency (1000.0f);
            filter.reset();
            // The second request after reset forces a glide from 1000 Hz toward 15000 Hz, so the
            // odd rates are tested mid-glide too.
            filter.setCutoffFrequency (15000.0f);

            auto left = noise (4096, 7);
            auto right = noise (4096, 8);
            filter.processStereo (left.data(), right.data(), 4096);
            for (size_t i = 0; i < left.size(); ++i)
            {
                ASSERT_TRUE (std::isfinite (left[i])) << "sample " << i;
                ASSERT_TRUE (std::isfinite (right[i])) << "sample " << i;
            }
        }
    }
}

TEST (SmoothedStateVariableFilter, StereoBlocksGiveTheFloatsOfSampleBySampleCalls)
{
    // Both modes, settled and gliding (the glide runs through the plain path), a block ending
    // in the middle of a glide, and one buffer passed as both channels.
    for (const int mode : { (int) SmoothedStateVariableFilter::lowPass, (int) SmoothedStateVariableFilter::highPass })
    {
        SCOPED_TRACE (mode);
        // fast is driven through processStereo and plain through processStereoReference; with
        // identical setup and input, every output float must match.
        SmoothedStateVariableFilter fast, plain;
        for (auto* f : { &fast, &plain })
        {
            f->setMode (mode);
            f->prepare (48000.0);
            f->setCutoffFrequency (900.0f);
            f->reset();
        }

        std::vector<float> left (20000), right (20000);
        for (size_t i = 0; i < left.size(); ++i)
        {
            // A 5.0 spike every 777 samples on the left adds sharp transients on top of the slow
            // sine.
            left[i] = (float) std::sin ((double) i * 0.03) + (i % 777 == 0 ? 5.0f : 0.0f);
            right[i] = (float) std::cos ((double) i * 0.21);
        }
        auto l2 = left, r2 = right;

        int pos = 0, block = 0;
        // The block lengths sum to 20000, the buffer length; new cutoffs arrive before block 1 and
        // before block 3.
        for (const int n : { 100, 1000, 300, 5000, 13600 })
        {
            // The 4000 Hz request is made before the 1000-frame block, so at 48 kHz the 480-frame
            // glide runs inside it.
            if (block == 1)
                for (auto* f : { &fast, &plain })
                    f->setCutoffFrequency (4000.0f);
            if (block == 3)
            {
                // The same pointer is passed for both channels for one frame; both paths see the
                // same aliasing, so the float written there must agree too.
                fast.processStereo (left.data() + pos, left.data() + pos, 1); // one buffer as both
                plain.processStereoReference (l2.data() + pos, l2.data() + pos, 1);
                fast.setCutoffFrequency (120.0f);
                plain.setCutoffFrequency (120.0f);
            }
            fast.processStereo (left.data() + pos, right.data() + pos, n);
            plain.processStereoReference (l2.data() + pos, r2.data() + pos, n);
            pos += n;
            ++block;
        }

        // memcmp compares bit patterns, which is stricter than ==: a NaN, or -0.0 against 0.0,
        // also counts as a difference.
        EXPECT_EQ (0, std::memcmp (left.data(), l2.data(), left.size() * sizeof (float)));
        EXPECT_EQ (0, std::memcmp (right.data(), r2.data(), right.size() * sizeof (float)));
    }
}
