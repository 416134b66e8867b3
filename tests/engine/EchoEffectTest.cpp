/*
 * Tests EchoEffect in two ways. The traits struct joins it to the shared EffectConvention suite
 * for Mix, Enable and off behaviour. The TEST cases check the echo's own rules: the delay time
 * from tempo or rate, the line length, where an impulse repeats, the slow glide, reset and
 * re-preparation, clamping of bad delay targets, bounded saturated feedback, the level of the tape
 * hiss, the per-pass filter loss, and exact float agreement between the fast and reference
 * kernels. Most tests start from wetEcho, which outputs only the repeats. Expected levels come
 * from filterMagnitude, the filters' analytic response, and from the error function's slope at
 * zero.
 */
#include "engine/effects/EchoEffect.h"

#include "EffectConventionTests.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace marlo;

namespace
{
constexpr double pi = 3.14159265358979323846;
// Tolerance in seconds for any delay check, because the wow moves the read position; times the
// rate it gives samples, e.g. 0.0008 * 44100 = 35.28 samples.
constexpr double wowSeconds = 0.0008;

// Connects EchoEffect to the typed convention suite; create uses a fixed seed so each call gives
// the same effect, which the suite's comparisons between two effects rely on.
struct EchoConventionTraits
{
    using Effect = EchoEffect;

    static std::unique_ptr<Effect> create()
    {
        auto echo = std::make_unique<EchoEffect>();
        echo->setSeed (1234);
        echo->setDelayTimeTarget (0.02f); // longer than the 10 ms fades, short enough to be heard
        echo->setFeedbackTarget (0.5f);
        return echo;
    }

    // Ignores the suite's block size and always prepares for 512; the reset after prepare starts
    // each effect from an empty line.
    static void prepare (Effect& echo, double rate, int)
    {
        echo.prepare (rate, 512);
        echo.reset();
    }

    // The input gate follows Enable, so a disabled echo also stops feeding new input into its
    // line.
    static void setMixAndEnable (Effect& echo, float mix, bool enabled)
    {
        echo.mixControl.setTargets (mix, enabled);
        echo.setInputGateTarget (enabled ? 1.0f : 0.0f);
    }

    // Dry stays at 1 up to Mix 0.5 and then falls, while wet rises to 1 at Mix 0.5. The suite's
    // reference point (largest wet, then smallest dry) is therefore Mix 1 with dry 0 and wet 1,
    // and the first point (0, 1, 0) differs from it as the suite requires.
    static std::vector<effect_convention::MixLawPoint> mixLaw()
    {
        return { { 0.0f, 1.0f, 0.0f }, { 0.25f, 1.0f, 0.45f }, { 0.5f, 1.0f, 1.0f }, { 0.75f, 0.45f, 1.0f }, { 1.0f, 0.0f, 1.0f } };
    }
};

/** An echo that outputs only its repeats (Mix 1, Enable and the gate on, settled). */
std::unique_ptr<EchoEffect> wetEcho (double rate, float delaySeconds, float feedback = 0.0f)
{
    // Mix 1 gives dry 0 and wet 1 in the law above. The targets are set before prepare and reset,
    // the same order the suite's settledEffect uses.
    auto echo = std::make_unique<EchoEffect>();
    echo->setSeed (99);
    echo->setDelayTimeTarget (delaySeconds);
    echo->setFeedbackTarget (feedback);
    echo->mixControl.setTargets (1.0f, true);
    echo->setInputGateTarget (1.0f);
    echo->prepare (rate, 512);
    echo->reset();
    return echo;
}

int expectedLineLength (double rate)
{
    // Line length in samples: at least 384000, else 8.7 s at the rate. At 44100, ceil (383670)
    // gives 384000; at 48000 it is 417600; at 96000 it is 835200.
    return std::max (384000, (int) std::ceil (8.7 * rate));
}

/** The magnitude of one of the echo's filters (damping 0.5) at frequency f. */
double filterMagnitude (bool highPass, double cutoff, double f, double rate)
{
    // Prewarped ratio of f to the cutoff. With damping 0.5, the squared magnitude is 1 / ((1 -
    // w^2)^2 + w^2) for the low-pass and w^4 times that for the high-pass; at f = cutoff, w = 1
    // and both give 1.
    const double omega = std::tan (pi * f / rate) / std::tan (pi * cutoff / rate);
    const double denominator = std::sqrt ((1.0 - omega * omega) * (1.0 - omega * omega) + omega * omega);
    return (highPass ? omega * omega : 1.0) / denominator;
}

/** The amplitude of a steady tone within signal[start, start + length), from its RMS value (the
    wow shifts the repeats' pitch a little, so no fixed-frequency projection). */
double toneAmplitude (const std::vector<float>& signal, int start, int length)
{
    // A sine of amplitude A has a mean square of A^2 / 2, hence sqrt (2 * mean). For example A =
    // 0.1 gives a mean of 0.005 and sqrt (0.01) = 0.1.
    double sum = 0.0;
    for (int n = start; n < start + length; ++n)
        sum += (double) signal[(size_t) n] * signal[(size_t) n];
    return std::sqrt (2.0 * sum / length);
}

// Small-signal gain of the echo's error-function saturation, used to scale every expected level.
constexpr double slopeOfErf = 1.1283791670955126; // 2 / sqrt (pi)
} // namespace

