#pragma once

#include "processor/ParameterRamp.h"

/**
    The Mix and Enable ramps that every effect of the chain owns.

    The parameter bridge retargets them on the audio thread (Mix from the Mix value, Enable to 1 or
    0 from the Enable switch); the effect steps each ramp once per sample frame. They start at rest
    on the parameters' defaults, with Enable at 0, and prepare() re-times them to 10 ms at the
    host rate, ending any glide.
*/
struct EffectMixControl
{
    explicit EffectMixControl (float defaultMix = 0.5f) noexcept
    {
        mix.settleAt (defaultMix);
        enable.settleAt (0.0f);
    }

    void setTargets (float mixValue, bool enabled) noexcept
    {
        mix.setTarget (mixValue);
        enable.setTarget (enabled ? 1.0f : 0.0f);
    }

    void prepare (double sampleRate) noexcept
    {
        mix.reset (sampleRate);
        enable.reset (sampleRate);
    }

    /** The Enable ramp is moving: the effect crossfades its output with the dry input. */
    bool isFading() const noexcept { return enable.isRunning(); }

    /** Enable is at rest at 0: the block passes unchanged and the effect's state does not advance. */
    bool isOff() const noexcept { return ! enable.isRunning() && ! (enable.current > 0.0f); }

    marlo::ParameterRamp mix;
    marlo::ParameterRamp enable;
};
