#include "engine/voice/BlepOscillator.h"
#include "engine/dsp/Simd.h"

#include "DspTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

using namespace marlo;

namespace
{
enum class Wave
{
    saw,
    square
};

struct Rendered
{
    std::vector<float> main, sub;
};

/** Renders `samples` samples the way the voice drives the oscillator: pitch, width, render, divider, sub
    (the divider also before the first render, which starts the oscillator). */
Rendered render (Wave wave, float pitch, float width, float rate, size_t samples, int subDivider = 0)
{
    BlepOscillator osc;
    osc.setRate (rate);

    Rendered r { std::vector<float> (samples), std::vector<float> (samples) };
    for (size_t at = 0; at + BlepOscillator::blockSize <= samples; at += BlepOscillator::blockSize)
    {
        osc.setPitch (pitch);
        osc.setWidth (width);
        if (! osc.isRunning())
            osc.setSubDivider (subDivider);
        if (wave == Wave::saw)
            osc.renderSaw (r.main.data() + at);
        else
            osc.renderSquare (r.main.data() + at);
        osc.setSubDivider (subDivider);
        osc.renderSub (r.sub.data() + at);
    }
    return r;
}

double frequencyOf (float pitch) { return 440.0 * std::exp2 ((pitch - 69.0) / 12.0); }

double cents (double measured, double wanted) { return 1200.0 * std::log2 (measured / wanted); }

/** Amplitude of harmonic h of a unit step followed by a fall to 0 over the fraction w of the period. */
double sawHarmonic (int h, double w)
{
    constexpr int steps = 20000;
    std::complex<double> sum;
    for (int i = 0; i < steps; ++i)
    {
        const double t = (i + 0.5) / steps * w;
        sum += (1.0 - t / w) * std::exp (std::complex<double> (0.0, -2.0 * dsp_test::pi * h * t));
    }
    return 2.0 * std::abs (sum) * w / steps;
}

/** Amplitude of harmonic h of a unit pulse that is high for the fraction d of the period. */
double pulseHarmonic (int h, double d) { return 2.0 * std::abs (std::sin (dsp_test::pi * h * d)) / (dsp_test::pi * h); }

/**
    The strongest spectral line of x that is not a harmonic of f0, relative to the fundamental,
    over 20 Hz .. maxHz (Blackman-Harris window, lines within 6 bins of a harmonic are harmonic).
*/
double worstNonHarmonicDb (const std::vector<float>& x, double f0, double rate, double maxHz)
{
    constexpr size_t n = 65536;
    const auto a = dsp_test::amplitudeSpectrum (x, x.size() - n, n);
    const double binsPerHarmonic = f0 / rate * (double) n;

    double fundamental = 0.0;
    const auto f0Bin = (size_t) std::llround (binsPerHarmonic);
    for (size_t k = f0Bin - 3; k <= f0Bin + 3; ++k)
        fundamental = std::max (fundamental, a[k]);

    double worst = 0.0;
    for (size_t k = (size_t) (20.0 / rate * n); k < a.size() && (double) k / n * rate <= maxHz; ++k)
    {
        const double h = (double) k / binsPerHarmonic;
        if (std::abs (h - std::round (h)) * binsPerHarmonic < 6.0)
            continue;
        worst = std::max (worst, a[k]);
    }
    return dsp_test::decibels (worst / fundamental);
}
} // namespace

TEST (EdgeTable, MatchesItsTellingValuesAndEveryRowSumsToOne)
{
    const auto& table = EdgeTable::get();

    const float row0[16] = { 0.0000005f, 0.0000054f, -0.0004222f, 0.0036396f, -0.0155875f, 0.0428245f,
                             -0.0838672f, 0.123408f, 0.859999f, 0.123408f, -0.0838672f, 0.0428245f,
                             -0.0155875f, 0.0036396f, -0.0004222f, 0.0000054f };
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR (table.impulse[0][k], row0[k], 1.0e-6f) << "row 0, tap " << k;

    EXPECT_NEAR (table.impulse[128][7], 0.606951f, 1.0e-6f);
    EXPECT_NEAR (table.impulse[128][8], 0.606951f, 1.0e-6f);

    for (int k = 0; k < 16; ++k)
    {
        EXPECT_FLOAT_EQ (table.impulse[128][k], table.impulse[128][15 - k]) << "row 128 is symmetric, tap " << k;
        EXPECT_FLOAT_EQ (table.impulse[255][k], table.impulse[1][15 - k]) << "row 255 is row 1 reversed, tap " << k;
    }

    for (int r = 0; r < EdgeTable::numRows; ++r)
    {
        double sum = 0.0;
        for (int k = 0; k < 16; ++k)
            sum += table.impulse[r][k];
        EXPECT_NEAR (sum, 1.0, 1.0e-6) << "row " << r;
    }
}

