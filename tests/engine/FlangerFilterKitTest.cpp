/*
 * Tests of the building blocks behind the flanger: per-channel smoothers and LFOs, the
 * state-variable, multimode and IIR filters, and the compander's dynamics detector. Frequency
 * responses are checked with gainAt, which runs a one-sample filter on a sine and measures the
 * steady amplitude. whiteNoise supplies repeatable test input from a fixed seed. Later tests run
 * the side-by-side and reference paths of the detector and the multimode filter on the same input.
 * They expect bitwise equal output and equal states afterwards.
 */
#include "engine/effects/ChannelLfo.h"
#include "engine/dsp/ChannelSmoother.h"
#include "engine/effects/DynamicsDetector.h"
#include "engine/dsp/IirFilter.h"
#include "engine/dsp/MultimodeFilter.h"
#include "engine/dsp/StateVariableFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

using namespace marlo;

namespace
{
constexpr double pi = 3.141592653589793238462643383279;
constexpr double rate = 44100.0;

/** The steady-state gain of a one-sample filter for a sine of frequency f, from the sine and
    cosine components of its output over whole cycles after a settling time. */
double gainAt (const std::function<float (float)>& filter, double f, double sampleRate = rate)
{
    // Half a second of settling lets the start-up transient die away before the measurement.
    const int settle = (int) sampleRate / 2;
    const int cycles = 50;
    // Whole cycles keep the sine and cosine sums free of leftover terms: at 1000 Hz this is 50 x
    // 44.1 = 2205 samples.
    const int length = (int) std::lround (cycles * sampleRate / f);
    const double w = 2.0 * pi * f / sampleRate;

    for (int i = 0; i < settle; ++i)
        filter ((float) std::sin (w * i));

    double sinPart = 0.0, cosPart = 0.0;
    for (int i = settle; i < settle + length; ++i)
    {
        const double y = filter ((float) std::sin (w * i));
        sinPart += y * std::sin (w * i);
        cosPart += y * std::cos (w * i);
    }

    // For y = A sin (w i + p), the sums approach A cos p x L / 2 and A sin p x L / 2, so twice
    // their length over L gives A.
    return 2.0 * std::hypot (sinPart, cosPart) / length;
}

std::vector<float> whiteNoise (int length, unsigned seed, float level = 0.5f)
{
    // A seeded mt19937 makes each seed give the same samples on every run, uniform in [-level,
    // level].
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> uniform (-level, level);
    std::vector<float> samples ((size_t) length);
    for (auto& s : samples)
        s = uniform (generator);
    return samples;
}
} // namespace

//==================================================================================================
TEST (ChannelSmoother, RampsLinearlyAndLandsExactlyOnTheTarget)
{
    ChannelSmoother smoother (0.0f);
    smoother.reset (rate, 0.05, 2);
    // 0.05 s at 44.1 kHz is 2205 samples.
    ASSERT_EQ (smoother.getRampLength(), 2205);

    smoother.setTargetValue (0.75f);

    for (int i = 1; i < 2205; ++i)
    {
        const float value = smoother.getNextValue (0);
        // After i reads of a 2205-step ramp from 0 toward 0.75, the value is 0.75 x i / 2205.
        ASSERT_NEAR (value, 0.75f * (float) i / 2205.0f, 3.0e-5f) << "read " << i;
    }

    // The last step lands exactly on the target and smoothing ends, with no rounding left over.
    EXPECT_EQ (smoother.getNextValue (0), 0.75f);
    EXPECT_FALSE (smoother.isSmoothing (0));
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (smoother.getNextValue (0), 0.75f);

    // The channels ramp independently: channel 1 has not been read yet.
    EXPECT_TRUE (smoother.isSmoothing (1));
    EXPECT_NEAR (smoother.getNextValue (1), 0.75f / 2205.0f, 1.0e-7f);
}

TEST (ChannelSmoother, StartsOnItsValueAndSizesNewChannelsFromTheFirst)
{
    ChannelSmoother smoother (0.3f);
    EXPECT_EQ (smoother.getNumChannels(), 1);
    EXPECT_EQ (smoother.getNextValue (0), 0.3f);

    // No reset has given it a ramp length yet, so the new target applies on the next read.
    smoother.setTargetValue (0.6f); // no ramp length yet: it jumps
    EXPECT_EQ (smoother.getNextValue (0), 0.6f);

    // New channels take the current value of 0.6, and none starts smoothing.
    smoother.reset (rate, 0.05, 3);
    ASSERT_EQ (smoother.getNumChannels(), 3);
    for (int c = 0; c < 3; ++c)
    {
        EXPECT_EQ (smoother.getCurrentValue (c), 0.6f) << "channel " << c;
        EXPECT_FALSE (smoother.isSmoothing (c));
    }

    // Retargeting to the present target does not restart a ramp.
    smoother.setTargetValue (0.6f);
    EXPECT_FALSE (smoother.isSmoothing (0));

    // A reset part-way through a glide ends it at the target.
    smoother.setTargetValue (0.1f);
    // One step into a glide toward 0.1, a reset leaves channel 0 at 0.1.
    smoother.getNextValue (0);
    smoother.reset (rate, 0.05, 3);
    EXPECT_EQ (smoother.getNextValue (0), 0.1f);
}

