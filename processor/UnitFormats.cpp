/*
 * Maps each unit type code to a NormalisableRange and a pair of text converters, and builds the
 * default converters for plain float, boolean and choice parameters. Each range is built from
 * three lambdas: one maps the normalised 0..1 value to the plain value, one maps it back, and one
 * snaps the plain value. Each snap function here limits the value to start..end, and the choice
 * range also rounds to a whole index. Every value-to-text function reads only the plain value.
 * Where a unit has a matching text-to-value function, that function parses the leading number and
 * undoes the same scaling.
 */
#include "UnitFormats.h"

namespace marlo
{
namespace
{
// getFloatValue reads only the leading number, so trailing unit text such as "%", " dB" or "Hz" is
// ignored, and text with no leading number gives 0.
float numberIn (const juce::String& text)
{
    return text.getFloatValue();
}

juce::String decimals (float x, int places)
{
    return juce::String (x, places);
}

using Remap = std::function<float (float, float, float)>;

// The negated comparison makes a NaN fall to start as well as any value at or below it. For
// example, with 0..1, the value 1.7 gives 1.
float limitPlain (float start, float end, float v)
{
    if (! (v > start))
        return start;
    return v < end ? v : end;
}

juce::NormalisableRange<float> makeRange (float start, float end, Remap from01, Remap to01)
{
    return juce::NormalisableRange<float> (start, end, std::move (from01), std::move (to01),
                                           [] (float s, float e, float v) { return limitPlain (s, e, v); });
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Texts

juce::String unitPercentValueToText (float x, float, int)
{
    // integerText truncates towards zero, so 0.456 becomes "45%" and 0.999 becomes "99%".
    return integerText (x * 100.0f) + "%";
}

float unitPercentTextToValue (const juce::String& text)
{
    // This is the inverse of the percent text: "45%" parses as 45 and gives 0.45.
    return numberIn (text) / 100.0f;
}

juce::String unitBipolarValueToText (float x, float, int)
{
    // 0.5 is the centre. 0.75 gives (0.25 × 200) = "+50%", 0.25 gives (1 − 0.5) × 100 = "-50%",
    // and only an exact 0.5 shows "off".
    if (x > 0.5f)
        return "+" + integerText ((x - 0.5f) * 200.0f) + "%";
    if (x < 0.5f)
        return "-" + integerText ((1.0f - 2.0f * x) * 100.0f) + "%";
    return "off";
}

float unitBipolarTextToValue (const juce::String& text)
{
    // "-50%" gives 0.5 − 50/200 = 0.25. "off" holds no number, so it parses as 0 and lands on the
    // centre, 0.5.
    return 0.5f + numberIn (text) / 200.0f;
}

static juce::String decibelText (float x)
{
    // The -100 dB floor covers zero and negative gains and anything quieter. For example, 0.5
    // gives 20·log10(0.5) ≈ "-6.0 dB".
    float d = -100.0f;
    if (x > 0.0f)
        d = juce::jmax (-100.0f, 20.0f * std::log10 (x));
    return decimals (d, 1) + " dB";
}

juce::String unitGainValueToText (float x, float, int)
{
    // Only the gain unit shows an exact zero as "-inf". The log-gain unit shows the -100 dB floor
    // instead.
    if (x == 0.0f)
        return "-inf";
    return decibelText (x);
}

float unitDecibelTextToValue (const juce::String& text)
{
    const float d = numberIn (text);
    // "-6 dB" gives 10^(-0.3) ≈ 0.501. Any parsed value at or below -100 dB gives 0, which mirrors
    // the display floor.
    if (d > -100.0f)
        return std::pow (10.0f, d * 0.05f);
    return 0.0f;
}

juce::String unitDecibelValueToText (float x, float, int)
{
    return decibelText (x);
}

juce::String unitFrequencyValueToText (float x, float, int)
{
    // The order of tests picks the form. For example, 1500 gives "1.5kHz", 0.05 gives "0.050Hz",
    // 440 gives "440Hz", and 5.5 gives "5.50Hz".
    if (x > 999.0f)
        return decimals (x / 1000.0f, 1) + "kHz";
    if ((double) x < 0.1)
        return decimals (x, 3) + "Hz";
    if (x >= 20.0f)
        return integerText (x) + "Hz";
    return decimals (x, 2) + "Hz";
}

float unitFrequencyTextToValue (const juce::String& text)
{
    const float n = numberIn (text);
    // A "k" anywhere in the text, in either case, scales by 1000, so "1.5kHz" gives 1500.
    return text.containsIgnoreCase ("k") ? n * 1000.0f : n;
}

juce::String unitSignedDecimalValueToText (float x, float, int)
{
    // Only positive values get an added "+". Negatives keep their own minus sign, and 0 shows
    // "0.0".
    return (x > 0.0f ? "+" : "") + decimals (x, 1);
}

float unitPlainTextToValue (const juce::String& text)
{
    return numberIn (text);
}

juce::String unitDecimalValueToText (float x, float, int)
{
    return decimals (x, 1);
}

juce::String unitPanValueToText (float x, float, int)
{
    // Magnitudes are truncated, so 30.7 shows "30R" and -30.7 shows "30L".
    if (x > 0.0f)
        return integerText (x) + "R";
    if (x < 0.0f)
        return integerText (-x) + "L";
    return "Center";
}

float unitPanTextToValue (const juce::String& text)
{
    const float n = numberIn (text);
    // Any "l" in the text makes the value negative, so "30L" gives -30 and "30R" gives 30.
    // "Center" holds no number, so it gives 0.
    return text.containsIgnoreCase ("l") ? -n : n;
}

juce::String unitWidthValueToText (float x, float, int)
{
    // These are exact comparisons, so only 0, 0.5 and 1 get words. 0.25 shows "25%", which the
    // percent parser turns back into 0.25.
    if (x == 0.0f)
        return "mono";
    if (x == 0.5f)
        return "off";
    if (x == 1.0f)
        return "wide";
    return integerText (x * 100.0f) + "%";
}

juce::String unitSignedValueToText (float x, float, int)
{
    // Values within ±0.001 of zero show "off". For example, 12.9 shows "+12" and -12.9 shows
    // "-12".
    if ((double) x > 0.001)
        return "+" + integerText (x);
    if ((double) x < -0.001)
        return integerText (x);
    return "off";
}

float unitSignedTextToValue (const juce::String& text)
{
    const float n = numberIn (text);
    // A parsed number is nudged 0.0001 away from zero, so "12" becomes 12.0001 and still shows
    // "+12". Text that parses to 0, such as "off", gives exactly 0.
    if (n > 0.0f)
        return n + 0.0001f;
    if (n < 0.0f)
        return n - 0.0001f;
    return 0.0f;
}

// ---------------------------------------------------------------------------------------------
// Ranges

juce::NormalisableRange<float> unitRangeIdentity (float, float)
{
    // The arguments are ignored, so this range is always 0..1 and values pass through unchanged.
    return makeRange (0.0f, 1.0f,
                      [] (float, float, float v) { return v; },
                      [] (float, float, float x) { return limit01 (x); });
}

juce::NormalisableRange<float> unitRangeGain (float minimum, float maximum)
{
    // From 0..1 to gain, there are three shapes. When the range starts at unity or above, the
    // curve is logarithmic. When it ends at unity or below, it is the square of a linear sweep.
    // When it spans unity, the lower half is squared up to unity at v = 0.5 and the upper half is
    // linear. For example, with 0..2: v = 0.25 gives 0.5² = 0.25, v = 0.5 gives 1, and v = 0.75
    // gives 1.5.
    auto from01 = [] (float mn, float mx, float v) -> float
    {
        if (mn >= 1.0f)
            return std::exp (std::log (mn) + (std::log (mx) - std::log (mn)) * v);
        if (mx <= 1.0f)
        {
            const float a = mn + (mx - mn) * v;
            return a * a;
        }
        if (v <= 0.5f)
        {
            const float a = mn + 2.0f * (1.0f - mn) * v;
            return a * a;
        }
        return 1.0f + 2.0f * (mx - 1.0f) * (v - 0.5f);
    };
    auto to01 = [] (float mn, float mx, float x) -> float
    {
        if (mn >= 1.0f)
            return x <= 0.0f ? 0.0f : limit01 ((std::log (x) - std::log (mn)) / (std::log (mx) - std::log (mn)));
        // The root is taken of a value clamped at 0, so negative gains map like zero.
        const float root = std::sqrt (juce::jmax (0.0f, x));
        if (mx > 1.0f)
        {
            // This is the lower half of the spanning case. With 0..2, x = 0.25 gives root 0.5, and
            // (0.5 − 0) × 0.5 / 1 = 0.25.
            if (x <= 1.0f)
                return limit01 ((root - mn) * 0.5f / (1.0f - mn));
            // This is the upper half of the spanning case. With 0..2, x = 1.5 gives 0.5 + 0.5 ×
            // 0.5 / 1 = 0.75.
            return limit01 (0.5f + 0.5f * (x - 1.0f) / (mx - 1.0f));
        }
        return limit01 ((root - mn) / (mx - mn));
    };
    return makeRange (minimum, maximum, from01, to01);
}

juce::NormalisableRange<float> unitRangeLog (float minimum, float maximum)
{
    // Log interpolation needs a positive minimum. For example, with 20..20000, v = 0.5 gives
    // 20·√1000 ≈ 632.5. The inverse maps x ≤ 0 to 0 before taking the log.
    return makeRange (minimum, maximum,
                      [] (float mn, float mx, float v) { return std::exp (std::log (mn) + (std::log (mx) - std::log (mn)) * v); },
                      [] (float mn, float mx, float x)
                      { return x <= 0.0f ? 0.0f : limit01 ((std::log (x) - std::log (mn)) / (std::log (mx) - std::log (mn))); });
}

juce::NormalisableRange<float> unitRangeQuartic (float minimum, float maximum)
{
    // The normalised value is raised to the fourth power. With 20..20000, v = 0.5 gives 20 + 19980
    // × 0.0625 ≈ 1268.8, and the inverse takes the fourth root.
    return makeRange (minimum, maximum,
                      [] (float mn, float mx, float v) { return mn + (mx - mn) * v * v * v * v; },
                      [] (float mn, float mx, float x)
                      { return limit01 (std::pow (juce::jmax (0.0f, (x - mn) / (mx - mn)), 0.25f)); });
}

juce::NormalisableRange<float> unitRangeLinear (float minimum, float maximum)
{
    return makeRange (minimum, maximum,
                      [] (float mn, float mx, float v) { return mn + (mx - mn) * v; },
                      [] (float mn, float mx, float x) { return limit01 ((x - mn) / (mx - mn)); });
}

juce::NormalisableRange<float> unitRangeSquare (float minimum, float maximum)
{
    // The normalised value is squared, so v = 0.5 lands a quarter of the way through the range.
    // The inverse clamps at 0 before taking the square root.
    return makeRange (minimum, maximum,
                      [] (float mn, float mx, float v) { return mn + (mx - mn) * v * v; },
                      [] (float mn, float mx, float x)
                      { return limit01 (std::sqrt (juce::jmax (0.0f, (x - mn) / (mx - mn)))); });
}

juce::NormalisableRange<float> unitRangePan (float, float)
{
    // The arguments are ignored and the range is fixed at -100..100. For example, v = 0.5 gives 0,
    // and x = 50 gives (150 × 0.005) = 0.75.
    return makeRange (-100.0f, 100.0f,
                      [] (float, float, float v) { return 200.0f * v - 100.0f; },
                      [] (float, float, float x) { return limit01 ((x + 100.0f) * 0.005f); });
}

juce::NormalisableRange<float> unitRangeSigned (float, float)
{
    // This uses the same fixed -100..100 mapping as pan.
    return unitRangePan (-100.0f, 100.0f);
}

juce::NormalisableRange<float> rangeForUnit (int unit, float minimum, float maximum)
{
    // The percent-family, pan, signed and signed-negative cases ignore the minimum and maximum
    // they are given and use fixed ranges.
    switch (unit)
    {
        case unitPercent:
        case unitBipolarPercent:
        case unitWidth:
            return unitRangeIdentity (0.0f, 1.0f);
        case unitGain:
            return unitRangeGain (minimum, maximum);
        case unitGainLog:
        case unitFrequencyLog:
            return unitRangeLog (minimum, maximum);
        case unitFrequencyQuartic:
            return unitRangeQuartic (minimum, maximum);
        case unitSignedDecimal:
            return unitRangeLinear (minimum, maximum);
        case unitDecimal:
            return unitRangeSquare (minimum, maximum);
        case unitPan:
            return unitRangePan (-100.0f, 100.0f);
        case unitSigned:
            return unitRangeSigned (-100.0f, 100.0f);
        case unitSignedNegative:
            // A plain linear mapping over its declared range, so its values are reachable.
            return unitRangeLinear (-200.0f, 0.0f);
        default:
            return unitRangeLinear (minimum, maximum);
    }
}

FloatTextFunctions textFunctionsForUnit (int unit)
{
    switch (unit)
    {
        case unitPercent:          return { unitPercentValueToText, unitPercentTextToValue };
        case unitBipolarPercent:   return { unitBipolarValueToText, unitBipolarTextToValue };
        case unitGain:             return { unitGainValueToText, unitDecibelTextToValue };
        case unitGainLog:          return { unitDecibelValueToText, unitDecibelTextToValue };
        case unitFrequencyLog:
        case unitFrequencyQuartic: return { unitFrequencyValueToText, unitFrequencyTextToValue };
        case unitSignedDecimal:    return { unitSignedDecimalValueToText, unitPlainTextToValue };
        case unitDecimal:          return { unitDecimalValueToText, unitPlainTextToValue };
        case unitPan:              return { unitPanValueToText, unitPanTextToValue };
        case unitWidth:            return { unitWidthValueToText, unitPercentTextToValue };
        case unitSigned:
        case unitSignedNegative:   return { unitSignedValueToText, unitSignedTextToValue };
        // Both members are empty std::function objects, and calling either throws
        // std::bad_function_call, so callers must test them before use.
        default:                   return {};
    }
}

// ---------------------------------------------------------------------------------------------
// Defaults

int decimalsForInterval (float interval)
{
    // A zero interval means continuous, which gets 7 decimals.
    if (interval == 0.0f)
        return 7;
    // A whole-number interval, within float rounding relative to its size, needs no decimals.
    if (std::abs (interval - std::round (interval)) <= std::abs (interval) * std::numeric_limits<float>::epsilon())
        return 0;

    // The interval is scaled to 7 decimals and trailing zeros are counted. For example, 0.05 gives
    // 500000, five zeros are stripped, and the result is 2 decimals. 0.1 gives 1 decimal.
    auto scaled = (juce::int64) std::llround ((double) interval * 1.0e7);
    int zeros = 0;
    while (scaled != 0 && scaled % 10 == 0 && zeros < 7)
    {
        scaled /= 10;
        ++zeros;
    }
    return 7 - zeros;
}

FloatTextFunctions floatDefaultTextFunctions (const juce::NormalisableRange<float>& range)
{
    const int places = decimalsForInterval (range.interval);
    return {
        [places] (float x, float, int maximumLength)
        {
            // A positive maximumLength cuts characters from the end, which can drop decimals or
            // digits.
            auto text = juce::String (x, places);
            return maximumLength > 0 ? text.substring (0, maximumLength) : text;
        },
        [] (const juce::String& text) { return text.getFloatValue(); }
    };
}

BoolTextFunctions boolTextFunctions (const juce::StringArray& labels)
{
    // Missing labels become empty strings. An empty label never matches typed text and displays as
    // nothing.
    const juce::String offLabel = labels.size() > 0 ? labels[0] : juce::String();
    const juce::String onLabel = labels.size() > 1 ? labels[1] : juce::String();

    juce::StringArray trueWords, falseWords;
    // Typed text is matched against the translated words, so the accepted words follow the current
    // translation.
    for (auto* word : { "on", "yes", "true", "enable", "enabled" })
        trueWords.add (juce::translate (word));
    for (auto* word : { "off", "no", "false", "disable", "disabled" })
        falseWords.add (juce::translate (word));

    return {
        [offLabel, onLabel] (bool state, int) { return state ? onLabel : offLabel; },
        [offLabel, onLabel, trueWords, falseWords] (const juce::String& text)
        {
            const auto lower = text.toLowerCase();
            // Labels are matched without regard to case, so a typed label always selects itself.
            if (trueWords.contains (lower) || (onLabel.isNotEmpty() && lower == onLabel.toLowerCase()))
                return true;
            if (falseWords.contains (lower) || (offLabel.isNotEmpty() && lower == offLabel.toLowerCase()))
                return false;
            // Text that matches no word or label falls back to its integer, so "1" gives true and
            // "abc" gives false.
            return text.getIntValue() != 0;
        }
    };
}

ChoiceTextFunctions choiceTextFunctions (const juce::StringArray& choices)
{
    // An index outside the list shows as empty text. Parsing is an exact, case-sensitive match,
    // and it gives -1 when no choice matches.
    return {
        [choices] (int index, int) { return juce::isPositiveAndBelow (index, choices.size()) ? choices[index] : juce::String(); },
        [choices] (const juce::String& text) { return choices.indexOf (text, false); }
    };
}

juce::NormalisableRange<float> choiceRangeFunctions (int numChoices)
{
    // One choice or none gives the range 0..0, and four choices give 0..3.
    const float end = (float) juce::jmax (0, numChoices - 1);
    // From 0..1, the value is scaled by the last index. The inverse divides by it, which the zero
    // check guards. Snapping rounds to a whole index, so 1.6 becomes 2.
    return juce::NormalisableRange<float> (
        0.0f, end,
        [] (float, float e, float v) { return juce::jlimit (0.0f, e, v * e); },
        [] (float, float e, float x) { return e > 0.0f ? limit01 (x / e) : 0.0f; },
        [] (float s, float e, float x) { return (float) juce::roundToInt (limitPlain (s, e, x)); });
}
} // namespace marlo