TEST (BlepOscillator, HarmonicsFollowTheFourierSeriesOfTheShape)
{
    // Each harmonic below 0.15 of the rate (where the band-limiting kernel is flat) must match the
    // ideal shape's Fourier series within 0.5 dB. The narrow saws at high pitch have ramps of one
    // to two samples; their rise and fall must not cancel.
    struct Case
    {
        Wave wave;
        float width, pitch, rate;
    };

    for (const Case c : { Case { Wave::saw, 1.0f, 60.0f, 44100.0f }, Case { Wave::saw, 0.5f, 84.0f, 44100.0f },
                          Case { Wave::saw, 0.1f, 96.0f, 44100.0f }, Case { Wave::saw, 0.1f, 108.0f, 44100.0f },
                          Case { Wave::saw, 0.1f, 72.0f, 176400.0f }, Case { Wave::square, 0.5f, 84.0f, 44100.0f },
                          Case { Wave::square, 0.05f, 96.0f, 44100.0f }, Case { Wave::square, 0.2f, 60.0f, 192000.0f } })
    {
        SCOPED_TRACE (testing::Message() << (c.wave == Wave::saw ? "saw" : "pulse") << " width " << c.width
                                         << " pitch " << c.pitch << " at " << c.rate);
        const auto x = render (c.wave, c.pitch, c.width, c.rate, 16 * 8192).main;
        const double f0 = frequencyOf (c.pitch) / c.rate;
        const double fundamental = c.wave == Wave::saw ? sawHarmonic (1, c.width) : pulseHarmonic (1, c.width);

        for (int h = 1; h <= 12 && h * f0 < 0.15; ++h)
        {
            const double expected = c.wave == Wave::saw ? sawHarmonic (h, c.width) : pulseHarmonic (h, c.width);
            if (expected < 1.0e-3 * fundamental)
                continue; // a zero of the series (the square's even harmonics)

            const double measured = dsp_test::toneAmplitude (x, h * f0, 16384, x.size() - 16384);
            EXPECT_NEAR (dsp_test::decibels (measured / expected), 0.0, 0.5) << "harmonic " << h;
        }
    }
}

TEST (BlepOscillator, HighNotesAtTheHostRateStayFreeOfAliases)
{
    // At 44.1 kHz without oversampling, a 2093 Hz saw (two shapes) and a 5 % pulse keep every
    // non-harmonic line up to 16 kHz at least 50 dB below the fundamental; a naive saw of the
    // same pitch has aliases about 22 dB down and fails. (Between 16 kHz and Nyquist the short
    // kernel lets aliases through at about -20 to -40 dB; the engine's oversampling is for that.)
    constexpr double threshold = -50.0;
    constexpr float rate = 44100.0f, pitch = 96.0f;
    const double f0 = frequencyOf (pitch);
    const size_t samples = 65536 + 16384;

    EXPECT_LT (worstNonHarmonicDb (render (Wave::saw, pitch, 0.5f, rate, samples).main, f0, rate, 16000.0), threshold);
    EXPECT_LT (worstNonHarmonicDb (render (Wave::saw, pitch, 1.0f, rate, samples).main, f0, rate, 16000.0), threshold);
    EXPECT_LT (worstNonHarmonicDb (render (Wave::square, pitch, 0.05f, rate, samples).main, f0, rate, 16000.0), threshold);

    std::vector<float> naive (samples);
    double phase = 0.0;
    for (auto& x : naive)
    {
        x = (float) (0.5 - phase);
        phase += f0 / rate;
        phase -= std::floor (phase);
    }
    EXPECT_GT (worstNonHarmonicDb (naive, f0, rate, 16000.0), threshold);
}