TEST (ChannelSmoother, OddResetArgumentsGiveAJumpAndOneChannel)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A NaN or zero rate, negative or NaN time, zero or negative channel count and an extreme
    // rate: each must still give at least one channel and a non-negative ramp length.
    const struct { double rate, seconds; int channels; } cases[] = {
        { nan, 0.05, 2 }, { 0.0, 0.05, 2 }, { rate, -1.0, 2 }, { rate, nan, 0 }, { 1.0e300, 1.0, -3 },
    };

    for (const auto& c : cases)
    {
        ChannelSmoother smoother (1.0f);
        smoother.reset (c.rate, c.seconds, c.channels);
        EXPECT_GE (smoother.getNumChannels(), 1);
        EXPECT_GE (smoother.getRampLength(), 0);

        smoother.setTargetValue (2.0f);
        const float value = smoother.getNextValue (0);
        EXPECT_TRUE (std::isfinite (value));

        // Where these arguments give no ramp, the new target must appear on the very first read.
        if (smoother.getRampLength() == 0)
        {
            EXPECT_EQ (value, 2.0f) << "rate " << c.rate << ", " << c.seconds << " s";
        }
    }
}

//==================================================================================================
TEST (ChannelLfo, ShapesAtKnownPhases)
{
    // Shapes 0 and 1 run -1, 0, 1, 0 over a cycle. The shape 2 values fit phase / pi - 1, so 1.5
    // pi gives 0.5. Shape 3 is +1 a quarter of the way into the first half and -1 in the second.
    const struct { int shape; double phase; float expected; } cases[] = {
        { 0, 0.0, -1.0f }, { 0, pi / 2, 0.0f }, { 0, pi, 1.0f }, { 0, 1.5 * pi, 0.0f },
        { 1, 0.0, -1.0f }, { 1, pi / 2, 0.0f }, { 1, pi, 1.0f }, { 1, 1.5 * pi, 0.0f },
        { 2, 0.0, -1.0f }, { 2, pi, 0.0f }, { 2, 1.5 * pi, 0.5f },
        { 3, 0.25 * pi, 1.0f }, { 3, 1.25 * pi, -1.0f },
    };

    for (const auto& c : cases)
    {
        ChannelLfo lfo;
        lfo.prepare (rate, 2);
        lfo.setShape (c.shape);
        // Only channel 1's phase is set and read, so each case uses a fresh LFO.
        lfo.setPhase (1, c.phase);
        EXPECT_NEAR (lfo.value (1), c.expected, 1.0e-6f) << "shape " << c.shape << " at " << c.phase;
    }
}

TEST (ChannelLfo, AdvancesByTheRateAndWrapsEachCycle)
{
    ChannelLfo lfo;
    lfo.prepare (1000.0, 2);
    // 2 pi x 4 / 1000 is about 0.02513 radians a sample.
    lfo.setFrequency (4.0); // one cycle every 250 samples
    EXPECT_NEAR (lfo.getIncrement(), 2.0 * pi * 4.0 / 1000.0, 1.0e-15);

    std::vector<float> values;
    for (int i = 0; i < 500; ++i)
        values.push_back (lfo.value (0));

    EXPECT_FLOAT_EQ (values[0], -1.0f);
    // Sample 125 is half of the 250-sample cycle, the top of the shape 0 wave; sample 250 is back
    // at the start.
    EXPECT_NEAR (values[125], 1.0f, 1.0e-6f);
    EXPECT_NEAR (values[250], -1.0f, 1.0e-6f);
    EXPECT_GE (lfo.getPhase (0), 0.0);
    EXPECT_LT (lfo.getPhase (0), 2.0 * pi);

    // Channel 1 was not stepped.
    EXPECT_EQ (lfo.getPhase (1), 0.0);

    // A rate faster than the sample rate still keeps the phase in range.
    lfo.setFrequency (2500.0);
    for (int i = 0; i < 10; ++i)
    {
        lfo.value (0);
        EXPECT_GE (lfo.getPhase (0), 0.0);
        EXPECT_LT (lfo.getPhase (0), 2.0 * pi);
    }
}

TEST (ChannelLfo, SkewMovesThePeakToTheSkewedPointOfTheCycle)
{
    // Skew 0.25 should place the peak about 250 samples into the 1000-sample cycle, within one
    // sample.
    for (const double skew : { 0.25, 0.5, 0.8 })
    {
        ChannelLfo lfo;
        lfo.prepare (1000.0, 1);
        lfo.setFrequency (1.0); // 1000 samples a cycle
        lfo.setSkew (skew);

        int peakAt = 0;
        float peak = -2.0f;
        for (int i = 0; i < 1000; ++i)
        {
            const float v = lfo.value (0);
            if (v > peak)
            {
                peak = v;
                peakAt = i;
            }
        }

        EXPECT_NEAR (peakAt, 1000.0 * skew, 1.0) << "skew " << skew;
        EXPECT_NEAR (peak, 1.0f, 1.0e-5f);
    }
}

