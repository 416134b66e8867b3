#pragma once

#include "engine/dsp/ParameterRamp.h"
#include "UnitFormats.h"

#include <atomic>

namespace marlo
{
/**
    A switch parameter with an off and an on label. The stored value is kept as set (limited to
    0..1); "on" means a value of at least 0.5 everywhere in the system.
*/
class MarloParameterBool : public juce::RangedAudioParameter
{
public:
    MarloParameterBool (const juce::ParameterID& nameAndVersion, bool defaultState,
                        ParameterChangeCallback onChange, juce::StringArray labels = { "off", "on" });
    ~MarloParameterBool() override;

    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    int getNumSteps() const override;
    bool isDiscrete() const override;
    bool isBoolean() const override;
    juce::String getText (float normalisedValue, int maximumLength) const override;
    float getValueForText (const juce::String& text) const override;
    const juce::NormalisableRange<float>& getNormalisableRange() const override;
    virtual void valueChanged (int) {}

    /** True while the stored value is at least 0.5. */
    bool get() const noexcept { return value.load() >= 0.5f; }
    /** Makes a value the new default (the initial preset does this). */
    void setDefault (float v) noexcept { defaultValue = limit01 (v); }

    juce::NormalisableRange<float> range { 0.0f, 1.0f, 1.0f };
    ParameterRamp ramp;

private:
    std::atomic<float> value { 0.0f };
    float defaultValue = 0.0f;
    BoolValueToText valueToText;
    BoolTextToValue textToValue;
    ParameterChangeCallback onChange;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarloParameterBool)
};
} // namespace marlo