TEST (BlepOscillator, NoLineBesideTheHarmonicsUpToNote103)
{
    // Every non-harmonic line below 16 kHz lies at least 65 dB under the fundamental: the saw at
    // its default and widest shapes, the square and the pulse at its default width, at 44.1 kHz
    // and with the engine's oversampling (176.4 kHz), where the narrowest saw and pulse join
    // them. A ramp whose fall was counted from the exact phase while its band-limited corners
    // sit on the table's grid of 1/256 sample left a remainder in the integrator each period,
    // which it summed into a low line with sidebands around every harmonic (73 Hz at -53 dB for
    // the default saw at note 96).
    struct Shape
    {
        Wave wave;
        float width;
    };

    const Shape everywhere[] = { { Wave::saw, 0.55f }, { Wave::saw, 1.0f }, { Wave::square, 0.5f }, { Wave::square, 0.275f } };
    const Shape oversampledOnly[] = { { Wave::saw, 0.1f }, { Wave::square, 0.05f } };

    for (float rate : { 44100.0f, 176400.0f })
    {
        std::vector<Shape> shapes (std::begin (everywhere), std::end (everywhere));
        if (rate > 100000.0f)
            shapes.insert (shapes.end(), std::begin (oversampledOnly), std::end (oversampledOnly));

        for (const auto& shape : shapes)
        {
            for (float pitch : { 48.0f, 72.0f, 84.0f, 91.0f, 96.0f, 100.0f, 103.0f })
            {
                const double worst = worstNonHarmonicDb (render (shape.wave, pitch, shape.width, rate, 65536 + 32768).main,
                                                         frequencyOf (pitch), rate, 16000.0);
                EXPECT_LT (worst, -65.0) << (shape.wave == Wave::saw ? "saw" : "pulse") << " width " << shape.width
                                         << " pitch " << pitch << " at " << rate;
            }
        }
    }
}

TEST (BlepOscillator, PlaysThePitchItIsGivenWithinACent)
{
    struct Case
    {
        Wave wave;
        float pitch, rate;
    };

    constexpr size_t n = 262144;
    for (const Case c : { Case { Wave::saw, 45.0f, 44100.0f }, Case { Wave::saw, 69.0f, 48000.0f },
                          Case { Wave::saw, 93.0f, 176400.0f }, Case { Wave::square, 57.0f, 192000.0f },
                          Case { Wave::square, 120.0f, 96000.0f } })
    {
        const auto x = render (c.wave, c.pitch, 0.5f, c.rate, n + 16384).main;
        const auto a = dsp_test::amplitudeSpectrum (x, 16384, n);
        const double wanted = frequencyOf (c.pitch);
        const auto bin = (size_t) (wanted / c.rate * n);
        const double measured = dsp_test::peakFrequency (a, bin - 8, bin + 8, n) * c.rate;
        EXPECT_NEAR (cents (measured, wanted), 0.0, 1.0) << "pitch " << c.pitch << " at " << c.rate;
    }
}

TEST (BlepOscillator, PeriodIsSixteenSixteenSamplesOfTheRate)
{
    // 440 Hz at 176.4 kHz: about 400.9 samples.
    BlepOscillator osc;
    osc.setRate (176400.0f);
    osc.setPitch (69.0f);
    osc.setWidth (0.5f);
    EXPECT_NEAR (osc.getPeriod(), (int32_t) (std::exp2 (-69.0 / 12.0) * 176400.0 * 8015.8525), 1);
    EXPECT_NEAR (osc.getPeriod() / 65536.0, 400.9, 0.05);
}