TEST (ChannelLfo, DepthGlidesOverFiftyMillisecondsAndSurvivesPrepare)
{
    ChannelLfo lfo;
    lfo.prepare (rate, 2);
    // With no frequency the phase stays at 0, where each shape 0 value is minus the current depth.
    lfo.setFrequency (0.0); // standing at phase 0, so each value is -depth

    lfo.setDepth (0.25f);
    // The depth starts at 1 and ramps to 0.25 over 2205 samples, so the first value is -(1 - 0.75
    // / 2205).
    EXPECT_NEAR (lfo.value (0), -(1.0f - 0.75f / 2205.0f), 1.0e-6f);
    for (int i = 1; i < 2204; ++i)
        lfo.value (0);
    EXPECT_EQ (lfo.value (0), -0.25f);

    // Channel 1 glides on its own, and prepare or reset lands every depth on the last one set.
    EXPECT_LT (lfo.value (1), -0.9f);
    lfo.prepare (48000.0, 2);
    EXPECT_EQ (lfo.value (1), -0.25f);

    lfo.setDepth (0.5f);
    // reset gets 7.0, which is above 2 pi, so the phase is clamped to 2 pi, the same point as
    // phase 0.
    lfo.reset (7.0); // clamped to 2 pi, which is phase 0 again
    EXPECT_NEAR (lfo.value (0), -0.5f, 1.0e-6f);
}

//==================================================================================================
TEST (StateVariableFilter, OutputsHaveTheirGainsAtTheCutoff)
{
    const double fc = 2000.0;
    // At the cutoff the low and high pass outputs have gain Q, the band pass gain Q, the unit band
    // pass 1, the flat output 1 and the notch 0.
    const struct { int type; double q; double expected; } cases[] = {
        { StateVariableFilter::lowPass, 0.70710677, 0.70710677 },
        { StateVariableFilter::lowPass, 2.5, 2.5 },
        { StateVariableFilter::bandPass, 2.5, 2.5 },
        { StateVariableFilter::unitBandPass, 2.5, 1.0 },
        { StateVariableFilter::highPass, 0.5, 0.5 },
        { StateVariableFilter::flat, 0.9, 1.0 },
        { StateVariableFilter::notch, 0.9, 0.0 },
    };

    for (const auto& c : cases)
    {
        StateVariableFilter filter;
        filter.setOutputType (c.type);
        filter.setCutoffFrequency (fc);
        filter.setResonance (c.q);
        filter.prepare (rate, 2);

        EXPECT_NEAR (gainAt ([&] (float x) { return filter.process (1, x); }, fc), c.expected, 2.0e-3)
            << "type " << c.type << ", Q " << c.q;
    }
}

TEST (StateVariableFilter, FourSectionsMakeAnEighthOrderButterworth)
{
    std::vector<StateVariableFilter> sections (4);
    const double fc = 3000.0;

    for (int k = 0; k < 4; ++k)
    {
        // These Q values, 1 / (2 cos ((2k + 1) pi / 16)), are the pole pairs of an eighth-order
        // Butterworth: about 0.510 for k = 0, up to about 2.563 for k = 3.
        sections[(size_t) k].setResonance (1.0 / (2.0 * std::cos ((2.0 * k + 1.0) * pi / 16.0)));
        sections[(size_t) k].prepare (rate, 1);
        // All sections share the one prewarped value, so the cascade's corner lands on 3000 Hz
        // under the bilinear transform.
        sections[(size_t) k].setCutoffPrewarped (fc, (float) StateVariableFilter::prewarp (fc, rate));
    }

    auto cascade = [&] (float x)
    {
        for (auto& s : sections)
            x = s.process (0, x);
        return x;
    };

    // |H| = 1 / sqrt (1 + (w / wc)^16) with the bilinear frequency warping.
    auto butterworth = [&] (double f)
    {
        // The ratio of tangents is the analogue frequency ratio the bilinear transform maps f
        // onto.
        const double ratio = std::tan (pi * f / rate) / std::tan (pi * fc / rate);
        return 1.0 / std::sqrt (1.0 + std::pow (ratio, 16.0));
    };

    for (const double f : { 300.0, 2500.0, 3000.0, 3500.0, 5000.0 })
        EXPECT_NEAR (gainAt (cascade, f), butterworth (f), 2.0e-3) << f << " Hz";
}

TEST (StateVariableFilter, CutoffsPastHalfTheRateStayStable)
{
    StateVariableFilter filter;
    filter.prepare (1000.0, 1);
    // 21000 Hz is far beyond half of this 1000 Hz rate; the output must stay finite and bounded on
    // noise.
    filter.setCutoffFrequency (21000.0);

    const auto noise = whiteNoise (4000, 3);
    for (const float x : noise)
        ASSERT_TRUE (std::isfinite (filter.process (0, x)));
    EXPECT_LT (std::abs (filter.process (0, 0.0f)), 10.0f);
}

