/*
 * Holds a choice parameter's value in the units of range, which is built from the number of
 * choices, while the host sees it normalised to 0..1. Every read and write goes through range:
 * input is limited, converted from 0..1 and snapped, and output is snapped again and converted
 * back. Texts map to indices and back through functions built from the choice list, and
 * setIndexDirectly bypasses the callback entirely.
 */
#include "MarloParameterChoice.h"

namespace marlo
{
MarloParameterChoice::MarloParameterChoice (const juce::ParameterID& nameAndVersion, float defaultNormalised,
                                            ParameterChangeCallback callback, juce::StringArray choiceTexts)
    : juce::RangedAudioParameter (parameterIdFromName (nameAndVersion), nameAndVersion.getParamID()),
      choices (std::move (choiceTexts)),
      range (choiceRangeFunctions (choices.size())),
      onChange (std::move (callback))
{
    auto texts = choiceTextFunctions (choices);
    indexToText = std::move (texts.indexToText);
    textToIndex = std::move (texts.textToIndex);

    // A non-finite default becomes 0, the start of the range.
    const float normalised = std::isfinite (defaultNormalised) ? limit01 (defaultNormalised) : 0.0f;
    defaultValue = range.snapToLegalValue (range.convertFrom0to1 (normalised));
    value.store (defaultValue);
}

MarloParameterChoice::~MarloParameterChoice() = default;

float MarloParameterChoice::getValue() const
{
    // Snapping again on every read keeps the result legal whatever was stored directly.
    return range.convertTo0to1 (range.snapToLegalValue (value.load()));
}

void MarloParameterChoice::setValue (float newValue)
{
    if (! std::isfinite (newValue))
        newValue = getDefaultValue();

    // The value is limited to 0..1, converted to range units and snapped, so only legal values are
    // stored.
    value.exchange (range.snapToLegalValue (range.convertFrom0to1 (limit01 (newValue))));

    if (onChange != nullptr)
        onChange (getName (50), getValue());
}

float MarloParameterChoice::getDefaultValue() const
{
    return range.convertTo0to1 (range.snapToLegalValue (defaultValue));
}

int MarloParameterChoice::getNumSteps() const
{
    // Reports one step per choice, taken from the list's size.
    return choices.size();
}

bool MarloParameterChoice::isDiscrete() const
{
    return true;
}

juce::String MarloParameterChoice::getText (float normalisedValue, int maximumLength) const
{
    const float index = range.snapToLegalValue (range.convertFrom0to1 (limit01 (normalisedValue)));
    return indexToText ((int) index, maximumLength);
}

float MarloParameterChoice::getValueForText (const juce::String& text) const
{
    // snapToLegalValue keeps an index from text inside the range before it is normalised.
    return range.convertTo0to1 (range.snapToLegalValue ((float) textToIndex (text)));
}

bool MarloParameterChoice::isAutomatable() const
{
    return automatable;
}

const juce::NormalisableRange<float>& MarloParameterChoice::getNormalisableRange() const
{
    return range;
}
} // namespace marlo