// Runs every EffectConvention test with EchoEffect through the traits above.
INSTANTIATE_TYPED_TEST_SUITE_P (Echo, EffectConvention, EchoConventionTraits);

TEST (EchoEffect, DelayTimeFromTempoOrRate)
{
    struct Case
    {
        bool synced;
        double tempo;
        int syncIndex;
        float rate;
        float seconds;
    };

    // A tempo that is zero, negative or NaN is taken as 120; sync indexes are held to 0..20.
    // Unsynced rates map linearly: 0 gives 1 s, 1 gives 0.001 s, 0.5 gives 0.5005 s.
    const Case cases[] = {
        { true, 120.0, 7, 0.0f, 0.5f },      // one beat
        { true, 90.0, 10, 0.0f, 1.0f / 3.0f }, // half a beat
        { true, 120.0, 0, 0.0f, 4.0f },      // "2 BAR"
        { true, 30.0, 0, 0.0f, 16.0f },
        { true, 0.0, 7, 0.0f, 0.5f },        // no usable tempo counts as 120
        { true, -60.0, 7, 0.0f, 0.5f },
        { true, std::numeric_limits<double>::quiet_NaN(), 7, 0.0f, 0.5f },
        { true, 120.0, 25, 0.0f, 0.0208f },  // index held at 20
        { true, 120.0, -3, 0.0f, 4.0f },     // index held at 0
        { false, 120.0, 7, 1.0f, 0.001f },
        { false, 120.0, 7, 0.0f, 1.0f },
        { false, 120.0, 7, 0.5f, 0.5005f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "synced " << c.synced << ", tempo " << c.tempo << ", index " << c.syncIndex
                                         << ", rate " << c.rate);
        EXPECT_NEAR (EchoEffect::delayTimeFor (c.synced, c.tempo, c.syncIndex, c.rate), c.seconds, 1.0e-6f);
    }

    EchoEffect echo;
    // The setter stores the clamped index, in the same 0..20 range that delayTimeFor uses.
    echo.setSyncIndex (40);
    EXPECT_EQ (echo.getSyncIndex(), 20);
    echo.setSyncIndex (-1);
    EXPECT_EQ (echo.getSyncIndex(), 0);
}

TEST (EchoEffect, DelayLineHoldsEightPointSevenSecondsAtTheRate)
{
    // Before any prepare the line has the 384000-sample minimum.
    EchoEffect echo;
    EXPECT_EQ (echo.getBufferLength(), 384000);

    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0, 32000.0, 1.0e6 })
    {
        echo.prepare (rate, 512);
        // Rates above 768000 are capped, so 1e6 Hz gets the line for 768000 (6681600 samples).
        EXPECT_EQ (echo.getBufferLength(), expectedLineLength (std::min (rate, 768000.0))) << "rate " << rate;
    }

    // A NaN rate falls back to 44100 and the minimum line.
    echo.prepare (std::numeric_limits<double>::quiet_NaN(), 512);
    EXPECT_EQ (echo.getSampleRate(), 44100.0);
    EXPECT_EQ (echo.getBufferLength(), 384000);
}

