#pragma once

#include "UnitFormats.h"

#include <atomic>

namespace marlo
{
/** A parameter that selects one of a list of texts. It keeps no ramp. */
class MarloParameterChoice : public juce::RangedAudioParameter
{
public:
    /** The default is normalised (0..1), not an index. */
    MarloParameterChoice (const juce::ParameterID& nameAndVersion, float defaultNormalised,
                          ParameterChangeCallback onChange, juce::StringArray choices);
    ~MarloParameterChoice() override;

    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    int getNumSteps() const override;
    bool isDiscrete() const override;
    juce::String getText (float normalisedValue, int maximumLength) const override;
    float getValueForText (const juce::String& text) const override;
    bool isAutomatable() const override;
    const juce::NormalisableRange<float>& getNormalisableRange() const override;
    virtual void valueChanged (int) {}

    /** The current index, rounded. */
    int getIndex() const noexcept { return juce::roundToInt (range.snapToLegalValue (value.load())); }
    /** Writes the index directly, without notifying the host or the change callback. */
    void setIndexDirectly (int index) noexcept { value.store (range.snapToLegalValue ((float) index)); }
    /** Makes an index the new default (the initial preset does this). */
    void setDefaultIndex (int index) noexcept { defaultValue = range.snapToLegalValue ((float) index); }

    const juce::StringArray choices;
    const juce::NormalisableRange<float> range;

private:
    std::atomic<float> value { 0.0f };
    float defaultValue = 0.0f;
    IndexToText indexToText;
    TextToIndex textToIndex;
    ParameterChangeCallback onChange;
    bool automatable = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarloParameterChoice)
};
} // namespace marlo
