#pragma once

#include "dsp/ParameterRamp.h"

namespace marlo
{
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

    /** The dry and wet weights that an effect's mix law gives for a Mix value. */
    struct Gains
    {
        float dry;
        float wet;
    };

    /** Runs an effect that works frame by frame, in place: each frame is mixed by the law's gains
        at the ramped Mix value and crossfaded with the dry input while Enable moves. The frame
        after Enable has settled at 0 ends the block, so the rest passes unchanged and the wet
        path does not advance. The two pointers may be the same channel: it is then taken once as
        left and once as right, and the right result stays.

        mixLaw (float mix) returns Gains; wetFrame (float& left, float& right) runs the wet path. */
    template <typename MixLaw, typename WetFrame>
    void processFrames (float* left, float* right, int numSamples, MixLaw&& mixLaw, WetFrame&& wetFrame) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
        {
            if (isOff())
                return;

            const bool fading = isFading();
            const Gains gains = mixLaw (mix.next());
            const float e = fading ? enable.next() : 1.0f;

            const float dryLeft = left[i];
            const float dryRight = right[i];
            float wetLeft = dryLeft;
            float wetRight = dryRight;
            wetFrame (wetLeft, wetRight);

            mixFrame (left[i], right[i], dryLeft, dryRight, wetLeft, wetRight, gains, fading, e);
        }
    }

    /** Mixes a block whose wet signal the effect has already made (an effect that works on whole
        blocks), in place, by the same rules as processFrames; the two pointers may be the same
        channel. The caller has checked isOff() before running its wet path. */
    template <typename MixLaw>
    void mixBlock (float* left, float* right, const float* wetLeft, const float* wetRight, int numSamples,
                   MixLaw&& mixLaw) noexcept
    {
        const bool fading = isFading();

        for (int i = 0; i < numSamples; ++i)
        {
            const Gains gains = mixLaw (mix.next());
            const float e = fading ? enable.next() : 1.0f;
            mixFrame (left[i], right[i], left[i], right[i], wetLeft[i], wetRight[i], gains, fading, e);
        }
    }

    marlo::ParameterRamp mix;
    marlo::ParameterRamp enable;

private:
    /** One frame from its dry and wet samples, both taken before either output is written, so
        that with one channel the right result (from the dry input) stays. */
    static void mixFrame (float& left, float& right, float dryLeft, float dryRight, float wetLeft, float wetRight,
                          Gains gains, bool fading, float e) noexcept
    {
        const float mixedLeft = gains.dry * dryLeft + gains.wet * wetLeft;
        const float mixedRight = gains.dry * dryRight + gains.wet * wetRight;

        if (fading)
        {
            left = e * mixedLeft + (1.0f - e) * dryLeft;
            right = e * mixedRight + (1.0f - e) * dryRight;
        }
        else
        {
            left = mixedLeft;
            right = mixedRight;
        }
    }
};
} // namespace marlo
