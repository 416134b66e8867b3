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
    its ramps and smoothers are at rest, so skipping never has to move them; a setting changed
    while it idles starts a ramp or a glide, and the effect computes again (on its silent input)
    until they rest, so the change is heard where it was made and not over the next sound. An
    effect whose own sound does not fade in silence (a noise it adds that circulates in it) must
    not idle: nothing it could skip would give what running gives.

    The effect asks skip() before its work on each block and calls settle() after it. Audio
    thread only.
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

    /** True when the block may be skipped: the effect is idle, the block is silent and the
        effect's ramps and smoothers rest. Any sound ends the idle state and the count of silence;
        a ramp that moves (a setting changed meanwhile) ends the idle state only, since what the
        effect cleared stays silent while it computes on silence. */
    bool skip (bool silentInput, bool resting) noexcept
    {
        if (! silentInput)
        {
            silentSamples = 0;
            idle = false;
        }
        else if (! resting)
        {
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
        idle = allowed && quiet && tailSamples != endless && silentSamples > tailSamples;
        return idle;
    }

    /** Computing again from the next block (after a reset or a preparation). */
    void wake() noexcept
    {
        silentSamples = 0;
        idle = false;
    }

    bool isIdle() const noexcept { return idle; }

    /** With idling off the effect computes every block (for tests: the twin that an idling effect
        must sound like). On by default. */
    void allowIdling (bool shouldIdle) noexcept
    {
        allowed = shouldIdle;
        wake();
    }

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
    bool allowed = true;
};
} // namespace marlo
