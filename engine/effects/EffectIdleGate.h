#pragma once

#include <cstdint>
#include <limits>

namespace marlo
{
/**
    When an effect of the chain may stop computing.

    An effect whose input has been exactly silent for longer than its tail (the time its own
    sound needs to fall below -120 dB at the present settings) goes idle: it clears what is left of
    its sound (which would only fade on towards nothing), outputs exact zeros
    and only advances what runs on by itself (LFO phases, noise generators, write positions), so
    that when the input returns it carries on as if it had run all along. It goes idle only while
    its ramps and smoothers are at rest, so skipping never has to move them; a parameter change
    while it idles makes it compute again until they settle.

    The effect calls enter() before its work on each block and leave() after it. Audio thread only.
*/
class EffectIdleGate
{
public:
    /** A tail that never ends (a self-oscillating feedback loop). */
    static constexpr int64_t endless = std::numeric_limits<int64_t>::max();

    /** Every sample of both channels exactly zero (left may equal right). */
    static bool isSilent (const float* left, const float* right, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
            if (left[i] != 0.0f || right[i] != 0.0f)
                return false;
        return true;
    }

    /** True when the block may be skipped: the effect is idle and the block is silent. Any
        sound ends the idle state and the count of silence. */
    bool skip (bool silentInput) noexcept
    {
        if (! silentInput)
        {
            silentSamples = 0;
            idle = false;
        }
        return idle;
    }

    /** After a block the effect computed (and whose output stands): true when the effect idles
        from the next block on. quiet: its ramps rest and, where its tail is not worked out from
        its settings alone, its output has fallen below -120 dB. */
    bool settle (bool silentInput, int numSamples, int64_t tailSamples, bool quiet) noexcept
    {
        if (! silentInput)
            return false;

        if (silentSamples < endless - numSamples)
            silentSamples += numSamples;
        idle = quiet && tailSamples != endless && silentSamples > tailSamples;
        return idle;
    }

    /** Computing again from the next block (after a reset or a preparation). */
    void wake() noexcept
    {
        silentSamples = 0;
        idle = false;
    }

    bool isIdle() const noexcept { return idle; }

    /** The peak below which an effect's output counts as silence: -140 dB, so that what the
        effect clears as it goes idle stays well below -120 dB. */
    static constexpr float quietLevel = 1.0e-7f;

    static bool isQuiet (const float* left, const float* right, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
            if (! (left[i] < quietLevel && left[i] > -quietLevel && right[i] < quietLevel && right[i] > -quietLevel))
                return false;
        return true;
    }

private:
    int64_t silentSamples = 0;
    bool idle = false;
};
} // namespace marlo
