#include "MarloParameterFloat.h"

namespace marlo
{
MarloParameterFloat::MarloParameterFloat (const juce::ParameterID& nameAndVersion, float defaultNormalised,
                                          ParameterChangeCallback callback, int unitType, float minimum, float maximum)
    : juce::RangedAudioParameter (parameterIdFromName (nameAndVersion), nameAndVersion.getParamID()),
      range (rangeForUnit (unitType, minimum, maximum)),
      onChange (std::move (callback))
{
    auto texts = textFunctionsForUnit (unitType);
    if (texts.valueToText == nullptr || texts.textToValue == nullptr)
    {
        auto defaults = floatDefaultTextFunctions (range);
        if (texts.valueToText == nullptr)
            texts.valueToText = defaults.valueToText;
        if (texts.textToValue == nullptr)
            texts.textToValue = defaults.textToValue;
    }
    valueToText = std::move (texts.valueToText);
    textToValue = std::move (texts.textToValue);
    initialise (defaultNormalised);
}

MarloParameterFloat::MarloParameterFloat (const juce::ParameterID& nameAndVersion, float defaultNormalised,
                                          juce::NormalisableRange<float> rangeToUse, FloatValueToText toText,
                                          FloatTextToValue fromText, ParameterChangeCallback callback)
    : juce::RangedAudioParameter (parameterIdFromName (nameAndVersion), nameAndVersion.getParamID()),
      range (std::move (rangeToUse)),
      valueToText (std::move (toText)),
      textToValue (std::move (fromText)),
      onChange (std::move (callback))
{
    auto defaults = floatDefaultTextFunctions (range);
    if (valueToText == nullptr)
        valueToText = defaults.valueToText;
    if (textToValue == nullptr)
        textToValue = defaults.textToValue;
    initialise (defaultNormalised);
}

MarloParameterFloat::~MarloParameterFloat() = default;

void MarloParameterFloat::initialise (float defaultNormalised)
{
    if (! std::isfinite (defaultNormalised))
        defaultNormalised = 0.0f;

    defaultValue = snapPlain (range.convertFrom0to1 (limit01 (defaultNormalised)));
    value.store (defaultValue);

    if (onChange != nullptr)
        onChange (getName (50), getValue());

    setValue (defaultNormalised);
}

float MarloParameterFloat::snapPlain (float plain) const noexcept
{
    const float snapped = range.snapToLegalValue (plain);
    if (! (snapped > range.start))
        return range.start;
    return snapped < range.end ? snapped : range.end;
}

float MarloParameterFloat::getValue() const
{
    return range.convertTo0to1 (snapPlain (value.load()));
}

void MarloParameterFloat::setValue (float newValue)
{
    if (! std::isfinite (newValue))
        newValue = getDefaultValue();

    normalisedRamp.setTarget (newValue);
    value.exchange (snapPlain (range.convertFrom0to1 (limit01 (newValue))));
    plainRamp.setTarget (value.load());

    if (onChange != nullptr)
        onChange (getName (50), getValue());
}

float MarloParameterFloat::getDefaultValue() const
{
    return range.convertTo0to1 (snapPlain (defaultValue));
}

int MarloParameterFloat::getNumSteps() const
{
    return juce::AudioProcessor::getDefaultNumParameterSteps();
}

juce::String MarloParameterFloat::getText (float normalisedValue, int maximumLength) const
{
    const float v = limit01 (normalisedValue);
    return valueToText (snapPlain (range.convertFrom0to1 (v)), v, maximumLength);
}

float MarloParameterFloat::getValueForText (const juce::String& text) const
{
    const float plain = textToValue (text);
    if (! std::isfinite (plain))
        return getDefaultValue();
    return range.convertTo0to1 (snapPlain (plain));
}

bool MarloParameterFloat::isMetaParameter() const
{
    return metaParameter;
}

const juce::NormalisableRange<float>& MarloParameterFloat::getNormalisableRange() const
{
    return range;
}
} // namespace marlo