//==================================================================================================
TEST (MultimodeFilter, BellShelvesAndTiltAtUnitGainPassTheSignal)
{
    const auto input = whiteNoise (4096, 11);

    // With a gain of 1, a bell, either shelf or the tilt should pass noise within 2e-6 at every Q.
    for (const int type : { MultimodeFilter::bell, MultimodeFilter::lowShelf, MultimodeFilter::highShelf,
                            MultimodeFilter::tilt })
    {
        for (const double q : { 0.3, 0.70710677, 4.0 })
        {
            MultimodeFilter filter;
            filter.setType (type);
            filter.setFrequency (410.0);
            filter.setResonance (q);
            filter.setGain (1.0);
            filter.prepare (rate, 2);

            auto left = input, right = input;
            float* channels[] = { left.data(), right.data() };
            filter.process (channels, 2, (int) input.size());

            double worst = 0.0;
            for (size_t i = 0; i < input.size(); ++i)
                worst = std::max ({ worst, (double) std::abs (left[i] - input[i]), (double) std::abs (right[i] - input[i]) });

            EXPECT_LT (worst, 2.0e-6) << "type " << type << ", Q " << q;
        }
    }
}

TEST (MultimodeFilter, ResponsesAtAndAwayFromTheCutoff)
{
    const double fc = 1000.0;
    // Each row gives a type, Q, gain, test frequency and expected gain. The shelves of gain 4 and
    // 0.25 reach the square root of their gain, 2 and 0.5, at the corner.
    const struct { int type; double q, gain, f, expected; } cases[] = {
        { MultimodeFilter::lowPass, 0.70710677, 1.0, fc, 0.70710677 },
        { MultimodeFilter::lowPass, 3.0, 1.0, fc, 3.0 },
        { MultimodeFilter::bandPass, 0.70710677, 1.0, fc, 1.0 },
        { MultimodeFilter::bandPass, 3.0, 1.0, fc, 1.0 },
        { MultimodeFilter::highPass, 0.70710677, 1.0, fc, 0.70710677 },
        { MultimodeFilter::highPass, 3.0, 1.0, fc, 3.0 },
        { MultimodeFilter::notch, 0.70710677, 1.0, fc, 0.0 },
        { MultimodeFilter::allPass, 0.70710677, 1.0, 300.0, 1.0 },
        { MultimodeFilter::allPass, 0.70710677, 1.0, 5000.0, 1.0 },
        { MultimodeFilter::bell, 1.0, 4.0, fc, 4.0 },
        { MultimodeFilter::bell, 1.0, 4.0, 20.0, 1.0 },
        { MultimodeFilter::lowShelf, 0.70710677, 4.0, 20.0, 4.0 },
        { MultimodeFilter::lowShelf, 0.70710677, 4.0, 15000.0, 1.0 },
        { MultimodeFilter::lowShelf, 0.70710677, 4.0, fc, 2.0 },
        { MultimodeFilter::highShelf, 0.70710677, 0.25, 20.0, 1.0 },
        { MultimodeFilter::highShelf, 0.70710677, 0.25, 18000.0, 0.25 },
        { MultimodeFilter::highShelf, 0.70710677, 0.25, fc, 0.5 },
    };

    for (const auto& c : cases)
    {
        MultimodeFilter filter;
        filter.setType (c.type);
        filter.setFrequency (fc);
        filter.setResonance (c.q);
        filter.setGain (c.gain);
        filter.prepare (rate, 1);

        // Runs the block process on a single sample through a one-entry channel array, so the
        // filter fits gainAt.
        auto oneSample = [&] (float x)
        {
            float* channel[] = { &x };
            filter.process (channel, 1, 1);
            return x;
        };

        // The tolerance is 1 percent of the expected gain, or 0.01 for gains below 1.
        EXPECT_NEAR (gainAt (oneSample, c.f), c.expected, 0.01 * std::max (1.0, c.expected))
            << "type " << c.type << ", Q " << c.q << ", gain " << c.gain << " at " << c.f << " Hz";
    }
}

TEST (MultimodeFilter, ShelvesOfReciprocalGainsUndoEachOther)
{
    const auto input = whiteNoise (8192, 5);

    for (const int type : { MultimodeFilter::highShelf, MultimodeFilter::lowShelf })
    {
        for (const double gain : { 0.1, 0.5, 3.0, 10.0 })
        {
            MultimodeFilter first, second;
            for (auto* f : { &first, &second })
            {
                f->setType (type);
                f->setFrequency (410.0);
                f->setResonance (0.70710677);
            }
            first.setGain (gain);
            // A shelf of gain g followed by one of 1 / g at the same corner and Q should give the
            // input back within 1e-4.
            second.setGain (1.0 / gain);
            first.prepare (rate, 1);
            second.prepare (rate, 1);

            auto samples = input;
            float* channel[] = { samples.data() };
            first.process (channel, 1, (int) samples.size());
            second.process (channel, 1, (int) samples.size());

            double worst = 0.0;
            for (size_t i = 0; i < input.size(); ++i)
                worst = std::max (worst, (double) std::abs (samples[i] - input[i]));

            EXPECT_LT (worst, 1.0e-4) << "type " << type << ", gain " << gain;
        }
    }
}

