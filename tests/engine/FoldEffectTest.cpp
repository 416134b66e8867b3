/*
 * Checks FoldEffect against a reference built by hand: with Mix 1 and Enable on, each output
 * sample must equal sin(k · input) · gain passed through a 15.9 Hz high-pass, where k = 1 + 14 ·
 * drive. The other tests cover DC decaying away, reset clearing the high-pass, mono input,
 * non-finite input, and the shared convention suite run through FoldConventionTraits. The last
 * test requires the fast kernels to produce exactly the same bits as the reference kernels while
 * settings change between blocks of odd sizes.
 */
#include "engine/effects/FoldEffect.h"

#include "EffectConventionTests.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace marlo;

namespace
{
struct FoldConventionTraits
{
    using Effect = FoldEffect;

    // Drive 0.6 and gain 0.8 are settled rather than glided, so the convention tests start from a
    // steady, non-trivial fold.
    static std::unique_ptr<Effect> create()
    {
        auto fold = std::make_unique<FoldEffect>();
        fold->drive.settleAt (0.6f);
        fold->outputGain.settleAt (0.8f);
        return fold;
    }

    // The third argument is ignored and the block size is always 512; reset() follows prepare() so
    // every run starts from cleared state.
    static void prepare (Effect& fold, double rate, int)
    {
        fold.prepare (rate, 512);
        fold.reset();
    }

    static void setMixAndEnable (Effect& fold, float mix, bool enabled) { fold.mixControl.setTargets (mix, enabled); }

    static std::vector<effect_convention::MixLawPoint> mixLaw()
    {
        // In each point the second value is 1 − mix and the third equals mix, a linear law from
        // Mix 0 to Mix 1.
        return { { 0.0f, 1.0f, 0.0f }, { 0.25f, 0.75f, 0.25f }, { 0.5f, 0.5f, 0.5f }, { 0.75f, 0.25f, 0.75f }, { 1.0f, 0.0f, 1.0f } };
    }
};

/** A fold that runs wet only (Mix 1, Enable on, settled) with the given drive and gain. */
std::unique_ptr<FoldEffect> wetFold (double rate, float driveValue, float gain)
{
    auto fold = std::make_unique<FoldEffect>();
    fold->drive.settleAt (driveValue);
    fold->outputGain.settleAt (gain);
    fold->mixControl.setTargets (1.0f, true);
    fold->prepare (rate, 512);
    fold->reset();
    return fold;
}

constexpr double pi = 3.14159265358979323846;
} // namespace

// Runs every shared EffectConvention typed test against FoldEffect, using the traits above.
INSTANTIATE_TYPED_TEST_SUITE_P (Fold, EffectConvention, FoldConventionTraits);

TEST (FoldEffect, WetPathIsTheHighPassedSineOfTheDrivenInput)
{
    struct Case
    {
        float driveFrom, driveTo, gainFrom, gainTo, amplitude;
    };

    const Case cases[] = {
        { 0.0f, 0.0f, 1.0f, 1.0f, 0.05f },
        { 0.0f, 0.0f, 1.0f, 1.0f, 1.0f },
        { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f },  // sin (15 x): several folds per half cycle
        { 0.25f, 0.25f, 0.5f, 0.5f, 0.7f },
        { 0.0f, 1.0f, 1.0f, 0.5f, 0.8f },  // both settings gliding at once
    };

    const double rate = 48000.0;
    const int n = 4800;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "drive " << c.driveFrom << " to " << c.driveTo << ", gain " << c.gainFrom
                                         << " to " << c.gainTo << ", amplitude " << c.amplitude);
        auto fold = wetFold (rate, c.driveFrom, c.gainFrom);
        // wetFold settled the From values, so these targets start glides from the first sample;
        // cases with equal From and To values do not glide.
        fold->setDriveTarget (c.driveTo);
        fold->setOutputGainTarget (c.gainTo);

        // The reference: the same 10 ms glides and a separate 15.9 Hz high-pass.
        marlo::ParameterRamp drive, gain;
        drive.settleAt (c.driveFrom);
        gain.settleAt (c.gainFrom);
        drive.reset (rate);
        gain.reset (rate);
        drive.setTarget (c.driveTo);
        gain.setTarget (c.gainTo);
        SmoothedStateVariableFilter highPass;
        highPass.setMode (SmoothedStateVariableFilter::highPass);
        highPass.setCutoffFrequency (15.9f);
        highPass.prepare (rate);
        highPass.reset();

        // The left channel is a 100 Hz sine and the right a 150 Hz cosine, so the channels differ
        // and the right one starts at full amplitude.
        std::vector<float> left ((size_t) n), right ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            left[(size_t) i] = c.amplitude * (float) std::sin (2.0 * pi * 100.0 * i / rate);
            right[(size_t) i] = c.amplitude * (float) std::cos (2.0 * pi * 150.0 * i / rate);
        }
        // The copies are needed because process() overwrites left and right in place.
        const auto inLeft = left;
        const auto inRight = right;
        fold->process (left.data(), right.data(), n);

        for (int i = 0; i < n; ++i)
        {
            // The reference advances its ramps once per frame, in step with the effect. Drive 0
            // gives k = 1, drive 0.25 gives k = 4.5 and drive 1 gives k = 15.
            const float k = 1.0f + 14.0f * drive.next();
            const float g = gain.next();
            // A single filter serves both channels; the channel index 0 or 1 keeps each channel's
            // state apart.
            const float expectedLeft = highPass.processSample (std::sin (k * inLeft[(size_t) i]) * g, 0);
            const float expectedRight = highPass.processSample (std::sin (k * inRight[(size_t) i]) * g, 1);
            ASSERT_NEAR (left[(size_t) i], expectedLeft, 1.0e-5f) << "frame " << i;
            ASSERT_NEAR (right[(size_t) i], expectedRight, 1.0e-5f) << "frame " << i;
        }
    }
}