TEST (EchoEffect, AnImpulseRepeatsAtTheDelayTimeOrTheLongestTheLineHolds)
{
    struct Case
    {
        double rate;
        bool synced;
        double tempo;
        int syncIndex;
        float rateValue;
        double seconds;
    };

    const Case cases[] = {
        { 44100.0, true, 120.0, 7, 0.0f, 0.5 },
        { 48000.0, true, 90.0, 10, 0.0f, 1.0 / 3.0 },
        { 96000.0, true, 120.0, 0, 0.0f, 4.0 }, // 384000 samples: once the whole of the smallest line
        { 48000.0, true, 30.0, 0, 0.0f, 16.0 }, // longer than the line: repeats at its end
        { 44100.0, false, 120.0, 0, 1.0f, 0.001 },
        { 44100.0, false, 120.0, 0, 0.0f, 1.0 },
        { 192000.0, false, 120.0, 0, 0.0f, 1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "rate " << c.rate << ", tempo " << c.tempo << ", index " << c.syncIndex
                                         << ", synced " << c.synced << ", rate value " << c.rateValue);
        // A wet-only echo with no feedback, so the only peak after the input frame is the first
        // repeat.
        auto echo = wetEcho (c.rate, 1.0f);
        echo->setTempo (c.tempo);
        echo->setSynced (c.synced);
        echo->setSyncIndex (c.syncIndex);
        echo->setRate (c.rateValue);
        echo->setDelayTimeTarget (EchoEffect::delayTimeFor (c.synced, c.tempo, c.syncIndex, c.rateValue));

        // Expected repeat position in samples, capped at the line length minus 2. At 48000 Hz, 16
        // s is 768000 samples, more than 417598, so the repeat lands at 417598; at 96000 Hz, 4 s
        // (384000) fits in 835198.
        const double expected = std::min (c.seconds * c.rate, (double) expectedLineLength (c.rate) - 2.0);
        // Runs 50 ms past the expected position so the repeat and its spread fall inside the
        // buffer.
        const int n = (int) expected + (int) (0.05 * c.rate);
        std::vector<float> left ((size_t) n, 0.0f), right ((size_t) n, 0.0f);
        // Different impulses per channel, so that each channel's repeat is checked separately.
        left[0] = 1.0f;
        right[0] = 0.5f;
        echo->process (left.data(), right.data(), n);

        int peak = 0;
        for (int i = 0; i < n; ++i)
            if (std::abs (left[(size_t) i]) > std::abs (left[(size_t) peak]))
                peak = i;

        // Allowed error: the wow depth in samples plus 3 samples, e.g. 35.28 + 3 at 44100.
        EXPECT_NEAR ((double) peak, expected, wowSeconds * c.rate + 3.0);
        EXPECT_GT (std::abs (left[(size_t) peak]), 0.05f);
        EXPECT_GT (std::abs (right[(size_t) peak]), 0.02f);
    }
}

TEST (EchoEffect, ANewDelayTimeIsReachedThroughTheSlowGlide)
{
    const double rate = 48000.0;
    auto echo = wetEcho (rate, 0.1f);
    float l = 0.0f, r = 0.0f;
    // One frame, so getDelayInSamples reports the settled start value before the target moves.
    echo->process (&l, &r, 1);
    const double start = echo->getDelayInSamples();
    ASSERT_NEAR (start, 0.1 * rate, wowSeconds * rate);

    echo->setDelayTimeTarget (0.3f);
    // The delay follows a one-pole glide at 0.46 Hz. After 1 s at 48000, pole^48000 = exp (-2.89),
    // about 0.056, so about 533 of the 9600-sample step remain.
    const double pole = std::exp (-2.0 * pi * 0.46 / rate);
    const double target = 0.3 * rate;

    for (int frame = 1; frame <= (int) (10.0 * rate); ++frame)
    {
        l = r = 0.0f;
        echo->process (&l, &r, 1);
        if (frame % 1000 == 0)
        {
            const double expected = target + (start - target) * std::pow (pole, frame);
            ASSERT_NEAR (echo->getDelayInSamples(), expected, wowSeconds * rate) << "frame " << frame;
        }
    }
}

