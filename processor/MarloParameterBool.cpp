/*
 * Stores a switch parameter's 0..1 value atomically and passes each change to its ramp and its
 * change callback. The text functions built from the labels turn values into texts and back; the
 * shown text for a value depends only on whether it is at least 0.5.
 */
#include "MarloParameterBool.h"

namespace marlo
{
MarloParameterBool::MarloParameterBool (const juce::ParameterID& nameAndVersion, bool defaultState,
                                        ParameterChangeCallback callback, juce::StringArray labelsToUse)
    : juce::RangedAudioParameter (parameterIdFromName (nameAndVersion), nameAndVersion.getParamID()),
      value (defaultState ? 1.0f : 0.0f),
      defaultValue (defaultState ? 1.0f : 0.0f),
      onChange (std::move (callback))
{
    auto texts = boolTextFunctions (labelsToUse);
    valueToText = std::move (texts.valueToText);
    textToValue = std::move (texts.textToValue);
}

MarloParameterBool::~MarloParameterBool() = default;

float MarloParameterBool::getValue() const
{
    return value.load();
}

void MarloParameterBool::setValue (float newValue)
{
    // NaN or infinity becomes the default; any other value is limited to 0..1 but not rounded, so
    // 0.7 is stored as 0.7 and reads as on.
    const float v = std::isfinite (newValue) ? limit01 (newValue) : defaultValue;
    value.exchange (v);
    ramp.setTarget (v);

    // The callback gets the name cut to 50 characters and the value just stored.
    if (onChange != nullptr)
        onChange (getName (50), getValue());
}

float MarloParameterBool::getDefaultValue() const
{
    return defaultValue;
}

int MarloParameterBool::getNumSteps() const
{
    return 2;
}

bool MarloParameterBool::isDiscrete() const
{
    return true;
}

bool MarloParameterBool::isBoolean() const
{
    return true;
}

juce::String MarloParameterBool::getText (float normalisedValue, int maximumLength) const
{
    // 0.5 shows the on label and 0.49 the off label.
    return valueToText (normalisedValue >= 0.5f, maximumLength);
}

float MarloParameterBool::getValueForText (const juce::String& text) const
{
    // A text is turned into exactly 0 or 1.
    return textToValue (text) ? 1.0f : 0.0f;
}

const juce::NormalisableRange<float>& MarloParameterBool::getNormalisableRange() const
{
    return range;
}
} // namespace marlo
