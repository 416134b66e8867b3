#pragma once

#include "engine/dsp/ParameterRamp.h"
#include "UnitFormats.h"

#include <atomic>

namespace marlo
{
/**
    A continuous host parameter declared by its display name and a unit type.

    The plain value is held atomically; every set retargets the two ramps and calls the change
    callback on the setting thread. A value that is not finite counts as the default.

    The normalised value that a set gave is held beside the plain one and is what getValue
    returns, so that a value read back from a saved state is the value that was saved, bit for
    bit: the way through the plain value and back may differ from it by a float step. (Where the
    range snaps the plain value to a legal one, getValue is that legal value's normalised form.)
*/
class MarloParameterFloat : public juce::RangedAudioParameter
{
public:
    /** Range and texts come from the unit type (see UnitType). */
    MarloParameterFloat (const juce::ParameterID& nameAndVersion, float defaultNormalised,
                         ParameterChangeCallback onChange, int unitType, float minimum, float maximum);

    /** Range and texts are given; empty text functions are replaced by the default ones. */
    MarloParameterFloat (const juce::ParameterID& nameAndVersion, float defaultNormalised,
                         juce::NormalisableRange<float> range, FloatValueToText valueToText,
                         FloatTextToValue textToValue, ParameterChangeCallback onChange);

    ~MarloParameterFloat() override;

    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    int getNumSteps() const override;
    juce::String getText (float normalisedValue, int maximumLength) const override;
    float getValueForText (const juce::String& text) const override;
    bool isMetaParameter() const override;
    const juce::NormalisableRange<float>& getNormalisableRange() const override;
    virtual void valueChanged (int) {}

    /** The current plain value. */
    float getPlainValue() const noexcept { return value.load(); }
    /** Makes a plain value the new default. */
    void setDefaultPlainValue (float plain) noexcept;
    /** Makes the current value the new default, as getValue gives it (the initial preset does
        this). */
    void makeCurrentValueTheDefault() noexcept;

    juce::NormalisableRange<float> range;
    ParameterRamp plainRamp;
    ParameterRamp normalisedRamp;

private:
    void initialise (float defaultValueGiven);
    float snapPlain (float plain) const noexcept;

    void store (float plain, float normalisedGiven) noexcept;

    std::atomic<float> value { 0.0f };
    std::atomic<float> normalised { 0.0f };
    float defaultNormalised = 0.0f;
    FloatValueToText valueToText;
    FloatTextToValue textToValue;
    ParameterChangeCallback onChange;
    bool metaParameter = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarloParameterFloat)
};
} // namespace marlo
