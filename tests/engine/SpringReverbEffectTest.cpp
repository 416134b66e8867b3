/*
 * Tests a spring reverb effect made of a pre-delay line, a convolution engine with an embedded
 * stereo impulse response, an output gain, and low-pass and high-pass tone filters, and tests the
 * stereo delay line on its own. A traits struct plugs the effect into the shared effect-convention
 * typed suite. A full-wet render at two rates is compared with an offline reference built stage by
 * stage. Other tests check that the tone filters start settled, that the response reloads only
 * when rate or block size changes, and how the tone and pre-delay settings map to cutoffs and
 * delay samples. The delay-line tests cover linear-interpolated fractional delay, a 100 ms glide
 * and clamping of nonsense delays.
 */
#include "engine/effects/SpringReverbEffect.h"

#include "EffectConventionTests.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

using namespace marlo;

namespace
{
// Adapts SpringReverbEffect to the calls the EffectConvention suite makes: create, prepare with
// the block size passed as a double, and mix plus enable set through mixControl.
struct SpringConventionTraits
{
    using Effect = SpringReverbEffect;

    static std::unique_ptr<Effect> create() { return std::make_unique<Effect>(); }
    static void prepare (Effect& e, double rate, int block) { e.prepare (rate, (double) block); }
    static void setMixAndEnable (Effect& e, float mix, bool on) { e.mixControl.setTargets (mix, on); }

    // Squared law: wet weight mix^2, dry weight 1 - mix^2.
    static std::vector<effect_convention::MixLawPoint> mixLaw()
    {
        // Each point pairs a mix with 1 - mix^2 and mix^2; for example, 0.3 gives 0.91 and 0.09.
        return { { 0.0f, 1.0f, 0.0f }, { 0.3f, 0.91f, 0.09f }, { 0.5f, 0.75f, 0.25f }, { 1.0f, 0.0f, 1.0f } };
    }
};
} // namespace

// Runs every test of the EffectConvention typed suite for the spring effect, under the prefix
// Spring.
INSTANTIATE_TYPED_TEST_SUITE_P (Spring, EffectConvention, SpringConventionTraits);

namespace
{
/** The embedded response, normalised and resampled to the rate as the engine documents it. */
juce::AudioBuffer<float> referenceResponse (double rate)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (
        new juce::MemoryInputStream (BinaryData::Coilwave_stereo_wav, (size_t) BinaryData::Coilwave_stereo_wavSize, false), true));
    juce::AudioBuffer<float> file ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&file, 0, file.getNumSamples(), 0, true, true);

    // g starts huge so the first channel always wins the min. The result is the smaller of the
    // channels' 1/sqrt(sum of squares), so the channel with more energy ends at unit energy and
    // the other at most that.
    double g = 1.0e30;
    for (int ch = 0; ch < 2; ++ch)
    {
        double sum = 0.0;
        for (int i = 0; i < file.getNumSamples(); ++i)
            sum += (double) (file.getSample (ch, i) * file.getSample (ch, i));
        g = std::min (g, 1.0 / std::sqrt (sum));
    }
    // The gain is clamped to [0.005, 2.0], the same range the impulse-response test checks the
    // engine's normalisation gain against.
    file.applyGain ((float) juce::jlimit (0.005, 2.0, g));

    // The ratio below treats the file as 48 kHz, so at that rate no resampling is needed.
    if (rate == 48000.0)
        return file;

    const double ratio = 48000.0 / rate;
    // The length is scaled by rate / 48000 and rounded up; at 44.1 kHz the ratio is about 1.088,
    // so there are about 8% fewer samples.
    const int length = (int) std::ceil (file.getNumSamples() / ratio);
    juce::AudioBuffer<float> out (2, length);
    for (int ch = 0; ch < 2; ++ch)
    {
        juce::LagrangeInterpolator interpolator;
        interpolator.process (ratio, file.getReadPointer (ch), out.getWritePointer (ch), length, file.getNumSamples(), 0);
    }
    // Scaling by the ratio keeps the sum of the taps, and so the low-frequency gain of the
    // convolution, about the same with fewer taps at a lower rate.
    out.applyGain ((float) ratio);
    return out;
}
} // namespace

