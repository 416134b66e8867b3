#include "engine/voice/LadderFilter.h"

#include "DspTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

using namespace marlo;

namespace
{
/** Runs `samples` samples (a multiple of 16) through a fresh filter set up as the voice does it. */
std::vector<float> run (float rate, float cutoff, float resonance, const std::vector<float>& in)
{
    LadderFilter f;
    f.setRate (rate);
    f.setCutoffAndResonance (cutoff, resonance);
    f.setRate (rate); // start with the coefficients settled

    std::vector<float> out (in);
    for (size_t at = 0; at + 16 <= out.size(); at += 16)
    {
        f.setCutoffAndResonance (cutoff, resonance);
        f.processBlock (out.data() + at);
    }
    return out;
}

size_t blocksOf (double seconds, float rate) { return (size_t) (seconds * rate) / 16 * 16; }

/** Gain for a small sine (in the filter's linear range) at `hz`, measured once settled. */
double smallSignalGain (float rate, float cutoff, double hz)
{
    const size_t n = blocksOf (0.5, rate);
    std::vector<float> in (n);
    for (size_t i = 0; i < n; ++i)
        in[i] = 0.01f * (float) std::sin (2.0 * dsp_test::pi * hz * (double) i / rate);
    const auto out = run (rate, cutoff, 0.0f, in);
    return dsp_test::toneAmplitude (out, hz / rate, n / 2, n / 2) / 0.01;
}
} // namespace

TEST (LadderFilterTable, KeepsTheCalibrationPointsAndItsShape)
{
    const auto& t = LadderFilterTable::get();
    struct Row
    {
        int i;
        float g, k;
    };

    for (const Row r : { Row { 0, 0.0f, 5.72f }, Row { 1, 0.0057399f, 5.1347f }, Row { 2, 0.0116506f, 4.7985f },
                         Row { 4, 0.0233742f, 4.5827f }, Row { 8, 0.046254f, 4.3976f }, Row { 16, 0.0884889f, 4.5865f },
                         Row { 32, 0.1629966f, 4.9489f }, Row { 64, 0.279881f, 5.7912f }, Row { 128, 0.433013f, 7.7174f },
                         Row { 192, 0.5259017f, 9.7389f }, Row { 256, 0.5854255f, 11.7075f } })
    {
        EXPECT_FLOAT_EQ (t.stageCoefficient[r.i], r.g) << "row " << r.i;
        EXPECT_FLOAT_EQ (t.feedbackLimit[r.i], r.k) << "row " << r.i;
    }

    EXPECT_FLOAT_EQ (t.feedbackLimit[7], 4.364f);
    for (int i = 1; i < LadderFilterTable::numRows; ++i)
    {
        EXPECT_GT (t.stageCoefficient[i], t.stageCoefficient[i - 1]) << "G rises at row " << i;
        if (i <= 7)
            EXPECT_LT (t.feedbackLimit[i], t.feedbackLimit[i - 1]) << "K falls at row " << i;
        else
            EXPECT_GT (t.feedbackLimit[i], t.feedbackLimit[i - 1]) << "K rises at row " << i;
    }
}

TEST (LadderFilter, OversamplesToAtLeast160Kilohertz)
{
    struct Case
    {
        float rate;
        int factor;
    };

    for (const Case c : { Case { 44100.0f, 4 }, Case { 48000.0f, 4 }, Case { 88200.0f, 2 }, Case { 96000.0f, 2 },
                          Case { 176400.0f, 1 }, Case { 192000.0f, 1 }, Case { 22050.0f, 8 }, Case { 8000.0f, 8 },
                          Case { 0.0f, 4 }, Case { std::numeric_limits<float>::quiet_NaN(), 4 } })
    {
        LadderFilter f;
        f.setRate (c.rate);
        EXPECT_EQ (f.getOversampling(), c.factor) << c.rate;
    }
}

TEST (LadderFilter, ResonanceAndCutoffPickTheirTableRows)
{
    const auto& t = LadderFilterTable::get();
    LadderFilter f;
    f.setRate (176400.0f);

    f.setCutoffAndResonance (18000.0f, 0.0f); // x = 0.102: between rows 104 and 105
    EXPECT_EQ (f.getFeedbackTarget(), 0.0f);
    const float j = 18000.0f / 176400.0f * 1024.0f;
    EXPECT_NEAR (f.getStageTarget(), t.stageCoefficient[104] + (t.stageCoefficient[105] - t.stageCoefficient[104]) * (j - 104.0f), 1.0e-6f);

    f.setCutoffAndResonance (176400.0f * 64.0f / 1024.0f / 0.96f, 1.0f); // full resonance on row 64
    EXPECT_NEAR (f.getFeedbackTarget(), t.feedbackLimit[64], 1.0e-3f);
    EXPECT_NEAR (f.getStageTarget(), t.stageCoefficient[64], 1.0e-5f);

    f.setCutoffAndResonance (100000.0f, 1.0f);
    EXPECT_EQ (f.getStageTarget(), t.stageCoefficient[256]);
    EXPECT_EQ (f.getFeedbackTarget(), t.feedbackLimit[256]);

    for (float odd : { -500.0f, std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity() })
    {
        f.setCutoffAndResonance (odd, std::numeric_limits<float>::quiet_NaN());
        EXPECT_EQ (f.getStageTarget(), 0.0f);
        EXPECT_EQ (f.getFeedbackTarget(), 0.0f);
    }
}

