#include "engine/voice/NoiseGenerator.h"

#include "DspTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <thread>

using namespace marlo;

namespace
{
enum class Kind
{
    white,
    chipWhite,
    pink,
    chipPink
};

std::vector<float> render (NoiseGenerator& g, Kind kind, size_t samples)
{
    std::vector<float> x (samples);
    for (size_t at = 0; at + NoiseGenerator::blockSize <= samples; at += NoiseGenerator::blockSize)
    {
        if (kind == Kind::white || kind == Kind::chipWhite)
            g.renderWhite (x.data() + at, kind == Kind::chipWhite);
        else
            g.renderPink (x.data() + at, kind == Kind::chipPink);
    }
    return x;
}

std::vector<float> render (Kind kind, float rate, size_t samples, uint32_t number = 3)
{
    NoiseGenerator g (number);
    g.setRate (rate);
    return render (g, kind, samples);
}

/** Welch power spectrum: Hann-windowed segments of n samples, half overlapping. */
std::vector<double> powerSpectrum (const std::vector<float>& x, size_t n = 4096)
{
    std::vector<double> window (n), power (n / 2 + 1, 0.0);
    for (size_t i = 0; i < n; ++i)
        window[i] = 0.5 - 0.5 * std::cos (2.0 * dsp_test::pi * (double) i / (double) n);

    int segments = 0;
    for (size_t start = 0; start + n <= x.size(); start += n / 2, ++segments)
    {
        std::vector<std::complex<double>> data (n);
        for (size_t i = 0; i < n; ++i)
            data[i] = (double) x[start + i] * window[i];
        dsp_test::fft (data);
        for (size_t k = 0; k <= n / 2; ++k)
            power[k] += std::norm (data[k]);
    }

    for (auto& p : power)
        p /= segments;
    return power;
}

/** Mean power in dB of the bins between two frequencies (cycles per sample). */
double bandLevel (const std::vector<double>& power, double from, double to)
{
    const size_t n = (power.size() - 1) * 2;
    const auto first = (size_t) std::ceil (from * (double) n);
    const auto last = (size_t) std::floor (to * (double) n);
    double sum = 0.0;
    for (size_t k = first; k <= last; ++k)
        sum += power[k];
    return 10.0 * std::log10 (sum / (double) (last - first + 1));
}

struct OctaveFit
{
    double slope;      ///< dB per octave
    double worstError; ///< largest distance of a band from the fitted line, dB
};

/** Levels of octave bands [f, 2f) from `lowest` up to `highest`, and their regression line. */
OctaveFit fitOctaves (const std::vector<double>& power, double lowest, double highest)
{
    std::vector<double> octave, level;
    for (double f = lowest; f * 2.0 <= highest * 1.0001; f *= 2.0)
    {
        octave.push_back (std::log2 (f));
        level.push_back (bandLevel (power, f, 2.0 * f));
    }

    const double n = (double) octave.size();
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = 0; i < octave.size(); ++i)
    {
        sx += octave[i];
        sy += level[i];
        sxx += octave[i] * octave[i];
        sxy += octave[i] * level[i];
    }

    OctaveFit fit {};
    fit.slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    const double offset = (sy - fit.slope * sx) / n;
    for (size_t i = 0; i < octave.size(); ++i)
        fit.worstError = std::max (fit.worstError, std::abs (level[i] - (offset + fit.slope * octave[i])));
    return fit;
}
} // namespace

TEST (NoiseGenerator, PlainWhiteIsTwoLevelledFlatAndCentred)
{
    const auto x = render (Kind::white, 44100.0f, 1 << 20);

    double mean = 0.0;
    for (float v : x)
    {
        ASSERT_TRUE (v == 0.444f || v == -0.444f) << v;
        mean += v;
    }
    EXPECT_NEAR (mean / (double) x.size(), 0.0, 0.005);

    const auto fit = fitOctaves (powerSpectrum (x), 0.0035, 0.448);
    EXPECT_NEAR (fit.slope, 0.0, 0.2);
    EXPECT_LT (fit.worstError, 0.5);
}

