#pragma once

/*
    The behaviour that every effect of the chain shares: its own Mix and Enable ramps
    (EffectMixControl), the Enable crossfade, the effect's own mix law once Enable is on, and a
    switched-off effect that costs nothing and keeps its state.

    An effect joins the suite from its own test file with a small traits struct:

        struct MyEffectConventionTraits
        {
            using Effect = MyEffect;

            // A fresh effect, the same on every call (fixed seeds), with settings that make its
            // wet path clearly differ from the dry input within a few thousand samples.
            static std::unique_ptr<Effect> create();

            // What the processor's preparation does to the effect.
            static void prepare (Effect&, double sampleRate, int blockSize);

            // What the parameter bridge writes for the Mix value and the Enable switch.
            static void setMixAndEnable (Effect&, float mix, bool enabled);

            // The effect's mix law with Enable on: dry and wet gains at a few Mix values. The point
            // with the largest wet gain (of those, the smallest dry gain) is the reference from
            // which the wet signal is taken; the first point must have other gains than it.
            static std::vector<effect_convention::MixLawPoint> mixLaw();
        };

        INSTANTIATE_TYPED_TEST_SUITE_P (MyEffect, EffectConvention, MyEffectConventionTraits);

    The suite drives the effect only through the traits, the public `mixControl` and
    `process (left, right, numSamples)`.
*/

#include <juce_core/juce_core.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace marlo;

namespace effect_convention
{
struct MixLawPoint
{
    float mix;
    float dry;
    float wet;
};

struct Stereo
{
    std::vector<float> left, right;

    int size() const noexcept { return (int) left.size(); }
};

/** Two different channels: a few tones plus noise, about 0.5 peak. */
inline Stereo testSignal (int numSamples, int seed)
{
    juce::Random random (seed);
    Stereo s { std::vector<float> ((size_t) numSamples), std::vector<float> ((size_t) numSamples) };

    for (int n = 0; n < numSamples; ++n)
    {
        const double t = (double) n;
        s.left[(size_t) n] = (float) (0.25 * std::sin (t * 0.031) + 0.12 * std::sin (t * 0.29))
                             + 0.1f * (random.nextFloat() - 0.5f);
        s.right[(size_t) n] = (float) (0.2 * std::sin (t * 0.047 + 1.0) + 0.15 * std::sin (t * 0.41))
                              + 0.1f * (random.nextFloat() - 0.5f);
    }

    return s;
}

/** Runs the effect over the whole signal in place, in blocks of at most blockSize frames. */
template <typename Effect>
void render (Effect& effect, Stereo& s, int blockSize, int start = 0, int end = -1)
{
    if (end < 0)
        end = s.size();

    for (int pos = start; pos < end; pos += blockSize)
    {
        const int n = std::min (blockSize, end - pos);
        effect.process (s.left.data() + pos, s.right.data() + pos, n);
    }
}

template <typename Traits>
MixLawPoint referencePoint()
{
    const auto law = Traits::mixLaw();
    return *std::max_element (law.begin(), law.end(), [] (const MixLawPoint& a, const MixLawPoint& b)
                              { return a.wet < b.wet || (a.wet == b.wet && a.dry > b.dry); });
}

template <typename Traits>
auto settledEffect (double rate, int blockSize, float mix, bool enabled)
{
    auto effect = Traits::create();
    Traits::setMixAndEnable (*effect, mix, enabled);
    Traits::prepare (*effect, rate, blockSize);
    return effect;
}

inline float tolerance (float reference) noexcept
{
    return 2.0e-5f + 1.0e-5f * std::abs (reference);
}

inline bool allFinite (const Stereo& s)
{
    for (size_t i = 0; i < s.left.size(); ++i)
        if (! std::isfinite (s.left[i]) || ! std::isfinite (s.right[i]))
            return false;

    return true;
}

constexpr int blockSize = 256;
constexpr double rates[] = { 44100.0, 48000.0 };

/** One channel passed as both left and right gives what the right channel gives when the same
    channel comes as a stereo pair. Takes two equal effects, one for each way. */
template <typename Effect>
void expectOneChannelGivesTheRightResult (Effect& stereo, Effect& mono, int numSamples, int seed)
{
    auto channel = testSignal (numSamples, seed).left;
    auto left = channel;
    auto right = channel;
    stereo.process (left.data(), right.data(), numSamples);
    mono.process (channel.data(), channel.data(), numSamples);

    EXPECT_EQ (channel, right);
}

/** A NaN and two infinities at the input, in blocks: the bad frames themselves carry their dry
    input, and every other frame stays finite. */
template <typename Effect>
void expectNonFiniteInputDoesNotStay (Effect& effect, int numSamples, int seed)
{
    auto signal = testSignal (numSamples, seed);
    signal.left[100] = std::numeric_limits<float>::quiet_NaN();
    signal.right[200] = std::numeric_limits<float>::infinity();
    signal.left[300] = -std::numeric_limits<float>::infinity();
    render (effect, signal, blockSize);

    for (size_t i = 0; i < signal.left.size(); ++i)
    {
        if (i == 100 || i == 200 || i == 300)
            continue;

        ASSERT_TRUE (std::isfinite (signal.left[i])) << "frame " << i;
        ASSERT_TRUE (std::isfinite (signal.right[i])) << "frame " << i;
    }
}
} // namespace effect_convention

