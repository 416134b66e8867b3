#include "engine/effects/RandomSkip.h"

#include <gtest/gtest.h>

using namespace marlo;

TEST (RandomSkip, EndsOnTheSeedOfAsManyDraws)
{
    // Seeds with bits above the generator's 48, and counts around powers of two.
    for (const juce::int64 seed : { (juce::int64) 0, (juce::int64) 1234, (juce::int64) -1, (juce::int64) 0x7edcba9876543210 })
    {
        for (const std::uint64_t draws : { 1ull, 2ull, 3ull, 255ull, 256ull, 257ull, 4097ull, 100000ull })
        {
            juce::Random drawn (seed), skipped (seed);
            for (std::uint64_t i = 0; i < draws; ++i)
                drawn.nextInt();
            RandomSkip::skip (skipped, draws);

            EXPECT_EQ (skipped.getSeed(), drawn.getSeed()) << seed << ", " << draws;
            EXPECT_EQ (skipped.nextInt(), drawn.nextInt()) << seed << ", " << draws;
        }
    }

    juce::Random untouched (-1);
    RandomSkip::skip (untouched, 0);
    EXPECT_EQ (untouched.getSeed(), -1) << "no draws leave the seed as it is";
}