// Pre-delay, convolution with the normalised (and resampled) response, the 0.666 output gain and
// the neutral tone filters, all at once, against direct convolution.
TEST (SpringReverbEffect, MatchesAnOfflineReference)
{
    struct Case
    {
        double rate;
        int block;
    };

    for (const auto& c : { Case { 48000.0, 256 }, Case { 44100.0, 480 } })
    {
        SCOPED_TRACE (testing::Message() << "rate " << c.rate << ", block " << c.block);

        // The pre-delay is in samples at the prepared rate; a second preparation ends its glide.
        SpringReverbEffect spring;
        spring.prepare (c.rate, c.block);
        spring.setPreDelay (0.01f); // 240 samples at 48 kHz, 220.5 at 44.1 kHz
        spring.mixControl.setTargets (1.0f, true);
        spring.prepare (c.rate, c.block);
        // With the gain at rest on exactly 0.666, the reference can apply that constant from
        // sample 0.
        ASSERT_FALSE (spring.engine.outputGain.isRunning());
        ASSERT_EQ (spring.engine.outputGain.current, 0.666f);

        const int total = 40000;
        std::vector<float> left ((size_t) total, 0.0f), right ((size_t) total, 0.0f);
        // The input is a seeded noise burst on the first 64 frames, then isolated impulses, with
        // each right impulse 11 samples after the left so the channels stay distinct.
        std::mt19937 rng (3);
        std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
        for (int i = 0; i < 64; ++i)
        {
            left[(size_t) i] = dist (rng);
            right[(size_t) i] = dist (rng);
        }
        for (int at : { 5000, 9000, 17000, 26000 })
        {
            left[(size_t) at] = 0.7f;
            right[(size_t) at + 11] = -0.6f;
        }

        // Reference: pre-delay (linear interpolation), direct convolution, gain, tone filters.
        const double delay = 0.01 * 0.5 * c.rate;
        const int whole = (int) delay;
        const float frac = (float) (delay - whole);
        const auto h = referenceResponse (c.rate);
        std::vector<float> expectedLeft ((size_t) total), expectedRight ((size_t) total);
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto& x = ch == 0 ? left : right;
            std::vector<float> delayed ((size_t) total, 0.0f);
            for (int i = 0; i < total; ++i)
            {
                // This uses the same interpolation the delay-line test expects: weight 1 - frac on
                // x[i - whole] and frac on the sample one older.
                const float a = i - whole >= 0 ? x[(size_t) (i - whole)] : 0.0f;
                const float b = i - whole - 1 >= 0 ? x[(size_t) (i - whole - 1)] : 0.0f;
                delayed[(size_t) i] = (1.0f - frac) * a + frac * b;
            }

            std::vector<double> y ((size_t) total, 0.0);
            const float* hp = h.getReadPointer (ch);
            // Direct convolution is done in double, skipping zero input samples because most of
            // the input is silent, and is cut off at total, the compared span.
            for (int n = 0; n < total; ++n)
                if (delayed[(size_t) n] != 0.0f)
                    for (int k = 0; n + k < total; ++k)
                        y[(size_t) (n + k)] += (double) delayed[(size_t) n] * hp[k];

            auto& e = ch == 0 ? expectedLeft : expectedRight;
            for (int i = 0; i < total; ++i)
                e[(size_t) i] = 0.666f * (float) y[(size_t) i];
        }

        // The neutral tone, settled from the first sample.
        SmoothedStateVariableFilter lowPass, highPass;
        highPass.setMode (SmoothedStateVariableFilter::highPass);
        lowPass.prepare (c.rate);
        highPass.prepare (c.rate);
        lowPass.setCutoffFrequency (20000.0f);
        highPass.setCutoffFrequency (20.0f);
        lowPass.reset();
        highPass.reset();
        ASSERT_FALSE (lowPass.isGliding() || highPass.isGliding());
        lowPass.processStereo (expectedLeft.data(), expectedRight.data(), total);
        highPass.processStereo (expectedLeft.data(), expectedRight.data(), total);

        // The effect, in host blocks with a few short calls in between.
        int pos = 0;
        // A full block, then calls of 1 and 7 frames, then the rest of a second block, so calls
        // shorter than the block and not aligned to it are compared too.
        for (int n : { c.block, 1, 7, c.block - 8 })
        {
            spring.process (left.data() + pos, right.data() + pos, n);
            pos += n;
        }
        while (pos < total)
        {
            const int n = std::min (c.block, total - pos);
            spring.process (left.data() + pos, right.data() + pos, n);
            pos += n;
        }

        float peak = 0.0f;
        for (float v : expectedLeft)
            peak = std::max (peak, std::abs (v));
        // A clear peak guards against passing only because both sides are near zero; the tolerance
        // is 1e-4 of that peak plus a small absolute floor.
        ASSERT_GT (peak, 0.01f);

        for (int i = 0; i < total; ++i)
        {
            ASSERT_NEAR (left[(size_t) i], expectedLeft[(size_t) i], 1.0e-4f * peak + 1.0e-6f) << "left " << i;
            ASSERT_NEAR (right[(size_t) i], expectedRight[(size_t) i], 1.0e-4f * peak + 1.0e-6f) << "right " << i;
        }
    }
}