TEST (MultimodeFilter, ZeroGainAndOddSettingsStayFinite)
{
    const auto input = whiteNoise (2048, 9);

    // Covers type values 0 to 8 with zero gain, zero resonance and a corner above half the rate;
    // only finiteness is checked.
    for (int type = 0; type <= 8; ++type)
    {
        MultimodeFilter filter;
        filter.setType (type);
        filter.setGain (0.0);
        filter.setResonance (0.0);
        filter.setFrequency (30000.0);
        filter.prepare (rate, 1);

        auto samples = input;
        float* channel[] = { samples.data() };
        filter.process (channel, 1, (int) samples.size());

        for (const float s : samples)
            ASSERT_TRUE (std::isfinite (s)) << "type " << type;
    }
}

//==================================================================================================
TEST (IirFilter, OutputsSilenceUntilPrepared)
{
    IirFilter filter;
    filter.setType (IirFilter::lowShelf);

    // Before prepare the filter is disabled and gives 0 for any input.
    for (const float x : { 1.0f, -0.5f, 0.25f })
        EXPECT_EQ (filter.process (0, x), 0.0f);
    EXPECT_FALSE (filter.isEnabled());

    filter.prepare (rate, 2);
    EXPECT_NE (filter.process (0, 1.0f), 0.0f);
    // Prepared for two channels, channel 2 is out of range and gives 0.
    EXPECT_EQ (filter.process (2, 1.0f), 0.0f); // past the prepared channels
}

TEST (IirFilter, LowShelfMatchesTheBilinearTransformOfItsAnaloguePrototype)
{
    // The 1 Hz row is designed at 2 Hz, as the max (2.0, f) below reflects.
    const struct { double f, q, gain, sampleRate; } cases[] = {
        { 3.0, 0.1, std::pow (10.0, -0.3), 44100.0 },
        { 3.2653, 0.1, std::pow (10.0, -0.3), 48000.0 },
        { 1.0, 0.1, 0.5, 44100.0 }, // below the 2 Hz floor of the design
        { 500.0, 0.70710677, 4.0, 96000.0 },
    };

    for (const auto& c : cases)
    {
        IirFilter filter;
        filter.setType (IirFilter::lowShelf);
        filter.setFrequency (c.f);
        filter.setResonance (c.q);
        filter.setGain (c.gain);
        filter.prepare (c.sampleRate, 1);

        // H(s) = A (s^2 + (sqrt A / Q) s + A) / (A s^2 + (sqrt A / Q) s + 1), s -> (1/K)(1 - 1/z)/(1 + 1/z).
        const double A = std::sqrt (c.gain);
        // K = tan (pi f / rate) with f floored at 2 Hz; at 3 Hz and 44.1 kHz K is about 2.14e-4.
        const double k = std::tan (pi * std::max (2.0, c.f) / c.sampleRate);
        const double numerator[] = { A, A * std::sqrt (A) / c.q, A * A };
        const double denominator[] = { A, std::sqrt (A) / c.q, 1.0 };

        // Multiplying the substituted transfer function through by K^2 (1 + 1/z)^2 gives these
        // three coefficients for each of the powers 1, 1/z and 1/z^2, from the prototype's s^2, s
        // and constant terms.
        auto bilinear = [k] (const double* p)
        {
            return std::array<double, 3> { p[0] + p[1] * k + p[2] * k * k,
                                           -2.0 * p[0] + 2.0 * p[2] * k * k,
                                           p[0] - p[1] * k + p[2] * k * k };
        };

        const auto b = bilinear (numerator);
        const auto a = bilinear (denominator);

        for (int i = 0; i < 3; ++i)
        {
            // Both sets are divided by a[0], so the filter's leading denominator coefficient must
            // be 1.
            EXPECT_NEAR (filter.getNumerator (i), b[(size_t) i] / a[0], 1.0e-9) << "b" << i << " at " << c.f << " Hz";
            EXPECT_NEAR (filter.getDenominator (i), a[(size_t) i] / a[0], 1.0e-9) << "a" << i << " at " << c.f << " Hz";
        }
    }
}