TEST (EchoEffect, ClearingTakesTheNewDelayAtOnceAndSilencesTheRepeats)
{
    const double rate = 44100.0;
    // Feedback 0.8 fills the line with loud, long-lasting repeats before the reset.
    auto echo = wetEcho (rate, 0.05f, 0.8f);
    auto loud = effect_convention::testSignal ((int) rate, 31);
    effect_convention::render (*echo, loud, 256);

    echo->setDelayTimeTarget (0.3f);
    // Reset after the new target: the delay jumps to 0.3 s within one frame instead of gliding,
    // and the old repeats are gone; 0.002 leaves room only for the hiss.
    echo->reset();
    std::vector<float> left ((size_t) rate, 0.0f), right ((size_t) rate, 0.0f);
    echo->process (left.data(), right.data(), 1);
    EXPECT_NEAR (echo->getDelayInSamples(), 0.3 * rate, wowSeconds * rate);

    echo->process (left.data() + 1, right.data() + 1, (int) left.size() - 1);
    for (size_t i = 0; i < left.size(); ++i)
    {
        ASSERT_LT (std::abs (left[i]), 0.002f) << "frame " << i;
        ASSERT_LT (std::abs (right[i]), 0.002f) << "frame " << i;
    }
}

TEST (EchoEffect, APreparationAtAnotherRateTakesTheDelayInItsOwnSamples)
{
    // The glided delay is counted in samples: prepared for another rate (with no reset after),
    // the echo must not glide from the old rate's count towards the new one for seconds.
    for (const auto& [first, second] : { std::pair { 44100.0, 96000.0 }, std::pair { 96000.0, 44100.0 } })
    {
        auto echo = wetEcho (first, 0.25f);
        std::vector<float> left ((size_t) first, 0.0f), right ((size_t) first, 0.0f);
        echo->process (left.data(), right.data(), (int) left.size());
        ASSERT_NEAR (echo->getDelayInSamples(), 0.25 * first, wowSeconds * first);

        // Re-prepared without reset; one frame later the delay must already be 0.25 s counted at
        // the second rate.
        echo->prepare (second, 512);
        float l = 0.0f, r = 0.0f;
        echo->process (&l, &r, 1);
        EXPECT_NEAR (echo->getDelayInSamples(), 0.25 * second, wowSeconds * second) << first << " to " << second;
    }
}

TEST (EchoEffect, DelayTargetsOutsideTheLineStayInsideIt)
{
    // NaN, negative, zero, huge and infinite targets; each must leave the delay between 1 sample
    // and the line length minus 2 on every frame.
    const float targets[] = { std::numeric_limits<float>::quiet_NaN(), -1.0f, 0.0f, 1.0e9f,
                              std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() };

    for (bool prepared : { false, true })
    {
        for (float target : targets)
        {
            SCOPED_TRACE (testing::Message() << "target " << target << (prepared ? ", prepared at 96 kHz" : ", unprepared"));
            auto echo = std::make_unique<EchoEffect>();
            echo->setSeed (5);
            // A loop gain above 1 makes any bad read loud and lasting, so a NaN or out-of-line
            // delay would show.
            echo->setFeedbackTarget (1.15f);
            echo->mixControl.setTargets (0.5f, true);
            echo->setInputGateTarget (1.0f);
            if (prepared)
                echo->prepare (96000.0, 512);
            else
                echo->mixControl.prepare (44100.0);
            echo->setDelayTimeTarget (target);

            const double rate = echo->getSampleRate();
            const double longest = echo->getBufferLength() - 2.0;
            auto signal = effect_convention::testSignal ((int) rate, 32);
            for (int i = 0; i < signal.size(); ++i)
            {
                echo->process (signal.left.data() + i, signal.right.data() + i, 1);
                const double d = echo->getDelayInSamples();
                ASSERT_TRUE (d >= 1.0 && d <= longest) << "frame " << i << ", delay " << d;
                ASSERT_TRUE (std::isfinite (signal.left[(size_t) i]) && std::isfinite (signal.right[(size_t) i])) << "frame " << i;
            }

            // A usable target afterwards is reached again.
            echo->setDelayTimeTarget (0.01f);
            // 6 s of glide leaves exp (-2 pi 0.46 * 6), about 3e-8, of even the longest step, well
            // inside the tolerance.
            std::vector<float> silence ((size_t) (6.0 * rate), 0.0f), silenceRight = silence;
            echo->process (silence.data(), silenceRight.data(), (int) silence.size());
            EXPECT_NEAR (echo->getDelayInSamples(), 0.01 * rate, wowSeconds * rate + 1.0);
        }
    }
}