TEST (BlepOscillator, SubOscillatorIsASquareOneToThreeOctavesDown)
{
    struct Case
    {
        Wave wave;
        int divider, octaves;
    };

    constexpr size_t n = 262144;
    constexpr float rate = 44100.0f, pitch = 69.0f;

    for (const Case c : { Case { Wave::saw, 4, 1 }, Case { Wave::saw, 2, 2 }, Case { Wave::saw, 1, 3 },
                          Case { Wave::square, 4, 1 }, Case { Wave::square, 1, 3 } })
    {
        SCOPED_TRACE (testing::Message() << (c.wave == Wave::saw ? "saw" : "square") << ", divider " << c.divider);
        const auto sub = render (c.wave, pitch, 0.5f, rate, n + 16384, c.divider).sub;
        const double wanted = frequencyOf (pitch) / std::exp2 (c.octaves);

        const auto a = dsp_test::amplitudeSpectrum (sub, 16384, n);
        const auto bin = (size_t) (wanted / rate * n);
        EXPECT_NEAR (cents (dsp_test::peakFrequency (a, bin - 8, bin + 8, n) * rate, wanted), 0.0, 1.0);

        // A square of height one: fundamental 2 / pi, no second harmonic, third at a third.
        const double first = dsp_test::toneAmplitude (sub, wanted / rate, 16384, n);
        const double second = dsp_test::toneAmplitude (sub, 2.0 * wanted / rate, 16384, n);
        const double third = dsp_test::toneAmplitude (sub, 3.0 * wanted / rate, 16384, n);
        EXPECT_NEAR (dsp_test::decibels (first / (2.0 / dsp_test::pi)), 0.0, 0.5);
        EXPECT_LT (dsp_test::decibels (second / first), -40.0);
        EXPECT_NEAR (dsp_test::decibels (third / first), dsp_test::decibels (1.0 / 3.0), 0.5);
    }

    const auto off = render (Wave::saw, pitch, 0.5f, rate, 16 * 64, 0).sub;
    for (float x : off)
        ASSERT_EQ (x, 0.0f);
}

TEST (BlepOscillator, OddRatesPitchesAndShapeJumpsStayFiniteAndBounded)
{
    // Every block jumps in pitch and shape; no rate or pitch may hang, overflow or blow up.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    for (float rate : { 0.0f, nan, -44100.0f, inf, 1.0f, 100.0f, 8000.0f, 44100.0f, 1.0e6f, 1.0e8f })
    {
        for (float pitch : { 12.0f, 127.0f, nan, 1.0e4f, -1.0e4f })
        {
            for (Wave wave : { Wave::saw, Wave::square })
            {
                BlepOscillator osc;
                osc.setRate (rate);
                float out[16], sub[16];
                float largest = 0.0f;

                for (int block = 0; block < 2000; ++block)
                {
                    osc.setPitch (pitch + (float) (block % 7));
                    osc.setWidth (wave == Wave::saw ? 0.1f + 0.45f * (float) (block % 3) : 0.05f + 0.1125f * (float) (block % 5));
                    if (wave == Wave::saw)
                        osc.renderSaw (out);
                    else
                        osc.renderSquare (out);
                    osc.setSubDivider (block % 2 == 0 ? 4 : 1);
                    osc.renderSub (sub);

                    for (int i = 0; i < 16; ++i)
                    {
                        ASSERT_TRUE (std::isfinite (out[i]) && std::isfinite (sub[i])) << "rate " << rate << " pitch " << pitch;
                        largest = std::max ({ largest, std::abs (out[i]), std::abs (sub[i]) });
                    }
                }

                EXPECT_LT (largest, 20.0f) << "rate " << rate << " pitch " << pitch;
                EXPECT_GE (osc.getRampEnd(), 1);
                EXPECT_LT (osc.getRampEnd(), osc.getPeriod());
            }
        }
    }
}

namespace
{
bool sameFloat (float a, float b)
{
    uint32_t x, y;
    std::memcpy (&x, &a, sizeof (x));
    std::memcpy (&y, &b, sizeof (y));
    return x == y || (std::isnan (a) && std::isnan (b));
}
} // namespace

