#pragma once

#include <JuceHeader.h>

#include "EffectMixControl.h"

/** Placeholder: the DSP of this effect is built separately. Until then it passes audio unchanged. */
class FlangerEffect
{
public:
    FlangerEffect() = default;

    void process (float* left, float* right, int numSamples) noexcept
    {
        juce::ignoreUnused (left, right, numSamples);
    }

    EffectMixControl mixControl;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlangerEffect)
};
