/*
 * Resamples by power-of-two factors with one shared windowed-sinc table. A 32-bit phase advances
 * by 2^25 / F per higher-rate sample. Its bits 17..24 select the filter row, and a change in bits
 * 25 and up marks a lower-rate sample boundary. Upsampling shifts a new input into a 16-sample
 * history at each boundary and convolves it with the current row. Downsampling scatters each input
 * across 16 accumulators and emits the oldest one at each boundary. SSE2 and scalar versions add
 * in the same order, so both produce identical floats.
 */
#include "voice/PolyphaseResampler.h"

#include <cmath>
#include <cstring>

#include "dsp/Simd.h"

namespace marlo
{
namespace
{
constexpr int rowShift = 17;      // bits 17..24 of the phase pick the row
constexpr int sampleShift = 25;   // bits 25 and up count lower-rate samples
constexpr int maxFactor = 16;

// Built while the program loads, so no audio thread ever builds it.
const SincTable& tableAtStartUp = SincTable::get();

#if BRELIX_SIMD_SSE2
/** The eight floats a, b moved down by one: a[1], a[2], a[3], b[0]. */
inline __m128 shiftDown (__m128 a, __m128 b) noexcept
{
    // After move_ss, t holds b0, a1, a2, a3; the shuffle then takes lanes 1, 2, 3, 0, giving a1,
    // a2, a3, b0.
    const __m128 t = _mm_move_ss (a, b);
    return _mm_shuffle_ps (t, t, _MM_SHUFFLE (0, 3, 2, 1));
}
#endif
} // namespace

SincTable::SincTable()
{
    const double pi = 3.14159265358979323846;

    for (int i = 0; i < numRows; ++i)
    {
        for (int j = 0; j < numTaps; ++j)
        {
            // t is 0 only at row 0, tap 7 and at row 256, tap 8; those are the only entries where
            // the sinc guard below applies.
            const double position = (double) j - 7.0 - (double) i / 256.0;
            const double c = position * pi * 0.9;
            const double d = ((double) j + 1.5 - (double) i / 256.0) * 2.0 * pi / 17.0;
            const double w = 0.347812351329 - 0.479308096071 * std::cos (d)
                           + 0.156372206796 * std::cos (2.0 * d) - 0.016507345805 * std::cos (3.0 * d);
            const double sinc = c == 0.0 ? 1.0 : std::sin (c) / c;
            rows[i][j] = (float) (w * sinc * 0.9);
        }
    }
}

const SincTable& SincTable::get() noexcept
{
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
    // A factor of 3 becomes 4, 20 is capped at 16, and 0 or a negative value gives 1.
    while (f < newFactor && f < maxFactor)
        f *= 2;

    factor = f;
    // For F = 2 the step is 2^24: the first output stays on input sample 0 at row 128, and the
    // second crosses into sample 1 at row 0.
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

#if BRELIX_SIMD_SSE2

// The 16 taps as four groups of four floats; the history and the accumulators stay in
// registers for the whole call.

int PolyphaseResampler::upsample (const float* input, float* output, int numOutputs) noexcept
{
    int consumed = 0;
    __m128 h0 = _mm_load_ps (history), h1 = _mm_load_ps (history + 4);
    __m128 h2 = _mm_load_ps (history + 8), h3 = _mm_load_ps (history + 12);

    // Each output is the sum of four partial sums (lanes 0 + 2 and 1 + 3, then those two). Four
    // outputs' partial sums are transposed and summed together in that same order, which gives
    // the same floats as summing each vector across its own lanes.
    auto partialSums = [&]
    {
        const uint32_t before = phase >> sampleShift;
        phase += step;

        // The test is != rather than >, so the 2^32 wrap, where the sample count goes from 127 to
        // 0, still counts as a new sample.
        if ((phase >> sampleShift) != before)
        {
            h0 = shiftDown (h0, h1);
            h1 = shiftDown (h1, h2);
            h2 = shiftDown (h2, h3);
            h3 = shiftDown (h3, _mm_set_ss (input[consumed++]));
        }

        // The row is taken after the phase has advanced; downsample takes its row before
        // advancing.
        const float* row = table[(phase >> rowShift) & 255];
        return _mm_add_ps (_mm_add_ps (_mm_mul_ps (h0, _mm_load_ps (row)), _mm_mul_ps (h1, _mm_load_ps (row + 4))),
                           _mm_add_ps (_mm_mul_ps (h2, _mm_load_ps (row + 8)), _mm_mul_ps (h3, _mm_load_ps (row + 12))));
    };

    int n = 0;
    for (; n + 4 <= numOutputs; n += 4)
    {
        __m128 a = partialSums(), b = partialSums(), c = partialSums(), d = partialSums();
        // After the transpose, a holds lane 0 of all four outputs, b holds lane 1, and so on.
        // Adding (a + c) + (b + d) therefore matches the scalar (sum0 + sum2) + (sum1 + sum3).
        _MM_TRANSPOSE4_PS (a, b, c, d);
        _mm_storeu_ps (output + n, _mm_add_ps (_mm_add_ps (a, c), _mm_add_ps (b, d)));
    }

    for (; n < numOutputs; ++n)
    {
        __m128 sum = partialSums();
        // movehl adds lanes 2 and 3 onto 0 and 1, and add_ss then adds lane 1 to lane 0, keeping
        // the same summing order.
        sum = _mm_add_ps (sum, _mm_movehl_ps (sum, sum));
        sum = _mm_add_ss (sum, _mm_shuffle_ps (sum, sum, 1));
        output[n] = _mm_cvtss_f32 (sum);
    }

    // The history is written back so the next call continues the same convolution.
    _mm_store_ps (history, h0);
    _mm_store_ps (history + 4, h1);
    _mm_store_ps (history + 8, h2);
    _mm_store_ps (history + 12, h3);
    return consumed;
}

int PolyphaseResampler::downsample (const float* input, float* output, int numInputs) noexcept
{
    int written = 0;
    __m128 a0 = _mm_load_ps (accumulators), a1 = _mm_load_ps (accumulators + 4);
    __m128 a2 = _mm_load_ps (accumulators + 8), a3 = _mm_load_ps (accumulators + 12);
    const __m128 zero = _mm_setzero_ps();

    for (int n = 0; n < numInputs; ++n)
    {
        const float* row = table[(phase >> rowShift) & 255];
        const __m128 x = _mm_set1_ps (gain * input[n]);
        a0 = _mm_add_ps (a0, _mm_mul_ps (x, _mm_load_ps (row)));
        a1 = _mm_add_ps (a1, _mm_mul_ps (x, _mm_load_ps (row + 4)));
        a2 = _mm_add_ps (a2, _mm_mul_ps (x, _mm_load_ps (row + 8)));
        a3 = _mm_add_ps (a3, _mm_mul_ps (x, _mm_load_ps (row + 12)));

        const uint32_t before = phase >> sampleShift;
        phase += step;

        if ((phase >> sampleShift) != before)
        {
            // Accumulator 0 has received every tap it will get, so it is complete and can be
            // written out.
            output[written++] = _mm_cvtss_f32 (a0);
            a0 = shiftDown (a0, a1);
            a1 = shiftDown (a1, a2);
            a2 = shiftDown (a2, a3);
            // Shifting in a zero opens a fresh accumulator at the far end for the next lower-rate
            // sample.
            a3 = shiftDown (a3, zero);
        }
    }

    _mm_store_ps (accumulators, a0);
    _mm_store_ps (accumulators + 4, a1);
    _mm_store_ps (accumulators + 8, a2);
    _mm_store_ps (accumulators + 12, a3);
    return written;
}

#else

int PolyphaseResampler::upsample (const float* input, float* output, int numOutputs) noexcept
{
    int consumed = 0;

    for (int n = 0; n < numOutputs; ++n)
    {
        const uint32_t before = phase >> sampleShift;
        phase += step;

        if ((phase >> sampleShift) != before)
        {
            // The history runs oldest first, so the newest input always sits at tap 15.
            std::memmove (history, history + 1, sizeof (float) * (SincTable::numTaps - 1));
            history[SincTable::numTaps - 1] = input[consumed++];
        }

        const float* row = table[(phase >> rowShift) & 255];
        // Summed in the order of the vectorised path, so both give the same floats.
        float sum[4];
        for (int q = 0; q < 4; ++q)
            sum[q] = (history[q] * row[q] + history[4 + q] * row[4 + q])
                     + (history[8 + q] * row[8 + q] + history[12 + q] * row[12 + q]);

        output[n] = (sum[0] + sum[2]) + (sum[1] + sum[3]);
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

        if ((phase >> sampleShift) != before)
        {
            output[written++] = accumulators[0];
            std::memmove (accumulators, accumulators + 1, sizeof (float) * (SincTable::numTaps - 1));
            // The freed top accumulator starts from zero for the lower-rate sample 15 ahead.
            accumulators[SincTable::numTaps - 1] = 0.0f;
        }
    }

    return written;
}

#endif
} // namespace marlo
