// Texts and ranges of the float unit types, and the default text functions of the three parameter
// classes.

#include "processor/UnitFormats.h"

#include <gtest/gtest.h>

using namespace marlo;

namespace
{
struct TextCase
{
    int unit;
    float plain;
    const char* text;
};

// Shares the text cases below; each instance runs ShowsThePlainValue on one row of the list, so
// one row's failure does not hide the others.
class UnitValueToText : public ::testing::TestWithParam<TextCase> {};

TEST_P (UnitValueToText, ShowsThePlainValue)
{
    // Each row gives a unit id, a plain value and the exact text that id's converter must produce.
    const auto& c = GetParam();
    auto texts = textFunctionsForUnit (c.unit);
    // ASSERT rather than EXPECT stops the test here, so a unit without a converter fails cleanly
    // instead of calling through a null function.
    ASSERT_TRUE (texts.valueToText != nullptr);
    // The last argument is 0 here; DefaultTexts shows that a nonzero value cuts the text short, so
    // passing 0 keeps the full string.
    EXPECT_EQ (texts.valueToText (c.plain, 0.0f, 0), juce::String (c.text)) << "unit " << c.unit << " value " << c.plain;
}

// Worked rows: bipolar percent 0.75 reads +50% because it is measured from the 0.5 centre, which
// itself reads "off". Gain 0.5 reads -6.0 dB (20·log10 0.5 ≈ -6.02), tiny or negative gains floor
// at -100.0 dB, and only an exact zero reads -inf. Frequencies switch to kHz at 1500.
INSTANTIATE_TEST_SUITE_P (Units, UnitValueToText, ::testing::Values (
    TextCase { unitPercent, 0.505f, "50%" },
    TextCase { unitPercent, 1.0f, "100%" },
    TextCase { unitPercent, 0.0f, "0%" },
    TextCase { unitBipolarPercent, 0.75f, "+50%" },
    TextCase { unitBipolarPercent, 0.25f, "-50%" },
    TextCase { unitBipolarPercent, 0.5f, "off" },
    TextCase { unitGain, 0.0f, "-inf" },
    TextCase { unitGain, 1.0f, "0.0 dB" },
    TextCase { unitGain, 0.5f, "-6.0 dB" },
    TextCase { unitGain, 0.000001f, "-100.0 dB" },
    TextCase { unitGain, -1.0f, "-100.0 dB" },
    TextCase { unitGainLog, 0.0f, "-100.0 dB" },
    TextCase { unitGainLog, 2.0f, "6.0 dB" },
    TextCase { unitFrequencyLog, 1500.0f, "1.5kHz" },
    TextCase { unitFrequencyLog, 440.0f, "440Hz" },
    TextCase { unitFrequencyLog, 19.99f, "19.99Hz" },
    TextCase { unitFrequencyLog, 0.05f, "0.050Hz" },
    TextCase { unitFrequencyQuartic, 20.0f, "20Hz" },
    TextCase { unitSignedDecimal, 2.5f, "+2.5" },
    TextCase { unitSignedDecimal, -2.5f, "-2.5" },
    TextCase { unitSignedDecimal, 0.0f, "0.0" },
    TextCase { unitDecimal, 3.26f, "3.3" },
    TextCase { unitPan, 30.0f, "30R" },
    TextCase { unitPan, -30.0f, "30L" },
    TextCase { unitPan, 0.0f, "Center" },
    TextCase { unitWidth, 0.0f, "mono" },
    TextCase { unitWidth, 0.5f, "off" },
    TextCase { unitWidth, 1.0f, "wide" },
    TextCase { unitWidth, 0.25f, "25%" },
    TextCase { unitSigned, 0.0005f, "off" },
    TextCase { unitSigned, 12.7f, "+12" },
    TextCase { unitSigned, -12.7f, "-12" },
    TextCase { unitSignedNegative, -150.5f, "-150" }));

// The reverse of TextCase: typed text and the plain value it must parse to.
struct ParseCase
{
    int unit;
    const char* text;
    float plain;
};

class UnitTextToValue : public ::testing::TestWithParam<ParseCase> {};

TEST_P (UnitTextToValue, ReadsTheTypedText)
{
    const auto& c = GetParam();
    auto texts = textFunctionsForUnit (c.unit);
    ASSERT_TRUE (texts.textToValue != nullptr);
    // The 1e-4 tolerance absorbs results such as -6 dB parsing to 0.50119 rather than 0.5.
    EXPECT_NEAR (texts.textToValue (c.text), c.plain, 1.0e-4f) << "unit " << c.unit << " text " << c.text;
}

// Percent text parses with or without the % sign, and unreadable text gives 0. Gain "-6" gives
// 10^(-6/20) ≈ 0.50119, and "-100" gives 0. For pan, an L suffix in either case makes the value
// negative.
INSTANTIATE_TEST_SUITE_P (Units, UnitTextToValue, ::testing::Values (
    ParseCase { unitPercent, "75", 0.75f },
    ParseCase { unitPercent, "75%", 0.75f },
    ParseCase { unitPercent, "abc", 0.0f },
    ParseCase { unitBipolarPercent, "+50%", 0.75f },
    ParseCase { unitBipolarPercent, "off", 0.5f },
    ParseCase { unitGain, "-100", 0.0f },
    ParseCase { unitGain, "-6", 0.50119f },
    ParseCase { unitGain, "-6.0 dB", 0.50119f },
    ParseCase { unitGain, "-inf", 0.0f },
    ParseCase { unitGainLog, "0 dB", 1.0f },
    ParseCase { unitFrequencyLog, "1.5kHz", 1500.0f },
    ParseCase { unitFrequencyLog, "1.5K", 1500.0f },
    ParseCase { unitFrequencyLog, "440 Hz", 440.0f },
    ParseCase { unitSignedDecimal, "-3.5", -3.5f },
    ParseCase { unitDecimal, "7", 7.0f },
    ParseCase { unitPan, "25L", -25.0f },
    ParseCase { unitPan, "25l", -25.0f },
    ParseCase { unitPan, "25R", 25.0f },
    ParseCase { unitPan, "Center", 0.0f },
    ParseCase { unitWidth, "25%", 0.25f },
    ParseCase { unitSigned, "+12", 12.0001f },
    ParseCase { unitSigned, "-12", -12.0001f },
    ParseCase { unitSigned, "off", 0.0f }));

// The minimum and maximum are passed to rangeForUnit. The normalised and plain values must map
// onto each other in both directions.
struct RangeCase
{
    int unit;
    float minimum, maximum;
    float normalised, plain;
};

class UnitRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P (UnitRange, MapsBothWays)
{
    const auto& c = GetParam();
    const auto range = rangeForUnit (c.unit, c.minimum, c.maximum);
    // Both directions are checked so that a one-way mapping cannot pass. The 2e-3 tolerance allows
    // for the curved ranges.
    EXPECT_NEAR (range.convertFrom0to1 (c.normalised), c.plain, 2.0e-3f) << "unit " << c.unit;
    EXPECT_NEAR (range.convertTo0to1 (c.plain), c.normalised, 2.0e-3f) << "unit " << c.unit;
}

// Log ranges put the geometric mean at 0.5, so 0.01..20 gives √0.2 ≈ 0.4472 and 1..100 gives 10.
// Quartic 0..16 at 0.5 gives 16·0.5⁴ = 1. The pan and signed rows ignore their 0..1 bounds and
// span -100..100.
INSTANTIATE_TEST_SUITE_P (Units, UnitRange, ::testing::Values (
    RangeCase { unitPercent, 5.0f, 9.0f, 0.3f, 0.3f },           // fixed 0..1, the bounds are ignored
    RangeCase { unitGain, 0.0f, 2.0f, 0.25f, 0.25f },
    RangeCase { unitGain, 0.0f, 2.0f, 0.5f, 1.0f },
    RangeCase { unitGain, 0.0f, 2.0f, 0.75f, 1.5f },
    RangeCase { unitGain, 0.0f, 2.0f, 1.0f, 2.0f },
    RangeCase { unitGain, 0.0f, 1.0f, 0.5f, 0.25f },
    RangeCase { unitGain, 1.0f, 100.0f, 0.5f, 10.0f },
    RangeCase { unitFrequencyLog, 0.01f, 20.0f, 0.5f, 0.4472f },
    RangeCase { unitFrequencyQuartic, 0.0f, 16.0f, 0.5f, 1.0f },
    RangeCase { unitSignedDecimal, -10.0f, 10.0f, 0.75f, 5.0f },
    RangeCase { unitDecimal, 0.0f, 4.0f, 0.5f, 1.0f },
    RangeCase { unitPan, 0.0f, 1.0f, 0.25f, -50.0f },
    RangeCase { unitSigned, 0.0f, 1.0f, 0.5f, 0.0f },
    RangeCase { unitSigned, 0.0f, 1.0f, 1.0f, 100.0f }));

// snapToLegalValue clamps a plain value into the range's bounds. The NaN case expects the minimum,
// 0.01.
TEST (UnitRange, PlainValuesAreLimitedWhenSnapped)
{
    const auto range = rangeForUnit (unitFrequencyLog, 0.01f, 20.0f);
    EXPECT_EQ (range.snapToLegalValue (50.0f), 20.0f);
    EXPECT_EQ (range.snapToLegalValue (-1.0f), 0.01f);
    EXPECT_EQ (range.snapToLegalValue (std::numeric_limits<float>::quiet_NaN()), 0.01f);
}

TEST (DefaultTexts, DecimalsFollowTheInterval)
{
    // An interval of 0 gets 7 decimals. Other intervals get the fewest decimals that show them
    // exactly, so 0.125 needs 3.
    EXPECT_EQ (decimalsForInterval (0.0f), 7);
    EXPECT_EQ (decimalsForInterval (1.0f), 0);
    EXPECT_EQ (decimalsForInterval (5.0f), 0);
    EXPECT_EQ (decimalsForInterval (0.5f), 1);
    EXPECT_EQ (decimalsForInterval (0.01f), 2);
    EXPECT_EQ (decimalsForInterval (0.125f), 3);

    // The range has a 0.5 step. With a last argument of 2, "2.5" is cut to two characters, "2.".
    // textToValue reads the leading number and ignores the trailing words.
    auto texts = floatDefaultTextFunctions (juce::NormalisableRange<float> (0.0f, 10.0f, 0.5f));
    EXPECT_EQ (texts.valueToText (2.5f, 0.25f, 0), "2.5");
    EXPECT_EQ (texts.valueToText (2.5f, 0.25f, 2), "2.");
    EXPECT_FLOAT_EQ (texts.textToValue ("3.5 units"), 3.5f);
}

TEST (DefaultTexts, BooleanWordsAndLabels)
{
    // The list gives the false label first and the true label second.
    auto texts = boolTextFunctions ({ "OFF", "ON" });
    EXPECT_EQ (texts.valueToText (true, 0), "ON");
    EXPECT_EQ (texts.valueToText (false, 0), "OFF");

    struct Case { const char* text; bool expected; };
    // Parsing accepts the labels, common yes/no words and numbers. A nonzero number such as "2"
    // reads true, and unreadable text reads false.
    for (auto c : { Case { "Enabled", true }, Case { "No", false }, Case { "2", true }, Case { "abc", false },
                    Case { "ON", true }, Case { "off", false }, Case { "yes", true }, Case { "0", false } })
        EXPECT_EQ (texts.textToValue (c.text), c.expected) << c.text;

    // A typed label selects itself whatever its case.
    auto order = boolTextFunctions ({ "PITCH", "PLAY" });
    EXPECT_TRUE (order.textToValue ("PLAY"));
    EXPECT_TRUE (order.textToValue ("play"));
    EXPECT_FALSE (order.textToValue ("PITCH"));
}

TEST (DefaultTexts, ChoiceTextsAreCaseSensitive)
{
    auto texts = choiceTextFunctions ({ "SAW", "SQUARE", "PULSE" });
    EXPECT_EQ (texts.indexToText (1, 0), "SQUARE");
    // An index outside 0..2, on either side, gives an empty text rather than failing.
    EXPECT_EQ (texts.indexToText (3, 0), "");
    EXPECT_EQ (texts.indexToText (-1, 0), "");
    EXPECT_EQ (texts.textToIndex ("PULSE"), 2);
    // Matching is exact, so lower-case "pulse" finds nothing and returns -1.
    EXPECT_EQ (texts.textToIndex ("pulse"), -1);
}
} // namespace
