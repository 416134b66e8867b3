#pragma once

#include "dsp/ControlBlock.h"

#include <cstdint>

namespace marlo
{
/**
    The voice's noise source: white or pink, each either plain or through a model of a classic
    noise chip (a 17-bit shift register clocked at 148104 Hz, its bit stream sampled and held at
    the output rate).

    - Plain white: a 32-bit Galois generator, +-0.444, each value held for 1, 2, 4, 8 or 16
      samples so that it keeps the same bandwidth at high rates.
    - Chip white: +-0.5 x a level that grows by 1.3 for each doubling of the rate above 70 kHz.
    - Plain pink: twelve octaves of random values, each octave renewed half as often as the one
      above it and linearly interpolated, with two small correction tables on the latest twelve
      random bits that restore the top octaves; -3 dB per octave from 1/4096 of the rate up to
      its Nyquist frequency, RMS 0.243 (after its output gain of 1.259).
    - Chip pink: the chip's white through three one-pole low-passes in parallel (5.6 ms, 0.42 ms
      and 0.028 ms), summed.

    What the voice calls:
    - setRate (oversampled voice rate) when the engine's rate changes (not per block).
    - renderWhite (out, chipModel) or renderPink (out, chipModel): 16 samples, once per voice
      block while the noise is switched on. The generators run on across notes.

    Each generator built takes the next number n of a process-wide counter and seeds both of its
    plain generators with 0x5EED41F5 + n, so no two voices play the same noise. The counter is
    atomic: generators may be built on any thread. Audio-thread safe: no allocation, no locks.
*/
class NoiseGenerator
{
public:
    static constexpr int blockSize = controlBlockSize;

    /** Takes the next number of the process-wide counter. */
    NoiseGenerator() noexcept;

    /** Seeds from the given number instead (for reproducible output). */
    explicit NoiseGenerator (uint32_t number) noexcept;

    void setRate (float oversampledRate) noexcept;

    void renderWhite (float* out, bool chipModel) noexcept;
    void renderPink (float* out, bool chipModel) noexcept;

    int getHoldCount() const noexcept { return holdCount; }
    float getChipLevel() const noexcept { return chipLevel; }

    static constexpr uint32_t chipClockHz = 148104;
    static constexpr uint32_t seedBase = 0x5EED41F5;

private:
    void renderChip (float* out) noexcept;

    // chip model
    uint32_t chipRegister = 1;
    uint32_t chipPhase = 0;
    uint32_t chipStep = 0x10000;
    float chipLevel = 1.0f;
    float chipValue = 0.5f;

    // plain white
    uint32_t whiteState;
    int holdCount = 1;
    int holdLeft = 0;
    float whiteValue = 0.0f;

    // chip pink
    float pinkCoefficients[3] {};
    float pinkLowPasses[3] {};

    // plain pink
    uint32_t pinkRegister;
    int32_t pinkIncrement = 0x4CCCC;
    int32_t pinkDecrement = 0x4CCCC;
    int32_t pinkAccumulator; ///< the bit pattern of a float near 3.0
    uint32_t pinkCounter = 0;
};
} // namespace marlo