TEST (NoiseGenerator, HoldAndChipLevelFollowTheRate)
{
    // Each doubling above 70 kHz doubles the plain white's hold and raises the chip's level by 1.3.
    struct Case
    {
        float rate;
        int hold;
        float chipLevel;
    };

    for (const Case c : { Case { 44100.0f, 1, 1.0f }, Case { 48000.0f, 1, 1.0f }, Case { 88200.0f, 2, 1.3f },
                          Case { 176400.0f, 4, 1.69f }, Case { 192000.0f, 4, 1.69f }, Case { 352800.0f, 8, 2.197f },
                          Case { 1.0e7f, 16, 2.8561f } })
    {
        SCOPED_TRACE (c.rate);
        NoiseGenerator g (1);
        g.setRate (c.rate);
        EXPECT_EQ (g.getHoldCount(), c.hold);
        EXPECT_NEAR (g.getChipLevel(), c.chipLevel, 1.0e-5f);

        // Each value of the generator's sequence is held for the hold, across block boundaries:
        // the same sequence that a generator with the same seed gives without a hold.
        const auto white = render (g, Kind::white, 4096);
        NoiseGenerator unheld (1);
        unheld.setRate (44100.0f);
        const auto sequence = render (unheld, Kind::white, 4096);
        for (size_t i = 0; i < white.size(); ++i)
            ASSERT_EQ (white[i], sequence[i / (size_t) c.hold]) << "sample " << i;

        const auto chip = render (g, Kind::chipWhite, 4096);
        for (float v : chip)
            ASSERT_TRUE (v == 0.5f * g.getChipLevel() || v == -0.5f * g.getChipLevel()) << v;
    }
}

TEST (NoiseGenerator, ChipModelPlaysAMaximalSeventeenBitSequence)
{
    // Sampled exactly at the chip's clock, the output is the register's sequence itself: it
    // repeats after 2^17 - 1 clocks (a prime, so there is no shorter period) and holds one more
    // set bit (-0.5) than clear bits in each period.
    constexpr size_t period = 131071;
    const auto x = render (Kind::chipWhite, (float) NoiseGenerator::chipClockHz, 2 * period + 32);

    for (size_t i = 0; i < period; ++i)
        ASSERT_EQ (x[i], x[i + period]) << "sample " << i;

    size_t negative = 0;
    for (size_t i = 0; i < period; ++i)
        negative += x[i] < 0.0f ? 1 : 0;
    EXPECT_EQ (negative, 65536u);
    EXPECT_NE (std::vector<float> (x.begin(), x.begin() + 64), std::vector<float> (x.begin() + 1, x.begin() + 65));
}

TEST (NoiseGenerator, PlainPinkFallsThreeDecibelsPerOctaveOverTwelveOctaves)
{
    // Twelve octaves of random values (the fastest renewed every 2 samples, the slowest every
    // 4096), so octave bands from 1/4096 of the rate up to its Nyquist frequency, fitted by a
    // line: -3.01 dB per octave within 0.1 dB, no band more than 0.3 dB off the line. (The plain
    // pink does not depend on the rate.)
    const auto x = render (Kind::pink, 44100.0f, 1 << 22);

    double mean = 0.0, peak = 0.0;
    for (float v : x)
    {
        mean += v;
        peak = std::max (peak, (double) std::abs (v));
    }
    EXPECT_NEAR (mean / (double) x.size(), 0.0, 0.02);
    EXPECT_LT (peak, 1.5);

    const auto fit = fitOctaves (powerSpectrum (x, 32768), 1.0 / 4096.0, 0.5);
    EXPECT_NEAR (fit.slope, -3.01, 0.1);
    EXPECT_LT (fit.worstError, 0.3);
    EXPECT_EQ (render (Kind::pink, 176400.0f, 4096), std::vector<float> (x.begin(), x.begin() + 4096));
}