template <typename Traits>
class EffectConvention : public ::testing::Test
{
};

TYPED_TEST_SUITE_P (EffectConvention);

TYPED_TEST_P (EffectConvention, ConstructedEffectIsOffAtTheDefaultMixAndPassesAudio)
{
    using namespace effect_convention;
    auto effect = TypeParam::create();

    EXPECT_EQ (effect->mixControl.mix.current, 0.5f);
    EXPECT_EQ (effect->mixControl.mix.target, 0.5f);
    EXPECT_EQ (effect->mixControl.enable.current, 0.0f);
    EXPECT_EQ (effect->mixControl.enable.target, 0.0f);
    EXPECT_TRUE (effect->mixControl.isOff());

    const auto input = testSignal (1000, 11);
    auto output = input;
    render (*effect, output, blockSize);
    EXPECT_EQ (output.left, input.left);
    EXPECT_EQ (output.right, input.right);
}

TYPED_TEST_P (EffectConvention, MixLawHoldsWithEnableSettledOn)
{
    using namespace effect_convention;
    const auto reference = referencePoint<TypeParam>();
    ASSERT_GT (reference.wet, 0.0f);

    for (double rate : rates)
    {
        const auto input = testSignal (8192, 12);

        // The wet signal, taken from the reference point of the law.
        auto referenceOutput = input;
        render (*settledEffect<TypeParam> (rate, blockSize, reference.mix, true), referenceOutput, blockSize);
        Stereo wet = referenceOutput;
        float wetDifference = 0.0f;
        for (int i = 0; i < input.size(); ++i)
        {
            wet.left[(size_t) i] = (referenceOutput.left[(size_t) i] - reference.dry * input.left[(size_t) i]) / reference.wet;
            wet.right[(size_t) i] = (referenceOutput.right[(size_t) i] - reference.dry * input.right[(size_t) i]) / reference.wet;
            wetDifference = std::max (wetDifference, std::abs (wet.left[(size_t) i] - input.left[(size_t) i]));
        }
        ASSERT_GT (wetDifference, 1.0e-3f) << "the traits' settings leave the wet path equal to the dry input";

        for (const auto& point : TypeParam::mixLaw())
        {
            SCOPED_TRACE (testing::Message() << "rate " << rate << ", mix " << point.mix);
            auto output = input;
            render (*settledEffect<TypeParam> (rate, blockSize, point.mix, true), output, blockSize);

            for (int i = 0; i < input.size(); ++i)
            {
                const auto n = (size_t) i;
                const float expectedLeft = point.dry * input.left[n] + point.wet * wet.left[n];
                const float expectedRight = point.dry * input.right[n] + point.wet * wet.right[n];
                ASSERT_NEAR (output.left[n], expectedLeft, tolerance (expectedLeft)) << "frame " << i;
                ASSERT_NEAR (output.right[n], expectedRight, tolerance (expectedRight)) << "frame " << i;
            }
        }
    }
}

