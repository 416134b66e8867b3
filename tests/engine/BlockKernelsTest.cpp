/*
 * Tests the block kernels by running each vectorised kernel and its plain-loop Reference twin on
 * the same random blocks and requiring bit-identical floats, then checks that silence detection
 * accepts only signed zeros within the given count. Inputs come from fill, which in alternate
 * rounds mixes in signed zeros, tiny and huge values, infinity and NaN. Before each in-place
 * kernel runs, both outputs are reset from the same copy of start, so any difference comes from
 * the kernel alone.
 */
#include "engine/voice/BlockKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

using namespace marlo;

namespace
{
// Every buffer here holds exactly one kernel block of n floats.
constexpr int n = BlockKernels::blockSize;

bool sameFloat (float a, float b)
{
    uint32_t x, y;
    std::memcpy (&x, &a, sizeof (x));
    std::memcpy (&y, &b, sizeof (y));
    // Comparing bit patterns tells 0.0f from -0.0f, which == would treat as equal; any NaN matches
    // any NaN, whatever its sign or payload.
    return x == y || (std::isnan (a) && std::isnan (b));
}

/** A block of ordinary values with the awkward ones sprinkled in: signed zeros, tiny, huge, inf, NaN. */
void fill (float* x, std::mt19937& random, bool awkward)
{
    std::uniform_real_distribution<float> value (-2.0f, 2.0f);
    const float specials[] = { 0.0f, -0.0f, 1.0e-38f, -3.0e38f, std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN(), 1.0f / 3.0f };
    for (int i = 0; i < n; ++i)
        x[i] = awkward && random() % 4 == 0 ? specials[random() % 7] : value (random);
}
} // namespace

TEST (BlockKernels, VectorPathsGiveTheFloatsOfThePlainLoops)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<float> gain (-1.5f, 1.5f);

    for (int round = 0; round < 2000; ++round)
    {
        // Odd rounds use awkward blocks and even rounds ordinary ones, so each kind gets 1000 of
        // the 2000 rounds.
        const bool awkward = round % 2 == 1;
        float in[n], other[n], start[n];
        fill (in, random, awkward);
        fill (other, random, awkward);
        fill (start, random, awkward);
        // Gains include the resting cases (0, a ramp step of 0) and -0.
        const float g = round % 7 == 0 ? 0.0f : (round % 11 == 0 ? -0.0f : gain (random));
        const float h = gain (random);

        float a[n], b[n];
        auto expectSame = [&] (const char* what)
        {
            for (int i = 0; i < n; ++i)
                ASSERT_PRED2 (sameFloat, a[i], b[i]) << what << " round " << round << " sample " << i;
        };

        BlockKernels::scale (a, in, g);
        BlockKernels::Reference::scale (b, in, g);
        expectSame ("scale");

        BlockKernels::scaleAndAdd (a, in, g, other, h);
        BlockKernels::Reference::scaleAndAdd (b, in, g, other, h);
        expectSame ("scaleAndAdd");

        std::memcpy (a, start, sizeof (a));
        std::memcpy (b, start, sizeof (b));
        BlockKernels::addScaled (a, in, g);
        BlockKernels::Reference::addScaled (b, in, g);
        expectSame ("addScaled");

        std::memcpy (a, start, sizeof (a));
        std::memcpy (b, start, sizeof (b));
        BlockKernels::add (a, in);
        BlockKernels::Reference::add (b, in);
        expectSame ("add");

        std::memcpy (a, start, sizeof (a));
        std::memcpy (b, start, sizeof (b));
        // Scaling g by 0.01 keeps the ramp step below 0.015 in size, and the zero gains give a
        // step of exactly 0 or -0.
        BlockKernels::applyRamp (a, h, g * 0.01f);
        BlockKernels::Reference::applyRamp (b, h, g * 0.01f);
        expectSame ("applyRamp");

        std::memcpy (a, start, sizeof (a));
        std::memcpy (b, start, sizeof (b));
        BlockKernels::addRamped (a, in, h, g * 0.01f);
        BlockKernels::Reference::addRamped (b, in, h, g * 0.01f);
        expectSame ("addRamped");

        float c[n], d[n];
        std::memcpy (a, start, sizeof (a));
        std::memcpy (b, start, sizeof (b));
        std::memcpy (c, other, sizeof (c));
        std::memcpy (d, other, sizeof (d));
        // Each path writes two outputs: a and c for the vector kernel, b and d for the reference,
        // seeded from start and other.
        BlockKernels::addRampedPanned (a, c, in, h, g * 0.01f, 0.75f, g);
        BlockKernels::Reference::addRampedPanned (b, d, in, h, g * 0.01f, 0.75f, g);
        expectSame ("addRampedPanned, left");
        // expectSame reads only a and b, so the right outputs are copied into them before
        // comparing.
        std::memcpy (a, c, sizeof (a));
        std::memcpy (b, d, sizeof (b));
        expectSame ("addRampedPanned, right");
    }
}

TEST (BlockKernels, SilenceIsSignedZerosOnly)
{
    // The buffer is 40 floats, not one block, because isSilent takes its own count.
    float x[40] {};
    EXPECT_TRUE (BlockKernels::isSilent (x, 40));
    x[39] = -0.0f;
    x[3] = -0.0f;
    EXPECT_TRUE (BlockKernels::isSilent (x, 40));

    for (float odd : { 1.0e-45f, -1.0e-45f, std::numeric_limits<float>::quiet_NaN(), 1.0f })
    {
        x[17] = odd;
        EXPECT_FALSE (BlockKernels::isSilent (x, 40)) << odd;
        // The odd value sits at index 17, just past a count of 17, so this shows the count bounds
        // the scan; denormals and NaN count as sound.
        EXPECT_TRUE (BlockKernels::isSilent (x, 17)) << "only the first 17 samples are looked at";
        x[17] = 0.0f;
    }
}