TEST (SpringReverbEffect, StartsWithTheNeutralToneAtOnce)
{
    // Before any tone is set the filters stand at the neutral tone (low-pass 20 kHz, high-pass
    // 20 Hz) from the first sample, also when preparation keeps the construction rate.
    SpringReverbEffect spring;
    // One object is checked before and after a prepare at 44.1 kHz and 512, which the next test
    // shows are the construction values.
    for (const bool prepared : { false, true })
    {
        if (prepared)
            spring.prepare (44100.0, 512.0);
        EXPECT_FALSE (spring.lowPassFilter.isGliding()) << prepared;
        EXPECT_FALSE (spring.highPassFilter.isGliding()) << prepared;
        EXPECT_EQ (spring.lowPassFilter.getCutoffFrequency(), 20000.0f) << prepared;
        EXPECT_EQ (spring.highPassFilter.getCutoffFrequency(), 20.0f) << prepared;
    }
}

TEST (SpringReverbEffect, ReloadsOnlyWhenTheRateOrBlockSizeChanges)
{
    SpringReverbEffect spring;

    // Constructed: nothing loaded yet (a plug-in scan constructs and throws away).
    EXPECT_EQ (spring.engine.getLoadCount(), 0);
    EXPECT_FALSE (spring.engine.isLoaded());

    // Prepared first for the construction values: loaded for 44.1 kHz and 512, the output gain
    // gliding from 1 to 0.666 in 10 ms.
    spring.prepare (44100.0, 512.0);
    EXPECT_EQ (spring.engine.getLoadCount(), 1);
    EXPECT_EQ (spring.engine.getHostSampleRate(), 44100.0);
    EXPECT_EQ (spring.engine.getHeadBlockSize(), 512);
    EXPECT_EQ (spring.engine.outputGain.current, 1.0f);
    EXPECT_EQ (spring.engine.outputGain.target, 0.666f);
    // 441 steps is 10 ms at 44.1 kHz.
    EXPECT_EQ (spring.engine.outputGain.steps, 441);
    EXPECT_TRUE (spring.engine.outputGain.isRunning());

    struct Step
    {
        double rate, block;
        int loads;
    };

    // The load count rises only when rate or block size differs from the last preparation: repeats
    // keep it, a rate of 0 reloads, and NaN right after keeps the count at 4.
    for (const auto& s : { Step { 44100.0, 512.0, 1 }, Step { 48000.0, 512.0, 2 }, Step { 48000.0, 512.0, 2 },
                           Step { 48000.0, 256.0, 3 }, Step { 48000.0, 256.0, 3 }, Step { 0.0, 256.0, 4 },
                           Step { std::nan (""), 256.0, 4 } })
    {
        spring.prepare (s.rate, s.block);
        EXPECT_EQ (spring.engine.getLoadCount(), s.loads) << s.rate << " / " << s.block;
        EXPECT_TRUE (spring.engine.isLoaded());
    }

    // A reload snaps the output gain to 0.666.
    EXPECT_EQ (spring.engine.outputGain.current, 0.666f);
    EXPECT_FALSE (spring.engine.outputGain.isRunning());
}

