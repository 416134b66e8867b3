#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace marlo
{
/**
    Moves a juce::Random on by many draws at once: its sequence is the 48-bit linear congruential
    generator s' = (0x5deece66d s + 11) mod 2^48, and n of its steps compose into one such step,
    s_n = (a^n s + c (a^(n-1) + ... + 1)) mod 2^48, which squaring builds in O(log n). The
    generator ends on exactly the seed that n calls of nextInt() would leave.
*/
struct RandomSkip
{
    static void skip (juce::Random& random, std::uint64_t draws) noexcept
    {
        if (draws == 0)
            return;

        // (multiplier, increment) of the steps still to apply, and of the steps composed so far.
        std::uint64_t stepMultiplier = 0x5deece66dull, stepIncrement = 11;
        std::uint64_t multiplier = 1, increment = 0;

        for (; draws > 0; draws >>= 1)
        {
            if ((draws & 1) != 0)
            {
                multiplier *= stepMultiplier;
                increment = increment * stepMultiplier + stepIncrement;
            }
            stepIncrement = stepIncrement * stepMultiplier + stepIncrement;
            stepMultiplier *= stepMultiplier;
        }

        // Arithmetic modulo 2^64 keeps the low 48 bits right.
        const auto seed = (std::uint64_t) random.getSeed();
        random.setSeed ((juce::int64) ((seed * multiplier + increment) & 0xffffffffffffull));
    }
};
} // namespace marlo