TEST (BlepOscillator, StepsAndLanesGiveTheFloatsOfTheSampleBySampleRender)
{
    // Eleven or fifteen oscillators (in groups of eight, sixteen or four lanes with a part group
    // at the end) run by the steps with their integrators side by side, against the same ones
    // run sample by sample. The pitches move every block (vibrato) and jump now and then, the
    // shape moves, the sub-oscillator's divider changes and it is asked for only on some blocks,
    // so blocks with and without edges, a sub-oscillator start within a block and ramps re-aimed
    // in flight all occur. Every output and every sub block asked for must match bit for bit.
    struct Case
    {
        const char* name;
        Wave wave;
        float rate;
        float lowestPitch;
    };
    const Case cases[] = {
        { "saw at 48 kHz", Wave::saw, 48000.0f, 24.0f },
        { "saw at 192 kHz", Wave::saw, 192000.0f, 36.0f },
        { "saw high at 44.1 kHz", Wave::saw, 44100.0f, 96.0f },
        { "pulse at 48 kHz", Wave::square, 48000.0f, 30.0f },
        { "pulse at 176.4 kHz", Wave::square, 176400.0f, 60.0f },
    };
    constexpr int most = 15;

    for (bool avx : { false, true })
    {
        if (avx && ! simd::processorHasAvx())
            continue;
        simd::allowAvx (avx);

        for (const int count : { 11, most })
        for (const auto& c : cases)
        {
            std::vector<BlepOscillator> laned (count), plain (count);
            for (int i = 0; i < count; ++i)
            {
                laned[(size_t) i].setRate (c.rate);
                plain[(size_t) i].setRate (c.rate);
            }

            float outs[most][16], subs[most][16], expected[16], expectedSub[16];
            float* outPointers[most];
            float* subPointers[most];
            BlepOscillator* oscillators[most];
            for (int i = 0; i < count; ++i)
            {
                outPointers[i] = outs[i];
                subPointers[i] = subs[i];
                oscillators[i] = &laned[(size_t) i];
            }

            for (int block = 0; block < 3000; ++block)
            {
                const int divider = (block / 200) % 4 == 3 ? 0 : 4 >> ((block / 200) % 4);
                const bool subWanted = (block / 50) % 3 != 1;

                auto drive = [&] (BlepOscillator& osc, int i, bool reference)
                {
                    const float pitch = c.lowestPitch + 2.5f * (float) i + 0.3f * std::sin (0.05f * (float) block)
                                        + ((block / 500) % 2 == 1 ? 7.0f : 0.0f);
                    osc.setPitch (pitch);
                    osc.setWidth (c.wave == Wave::saw ? 0.5f + 0.4f * std::sin (0.013f * (float) (block + 40 * i))
                                                      : 0.3f + 0.2f * std::sin (0.021f * (float) (block + 30 * i)));
                    if (! osc.isRunning())
                        osc.setSubDivider (divider);
                    if (reference)
                    {
                        if (c.wave == Wave::saw)
                            osc.renderSawReference (expected);
                        else
                            osc.renderSquareReference (expected);
                        osc.renderSub (expectedSub);
                    }
                    else if (c.wave == Wave::saw)
                    {
                        osc.beginSaw();
                    }
                    else
                    {
                        osc.beginSquare();
                    }
                    osc.setSubDivider (divider);
                };

                for (int i = 0; i < count; ++i)
                    drive (laned[(size_t) i], i, false);
                BlepOscillator::finishAll (oscillators, outPointers, subWanted ? subPointers : nullptr, count);

                for (int i = 0; i < count; ++i)
                {
                    drive (plain[(size_t) i], i, true);
                    for (int s = 0; s < 16; ++s)
                    {
                        ASSERT_PRED2 (sameFloat, outs[i][s], expected[s])
                            << c.name << (avx ? " AVX" : " SSE2") << " oscillator " << i << " block " << block << " sample " << s;
                        if (subWanted)
                        {
                            ASSERT_PRED2 (sameFloat, subs[i][s], expectedSub[s])
                                << c.name << (avx ? " AVX" : " SSE2") << " sub of " << i << " block " << block << " sample " << s;
                        }
                    }
                }
            }

            // The single oscillator's own render takes the same steps.
            BlepOscillator alone, reference;
            alone.setRate (c.rate);
            reference.setRate (c.rate);
            for (int block = 0; block < 500; ++block)
            {
                float a[16], b[16];
                for (auto* osc : { &alone, &reference })
                {
                    osc->setPitch (c.lowestPitch + 0.5f * std::sin (0.07f * (float) block));
                    osc->setWidth (0.25f);
                    osc->setSubDivider (2);
                }
                if (c.wave == Wave::saw)
                {
                    alone.renderSaw (a);
                    reference.renderSawReference (b);
                }
                else
                {
                    alone.renderSquare (a);
                    reference.renderSquareReference (b);
                }
                for (int s = 0; s < 16; ++s)
                    ASSERT_PRED2 (sameFloat, a[s], b[s]) << c.name << " alone, block " << block << " sample " << s;
            }
        }
    }
    simd::allowAvx (true);
}
