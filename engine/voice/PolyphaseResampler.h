#pragma once

#include <cstdint>

namespace marlo
{
/**
    The shared windowed-sinc table of the resamplers: 257 rows of 16 taps, one row per 1/256 of a
    sample of fractional delay (rows 0..255 are read; row 256 is row 0 one tap later).

    Row i, tap j holds 0.9 sinc (0.9 t) w (t) with t = j - 7 - i / 256, so the filter cuts at
    0.9 of the lower rate's Nyquist frequency; w is a four-term cosine window 17 taps wide. The
    table is built once, at static initialisation, and every resampler keeps a pointer to it.
*/
struct SincTable
{
    static constexpr int numRows = 257;
    static constexpr int numTaps = 16;

    SincTable();

    /** The one table of the process. */
    static const SincTable& get() noexcept;

    alignas (16) float rows[numRows][numTaps];
};

/**
    Changes the sample rate by a power-of-two factor (1, 2, 4, 8 or 16) with a 16-tap polyphase
    windowed-sinc filter, in either direction.

    What the owner calls:
    - setFactor (F) when its rate is set up (not on every block): F is rounded up to a power of
      two and limited to 1..16; the history, the accumulators and the phase are cleared, so the
      samples in flight are dropped.
    - upsample (in, out, numOutputs): writes numOutputs samples at the higher rate and consumes
      one input sample per F outputs; the input must hold numOutputs / F samples (rounded up).
      Returns the number of inputs consumed.
    - downsample (in, out, numInputs): consumes numInputs samples at the higher rate and writes
      one output per F inputs; the output must hold numInputs / F samples (rounded up).
      Returns the number of outputs written.

    Both directions share one phase, so a single resampler can raise a block and bring it back
    down (the ladder filter does this), as long as each call moves a whole number of lower-rate
    samples. With F = 1 both directions are a plain 16-tap low-pass at 0.45 of the rate; the
    upsampling path's peak tap lies 8 samples behind the newest input, the downsampling path's 7.

    Audio-thread safe: no allocation, no locks, no division per sample.
*/
class PolyphaseResampler
{
public:
    PolyphaseResampler() noexcept;

    void setFactor (int factor) noexcept;
    int getFactor() const noexcept { return factor; }

    /** Clears the history, the accumulators and the phase, keeping the factor. */
    void reset() noexcept;

    int upsample (const float* input, float* output, int numOutputs) noexcept;
    int downsample (const float* input, float* output, int numInputs) noexcept;

private:
    const float (*table)[SincTable::numTaps];
    uint32_t step = 0;
    uint32_t phase = 0;
    float gain = 0.5f;
    int factor = 2;
    alignas (16) float history[SincTable::numTaps] {};
    alignas (16) float accumulators[SincTable::numTaps] {};
};
} // namespace marlo