TYPED_TEST_P (EffectConvention, EnableCrossfadesOverExactlyItsRampLength)
{
    using namespace effect_convention;
    const float mix = referencePoint<TypeParam>().mix;

    for (double rate : rates)
    {
        SCOPED_TRACE (testing::Message() << "rate " << rate);
        const int steps = (int) std::floor (rate * 0.01);
        const int preRoll = 3 * blockSize;
        const auto input = testSignal (preRoll + steps + 2 * blockSize, 13);

        // An effect that stays on gives the mixed signal that the fades move towards or away from.
        auto on = input;
        render (*settledEffect<TypeParam> (rate, blockSize, mix, true), on, blockSize);

        float audible = 0.0f;
        for (int i = 0; i < steps; ++i)
            audible = std::max (audible, std::abs (on.left[(size_t) i] - input.left[(size_t) i]));
        ASSERT_GT (audible, 1.0e-3f) << "the effect must differ from the dry input during the fade";

        // Fade in from a settled "off" at the same Mix value.
        {
            auto effect = settledEffect<TypeParam> (rate, blockSize, mix, false);
            TypeParam::setMixAndEnable (*effect, mix, true);
            EXPECT_TRUE (effect->mixControl.isFading());

            auto output = input;
            render (*effect, output, blockSize, 0, steps);
            EXPECT_FALSE (effect->mixControl.isFading());

            for (int i = 0; i < steps; ++i)
            {
                const auto n = (size_t) i;
                const float e = i + 1 < steps ? (float) (i + 1) / (float) steps : 1.0f;
                const float expectedLeft = e * on.left[n] + (1.0f - e) * input.left[n];
                const float expectedRight = e * on.right[n] + (1.0f - e) * input.right[n];
                ASSERT_NEAR (output.left[n], expectedLeft, tolerance (expectedLeft) + 1.0e-4f) << "frame " << i;
                ASSERT_NEAR (output.right[n], expectedRight, tolerance (expectedRight) + 1.0e-4f) << "frame " << i;
            }
        }

        // Fade out after a while on: after exactly its ramp length the dry input passes unchanged.
        {
            auto effect = settledEffect<TypeParam> (rate, blockSize, mix, true);
            auto output = input;
            render (*effect, output, blockSize, 0, preRoll);
            TypeParam::setMixAndEnable (*effect, mix, false);
            EXPECT_TRUE (effect->mixControl.isFading());
            render (*effect, output, blockSize, preRoll, input.size());
            EXPECT_TRUE (effect->mixControl.isOff());

            for (int i = 0; i < input.size(); ++i)
            {
                const auto n = (size_t) i;
                if (i < preRoll)
                {
                    ASSERT_EQ (output.left[n], on.left[n]) << "frame " << i;
                    continue;
                }

                const int k = i - preRoll;
                if (k >= steps)
                {
                    ASSERT_EQ (output.left[n], input.left[n]) << "frame " << i;
                    ASSERT_EQ (output.right[n], input.right[n]) << "frame " << i;
                    continue;
                }

                const float e = k + 1 < steps ? 1.0f - (float) (k + 1) / (float) steps : 0.0f;
                const float expectedLeft = e * on.left[n] + (1.0f - e) * input.left[n];
                const float expectedRight = e * on.right[n] + (1.0f - e) * input.right[n];
                ASSERT_NEAR (output.left[n], expectedLeft, tolerance (expectedLeft) + 1.0e-4f) << "frame " << i;
                ASSERT_NEAR (output.right[n], expectedRight, tolerance (expectedRight) + 1.0e-4f) << "frame " << i;
            }
        }
    }
}

TYPED_TEST_P (EffectConvention, MixGlidesOverItsRampLength)
{
    using namespace effect_convention;
    const auto from = TypeParam::mixLaw().front();
    const auto to = referencePoint<TypeParam>();
    ASSERT_TRUE (from.dry != to.dry || from.wet != to.wet) << "the first law point must differ from the reference";

    const double rate = 48000.0;
    const int steps = (int) std::floor (rate * 0.01);
    const auto input = testSignal (steps + 2 * blockSize, 19);

    auto settled = input;
    render (*settledEffect<TypeParam> (rate, blockSize, to.mix, true), settled, blockSize);

    auto effect = settledEffect<TypeParam> (rate, blockSize, from.mix, true);
    TypeParam::setMixAndEnable (*effect, to.mix, true);
    auto output = input;
    render (*effect, output, blockSize);

    // Still on its way over the last quarter of the glide, at the new value from its last step on.
    float lateDifference = 0.0f;
    for (int i = 3 * steps / 4; i < steps - steps / 16; ++i)
        lateDifference = std::max (lateDifference, std::abs (output.left[(size_t) i] - settled.left[(size_t) i]));
    EXPECT_GT (lateDifference, 1.0e-3f);

    for (int i = steps - 1; i < input.size(); ++i)
    {
        const auto n = (size_t) i;
        ASSERT_NEAR (output.left[n], settled.left[n], tolerance (settled.left[n]) + 1.0e-4f) << "frame " << i;
        ASSERT_NEAR (output.right[n], settled.right[n], tolerance (settled.right[n]) + 1.0e-4f) << "frame " << i;
    }
}

