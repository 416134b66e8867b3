#include "engine/dsp/Simd.h"
#include "engine/voice/FilterLanes.h"
#include "engine/voice/PolyphaseResampler.h"

#include "DspTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

using namespace marlo;

namespace
{
/**
    The continuous kernel the table samples: 0.9 sinc (0.9 t) under a window 17 samples wide; the
    16 taps cover -8 < t <= 8.
*/
double kernel (double t)
{
    if (t <= -8.0 || t > 8.0)
        return 0.0;

    const double x = (t + 8.5) * 2.0 * dsp_test::pi / 17.0;
    const double w = 0.347812351329 - 0.479308096071 * std::cos (x) + 0.156372206796 * std::cos (2.0 * x)
                   - 0.016507345805 * std::cos (3.0 * x);
    const double c = 0.9 * dsp_test::pi * t;
    return 0.9 * w * (c == 0.0 ? 1.0 : std::sin (c) / c);
}

std::vector<float> sine (size_t length, double cyclesPerSample)
{
    std::vector<float> x (length);
    for (size_t i = 0; i < length; ++i)
        x[i] = (float) std::sin (2.0 * dsp_test::pi * cyclesPerSample * (double) i);
    return x;
}

std::vector<float> upsampled (PolyphaseResampler& r, const std::vector<float>& in, int factor)
{
    std::vector<float> out (in.size() * (size_t) factor);
    EXPECT_EQ (r.upsample (in.data(), out.data(), (int) out.size()), (int) in.size());
    return out;
}

std::vector<float> downsampled (PolyphaseResampler& r, const std::vector<float>& in, int factor)
{
    std::vector<float> out (in.size() / (size_t) factor);
    EXPECT_EQ (r.downsample (in.data(), out.data(), (int) in.size()), (int) out.size());
    return out;
}
} // namespace

TEST (PolyphaseResampler, UpsamplingImpulseResponseIsTheKernelAtEveryPhase)
{
    // Output m lies (m + 1) / F - 1 input samples after the impulse entered, and the kernel is
    // centred 8 input samples back. For F = 2 this walks rows 0 and 128 alternately.
    for (int factor : { 1, 2, 4, 8, 16 })
    {
        PolyphaseResampler r;
        r.setFactor (factor);

        std::vector<float> in (24, 0.0f);
        in[0] = 1.0f;
        const auto out = upsampled (r, in, factor);

        for (size_t m = 0; m < out.size(); ++m)
        {
            const double tau = (double) (m + 1) / factor - 1.0;
            const double expected = tau < 0.0 ? 0.0 : kernel (8.0 - tau);
            ASSERT_NEAR (out[m], expected, 2.0e-7) << "factor " << factor << ", output " << m;
        }
    }
}

TEST (PolyphaseResampler, FactorTwoUpsamplingAlternatesRowsZeroAndHalf)
{
    const auto& table = SincTable::get();
    PolyphaseResampler r;
    r.setFactor (2);

    std::vector<float> in (16, 0.0f);
    in[0] = 1.0f;
    const auto out = upsampled (r, in, 2);

    EXPECT_EQ (out[0], 0.0f);
    for (int s = 0; s < 15; ++s)
    {
        EXPECT_EQ (out[(size_t) (1 + 2 * s)], table.rows[0][15 - s]) << s;
        EXPECT_EQ (out[(size_t) (2 + 2 * s)], table.rows[128][15 - s]) << s;
    }
}

TEST (PolyphaseResampler, DownsamplingImpulseResponseIsTheScaledKernelAtEveryPhase)
{
    // An impulse at high-rate sample n reaches output m with weight kernel (m - 7 - n / F) / F.
    for (int factor : { 1, 2, 4, 8, 16 })
    {
        for (int position = 0; position < factor; ++position)
        {
            PolyphaseResampler r;
            r.setFactor (factor);

            std::vector<float> in ((size_t) (24 * factor), 0.0f);
            in[(size_t) position] = 1.0f;
            const auto out = downsampled (r, in, factor);

            for (size_t m = 0; m < out.size(); ++m)
            {
                const double expected = kernel ((double) m - 7.0 - (double) position / factor) / factor;
                ASSERT_NEAR (out[m], expected, 2.0e-7) << "factor " << factor << ", impulse at " << position << ", output " << m;
            }
        }
    }
}

