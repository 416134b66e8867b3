/*
 * Holds a continuous JUCE parameter as two atomics: the plain value, and the normalised value that
 * a set gave. Both constructors settle the range and the two text functions, filling any missing
 * function from floatDefaultTextFunctions. initialise then stores the default and calls setValue.
 * Every write goes through store, which snaps the plain value into the range with snapPlain and
 * keeps the given normalised value only when snapping left the plain value unchanged. setValue
 * then retargets both ramps and calls onChange, and text conversion uses the same snapping in both
 * directions.
 */
#include "MarloParameterFloat.h"

namespace marlo
{
MarloParameterFloat::MarloParameterFloat (const juce::ParameterID& nameAndVersion, float defaultNormalised,
                                          ParameterChangeCallback callback, int unitType, float minimum, float maximum)
    : juce::RangedAudioParameter (parameterIdFromName (nameAndVersion), nameAndVersion.getParamID()),
      range (rangeForUnit (unitType, minimum, maximum)),
      onChange (std::move (callback))
{
    // A unit type may supply only one direction of text conversion; the missing one is taken from
    // the range's defaults, so the two may come from different sources.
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
    // The defaults are built even when both functions were given; they are only used to fill an
    // empty slot.
    auto defaults = floatDefaultTextFunctions (range);
    if (valueToText == nullptr)
        valueToText = defaults.valueToText;
    if (textToValue == nullptr)
        textToValue = defaults.textToValue;
    initialise (defaultNormalised);
}

MarloParameterFloat::~MarloParameterFloat() = default;

void MarloParameterFloat::initialise (float defaultValueGiven)
{
    // A non-finite default becomes normalised 0, the bottom of the range.
    if (! std::isfinite (defaultValueGiven))
        defaultValueGiven = 0.0f;

    const float limited = limit01 (defaultValueGiven);
    // Example: a default of 1.5 is limited to 1.0, so the plain value is range.end and the stored
    // normalised value is exactly 1.0.
    store (range.convertFrom0to1 (limited), limited);
    // The default is read back from the stored normalised value, so it already reflects any
    // snapping done by store.
    makeCurrentValueTheDefault();

    if (onChange != nullptr)
        onChange (getName (50), getValue());

    // setValue repeats the limiting and storing, retargets both ramps and calls the change
    // callback a second time.
    setValue (defaultValueGiven);
}

float MarloParameterFloat::snapPlain (float plain) const noexcept
{
    // The negated comparison also sends NaN to range.start. Example with range 0..10: 10.4 snaps
    // past the end and is returned as 10.
    const float snapped = range.snapToLegalValue (plain);
    if (! (snapped > range.start))
        return range.start;
    return snapped < range.end ? snapped : range.end;
}

void MarloParameterFloat::store (float plain, float normalisedGiven) noexcept
{
    // The given value stands for the plain one unless the range moved it to a legal value.
    const float legal = snapPlain (plain);
    // Example with range 0..10 and interval 1: normalised 0.33 gives plain 3.3, which snaps to 3,
    // so 0.3 is stored rather than 0.33.
    normalised.store (legal == plain ? normalisedGiven : range.convertTo0to1 (legal));
    value.store (legal);
}

float MarloParameterFloat::getValue() const
{
    return normalised.load();
}

void MarloParameterFloat::setValue (float newValue)
{
    // A non-finite value falls back to the current default normalised value.
    if (! std::isfinite (newValue))
        newValue = getDefaultValue();

    normalisedRamp.setTarget (newValue);
    const float limited = limit01 (newValue);
    store (range.convertFrom0to1 (limited), limited);
    // The plain ramp aims at the snapped, stored plain value, not at the raw conversion.
    plainRamp.setTarget (value.load());

    if (onChange != nullptr)
        onChange (getName (50), getValue());
}

float MarloParameterFloat::getDefaultValue() const
{
    return defaultNormalised;
}

void MarloParameterFloat::setDefaultPlainValue (float plain) noexcept
{
    // The default is kept in normalised form, after the plain value was snapped and clamped into
    // the range.
    defaultNormalised = range.convertTo0to1 (snapPlain (plain));
}

void MarloParameterFloat::makeCurrentValueTheDefault() noexcept
{
    defaultNormalised = normalised.load();
}

int MarloParameterFloat::getNumSteps() const
{
    return juce::AudioProcessor::getDefaultNumParameterSteps();
}

juce::String MarloParameterFloat::getText (float normalisedValue, int maximumLength) const
{
    const float v = limit01 (normalisedValue);
    // The text function receives both the snapped plain value and the clamped normalised value,
    // and it may use either one.
    return valueToText (snapPlain (range.convertFrom0to1 (v)), v, maximumLength);
}

float MarloParameterFloat::getValueForText (const juce::String& text) const
{
    const float plain = textToValue (text);
    // Text that the parser turns into a non-finite number yields the default value instead of an
    // error.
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