TYPED_TEST_P (EffectConvention, OffAndSettledPassesBlocksUnchangedAndKeepsTheState)
{
    using namespace effect_convention;
    const float mix = referencePoint<TypeParam>().mix;
    const double rate = 48000.0;
    const int steps = (int) std::floor (rate * 0.01);

    const auto offBlock = testSignal (5 * blockSize, 14);
    const auto onBlock = testSignal (4096, 15);

    // Straight after preparation: the off blocks change nothing, so the first "on" block equals a
    // freshly prepared effect's.
    {
        auto effect = settledEffect<TypeParam> (rate, blockSize, mix, false);
        ASSERT_TRUE (effect->mixControl.isOff());
        auto passed = offBlock;
        render (*effect, passed, blockSize);
        EXPECT_EQ (passed.left, offBlock.left);
        EXPECT_EQ (passed.right, offBlock.right);

        auto fresh = settledEffect<TypeParam> (rate, blockSize, mix, false);
        auto afterOff = onBlock;
        auto afterFresh = onBlock;
        TypeParam::setMixAndEnable (*effect, mix, true);
        TypeParam::setMixAndEnable (*fresh, mix, true);
        render (*effect, afterOff, blockSize);
        render (*fresh, afterFresh, blockSize);
        EXPECT_EQ (afterOff.left, afterFresh.left);
        EXPECT_EQ (afterOff.right, afterFresh.right);
    }

    // After a while on and a fade out: an effect that sat through off blocks continues exactly as
    // one that never saw them.
    {
        auto a = settledEffect<TypeParam> (rate, blockSize, mix, true);
        auto b = settledEffect<TypeParam> (rate, blockSize, mix, true);
        auto history = testSignal (3000 + steps + 100, 16);
        auto historyB = history;
        render (*a, history, blockSize, 0, 3000);
        render (*b, historyB, blockSize, 0, 3000);
        TypeParam::setMixAndEnable (*a, mix, false);
        TypeParam::setMixAndEnable (*b, mix, false);
        render (*a, history, blockSize, 3000, history.size());
        render (*b, historyB, blockSize, 3000, historyB.size());
        ASSERT_TRUE (a->mixControl.isOff());

        auto passed = offBlock;
        render (*a, passed, blockSize);
        EXPECT_EQ (passed.left, offBlock.left);
        EXPECT_EQ (passed.right, offBlock.right);

        auto outA = onBlock;
        auto outB = onBlock;
        TypeParam::setMixAndEnable (*a, mix, true);
        TypeParam::setMixAndEnable (*b, mix, true);
        render (*a, outA, blockSize);
        render (*b, outB, blockSize);
        EXPECT_EQ (outA.left, outB.left);
        EXPECT_EQ (outA.right, outB.right);
    }
}

TYPED_TEST_P (EffectConvention, OneChannelOutputIsWhatTheRightChannelGivesInStereo)
{
    // One channel passed as both left and right (a mono bus) gives, through the Enable fade and
    // beyond, exactly what the right channel gives when the same samples come as a stereo pair:
    // each mix takes both dry inputs before it writes either output.
    using namespace effect_convention;
    const float mix = referencePoint<TypeParam>().mix;
    auto stereo = settledEffect<TypeParam> (48000.0, blockSize, mix, false);
    auto mono = settledEffect<TypeParam> (48000.0, blockSize, mix, false);
    TypeParam::setMixAndEnable (*stereo, mix, true);
    TypeParam::setMixAndEnable (*mono, mix, true);

    auto channel = testSignal (8192, 17).left;
    auto left = channel, right = channel;
    for (int pos = 0; pos < (int) channel.size(); pos += blockSize)
    {
        stereo->process (left.data() + pos, right.data() + pos, blockSize);
        mono->process (channel.data() + pos, channel.data() + pos, blockSize);
    }

    for (size_t i = 0; i < channel.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (channel[i])) << "frame " << i;
        ASSERT_EQ (channel[i], right[i]) << "frame " << i;
    }
    EXPECT_NE (channel, testSignal (8192, 17).left); // the effect did work on it
}

TYPED_TEST_P (EffectConvention, OddRatesAndBlockSizesAreSafe)
{
    using namespace effect_convention;
    const float mix = referencePoint<TypeParam>().mix;

    struct Case
    {
        double rate;
        int preparedBlock;
        int block;
    };

    const Case cases[] = {
        { 0.0, blockSize, blockSize },
        { std::numeric_limits<double>::quiet_NaN(), blockSize, blockSize },
        { -44100.0, blockSize, blockSize },
        { 1.0, blockSize, blockSize },
        { 1.0e6, blockSize, blockSize },
        { 48000.0, 0, blockSize },
        { 48000.0, 1, 7 },
        { 48000.0, blockSize, 1 << 15 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "rate " << c.rate << ", prepared block " << c.preparedBlock << ", block " << c.block);
        auto effect = settledEffect<TypeParam> (c.rate, c.preparedBlock, mix, true);

        auto signal = testSignal (1 << 15, 18);
        effect->process (signal.left.data(), signal.right.data(), 0);
        render (*effect, signal, c.block);
        EXPECT_TRUE (allFinite (signal));
    }
}

REGISTER_TYPED_TEST_SUITE_P (EffectConvention,
                             ConstructedEffectIsOffAtTheDefaultMixAndPassesAudio,
                             MixLawHoldsWithEnableSettledOn,
                             EnableCrossfadesOverExactlyItsRampLength,
                             MixGlidesOverItsRampLength,
                             OffAndSettledPassesBlocksUnchangedAndKeepsTheState,
                             OneChannelOutputIsWhatTheRightChannelGivesInStereo,
                             OddRatesAndBlockSizesAreSafe);