TEST (EchoEffect, FullFeedbackAndLoudInputStayBounded)
{
    const double rate = 44100.0;
    auto echo = wetEcho (rate, 0.05f);
    // Feedback 1.15 with input at plus or minus 4: the saturation must keep the output under 2
    // while repeats continue for 3 s after the input stops.
    echo->setFeedbackTarget (1.15f);

    juce::Random random (33);
    const int loud = (int) (2.0 * rate);
    const int n = loud + (int) (3.0 * rate);
    std::vector<float> left ((size_t) n, 0.0f), right ((size_t) n, 0.0f);
    for (int i = 0; i < loud; ++i)
    {
        left[(size_t) i] = 4.0f * (random.nextFloat() * 2.0f - 1.0f);
        right[(size_t) i] = 4.0f * (random.nextFloat() * 2.0f - 1.0f);
    }
    effect_convention::Stereo s { left, right };
    effect_convention::render (*echo, s, 256);

    float peak = 0.0f, lastSecond = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        ASSERT_TRUE (std::isfinite (s.left[(size_t) i]) && std::isfinite (s.right[(size_t) i])) << "frame " << i;
        peak = std::max ({ peak, std::abs (s.left[(size_t) i]), std::abs (s.right[(size_t) i]) });
        if (i >= n - (int) rate)
            lastSecond = std::max (lastSecond, std::abs (s.left[(size_t) i]));
    }

    EXPECT_LT (peak, 2.0f);
    EXPECT_GT (peak, 0.8f);        // saturated, not silenced
    EXPECT_GT (lastSecond, 0.05f); // a loop gain above 1 keeps repeating
}

TEST (EchoEffect, SilentInputCarriesOnlyTheFilteredTapeNoise)
{
    // Uniform noise of +-0.0005 through the error function's slope and the 200 Hz high-pass and
    // 6600 Hz low-pass; its power over the band from the filters' analytic response. The hiss is
    // there from the start, and as much 20 s into a silence after a sound as before it (a tape
    // echo does not stop hissing between notes).
    const double rate = 44100.0;
    double bandPower = 0.0;
    const int bins = 20000;
    // Mean of the squared band response over 20000 equal bins up to Nyquist: the fraction of white
    // noise power both filters pass.
    for (int k = 1; k < bins; ++k)
    {
        const double f = 0.5 * rate * k / bins;
        const double h = filterMagnitude (true, 200.0, f, rate) * filterMagnitude (false, 6600.0, f, rate);
        bandPower += h * h / bins;
    }
    // Uniform noise 0.001 wide has an RMS of 0.001 / sqrt (12), about 0.000289; the erf slope and
    // the band fraction scale it.
    const double expectedRms = 0.001 / std::sqrt (12.0) * slopeOfErf * std::sqrt (bandPower);

    for (const double silenceBefore : { 0.0, 20.0 })
    {
        SCOPED_TRACE (silenceBefore);
        auto echo = wetEcho (rate, 0.01f);
        if (silenceBefore > 0.0)
        {
            // A second of sound with its repeats, then the silence, in host-sized blocks.
            effect_convention::Stereo sound { std::vector<float> ((size_t) rate), std::vector<float> ((size_t) rate) };
            for (int i = 0; i < (int) rate; ++i)
                sound.left[(size_t) i] = sound.right[(size_t) i] = (float) (0.5 * std::sin (2.0 * pi * 440.0 * i / rate));
            effect_convention::render (*echo, sound, 256);
            effect_convention::Stereo silence { std::vector<float> ((size_t) (silenceBefore * rate)),
                                                std::vector<float> ((size_t) (silenceBefore * rate)) };
            effect_convention::render (*echo, silence, 256);
        }

        const int n = (int) rate;
        effect_convention::Stereo s { std::vector<float> ((size_t) n), std::vector<float> ((size_t) n) };
        effect_convention::render (*echo, s, 256);

        // The first 0.1 s is skipped so the filters' start-up does not count.
        const int start = (int) (0.1 * rate);
        double sumLeft = 0.0, sumRight = 0.0, sumCross = 0.0;
        for (int i = start; i < n; ++i)
        {
            sumLeft += (double) s.left[(size_t) i] * s.left[(size_t) i];
            sumRight += (double) s.right[(size_t) i] * s.right[(size_t) i];
            sumCross += (double) s.left[(size_t) i] * s.right[(size_t) i];
        }
        const double count = n - start;

        EXPECT_NEAR (std::sqrt (sumLeft / count), expectedRms, 0.1 * expectedRms);
        EXPECT_NEAR (std::sqrt (sumRight / count), expectedRms, 0.1 * expectedRms);
        // Normalised cross-correlation under 0.1: the two channels' hiss must be independent.
        EXPECT_LT (std::abs (sumCross) / std::sqrt (sumLeft * sumRight), 0.1); // each channel has its own noise
    }
}