TEST (PolyphaseResampler, ConstantInputSettlesAtUnityInBothDirections)
{
    for (int factor : { 1, 2, 4, 8, 16 })
    {
        PolyphaseResampler up, down;
        up.setFactor (factor);
        down.setFactor (factor);

        const std::vector<float> ones ((size_t) (64 * factor), 1.0f);
        const auto high = upsampled (up, std::vector<float> (64, 1.0f), factor);
        const auto low = downsampled (down, ones, factor);

        for (size_t i = (size_t) (24 * factor); i < high.size(); ++i)
            ASSERT_NEAR (high[i], 1.0f, 1.0e-3f) << "up, factor " << factor << ", sample " << i;
        for (size_t i = 24; i < low.size(); ++i)
            ASSERT_NEAR (low[i], 1.0f, 1.0e-3f) << "down, factor " << factor << ", sample " << i;
    }
}

TEST (PolyphaseResampler, RejectsWhatWouldAliasAndPassesTheBand)
{
    // A tone at 0.7 of the lower rate lies above the lower rate's Nyquist frequency: decimating
    // must suppress it by at least 70 dB; interpolating must keep the image of a tone at 0.3 of
    // the lower rate (which lands at 0.7) as far down. Tones at 0.2 and 0.3 pass within 0.15 dB.
    constexpr size_t lowLength = 8192;
    constexpr size_t settle = 64;

    for (int factor : { 2, 4, 8 })
    {
        SCOPED_TRACE (factor);
        const double f = (double) factor;

        {
            PolyphaseResampler r;
            r.setFactor (factor);
            const auto out = downsampled (r, sine (lowLength * (size_t) factor, 0.7 / f), factor);
            const double alias = dsp_test::toneAmplitude (out, 0.3, settle, lowLength - settle);
            EXPECT_LT (dsp_test::decibels (alias), -70.0);
        }
        {
            PolyphaseResampler r;
            r.setFactor (factor);
            const auto out = downsampled (r, sine (lowLength * (size_t) factor, 0.2 / f), factor);
            const double pass = dsp_test::toneAmplitude (out, 0.2, settle, lowLength - settle);
            EXPECT_NEAR (dsp_test::decibels (pass), 0.0, 0.15);
        }
        {
            PolyphaseResampler r;
            r.setFactor (factor);
            const auto out = upsampled (r, sine (lowLength, 0.3), factor);
            const size_t start = settle * (size_t) factor;
            const size_t length = out.size() - start;
            const double wanted = dsp_test::toneAmplitude (out, 0.3 / f, start, length);
            const double image = dsp_test::toneAmplitude (out, 0.7 / f, start, length);
            EXPECT_NEAR (dsp_test::decibels (wanted), 0.0, 0.15);
            EXPECT_LT (dsp_test::decibels (image), -70.0);
        }
    }
}

TEST (PolyphaseResampler, FactorsRoundUpToAPowerOfTwoWithinOneToSixteen)
{
    struct Case
    {
        int requested, effective;
    };

    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::vector<float> in (256);
    for (auto& x : in)
        x = noise (random);

    for (const Case c : { Case { -5, 1 }, Case { 0, 1 }, Case { 1, 1 }, Case { 2, 2 }, Case { 3, 4 },
                          Case { 5, 8 }, Case { 9, 16 }, Case { 16, 16 }, Case { 17, 16 }, Case { 1000, 16 } })
    {
        SCOPED_TRACE (c.requested);
        PolyphaseResampler requested, reference;
        requested.setFactor (c.requested);
        reference.setFactor (c.effective);
        EXPECT_EQ (requested.getFactor(), c.effective);

        std::vector<float> a (in.size()), b (in.size());
        EXPECT_EQ (requested.downsample (in.data(), a.data(), (int) in.size()), (int) in.size() / c.effective);
        reference.downsample (in.data(), b.data(), (int) in.size());
        EXPECT_EQ (a, b);

        EXPECT_EQ (requested.upsample (in.data(), a.data(), (int) a.size()), (int) a.size() / c.effective);
        reference.upsample (in.data(), b.data(), (int) b.size());
        EXPECT_EQ (a, b);
    }
}