TEST (LadderFilter, FullResonanceSelfOscillatesAtTheCutoff)
{
    // A single small impulse, then silence: a second later the filter still rings, with an
    // amplitude of at least 0.05, at a frequency within 3 % of the cutoff (zero crossings over
    // the second half-second). Covers table rows from 0.5 to 100 and every oversampling factor.
    for (float rate : { 44100.0f, 48000.0f, 96000.0f, 176400.0f })
    {
        for (float cutoff : { 100.0f, 300.0f, 1000.0f, 3000.0f, 8000.0f, 12000.0f, 18000.0f })
        {
            SCOPED_TRACE (testing::Message() << cutoff << " Hz at " << rate);
            std::vector<float> in (blocksOf (1.0, rate), 0.0f);
            in[0] = 0.1f;
            const auto out = run (rate, cutoff, 1.0f, in);

            const size_t from = out.size() / 2;
            size_t crossings = 0, first = 0, last = 0;
            float peak = 0.0f;
            for (size_t i = from + 1; i < out.size(); ++i)
            {
                peak = std::max (peak, std::abs (out[i]));
                if (out[i - 1] < 0.0f && out[i] >= 0.0f)
                {
                    if (crossings++ == 0)
                        first = i;
                    last = i;
                }
            }

            ASSERT_GT (crossings, 10u);
            const double hz = (double) (crossings - 1) * rate / (double) (last - first);
            EXPECT_NEAR (hz / cutoff, 1.0, 0.03);
            EXPECT_GT (peak, 0.05f);
        }
    }
}

TEST (LadderFilter, CutoffControlMovesTheCorner)
{
    // Without resonance: a small-signal gain of 1.2 well below the cutoff (the first stage is
    // driven by 1.2 times its input), and the -12 dB point (each of the four stages down 3 dB)
    // between 0.7 and 1.05 times the cutoff, rising with it.
    for (float rate : { 44100.0f, 176400.0f })
    {
        double previous = 0.0;
        for (float cutoff : { 200.0f, 1000.0f, 4000.0f, 12000.0f })
        {
            SCOPED_TRACE (testing::Message() << cutoff << " Hz at " << rate);
            const double low = smallSignalGain (rate, cutoff, cutoff * 0.05);
            EXPECT_NEAR (low, 1.2, 0.04);

            double below = cutoff * 0.3, above = cutoff * 2.0;
            for (int i = 0; i < 20; ++i)
            {
                const double mid = std::sqrt (below * above);
                (smallSignalGain (rate, cutoff, mid) > low * 0.25 ? below : above) = mid;
            }

            EXPECT_GT (below / cutoff, 0.7);
            EXPECT_LT (below / cutoff, 1.05);
            EXPECT_GT (below, previous);
            previous = below;
        }
    }
}

TEST (LadderFilter, FullScaleAndWorseInputsStayFinite)
{
    // Full-scale square waves and noise at maximum resonance and every cutoff, then absurd
    // levels and a NaN: the output is always finite and, from finite input, bounded.
    std::mt19937 random (11);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

    for (float rate : { 44100.0f, 176400.0f })
    {
        for (float cutoff : { 10.0f, 1000.0f, 18000.0f })
        {
            LadderFilter f;
            f.setRate (rate);
            float block[16];

            for (int b = 0; b < 4000; ++b)
            {
                for (int i = 0; i < 16; ++i)
                {
                    const int n = b * 16 + i;
                    block[i] = b < 1000 ? ((n / 37) % 2 == 0 ? 1.0f : -1.0f)
                             : b < 2000 ? noise (random)
                             : b < 3000 ? 1.0e30f * noise (random)
                                        : std::numeric_limits<float>::infinity() * (i % 2 == 0 ? 1.0f : -1.0f);
                }
                f.setCutoffAndResonance (cutoff, 1.0f);
                f.processBlock (block);
                for (float y : block)
                    ASSERT_TRUE (std::isfinite (y) && std::abs (y) < 2.0f) << "block " << b << ": " << y;
            }

            block[0] = std::numeric_limits<float>::quiet_NaN();
            f.processBlock (block);
            for (int b = 0; b < 10; ++b)
            {
                std::fill (block, block + 16, 0.5f);
                f.processBlock (block);
                for (float y : block)
                    ASSERT_TRUE (std::isfinite (y)) << "after a NaN, block " << b;
            }
        }
    }
}
