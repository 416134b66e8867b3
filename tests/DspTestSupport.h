#pragma once

// Small analysis helpers shared by the DSP tests: a windowed single-frequency probe, a radix-2 FFT
// and a magnitude spectrum. Everything is computed in double so the measurement adds no error of
// its own at the levels the tests look at (down to about -150 dB).

#include <cmath>
#include <complex>
#include <vector>

namespace dsp_test
{
constexpr double pi = 3.14159265358979323846;

/** Four-term Blackman-Harris window (side lobes near -92 dB). */
inline std::vector<double> blackmanHarris (size_t n)
{
    std::vector<double> w (n);
    for (size_t i = 0; i < n; ++i)
    {
        const double x = 2.0 * pi * (double) i / (double) n;
        w[i] = 0.35875 - 0.48829 * std::cos (x) + 0.14128 * std::cos (2.0 * x) - 0.01168 * std::cos (3.0 * x);
    }
    return w;
}

/** Amplitude of the sinusoid at `cyclesPerSample` in x[start .. start + length), Blackman-Harris windowed. */
template <typename Sample>
double toneAmplitude (const std::vector<Sample>& x, double cyclesPerSample, size_t start, size_t length)
{
    const auto w = blackmanHarris (length);
    std::complex<double> sum;
    double weight = 0.0;

    for (size_t i = 0; i < length; ++i)
    {
        const double angle = -2.0 * pi * cyclesPerSample * (double) (start + i);
        sum += (double) x[start + i] * w[i] * std::complex<double> (std::cos (angle), std::sin (angle));
        weight += w[i];
    }

    return 2.0 * std::abs (sum) / weight;
}

inline double decibels (double ratio) { return 20.0 * std::log10 (ratio); }

/** In-place radix-2 FFT; the size must be a power of two. */
inline void fft (std::vector<std::complex<double>>& data)
{
    const size_t n = data.size();

    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (data[i], data[j]);
    }

    for (size_t len = 2; len <= n; len <<= 1)
    {
        const double angle = -2.0 * pi / (double) len;
        const std::complex<double> unit (std::cos (angle), std::sin (angle));

        for (size_t i = 0; i < n; i += len)
        {
            std::complex<double> w (1.0, 0.0);
            for (size_t k = 0; k < len / 2; ++k)
            {
                const auto a = data[i + k];
                const auto b = data[i + k + len / 2] * w;
                data[i + k] = a + b;
                data[i + k + len / 2] = a - b;
                w *= unit;
            }
        }
    }
}

/**
    Amplitude spectrum of x[start .. start + n) (n a power of two), Blackman-Harris windowed and
    scaled so that a full-scale sinusoid centred on a bin reads its amplitude. Bins 0 .. n / 2.
*/
template <typename Sample>
std::vector<double> amplitudeSpectrum (const std::vector<Sample>& x, size_t start, size_t n)
{
    const auto w = blackmanHarris (n);
    std::vector<std::complex<double>> data (n);
    double weight = 0.0;

    for (size_t i = 0; i < n; ++i)
    {
        data[i] = (double) x[start + i] * w[i];
        weight += w[i];
    }

    fft (data);

    std::vector<double> amplitude (n / 2 + 1);
    for (size_t k = 0; k <= n / 2; ++k)
        amplitude[k] = 2.0 * std::abs (data[k]) / weight;
    return amplitude;
}

/** Frequency (cycles per sample) of the largest bin in [firstBin, lastBin], refined by a log-parabola. */
inline double peakFrequency (const std::vector<double>& amplitude, size_t firstBin, size_t lastBin, size_t fftSize)
{
    size_t best = firstBin;
    for (size_t k = firstBin; k <= lastBin; ++k)
        if (amplitude[k] > amplitude[best])
            best = k;

    double offset = 0.0;
    if (best > 0 && best + 1 < amplitude.size())
    {
        const double a = std::log (amplitude[best - 1]);
        const double b = std::log (amplitude[best]);
        const double c = std::log (amplitude[best + 1]);
        const double denominator = a - 2.0 * b + c;
        if (denominator != 0.0)
            offset = 0.5 * (a - c) / denominator;
    }

    return ((double) best + offset) / (double) fftSize;
}
} // namespace dsp_test