TEST (PolyphaseResampler, OneResamplerRaisesAndLowersABlockBackToADelayedCopy)
{
    // The ladder filter runs each 16-sample block up and back down through one resampler; with
    // nothing in between a band-limited input returns delayed by 16 - 1 / F samples (the way up
    // shows input time (m + 1) / F - 9 at output m, the way down input time k - 7 at output k).
    for (int factor : { 1, 2, 4, 8 })
    {
        PolyphaseResampler r;
        r.setFactor (factor);

        const double f = 0.05;
        const auto in = sine (1024, f);
        std::vector<float> out (in.size());
        std::vector<float> work (16 * (size_t) factor);

        for (size_t block = 0; block < in.size(); block += 16)
        {
            EXPECT_EQ (r.upsample (in.data() + block, work.data(), (int) work.size()), 16);
            EXPECT_EQ (r.downsample (work.data(), out.data() + block, (int) work.size()), 16);
        }

        const double delay = 16.0 - 1.0 / factor;
        for (size_t i = 64; i < in.size(); ++i)
        {
            const double expected = std::sin (2.0 * dsp_test::pi * f * ((double) i - delay));
            ASSERT_NEAR (out[i], expected, 2.0e-3) << "factor " << factor << ", sample " << i;
        }
    }
}

TEST (PolyphaseResampler, SettingTheFactorDropsTheSamplesInFlight)
{
    PolyphaseResampler r;
    r.setFactor (4);

    std::vector<float> in (64, 1.0f), out (256);
    r.upsample (in.data(), out.data(), 256);
    r.downsample (out.data(), in.data(), 256);

    r.setFactor (4);
    const std::vector<float> zeros (256, 0.0f);
    r.upsample (zeros.data(), out.data(), 256);
    for (float x : out)
        ASSERT_EQ (x, 0.0f);
    r.downsample (zeros.data(), in.data(), 256);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (in[(size_t) i], 0.0f);
}

namespace
{
/** Upsampling written tap by tap, summed in the resampler's order: for each q = 0..3 the taps
    q, 4 + q, 8 + q and 12 + q in pairs, then those partial sums 0 + 2 and 1 + 3, then the two. */
struct TapByTapUpsampler
{
    explicit TapByTapUpsampler (int factor) : step ((uint32_t) (1u << 25) / (uint32_t) factor) {}

    void run (const float* input, float* output, int numOutputs)
    {
        const auto& rows = SincTable::get().rows;
        int consumed = 0;
        for (int n = 0; n < numOutputs; ++n)
        {
            const uint32_t before = phase >> 25;
            phase += step;
            if ((phase >> 25) != before)
            {
                std::copy (history + 1, history + 16, history);
                history[15] = input[consumed++];
            }

            const float* row = rows[(phase >> 17) & 255];
            float sum[4];
            for (int q = 0; q < 4; ++q)
                sum[q] = (history[q] * row[q] + history[4 + q] * row[4 + q])
                         + (history[8 + q] * row[8 + q] + history[12 + q] * row[12 + q]);
            output[n] = (sum[0] + sum[2]) + (sum[1] + sum[3]);
        }
    }

    uint32_t step, phase = 0;
    float history[16] {};
};
} // namespace

TEST (PolyphaseResampler, UpsamplingGivesTheFloatsOfTheTapByTapSum)
{
    // The vectorised way up sums four outputs at once; every float must be the one the taps give
    // one output at a time, also for lengths that are not a multiple of four and across calls.
    std::mt19937 random (7);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);

    for (int factor : { 2, 4, 8 })
    {
        PolyphaseResampler r;
        r.setFactor (factor);
        TapByTapUpsampler reference (factor);

        for (int numOutputs : { 16 * factor, 3, 16 * factor + 5, 1, 64 })
        {
            std::vector<float> in ((size_t) numOutputs + 1);
            for (auto& x : in)
                x = uniform (random);

            std::vector<float> got ((size_t) numOutputs), expected ((size_t) numOutputs);
            r.upsample (in.data(), got.data(), numOutputs);
            reference.run (in.data(), expected.data(), numOutputs);

            for (int n = 0; n < numOutputs; ++n)
                ASSERT_EQ (got[(size_t) n], expected[(size_t) n]) << "factor " << factor << ", length " << numOutputs << ", output " << n;
        }
    }
}