TEST (EchoEffect, FeedbackRaisedToTheTopInASilenceBuildsUpOnTheHiss)
{
    // A loop gain past one needs no sound to start from: the hiss grows into a saturated
    // self-oscillation within seconds, as on a tape echo.
    const double rate = 48000.0;
    // One second of silence with no feedback first, so only the hiss sits in the line when the
    // feedback rises.
    auto echo = wetEcho (rate, 0.1f, 0.0f);
    effect_convention::Stereo silence { std::vector<float> ((size_t) rate), std::vector<float> ((size_t) rate) };
    effect_convention::render (*echo, silence, 256);

    echo->setFeedbackTarget (1.15f);
    float peak = 0.0f;
    // Stops early once the peak passes 0.5; the self-oscillation must arrive within 15 s.
    for (int second = 0; second < 15 && peak < 0.5f; ++second)
    {
        std::fill (silence.left.begin(), silence.left.end(), 0.0f);
        std::fill (silence.right.begin(), silence.right.end(), 0.0f);
        effect_convention::render (*echo, silence, 256);
        for (size_t i = 0; i < silence.left.size(); ++i)
            peak = std::max ({ peak, std::abs (silence.left[i]), std::abs (silence.right[i]) });
    }
    EXPECT_GT (peak, 0.5f);
    EXPECT_LT (peak, 2.0f);
}

TEST (EchoEffect, RepeatsLoseLowsAndHighsOnEveryPass)
{
    struct Case
    {
        double rate;
        double frequency;
    };

    for (const auto& c : { Case { 44100.0, 1000.0 }, Case { 44100.0, 8000.0 }, Case { 48000.0, 300.0 } })
    {
        SCOPED_TRACE (testing::Message() << "rate " << c.rate << ", tone " << c.frequency);
        const float feedback = 0.5f;
        const double delay = 0.2;
        auto echo = wetEcho (c.rate, (float) delay, feedback);

        const float amplitude = 0.1f; // small enough for the error function to be nearly linear
        const int burst = (int) (0.1 * c.rate);
        const int n = (int) (0.5 * c.rate);
        std::vector<float> left ((size_t) n, 0.0f), right ((size_t) n, 0.0f);
        for (int i = 0; i < burst; ++i)
            left[(size_t) i] = right[(size_t) i] = amplitude * (float) std::sin (2.0 * pi * c.frequency * i / c.rate);
        echo->process (left.data(), right.data(), n);

        // Measured in the steady middle of each repeat. The level drift keeps the gain of each
        // pass between 0.9 and 1, and the linear interpolation of the read between
        // cos (pi f / rate) (a fraction of one half) and 1.
        const int length = (int) (0.05 * c.rate);
        // Each 50 ms window starts 30 ms into a repeat of the 0.1 s burst, away from its edges.
        const double first = toneAmplitude (left, (int) ((delay + 0.03) * c.rate), length);
        const double second = toneAmplitude (left, (int) ((2.0 * delay + 0.03) * c.rate), length);

        const double inputPath = slopeOfErf * filterMagnitude (true, 200.0, c.frequency, c.rate)
                                 * filterMagnitude (false, 6600.0, c.frequency, c.rate);
        // Each further pass adds the feedback gain, the 3200 Hz low-pass and the input path again.
        const double feedbackPath = feedback * filterMagnitude (false, 3200.0, c.frequency, c.rate) * inputPath;

        // Lower bound from the level drift (0.89) and linear interpolation; at 8000 Hz and 44100,
        // cos (0.570) is 0.842, giving 0.749.
        const double lowest = 0.89 * std::cos (pi * c.frequency / c.rate);
        EXPECT_LE (first, amplitude * inputPath * 1.01);
        EXPECT_GE (first, amplitude * inputPath * lowest);
        EXPECT_LE (second / first, feedbackPath * 1.01);
        EXPECT_GE (second / first, feedbackPath * lowest);
    }
}

