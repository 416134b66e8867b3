#include "voice/NoiseGenerator.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace marlo
{
namespace
{
std::atomic<uint32_t> generatorsBuilt { 0 };

constexpr uint32_t galoisTaps = 0x46000001;

/**
    The plain pink generator's tables.

    Twelve octaves of random values, each integrated into the accumulator as the linear
    interpolation between its last two values: octave k (k = 0..11) takes a new random bit every
    2^(k + 1) samples and moves the accumulator by its update mask 2^(18 - k) per sample until the
    next, so every octave spans 2^19 steps of the accumulator, 1/8 in float terms around 3.0. The
    four fastest octaves update at fixed places within each 16-sample block (blockMasks); the
    eight slower ones at the first sample of a block, by the block counter (masks[n] =
    2^(14 - ctz(n)), none at n = 0). Twelve octaves with half their increment bits set keep the
    accumulator within 3.0 +- 0.75, where the float's mantissa is linear.

    The correction tables are an FIR over the latest twelve random bits (bit j is the bit of j
    samples ago), six bits per table, each bit adding c_j / 16 when set and -c_j / 16 when clear,
    with the design's coefficients; they restore the top octaves that the interpolation rounds
    off. The first table also removes the accumulator's bias of 3.0.
*/
struct PinkTables
{
    int32_t masks[256];
    int32_t blockMasks[NoiseGenerator::blockSize]; ///< entry 0 is taken from masks
    float first[64];
    float second[64];

    static int trailingZeros (int n) noexcept
    {
        int zeros = 0;
        while (((n >> zeros) & 1) == 0)
            ++zeros;
        return zeros;
    }

    PinkTables()
    {
        masks[0] = 0;
        for (int n = 1; n < 256; ++n)
            masks[n] = (int32_t) 1 << (14 - trailingZeros (n));

        blockMasks[0] = 0;
        for (int n = 1; n < NoiseGenerator::blockSize; ++n)
            blockMasks[n] = (int32_t) 1 << (18 - trailingZeros (n));

        static constexpr double firstTaps[6] = { 1.190566, 0.162580, 0.002208, 0.025475, -0.001522, 0.007322 };
        static constexpr double secondTaps[6] = { 0.001774, 0.004529, -0.001561, 0.000776, -0.000486, 0.002017 };

        for (int n = 0; n < 64; ++n)
        {
            double a = -3.0, b = 0.0;
            for (int j = 0; j < 6; ++j)
            {
                const double sign = ((n >> j) & 1) != 0 ? 0.0625 : -0.0625;
                a += sign * firstTaps[j];
                b += sign * secondTaps[j];
            }
            first[n] = (float) a;
            second[n] = (float) b;
        }
    }

    static const PinkTables& get() noexcept
    {
        static const PinkTables tables;
        return tables;
    }
};

const PinkTables& pinkTablesAtStartUp = PinkTables::get();

int32_t floatBits (float x) noexcept
{
    int32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    return bits;
}

float bitsToFloat (int32_t bits) noexcept
{
    float x;
    std::memcpy (&x, &bits, sizeof (x));
    return x;
}

uint32_t nonZeroSeed (uint32_t number) noexcept
{
    const uint32_t seed = NoiseGenerator::seedBase + number;
    return seed != 0 ? seed : 1; // a Galois register stuck at 0 would stay silent
}
} // namespace

NoiseGenerator::NoiseGenerator() noexcept
    : NoiseGenerator (generatorsBuilt.fetch_add (1, std::memory_order_relaxed))
{
}

NoiseGenerator::NoiseGenerator (uint32_t number) noexcept
    : whiteState (nonZeroSeed (number)),
      pinkRegister (nonZeroSeed (number)),
      pinkAccumulator (floatBits (3.0f))
{
    (void) pinkTablesAtStartUp;
    setRate (44100.0f);
}

void NoiseGenerator::setRate (float oversampledRate) noexcept
{
    const double rate = (oversampledRate > 0.0f && std::isfinite (oversampledRate)) ? (double) oversampledRate : 44100.0;

    // At most 64 chip clocks per output sample: below about 2.3 kHz the sampled bits are
    // independent of each other anyway, and the work per sample stays bounded at any rate.
    const double step = rate * 65536.0 / (double) chipClockHz;
    chipStep = (uint32_t) std::fmin (std::fmax (step, 1024.0), 1.0e9);

    holdCount = 1;
    chipLevel = 1.0f;
    for (double halved = std::floor (rate); halved > 70000.0 && holdCount < 16; halved = std::floor (halved / 2.0))
    {
        holdCount *= 2;
        chipLevel *= 1.3f;
    }
    holdLeft = 0;

    const double times[3] = { 0.0056, 0.00042, 0.000028 };
    for (int i = 0; i < 3; ++i)
        pinkCoefficients[i] = (float) (1.0 - std::exp2 (-1.0 / (rate * times[i])));
}

void NoiseGenerator::renderChip (float* out) noexcept
{
    for (int n = 0; n < blockSize; ++n)
    {
        while (chipPhase < 0x10000)
        {
            const uint32_t bit = ((chipRegister >> 13) ^ (chipRegister >> 16)) & 1;
            chipRegister = ((chipRegister << 1) | bit) & 0x1FFFF;
            chipValue = (0.5f - (float) bit) * chipLevel;
            chipPhase += chipStep;
        }

        chipPhase -= 0x10000;
        out[n] = chipValue;
    }
}

void NoiseGenerator::renderWhite (float* out, bool chipModel) noexcept
{
    if (chipModel)
    {
        renderChip (out);
        return;
    }

    // The register's top bit is as random as the noise: it picks the sign and the taps through
    // masks, since a branch on it would be mispredicted half the time.
    const int32_t negative = floatBits (-0.444f);

    // Each value is held for holdCount samples, so the block is a few runs of one value.
    for (int n = 0; n < blockSize;)
    {
        if (holdLeft <= 0)
        {
            const uint32_t top = (uint32_t) -(int32_t) (whiteState >> 31);
            whiteValue = bitsToFloat (negative ^ (int32_t) (top & 0x80000000u));
            whiteState = (whiteState << 1) ^ (top & galoisTaps);
            holdLeft = holdCount;
        }

        const int run = std::min (holdLeft, blockSize - n);
        for (int k = 0; k < run; ++k)
            out[n + k] = whiteValue;
        holdLeft -= run;
        n += run;
    }
}

void NoiseGenerator::renderPink (float* out, bool chipModel) noexcept
{
    if (chipModel)
    {
        renderChip (out);

        for (int n = 0; n < blockSize; ++n)
        {
            const float x = out[n];
            float sum = 0.0f;
            for (int i = 0; i < 3; ++i)
            {
                pinkLowPasses[i] += (x - pinkLowPasses[i]) * pinkCoefficients[i];
                sum += pinkLowPasses[i];
            }
            out[n] = sum;
        }
        return;
    }

    const auto& tables = PinkTables::get();

    // One of the eight slow octaves (or none) at the block's first sample, by the block counter.
    const int32_t slowMask = tables.masks[pinkCounter];
    pinkCounter = (pinkCounter + 1) & 255;

    for (int n = 0; n < blockSize; ++n)
    {
        const int32_t mask = n == 0 ? slowMask : tables.blockMasks[n];

        // The register's top bit spread over a whole word: all ones or all zeros.
        const int32_t bit = -(int32_t) (pinkRegister >> 31);

        pinkDecrement &= ~mask;
        pinkRegister <<= 1;
        pinkDecrement |= pinkIncrement & mask;
        pinkIncrement ^= bit & mask;
        pinkAccumulator += pinkIncrement - pinkDecrement;
        pinkRegister ^= (uint32_t) bit & galoisTaps;

        const float y = bitsToFloat (pinkAccumulator) + tables.first[pinkRegister & 63] + tables.second[(pinkRegister >> 6) & 63];
        out[n] = y * 1.259f;
    }
}
} // namespace marlo