// The voices' filter path runs many resamplers side by side, one per lane of FilterLanes. Each
// lane must give exactly the floats of its own PolyphaseResampler, both ways, block after block,
// for any number of lanes and with every kernel set; the lanes past the last one stay silent.
TEST (PolyphaseResampler, LanesResampleAsOneResamplerPerLane)
{
    using Kernels = FilterLanes::Kernels;
    constexpr int lanes = FilterLanes::maxLanes;
    constexpr int blockSize = FilterLanes::blockSize;

    std::vector<Kernels> kernelSets { Kernels::plain, Kernels::sse2 };
    if (simd::processorHasAvx())
        kernelSets.push_back (Kernels::avx);

    std::mt19937 random (11);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);

    for (Kernels kernels : kernelSets)
        for (int factor : { 1, 2, 4, 8 })
            for (int numLanes : { 1, 3, 4, 5, 8, 9, 16 })
            {
                SCOPED_TRACE (testing::Message() << "kernels " << (int) kernels << ", factor " << factor << ", " << numLanes << " lanes");

                auto state = std::make_unique<FilterLanes>();
                state->setFactor (factor, kernels);
                ASSERT_EQ (state->getKernels(), kernels);
                ASSERT_EQ (state->getFactor(), factor);

                std::vector<PolyphaseResampler> up ((size_t) numLanes), down ((size_t) numLanes);
                for (auto& r : up)
                    r.setFactor (factor);
                for (auto& r : down)
                    r.setFactor (factor);

                const int n = blockSize * factor;
                struct HighRateRows
                {
                    alignas (32) float rows[blockSize * FilterLanes::maxFactor][lanes] {};
                };
                auto high = std::make_unique<HighRateRows>();
                auto rows = high->rows;

                for (int block = 0; block < 5; ++block)
                {
                    // Now and then a lane gets a loud block, so lanes differ widely in size.
                    for (int i = 0; i < numLanes; ++i)
                    {
                        const float scale = uniform (random) > 0.6f ? 40.0f : 1.0f;
                        for (int j = 0; j < blockSize; ++j)
                            state->line[FilterLanes::numTaps + j][i] = scale * uniform (random);
                    }

                    std::vector<float> expected ((size_t) n);
                    std::vector<std::vector<float>> inputs ((size_t) numLanes);
                    for (int i = 0; i < numLanes; ++i)
                        for (int j = 0; j < blockSize; ++j)
                            inputs[(size_t) i].push_back (state->line[FilterLanes::numTaps + j][i]);

                    state->upsample (numLanes, rows);

                    for (int i = 0; i < numLanes; ++i)
                    {
                        up[(size_t) i].upsample (inputs[(size_t) i].data(), expected.data(), n);
                        for (int k = 0; k < n; ++k)
                            ASSERT_EQ (rows[k][i], expected[(size_t) k]) << "up, block " << block << ", lane " << i << ", output " << k;
                    }

                    // Down: this block's upsampled rows, with every fifth sample replaced by a
                    // fresh one so the way down does not only see smooth input.
                    for (int k = 0; k < n; k += 5)
                        for (int i = 0; i < numLanes; ++i)
                            rows[k][i] = 3.0f * uniform (random);

                    state->downsample (numLanes, rows);

                    for (int i = 0; i < numLanes; ++i)
                    {
                        std::vector<float> x ((size_t) n), y ((size_t) blockSize);
                        for (int k = 0; k < n; ++k)
                            x[(size_t) k] = rows[k][i];
                        down[(size_t) i].downsample (x.data(), y.data(), n);
                        for (int j = 0; j < blockSize; ++j)
                            ASSERT_EQ (state->output[j][i], y[(size_t) j]) << "down, block " << block << ", lane " << i << ", output " << j;
                    }

                    for (int j = 0; j < blockSize; ++j)
                        for (int i = numLanes; i < lanes; ++i)
                            ASSERT_EQ (state->output[j][i], 0.0f) << "unused lane " << i;
                }
            }
}