TEST (IirFilter, DesignsHaveTheirGainsWhenRun)
{
    const double fc = 1000.0;
    // Each row gives a type, Q, gain, test frequency and expected gain; the tilt of gain 2 goes
    // from 0.5 at the low end to 2 at the high end.
    const struct { int type; double q, gain, f, expected; } cases[] = {
        { IirFilter::firstOrderLowPass, 0.7, 1.0, fc, 0.70710678 },
        { IirFilter::firstOrderLowPass, 0.7, 1.0, 20.0, 1.0 },
        { IirFilter::firstOrderHighPass, 0.7, 1.0, fc, 0.70710678 },
        { IirFilter::firstOrderHighPass, 0.7, 1.0, 18000.0, 1.0 },
        { IirFilter::firstOrderAllPass, 0.7, 1.0, 5000.0, 1.0 },
        { IirFilter::lowPass, 0.70710678, 1.0, fc, 0.70710678 },
        { IirFilter::lowPass, 4.0, 1.0, fc, 4.0 },
        { IirFilter::bandPass, 4.0, 1.0, fc, 1.0 },
        { IirFilter::bandPass, 4.0, 1.0, 100.0, 0.0263 },
        { IirFilter::highPass, 2.0, 1.0, fc, 2.0 },
        { IirFilter::allPass, 2.0, 1.0, 700.0, 1.0 },
        { IirFilter::notch, 2.0, 1.0, fc, 0.0 },
        { IirFilter::notch, 2.0, 1.0, 100.0, 1.0 },
        { IirFilter::peaking, 1.0, 4.0, fc, 4.0 },
        { IirFilter::peaking, 1.0, 4.0, 20.0, 1.0 },
        { IirFilter::lowShelf, 0.70710678, 0.25, 20.0, 0.25 },
        { IirFilter::lowShelf, 0.70710678, 0.25, 15000.0, 1.0 },
        { IirFilter::highShelf, 0.70710678, 4.0, 20.0, 1.0 },
        { IirFilter::highShelf, 0.70710678, 4.0, 18000.0, 4.0 },
        { IirFilter::tilt, 0.70710678, 2.0, 20.0, 0.5 },
        { IirFilter::tilt, 0.70710678, 2.0, 18000.0, 2.0 },
    };

    for (const auto& c : cases)
    {
        // Prepared first, then set, so the redesign before the next sample is what counts.
        IirFilter filter;
        filter.prepare (rate, 2);
        filter.setType (c.type);
        filter.setFrequency (fc);
        filter.setResonance (c.q);
        filter.setGain (c.gain);

        EXPECT_NEAR (gainAt ([&] (float x) { return filter.process (1, x); }, c.f), c.expected,
                     0.01 * std::max (1.0, c.expected))
            << "type " << c.type << " at " << c.f << " Hz";
    }
}

//==================================================================================================
namespace
{
struct DetectorTimes
{
    double attack, release, smoothing;
};

void setTimes (DynamicsDetector& detector, const DetectorTimes& t)
{
    detector.setAttackTime (t.attack);
    detector.setReleaseTime (t.release);
    detector.setSmoothingTime (t.smoothing);
}
} // namespace

TEST (DynamicsDetector, ExpandingTheCompressedSignalGivesItBack)
{
    // Each row sets attack, release and smoothing times in seconds, from zero to a hundred.
    const DetectorTimes times[] = {
        { 0.04, 0.08, 0.004 },   // the flanger's compander
        { 0.001, 0.5, 0.0001 },  // fast attack, slow release
        { 0.3, 0.005, 0.05 },    // release faster than attack
        { 0.0, 0.0, 0.0 },       // instant followers
        { 1.0e-9, 1.0e-9, 1.0e-9 },
        { 100.0, 100.0, 100.0 }, // nearly frozen
    };

    // Noise with bursts and silences, so that the level both rises and falls.
    auto input = whiteNoise (40000, 21, 1.0f);
    // A sine envelope with a 7000-sample period shapes the noise, and every third stretch of 3000
    // samples is silenced.
    for (size_t i = 0; i < input.size(); ++i)
        input[i] *= (float) (0.5 + 0.5 * std::sin (2.0 * pi * (double) i / 7000.0)) * ((i / 3000) % 3 == 2 ? 0.0f : 1.0f);

    for (const auto& t : times)
    {
        DynamicsDetector compressor, expander;
        setTimes (compressor, t);
        setTimes (expander, t);
        compressor.prepare (rate, 2);
        expander.prepare (rate, 2);

        double worst = 0.0;
        for (size_t i = 0; i < input.size(); ++i)
        {
            const float compressed = compressor.compress (1, input[i]);
            ASSERT_TRUE (std::isfinite (compressed));
            const float restored = expander.expand (1, compressed);
            // The error is measured relative to the input, with a floor of 1e-3 so that
            // near-silent samples do not inflate it.
            worst = std::max (worst, std::abs ((double) restored - input[i]) / std::max (1.0e-3, (double) std::abs (input[i])));
        }

        EXPECT_LT (worst, 1.0e-5) << "times " << t.attack << ", " << t.release << ", " << t.smoothing;
    }
}