TEST (SpringReverbEffect, AFirstPreparationForOtherValuesSoundsAsAReloadAfterTheConstructionValues)
{
    // Loading at the first preparation instead of at construction changes nothing that sounds:
    // prepared at once for 48 kHz and 256, the effect plays as one that was loaded for 44.1 kHz
    // and 512 first and then reloaded.
    SpringReverbEffect direct, reloaded;
    // reloaded first loads at 44.1 kHz and 512; then both objects are prepared for 48 kHz and 256
    // with the same mix.
    reloaded.prepare (44100.0, 512.0);
    for (auto* spring : { &direct, &reloaded })
    {
        spring->prepare (48000.0, 256.0);
        spring->mixControl.setTargets (0.7f, true);
    }
    EXPECT_EQ (direct.engine.getLoadCount(), 1);
    EXPECT_EQ (reloaded.engine.getLoadCount(), 2);
    // The output gain is where the reload leaves it (at rest on 0.666), not gliding from 1.
    EXPECT_EQ (direct.engine.outputGain.current, reloaded.engine.outputGain.current);
    EXPECT_EQ (direct.engine.outputGain.target, reloaded.engine.outputGain.target);
    EXPECT_EQ (direct.engine.outputGain.isRunning(), reloaded.engine.outputGain.isRunning());

    std::vector<float> outputs[2][2];
    for (int which = 0; which < 2; ++which)
    {
        auto& spring = which == 0 ? direct : reloaded;
        // 200 blocks of 256 frames, with impulses every 50 blocks at frame 3 on the left and frame
        // 17 on the right.
        for (int block = 0; block < 200; ++block)
        {
            std::vector<float> left (256, 0.0f), right (256, 0.0f);
            if (block % 50 == 0)
                left[3] = right[17] = 0.8f;
            spring.process (left.data(), right.data(), 256);
            outputs[which][0].insert (outputs[which][0].end(), left.begin(), left.end());
            outputs[which][1].insert (outputs[which][1].end(), right.begin(), right.end());
        }
    }

    for (int ch = 0; ch < 2; ++ch)
    {
        // The outputs must be equal float for float, so loading at the first preparation sounds no
        // different from a reload.
        EXPECT_EQ (outputs[0][ch], outputs[1][ch]) << "channel " << ch;
        // The response sounds: energy long after each impulse.
        double tail = 0.0;
        // Blocks 10 to 49 fall after the impulse in block 0 and before the next in block 50, so
        // this energy is the tail alone.
        for (size_t i = 256 * 10; i < 256 * 50; ++i)
            tail += (double) outputs[0][ch][i] * outputs[0][ch][i];
        EXPECT_GT (tail, 1.0e-4) << "channel " << ch;
    }
}