TEST (EchoEffect, OneChannelIsTakenAsLeftAndAsRightAndTheRightResultStays)
{
    auto stereoEcho = wetEcho (48000.0, 0.01f, 0.6f);
    auto monoEcho = wetEcho (48000.0, 0.01f, 0.6f);
    // Mix 0.7 keeps some dry signal in both echoes, so the dry and wet paths are compared
    // together.
    stereoEcho->mixControl.setTargets (0.7f, true);
    monoEcho->mixControl.setTargets (0.7f, true);

    effect_convention::expectOneChannelGivesTheRightResult (*stereoEcho, *monoEcho, 6000, 34);
}

TEST (EchoEffect, NonFiniteInputDoesNotStayInTheLine)
{
    // Feedback 1 at 5 ms would keep a NaN circulating if it ever entered the line.
    auto echo = wetEcho (48000.0, 0.005f, 1.0f);
    effect_convention::expectNonFiniteInputDoesNotStay (*echo, 48000, 35);
}

TEST (EchoEffect, SideBySideChannelsGiveTheFloatsOfThePlainPath)
{
    // Glides of the delay (down to a sample, so a read meets the sample just written), feedback
    // past one, the gate and Enable switched, a NaN, and silences with the hiss in them; blocks
    // of odd sizes. The repeats and the hiss must match float for float.
    EchoEffect fast, plain;
    // The only difference between the two echoes: plain runs the reference kernels.
    plain.useReferenceKernels (true);
    const auto signal = effect_convention::testSignal (40000, 4);

    std::vector<float> out[2];
    EchoEffect* echoes[] = { &fast, &plain };
    for (int k = 0; k < 2; ++k)
    {
        auto& e = *echoes[k];
        e.setSeed (21);
        e.prepare (48000.0, 512);
        e.setDelayTimeTarget (0.05f);
        e.setFeedbackTarget (0.5f);
        e.setInputGateTarget (1.0f);
        e.mixControl.setTargets (0.6f, true);
        e.reset();

        for (int round = 0; round < 4; ++round)
        {
            auto left = signal.left, right = signal.right;
            if (round == 1)
                left[100] = std::numeric_limits<float>::quiet_NaN();

            int pos = 0, blockIndex = 0;
            while (pos < (int) left.size())
            {
                // Block sizes from 1 to 600 frames, changing with each block and round.
                const int n = std::min ((int) left.size() - pos, 1 + (blockIndex * 263 + round) % 600);
                switch ((blockIndex + round) % 11)
                {
                    // 0.00002 s is under one sample at 48000, which pushes the delay to its lowest
                    // value.
                    case 2: e.setDelayTimeTarget (blockIndex % 2 == 0 ? 0.00002f : 0.03f); break;
                    case 4: e.setFeedbackTarget (blockIndex % 3 == 0 ? 1.1f : 0.2f); break;
                    case 6: e.setInputGateTarget (blockIndex % 4 == 2 ? 0.0f : 1.0f); break;
                    case 8: e.mixControl.setTargets (0.3f + 0.05f * (float) (blockIndex % 9), blockIndex % 5 != 3); break;
                    default: break;
                }
                e.process (left.data() + pos, right.data() + pos, n);
                pos += n;
                ++blockIndex;
            }
            out[k].insert (out[k].end(), left.begin(), left.end());
            out[k].insert (out[k].end(), right.begin(), right.end());

            // Back to settings whose repeats end, then a silence with only the hiss.
            e.setFeedbackTarget (0.1f);
            e.setDelayTimeTarget (0.04f);
            e.setInputGateTarget (1.0f);
            e.mixControl.setTargets (0.6f, true);
            std::vector<float> l (333), r (333);
            // 72 blocks of 333 frames, about half a second of hiss per round.
            for (int b = 0; b < 48000 / 2 / 333; ++b)
            {
                std::fill (l.begin(), l.end(), 0.0f);
                std::fill (r.begin(), r.end(), 0.0f);
                e.process (l.data(), r.data(), (int) l.size());
                out[k].insert (out[k].end(), l.begin(), l.end());
                out[k].insert (out[k].end(), r.begin(), r.end());
            }
        }
    }

    ASSERT_EQ (out[0].size(), out[1].size());
    // memcmp compares bit patterns, so identical NaNs count as equal, and any difference in the
    // last bit fails.
    EXPECT_EQ (0, std::memcmp (out[0].data(), out[1].data(), out[0].size() * sizeof (float)));
}