TEST (DynamicsDetector, WithAFastAttackThePairStaysInStep)
{
    // Right after a fall, the level's step between attack and release can leave no exact
    // inverse for a few input values. Those samples may miss, but the two detectors must keep
    // identical states, so the next samples are exact again instead of drifting apart.
    const struct { double attack, jitter; } cases[] = { { 1.0e-4, 0.3 }, { 1.0e-4, 0.01 }, { 3.0e-5, 0.3 }, { 3.0e-5, 0.01 } };
    const int length = 200000;

    for (const auto& c : cases)
    {
        DynamicsDetector compressor, expander;
        for (auto* d : { &compressor, &expander })
        {
            // Release 0.5 s with smoothing 30 microseconds, and an attack of 100 or 30
            // microseconds from the case.
            setTimes (*d, { c.attack, 0.5, 3.0e-5 });
            d->prepare (rate, 1);
        }

        std::mt19937 generator (1);
        std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
        int misses = 0;

        for (int i = 0; i < length; ++i)
        {
            // Values stay positive around 0.5, with jitter of plus or minus 0.3 or 0.01, so the
            // level keeps rising and falling by small steps.
            const float x = (float) (0.5 + c.jitter * uniform (generator));
            const float restored = expander.expand (0, compressor.compress (0, x));
            if (std::abs (restored - x) > 1.0e-6f * x)
                ++misses;
        }

        // Fewer than 200000 / 5000 = 40 misses are allowed over the whole run.
        EXPECT_LT (misses, length / 5000) << "attack " << c.attack << ", jitter " << c.jitter;
    }
}

TEST (DynamicsDetector, AConstantSettlesToItsSquareAndItsRoot)
{
    // A constant held for three seconds settles both detectors, whatever the sign or size of the
    // input.
    for (const float x : { 0.5f, -0.5f, 0.01f, 2.0f })
    {
        DynamicsDetector expander, compressor;
        expander.prepare (rate, 1);
        compressor.prepare (rate, 1);

        float expanded = 0.0f, compressed = 0.0f;
        for (int i = 0; i < (int) rate * 3; ++i)
        {
            expanded = expander.expand (0, x);
            compressed = compressor.compress (0, x);
        }

        // The expander settles to x |x|, so 0.5 gives 0.25 and -0.5 gives -0.25.
        EXPECT_NEAR (expanded, x * std::abs (x), 1.0e-5f * std::abs (x)) << x;
        // The compressor settles to the signed square root, so 0.5 gives about 0.7071 and 2 about
        // 1.414.
        EXPECT_NEAR (compressed, std::copysign (std::sqrt (std::abs (x)), x), 1.0e-5f) << x;
    }
}

