/*
 * Converts audio between a base rate and a power-of-two multiple of it, using one shared table of
 * 256 fractional-delay sinc rows. A 32-bit phase advances by step for each higher-rate sample. Its
 * bits from 25 up count base-rate samples, and the eight bits below pick the table row. upsample
 * pushes a new input into a history line whenever that count changes and filters the history with
 * the row. downsample spreads each input over the accumulators and emits the oldest one whenever
 * the count changes.
 */
#include "engine/PolyphaseResampler.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr int rowShift = 17;      // bits 17..24 of the phase pick the row
constexpr int sampleShift = 25;   // bits 25 and up count lower-rate samples
constexpr int maxFactor = 16;

// Built while the program loads, so no audio thread ever builds it.
const SincTable& tableAtStartUp = SincTable::get();
} // namespace

SincTable::SincTable()
{
    const double pi = 3.14159265358979323846;

    for (int i = 0; i < numRows; ++i)
    {
        for (int j = 0; j < numTaps; ++j)
        {
            // Each row is the same kernel, centred on tap 7 and shifted by a further i / 256 of a
            // sample. The sinc's cutoff is 0.9 of the lower rate's Nyquist frequency, and a
            // four-term cosine window tapers it.
            const double position = (double) j - 7.0 - (double) i / 256.0;
            const double c = position * pi * 0.9;
            const double d = ((double) j + 1.5 - (double) i / 256.0) * 2.0 * pi / 17.0;
            const double w = 0.347812351329 - 0.479308096071 * std::cos (d)
                           + 0.156372206796 * std::cos (2.0 * d) - 0.016507345805 * std::cos (3.0 * d);
            // c is zero only at tap 7 of row 0, where the limit of sin (c) / c is 1.
            const double sinc = c == 0.0 ? 1.0 : std::sin (c) / c;
            rows[i][j] = (float) (w * sinc * 0.9);
        }
    }
}

const SincTable& SincTable::get() noexcept
{
    // The function-local static is built once, on the first call.
    static const SincTable table;
    return table;
}

PolyphaseResampler::PolyphaseResampler() noexcept
    : table (SincTable::get().rows)
{
    (void) tableAtStartUp;
    setFactor (2);
}

void PolyphaseResampler::setFactor (int newFactor) noexcept
{
    int f = 1;
    // Rounds up to a power of two, capped at 16: 3 gives 4, 20 gives 16, and 0 or a negative value
    // gives 1.
    while (f < newFactor && f < maxFactor)
        f *= 2;

    factor = f;
    // For factor 4, step is 2^23, so four steps make one base-rate sample. gain keeps the
    // decimated level.
    step = (uint32_t) (1u << sampleShift) / (uint32_t) f;
    gain = 1.0f / (float) f;
    reset();
}

void PolyphaseResampler::reset() noexcept
{
    phase = 0;
    std::memset (history, 0, sizeof (history));
    std::memset (accumulators, 0, sizeof (accumulators));
}

int PolyphaseResampler::upsample (const float* input, float* output, int numOutputs) noexcept
{
    int consumed = 0;

    for (int n = 0; n < numOutputs; ++n)
    {
        const uint32_t before = phase >> sampleShift;
        phase += step;

        // One input is consumed per change of the count; for factor 2, every second output. The
        // caller must supply about numOutputs / factor inputs.
        if ((phase >> sampleShift) != before)
        {
            std::memmove (history, history + 1, sizeof (float) * (SincTable::numTaps - 1));
            history[SincTable::numTaps - 1] = input[consumed++];
        }

        // For factor 2, only rows 128 and 0 are reached.
        const float* row = table[(phase >> rowShift) & 255];
        float sum[4] = { 0.0f, 0.0f, 0.0f, 0.0f };

        // Four partial sums; the loop needs numTaps to be a multiple of four.
        for (int j = 0; j < SincTable::numTaps; j += 4)
            for (int q = 0; q < 4; ++q)
                sum[q] += history[j + q] * row[j + q];

        output[n] = (sum[0] + sum[1]) + (sum[2] + sum[3]);
    }

    return consumed;
}

int PolyphaseResampler::downsample (const float* input, float* output, int numInputs) noexcept
{
    int written = 0;

    for (int n = 0; n < numInputs; ++n)
    {
        const float* row = table[(phase >> rowShift) & 255];
        const float x = gain * input[n];

        for (int j = 0; j < SincTable::numTaps; ++j)
            accumulators[j] += x * row[j];

        const uint32_t before = phase >> sampleShift;
        phase += step;

        // About numInputs / factor outputs are written per call.
        if ((phase >> sampleShift) != before)
        {
            output[written++] = accumulators[0];
            std::memmove (accumulators, accumulators + 1, sizeof (float) * (SincTable::numTaps - 1));
            accumulators[SincTable::numTaps - 1] = 0.0f;
        }
    }

    return written;
}