TEST (SpringReverbEffect, BridgeSettings)
{
    SpringReverbEffect spring;
    spring.prepare (48000.0, 512.0);

    struct ToneCase
    {
        float tone, lowPass, highPass;
    };

    // Tone 0.5 is neutral. Below it only the low-pass target drops, linearly to 1000 Hz at 0 (0.25
    // gives 10500). Above it only the high-pass target rises, linearly to 1000 Hz at 1 (0.75 gives
    // 510).
    for (const auto& c : { ToneCase { 0.5f, 20000.0f, 20.0f }, ToneCase { 0.25f, 10500.0f, 20.0f },
                           ToneCase { 0.0f, 1000.0f, 20.0f }, ToneCase { 0.75f, 20000.0f, 510.0f },
                           ToneCase { 1.0f, 20000.0f, 1000.0f } })
    {
        spring.setTone (c.tone);
        EXPECT_FLOAT_EQ (spring.lowPassFilter.getTargetCutoffFrequency(), c.lowPass) << c.tone;
        EXPECT_FLOAT_EQ (spring.highPassFilter.getTargetCutoffFrequency(), c.highPass) << c.tone;
    }

    // A pre-delay value v maps to v * 0.5 * rate samples, so at 48 kHz, 0.25 gives 6000 and 1
    // gives 24000.
    for (auto [value, samples] : { std::pair<float, float> { 0.0f, 0.0f }, { 0.25f, 6000.0f }, { 1.0f, 24000.0f } })
    {
        spring.setPreDelay (value);
        EXPECT_FLOAT_EQ (spring.preDelay.delay.target, samples) << value;
    }
}

TEST (StereoDelayLine, DelaysByWholeAndFractionalSamples)
{
    struct Case
    {
        double rate;
        float delay;
    };

    // 500 ms at 192 kHz is 96000 samples: it fits the ring.
    for (const auto& c : { Case { 48000.0, 0.0f }, Case { 48000.0, 37.0f }, Case { 48000.0, 12.25f },
                           Case { 192000.0, 96000.0f } })
    {
        StereoDelayLine line;
        // The delay is set before prepare, and the checks below expect it in force from the first
        // sample with no glide.
        line.setDelaySamples (c.delay);
        line.prepare (c.rate);

        const int total = (int) c.delay + 300;
        std::vector<float> left ((size_t) total), right ((size_t) total);
        for (int i = 0; i < total; ++i)
        {
            left[(size_t) i] = std::sin (0.05f * (float) i);
            right[(size_t) i] = (float) (i % 17) - 8.0f;
        }
        const auto inLeft = left, inRight = right;
        line.process (left.data(), right.data(), total);

        const int whole = (int) c.delay;
        const float f = c.delay - (float) whole;
        // Checking starts at whole + 1 so that both interpolation taps exist in the input.
        for (int i = whole + 1; i < total; ++i)
        {
            const float expectedLeft = (1.0f - f) * inLeft[(size_t) (i - whole)] + f * inLeft[(size_t) (i - whole - 1)];
            const float expectedRight = (1.0f - f) * inRight[(size_t) (i - whole)] + f * inRight[(size_t) (i - whole - 1)];
            ASSERT_NEAR (left[(size_t) i], expectedLeft, 1.0e-6f) << c.delay << " at " << i;
            // The right tolerance is looser because its values reach ±8 rather than ±1.
            ASSERT_NEAR (right[(size_t) i], expectedRight, 1.0e-5f) << c.delay << " at " << i;
        }
        // Sample 0 passes through only with no delay; any positive delay gives 0 there because the
        // line starts empty.
        EXPECT_EQ (left[0], c.delay == 0.0f ? inLeft[0] : 0.0f);
    }
}

TEST (StereoDelayLine, DelayGlidesOverOneHundredMilliseconds)
{
    StereoDelayLine line;
    line.setDelaySamples (0.0f);
    line.prepare (48000.0);
    // 4800 steps is 100 ms at 48 kHz.
    EXPECT_EQ (line.delay.steps, 4800);

    line.setDelaySamples (4800.0f);
    float l = 0.0f, r = 0.0f;
    for (int i = 0; i < 2400; ++i)
        line.processSample (l, r);
    // Halfway through, the linear glide stands near 2400 samples.
    EXPECT_NEAR (line.delay.current, 2400.0f, 0.5f);
    for (int i = 0; i < 2400; ++i)
        line.processSample (l, r);
    EXPECT_EQ (line.delay.current, 4800.0f);
    EXPECT_FALSE (line.delay.isRunning());

    // Nonsense delays are held at 0.
    line.setDelaySamples (std::nanf (""));
    EXPECT_EQ (line.delay.target, 0.0f);
    line.setDelaySamples (-5.0f);
    EXPECT_EQ (line.delay.target, 0.0f);
}