TEST (DynamicsDetector, CoefficientsOfOddTimesStayInRange)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Zero, negative, NaN and tiny times give 1; 2 / rate puts tan at pi / 2, which gives 1 too;
    // an infinite time gives 0.
    const struct { double seconds, sampleRate, expected; } cases[] = {
        { 0.0, rate, 1.0 }, { -1.0, rate, 1.0 }, { nan, rate, 1.0 }, { 1.0e-12, rate, 1.0 },
        { 2.0 / rate, rate, 1.0 }, { inf, rate, 0.0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (DynamicsDetector::coefficientFor (c.seconds, c.sampleRate), c.expected) << c.seconds;

    // Otherwise the trapezoidal one-pole's G = tan (pi fc / rate) / (1 + tan (pi fc / rate)), fc = 1 / t.
    const double t = std::tan (pi / (rate * 0.04));
    EXPECT_NEAR (DynamicsDetector::coefficientFor (0.04, rate), t / (1.0 + t), 1.0e-15);

    // Times from a microsecond to about ten seconds, stepping by a factor of 1.7, must give
    // coefficients between 0 and 1.
    for (double seconds = 1.0e-6; seconds < 10.0; seconds *= 1.7)
    {
        const double g = DynamicsDetector::coefficientFor (seconds, rate);
        EXPECT_GE (g, 0.0) << seconds;
        EXPECT_LE (g, 1.0) << seconds;
    }
}

TEST (DynamicsDetector, NotANumberComesOutAsSilenceAndLeavesTheStateClean)
{
    DynamicsDetector compressor;
    compressor.prepare (rate, 1);

    // NaN and infinity both come out as 0, and the 1000 normal samples after them must stay
    // finite.
    EXPECT_EQ (compressor.compress (0, std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ (compressor.compress (0, std::numeric_limits<float>::infinity()), 0.0f);

    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE (std::isfinite (compressor.compress (0, 0.5f)));
}

TEST (DynamicsDetector, BothChannelsSideBySideGiveTheFloatsOfTheChannelByChannelCalls)
{
    // Times of every kind (instant, fast attack, frozen), on noise with bursts, silences, huge
    // values and non-finite samples, in blocks; the pair then carries on alike through the plain
    // calls.
    const DetectorTimes times[] = {
        { 0.04, 0.08, 0.004 }, { 1.0e-4, 0.5, 3.0e-5 }, { 0.3, 0.005, 0.05 }, { 0.0, 0.0, 0.0 },
        { std::numeric_limits<double>::infinity(), 0.08, 0.004 },
    };

    // Channel 0 is full-scale noise with every other 2500-sample stretch silenced; channel 1 is
    // quieter noise boosted 101 times at every 4000th sample offset by 7.
    std::vector<float> input[2] { whiteNoise (20000, 5, 1.0f), whiteNoise (20000, 6, 0.3f) };
    for (size_t i = 0; i < input[0].size(); ++i)
    {
        input[0][i] *= (i / 2500) % 3 == 1 ? 0.0f : 1.0f;
        input[1][i] *= (float) (1.0 + 100.0 * (double) (i % 4000 == 7));
    }
    input[0][1234] = std::numeric_limits<float>::quiet_NaN();
    input[1][777] = std::numeric_limits<float>::infinity();
    input[1][778] = -std::numeric_limits<float>::infinity();
    input[0][9000] = 1.0e30f;

    for (const auto& t : times)
    {
        SCOPED_TRACE (t.attack);
        // Index 0 of each pair is the compressor and index 1 the expander.
        DynamicsDetector pair[2], plain[2]; // compressor and expander each
        for (auto* d : { &pair[0], &pair[1], &plain[0], &plain[1] })
        {
            setTimes (*d, t);
            d->prepare (rate, 2);
        }

        std::vector<float> out[2][2], restored[2][2];
        for (int k = 0; k < 2; ++k)
            for (int c = 0; c < 2; ++c)
                out[k][c].assign (input[c].size(), 0.0f), restored[k][c].assign (input[c].size(), 0.0f);

        // Block sizes follow n x 3 mod 1001 + 1, giving 1, 4, 13, 40, 121, 364, 92 and so on, cut
        // short at the end.
        for (int start = 0, n = 1; start < (int) input[0].size(); start += n, n = n * 3 % 1001 + 1)
        {
            n = std::min (n, (int) input[0].size() - start);
            const float* in[] = { input[0].data() + start, input[1].data() + start };
            for (int k = 0; k < 2; ++k)
            {
                float* o[] = { out[k][0].data() + start, out[k][1].data() + start };
                float* r[] = { restored[k][0].data() + start, restored[k][1].data() + start };
                // The expander reads the compressor's output for the same block, so each path
                // chains its own pair.
                if (k == 0)
                {
                    pair[0].compressPair (in, o, n);
                    pair[1].expandPair (o, r, n);
                }
                else
                {
                    plain[0].compressPairReference (in, o, n);
                    plain[1].expandPairReference (o, r, n);
                }
            }
        }

        for (int c = 0; c < 2; ++c)
        {
            EXPECT_EQ (0, std::memcmp (out[0][c].data(), out[1][c].data(), out[0][c].size() * sizeof (float))) << "channel " << c;
            EXPECT_EQ (0, std::memcmp (restored[0][c].data(), restored[1][c].data(), restored[0][c].size() * sizeof (float))) << "channel " << c;
        }

        // After the blocks, single-sample calls on both channels must still agree, which checks
        // that the paired calls left the same state as the reference ones.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 100; ++i)
            {
                const float x = 0.3f * (float) std::sin (i * 0.2);
                EXPECT_EQ (pair[0].compress (c, x), plain[0].compress (c, x));
                EXPECT_EQ (pair[1].expand (c, x), plain[1].expand (c, x));
            }
    }
}

TEST (MultimodeFilter, TwoChannelsSideBySideGiveTheFloatsOfTheChannelByChannelLoop)
{
    // Every type at a cut and a boost, a setting change that glides (plain path) in the middle,
    // blocks of odd lengths.
    for (int type = MultimodeFilter::lowPass; type <= MultimodeFilter::tilt; ++type)
    {
        SCOPED_TRACE (type);
        MultimodeFilter fast, plain;
        for (auto* f : { &fast, &plain })
        {
            f->setType (type);
            f->setFrequency (410.0);
            f->setResonance (0.7);
            f->setGain (0.1);
            f->prepare (rate, 2);
        }

        auto left = whiteNoise (12000, 31), right = whiteNoise (12000, 32);
        auto l2 = left, r2 = right;
        int pos = 0;
        // The blocks are 1, 700, 3000, 4299 and 4000 samples, 12000 in all.
        for (const int n : { 1, 700, 3000, 4299, 4000 })
        {
            // pos reaches 701 after the first two blocks, so the gain jumps to 10 before the
            // 3000-sample block and its glide runs through the plain path.
            if (pos == 701)
                for (auto* f : { &fast, &plain })
                    f->setGain (10.0);
            float* a[] = { left.data() + pos, right.data() + pos };
            float* b[] = { l2.data() + pos, r2.data() + pos };
            fast.process (a, 2, n);
            plain.processReference (b, 2, n);
            pos += n;
        }

        EXPECT_EQ (0, std::memcmp (left.data(), l2.data(), left.size() * sizeof (float)));
        EXPECT_EQ (0, std::memcmp (right.data(), r2.data(), right.size() * sizeof (float)));
    }
}
