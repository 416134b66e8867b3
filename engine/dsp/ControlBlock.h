#pragma once

namespace marlo
{
/** Samples in one control block: voices render blocks of this many oversampled samples, and
    envelopes, LFOs and filter coefficients step once per block. */
inline constexpr int controlBlockSize = 16;

/** Oversampled processing runs at this rate or above, by a factor of at most maximumOversampling. */
inline constexpr double minimumOversampledRate = 160000.0;
inline constexpr int maximumOversampling = 8;

/** The power-of-two factor (1, 2, 4 or 8) that brings a rate to 160 kHz or more. */
constexpr int oversamplingFor (double rate) noexcept
{
    int factor = 1;
    while (rate * factor < minimumOversampledRate && factor < maximumOversampling)
        factor *= 2;
    return factor;
}
} // namespace marlo
