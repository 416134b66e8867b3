#pragma once

#include <JuceHeader.h>

#include <functional>

namespace marlo
{
/** Turns a plain value (with its normalised value and a maximum length) into display text. */
using FloatValueToText = std::function<juce::String (float plain, float normalised, int maximumLength)>;
/** Turns typed text into a plain value, which the parameter then snaps into its range. */
using FloatTextToValue = std::function<float (const juce::String& text)>;
using BoolValueToText = std::function<juce::String (bool state, int maximumLength)>;
using BoolTextToValue = std::function<bool (const juce::String& text)>;
using IndexToText = std::function<juce::String (int index, int maximumLength)>;
using TextToIndex = std::function<int (const juce::String& text)>;

struct FloatTextFunctions
{
    FloatValueToText valueToText;
    FloatTextToValue textToValue;
};

struct BoolTextFunctions
{
    BoolValueToText valueToText;
    BoolTextToValue textToValue;
};

struct ChoiceTextFunctions
{
    IndexToText indexToText;
    TextToIndex textToIndex;
};

/** The float unit types: each selects a range mapping and a pair of text functions. */
enum UnitType
{
    unitPercent = 0,
    unitBipolarPercent = 1,
    unitGain = 2,
    unitGainLog = 3,
    unitFrequencyLog = 4,
    unitFrequencyQuartic = 5,
    unitSignedDecimal = 6,
    unitDecimal = 7,
    unitPan = 8,
    unitWidth = 9,
    unitSigned = 10,
    unitSignedNegative = 11
};

// Text functions of the unit types. The value-to-text functions read the plain value only.
juce::String unitPercentValueToText (float x, float normalised, int maximumLength);
float unitPercentTextToValue (const juce::String& text);
juce::String unitBipolarValueToText (float x, float normalised, int maximumLength);
float unitBipolarTextToValue (const juce::String& text);
juce::String unitGainValueToText (float x, float normalised, int maximumLength);
float unitDecibelTextToValue (const juce::String& text);
juce::String unitDecibelValueToText (float x, float normalised, int maximumLength);
juce::String unitFrequencyValueToText (float x, float normalised, int maximumLength);
float unitFrequencyTextToValue (const juce::String& text);
juce::String unitSignedDecimalValueToText (float x, float normalised, int maximumLength);
float unitPlainTextToValue (const juce::String& text);
juce::String unitDecimalValueToText (float x, float normalised, int maximumLength);
juce::String unitPanValueToText (float x, float normalised, int maximumLength);
float unitPanTextToValue (const juce::String& text);
juce::String unitWidthValueToText (float x, float normalised, int maximumLength);
juce::String unitSignedValueToText (float x, float normalised, int maximumLength);
float unitSignedTextToValue (const juce::String& text);

// Range mappings between the normalised value and the plain value. Every one limits the plain value
// to start..end when snapping.
juce::NormalisableRange<float> unitRangeIdentity (float minimum, float maximum);
juce::NormalisableRange<float> unitRangeGain (float minimum, float maximum);
juce::NormalisableRange<float> unitRangeLog (float minimum, float maximum);
juce::NormalisableRange<float> unitRangeQuartic (float minimum, float maximum);
juce::NormalisableRange<float> unitRangeLinear (float minimum, float maximum);
juce::NormalisableRange<float> unitRangeSquare (float minimum, float maximum);
juce::NormalisableRange<float> unitRangePan (float minimum, float maximum);
juce::NormalisableRange<float> unitRangeSigned (float minimum, float maximum);

/** The range of a unit type; unknown unit types give a plain linear range. */
juce::NormalisableRange<float> rangeForUnit (int unit, float minimum, float maximum);
/** The text functions of a unit type; unknown unit types give none. */
FloatTextFunctions textFunctionsForUnit (int unit);

/** Default texts of a float parameter: the plain value with as many decimals as its interval needs. */
FloatTextFunctions floatDefaultTextFunctions (const juce::NormalisableRange<float>& range);
/** Number of decimals that the default float text uses for a range's interval. */
int decimalsForInterval (float interval);
/** Label texts of a boolean parameter: labels[0] is the off text, labels[1] the on text. */
BoolTextFunctions boolTextFunctions (const juce::StringArray& labels);
/** Index texts of a choice parameter. */
ChoiceTextFunctions choiceTextFunctions (const juce::StringArray& choices);
/** The index range of a choice parameter with the given number of choices. */
juce::NormalisableRange<float> choiceRangeFunctions (int numChoices);

/** v limited to 0..1, with a NaN giving 0. */
inline float limit01 (float v) noexcept
{
    if (! (v > 0.0f))
        return 0.0f;
    return v < 1.0f ? v : 1.0f;
}

/** The integer of x: truncated towards zero. */
inline juce::String integerText (double x)
{
    if (! std::isfinite (x))
        return "0";
    return juce::String ((juce::int64) std::trunc (juce::jlimit (-9.0e18, 9.0e18, x)));
}
} // namespace marlo

namespace marlo
{
/** Called with a parameter's display name and normalised value whenever the parameter is set. */
using ParameterChangeCallback = std::function<void (const juce::String& name, float normalisedValue)>;

/** A parameter ID made from a display name: the name with every space removed. */
inline juce::ParameterID parameterIdFromName (const juce::ParameterID& nameAndVersion)
{
    return { nameAndVersion.getParamID().removeCharacters (" "), nameAndVersion.getVersionHint() };
}
} // namespace marlo