TEST (FoldEffect, ConstantInputDecaysToZero)
{
    const double rate = 48000.0;
    auto fold = wetFold (rate, 0.0f, 1.0f);
    const int n = (int) rate * 2;
    std::vector<float> left ((size_t) n, 0.5f), right ((size_t) n, -0.3f);
    fold->process (left.data(), right.data(), n);

    // Drive 0 gives k = 1 and gain is 1, so before the high-pass has moved the output is just sin
    // of the constant input.
    EXPECT_NEAR (left.front(), std::sin (0.5f), 0.01f);
    EXPECT_NEAR (right.front(), std::sin (-0.3f), 0.01f);
    // After a tenth of a second (sample 4800) the left output must have fallen below half of its
    // first value.
    EXPECT_LT (std::abs (left[(size_t) rate / 10]), 0.5f * std::sin (0.5f));
    EXPECT_LT (std::abs (left.back()), 1.0e-4f);
    EXPECT_LT (std::abs (right.back()), 1.0e-4f);
}

TEST (FoldEffect, ResetClearsTheHighPass)
{
    const double rate = 44100.0;
    auto used = wetFold (rate, 0.3f, 0.9f);
    // Constant input leaves the high-pass state charged, so reset() has something to clear.
    std::vector<float> dcLeft (4000, 0.4f), dcRight (4000, 0.2f);
    used->process (dcLeft.data(), dcRight.data(), 4000);
    used->reset();

    auto fresh = wetFold (rate, 0.3f, 0.9f);
    auto signal = effect_convention::testSignal (2000, 21);
    auto afterReset = signal;
    auto afterFresh = signal;
    // Both effects render the same signal in 256-sample blocks, and the outputs must match
    // exactly.
    effect_convention::render (*used, afterReset, 256);
    effect_convention::render (*fresh, afterFresh, 256);

    EXPECT_EQ (afterReset.left, afterFresh.left);
    EXPECT_EQ (afterReset.right, afterFresh.right);
}

TEST (FoldEffect, OneChannelIsTakenAsLeftAndAsRightAndTheRightResultStays)
{
    auto stereoFold = wetFold (48000.0, 0.5f, 1.0f);
    auto monoFold = wetFold (48000.0, 0.5f, 1.0f);
    // Mix 0.7 makes the output depend on both the dry and the wet signal.
    stereoFold->mixControl.setTargets (0.7f, true);
    monoFold->mixControl.setTargets (0.7f, true);

    effect_convention::expectOneChannelGivesTheRightResult (*stereoFold, *monoFold, 3000, 22);
}

TEST (FoldEffect, NonFiniteInputDoesNotStayInTheEffect)
{
    auto fold = wetFold (48000.0, 0.5f, 1.0f);
    effect_convention::expectNonFiniteInputDoesNotStay (*fold, 4096, 23);
}

TEST (FoldEffect, SideBySideChannelsGiveTheFloatsOfThePlainPath)
{
    // Drive, gain, Mix and Enable moving, loud and non-finite input, blocks of odd sizes.
    FoldEffect fast, plain;
    // This instance runs the reference kernels and serves as the standard the default instance
    // must match.
    plain.useReferenceKernels (true);
    auto signal = effect_convention::testSignal (30000, 6);
    signal.left[500] = std::numeric_limits<float>::infinity();
    signal.right[9000] = std::numeric_limits<float>::quiet_NaN();
    for (int i = 12000; i < 12100; ++i)
        signal.left[(size_t) i] = 30.0f;

    std::vector<float> out[2];
    FoldEffect* folds[] = { &fast, &plain };
    for (int k = 0; k < 2; ++k)
    {
        auto& f = *folds[k];
        f.prepare (48000.0, 512);
        f.setDriveTarget (0.3f);
        f.setOutputGainTarget (0.8f);
        f.mixControl.setTargets (0.7f, true);

        auto left = signal.left, right = signal.right;
        int pos = 0, blockIndex = 0;
        while (pos < (int) left.size())
        {
            // Block sizes cycle through 1 + (blockIndex · 211) mod 500: blocks 0 to 3 are 1, 212,
            // 423 and 135 samples long.
            const int n = std::min ((int) left.size() - pos, 1 + (blockIndex * 211) % 500);
            switch (blockIndex % 7)
            {
                case 1: f.setDriveTarget (0.1f * (float) (blockIndex % 10)); break;
                case 3: f.setOutputGainTarget (blockIndex % 2 == 0 ? 1.0f : 0.5f); break;
                // Mix runs from 0.2 to 0.9 and Enable turns off when blockIndex mod 6 is 5. Block
                // 5, for example, gets Mix 0.7 with Enable off.
                case 5: f.mixControl.setTargets (0.2f + 0.1f * (float) (blockIndex % 8), blockIndex % 6 != 5); break;
                default: break;
            }
            f.process (left.data() + pos, right.data() + pos, n);
            pos += n;
            ++blockIndex;
        }
        // The left samples come first and the right ones follow, so a single comparison covers
        // both channels.
        out[k] = left;
        out[k].insert (out[k].end(), right.begin(), right.end());
    }

    // memcmp compares bytes, so NaN outputs must match bit for bit; an element-wise float
    // comparison would always fail on NaN.
    EXPECT_EQ (0, std::memcmp (out[0].data(), out[1].data(), out[0].size() * sizeof (float)));
}
