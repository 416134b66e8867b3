#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "effects/AudioEffect.h"
#include "effects/EffectIdleGate.h"
#include "effects/EffectMixControl.h"
#include "dsp/SmoothedStateVariableFilter.h"
#include "dsp/ParameterRamp.h"

namespace marlo
{
/**
    The wavefolder of the effect chain.

    Each channel is driven into a sine, which folds loud signals back on themselves, scaled by an
    output gain and cleared of offset by a 15.9 Hz high-pass. The drive (0..1, giving a sine
    argument of 1 to 15 times the input) and the output gain glide over 10 ms; the parameter
    bridge writes their targets.
*/
class FoldEffect final : public AudioEffect
{
public:
    FoldEffect() noexcept;

    /** The host rate: prepares the high-pass and re-times the drive, gain, Mix and Enable ramps to
        10 ms, ending any glide. The block size does not matter. */
    void prepare (double sampleRate, int maximumBlock) override;

    /** Clears the high-pass. */
    void reset() noexcept override;

    /** Runs the effect in place. The two pointers may be the same channel: it is then taken once
        as left and once as right, and the right result stays. After its high-pass has rung out in
        silence it idles (see EffectIdleGate): nothing of it runs on by itself, and a setting
        changed meanwhile glides to its value on the silence as it would running. */
    void process (float* left, float* right, int numSamples) noexcept override;

    bool isIdle() const noexcept { return idleGate.isIdle(); }

    /** For tests: off, the effect never idles (see EffectIdleGate::allowIdling). */
    void allowIdling (bool shouldIdle) noexcept { idleGate.allowIdling (shouldIdle); }

    /** One stereo frame of the wet path, in place. */
    void processSample (float& left, float& right) noexcept;

    void setDriveTarget (float amount) noexcept { drive.setTarget (amount); }
    void setOutputGainTarget (float gain) noexcept { outputGain.setTarget (gain); }

    SmoothedStateVariableFilter highPass;
    marlo::ParameterRamp drive;      ///< 0..1
    marlo::ParameterRamp outputGain; ///< linear gain
    EffectMixControl mixControl;

    static constexpr float highPassCutoff = 15.9f;

    /** For tests: runs every frame through processSample() (true) instead of the two channels side
        by side (false, the default). Both give the same floats. */
    void useReferenceKernels (bool shouldUse) noexcept { referenceKernels = shouldUse; }

private:
    /** No ramp or glide moves: what idling may hold still. */
    bool isResting() const noexcept;

    EffectIdleGate idleGate;
    bool referenceKernels = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FoldEffect)
};
} // namespace marlo