TEST (NoiseGenerator, PlainPinkLevel)
{
    // Each of the twelve octaves is a line between random values 0 or 1/8 apart (variance
    // (1/8)^2 / 6), the two correction tables add white noise of variance (c / 16)^2 summed over
    // their coefficients; with the output gain of 1.259 the RMS is 0.243, whatever the seed.
    for (uint32_t number : { 0u, 5u, 1000u })
    {
        SCOPED_TRACE (testing::Message() << "generator " << number);
        const auto x = render (Kind::pink, 44100.0f, 1 << 21, number);
        double sum = 0.0, squares = 0.0;
        for (float v : x)
        {
            sum += v;
            squares += (double) v * v;
        }
        const double mean = sum / (double) x.size();
        EXPECT_NEAR (std::sqrt (squares / (double) x.size() - mean * mean), 0.243, 0.004);
    }
}

TEST (NoiseGenerator, ChipPinkIsTheChipThroughThreeParallelLowPasses)
{
    // Two fresh generators at one rate play the same chip stream, so the ratio of their spectra
    // is the response of the three summed one-poles (5.6 ms, 0.42 ms, 0.028 ms), within 0.5 dB.
    constexpr float rate = 44100.0f;
    const auto white = powerSpectrum (render (Kind::chipWhite, rate, 1 << 20));
    const auto pink = powerSpectrum (render (Kind::chipPink, rate, 1 << 20));

    const double times[3] = { 0.0056, 0.00042, 0.000028 };
    for (double hz : { 100.0, 300.0, 1000.0, 3000.0, 10000.0 })
    {
        const double f = hz / rate;
        std::complex<double> response;
        const std::complex<double> z1 = std::polar (1.0, -2.0 * dsp_test::pi * f);
        for (double t : times)
        {
            const double k = 1.0 - std::exp2 (-1.0 / (rate * t));
            response += k / (1.0 - (1.0 - k) * z1);
        }

        const double measured = bandLevel (pink, f * 0.9, f * 1.1) - bandLevel (white, f * 0.9, f * 1.1);
        EXPECT_NEAR (measured, 20.0 * std::log10 (std::abs (response)), 0.5) << hz << " Hz";
    }
}

TEST (NoiseGenerator, VoicesGetDistinctSeedsEvenWhenBuiltOnManyThreads)
{
    // The first 32 plain white values spell out the seed one-to-one, so distinct seeds show as
    // distinct patterns; an explicit number always gives the same noise.
    constexpr int threads = 4, perThread = 400;
    std::vector<std::vector<uint32_t>> patterns (threads);
    std::vector<std::thread> workers;

    for (int t = 0; t < threads; ++t)
    {
        workers.emplace_back ([&patterns, t]
                              {
                                  for (int i = 0; i < perThread; ++i)
                                  {
                                      NoiseGenerator g;
                                      const auto x = render (g, Kind::white, 32);
                                      uint32_t pattern = 0;
                                      for (float v : x)
                                          pattern = (pattern << 1) | (v > 0.0f ? 1u : 0u);
                                      patterns[(size_t) t].push_back (pattern);
                                  }
                              });
    }
    for (auto& w : workers)
        w.join();

    std::set<uint32_t> distinct;
    for (const auto& p : patterns)
        distinct.insert (p.begin(), p.end());
    EXPECT_EQ (distinct.size(), (size_t) (threads * perThread));

    EXPECT_EQ (render (Kind::white, 44100.0f, 256, 9), render (Kind::white, 44100.0f, 256, 9));
    EXPECT_EQ (render (Kind::pink, 44100.0f, 256, 9), render (Kind::pink, 44100.0f, 256, 9));
    EXPECT_NE (render (Kind::white, 44100.0f, 256, 9), render (Kind::white, 44100.0f, 256, 10));
}

TEST (NoiseGenerator, OddRatesGiveBoundedNoise)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float rate : { 0.0f, -1.0f, nan, std::numeric_limits<float>::infinity(), 1.0f, 100.0f, 1.0e6f, 1.0e9f })
    {
        for (Kind kind : { Kind::white, Kind::chipWhite, Kind::pink, Kind::chipPink })
        {
            const auto x = render (kind, rate, 4096);
            for (float v : x)
                ASSERT_TRUE (std::isfinite (v) && std::abs (v) < 8.0f) << "rate " << rate << ": " << v;
        }
    }
}
