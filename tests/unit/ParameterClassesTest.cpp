// The three parameter classes: identity, value storage, snapping, texts and the change callback.

#include "processor/MarloParameterBool.h"
#include "processor/MarloParameterChoice.h"
#include "processor/MarloParameterFloat.h"

#include <gtest/gtest.h>

#include <vector>

using namespace marlo;

namespace
{
// Records each change-callback call as a (name, value) pair, so a test can count the calls and
// read the last value. The lambda captures this, so the log must outlive any parameter given its
// callback.
struct CallbackLog
{
    std::vector<std::pair<juce::String, float>> calls;
    ParameterChangeCallback callback()
    {
        return [this] (const juce::String& name, float v) { calls.emplace_back (name, v); };
    }
};

// Fed to setValue, getText and the text parsers to check how each class falls back when its input
// is not finite.
const float nan = std::numeric_limits<float>::quiet_NaN();
const float inf = std::numeric_limits<float>::infinity();

// The ID is the name with its space removed ("Filter Frequency" gives "FilterFrequency").
// Constructing the float parameter fires the callback twice, and the second call carries the
// default 0.5.
TEST (MarloParameterFloat, IdentityDefaultAndTwoCallbacksAtConstruction)
{
    CallbackLog log;
    MarloParameterFloat p ({ "Filter Frequency", 1 }, 0.5f, log.callback(), unitPercent, 0.0f, 1.0f);

    EXPECT_EQ (p.getParameterID(), "FilterFrequency");
    EXPECT_EQ (p.getName (100), "Filter Frequency");
    EXPECT_EQ (p.getVersionHint(), 1);
    EXPECT_FLOAT_EQ (p.getValue(), 0.5f);
    EXPECT_FLOAT_EQ (p.getDefaultValue(), 0.5f);
    ASSERT_EQ (log.calls.size(), 2u);
    EXPECT_EQ (log.calls[0].first, "Filter Frequency");
    EXPECT_FLOAT_EQ (log.calls[1].second, 0.5f);
    EXPECT_FALSE (p.isMetaParameter());
    EXPECT_TRUE (p.isAutomatable());
    EXPECT_EQ (p.getNumSteps(), juce::AudioProcessor::getDefaultNumParameterSteps());
}

// setValue (1.5) stores 1.0 for getValue and the plain value. The normalised ramp's target still
// keeps the raw 1.5, while the plain ramp's target is the limited 1.0.
TEST (MarloParameterFloat, OutOfRangeValuesAreLimitedButTheRampSeesThemRaw)
{
    MarloParameterFloat p ({ "Glide", 1 }, 0.0f, nullptr, unitPercent, 0.0f, 1.0f);
    p.setValue (1.5f);
    EXPECT_FLOAT_EQ (p.getValue(), 1.0f);
    EXPECT_FLOAT_EQ (p.getPlainValue(), 1.0f);
    EXPECT_FLOAT_EQ (p.normalisedRamp.target, 1.5f);
    EXPECT_FLOAT_EQ (p.plainRamp.target, 1.0f);
}

// Each round first moves to 0.9, so that landing on the default 0.5 is a visible change rather
// than a leftover value.
TEST (MarloParameterFloat, NonFiniteValuesGiveTheDefault)
{
    CallbackLog log;
    MarloParameterFloat p ({ "Flanger Rate", 1 }, 0.5f, log.callback(), unitFrequencyLog, 0.01f, 20.0f);
    for (float bad : { nan, inf, -inf })
    {
        p.setValue (0.9f);
        p.setValue (bad);
        EXPECT_FLOAT_EQ (p.getValue(), 0.5f);
        EXPECT_TRUE (std::isfinite (p.normalisedRamp.target));
        EXPECT_TRUE (std::isfinite (log.calls.back().second));
    }
    // On the log range 0.01..20, the midpoint maps to the geometric mean sqrt (0.01 * 20) = sqrt
    // (0.2) ≈ 0.4472 Hz, which is shown as "0.45Hz".
    EXPECT_EQ (p.getText (0.5f, 0), "0.45Hz");
    EXPECT_NEAR (p.getPlainValue(), 0.4472f, 1.0e-3f);
}

// On -100..100, normalised 0.5 is plain 0 and shows "off", and 0.75 is +50. A typed NaN or inf
// gives the default, and "1000" is limited to 1.0. When getText is given NaN it shows the bottom
// edge "-100" instead.
TEST (MarloParameterFloat, TextsRoundTripAndTypedNonFiniteNumbersGiveTheDefault)
{
    MarloParameterFloat p ({ "Filter Velocity", 1 }, 0.5f, nullptr, unitSigned, -100.0f, 100.0f);
    EXPECT_EQ (p.getText (0.5f, 0), "off");
    EXPECT_EQ (p.getText (0.75f, 0), "+50");
    EXPECT_NEAR (p.getValueForText ("+50"), 0.75f, 1.0e-5f);
    EXPECT_FLOAT_EQ (p.getValueForText ("nan"), 0.5f);
    EXPECT_FLOAT_EQ (p.getValueForText ("inf"), 0.5f);
    EXPECT_FLOAT_EQ (p.getValueForText ("1000"), 1.0f);
    EXPECT_EQ (p.getText (nan, 0), "-100");
    EXPECT_EQ (p.getText (7.0f, 0), "+100");
}

TEST (MarloParameterFloat, SecondConstructorFillsMissingTextFunctions)
{
    MarloParameterFloat p ({ "Spread", 1 }, 0.5f, juce::NormalisableRange<float> (0.0f, 10.0f, 0.5f),
                           nullptr, nullptr, nullptr);
    EXPECT_EQ (p.getText (0.5f, 0), "5.0");
    EXPECT_NEAR (p.getValueForText ("2.5"), 0.25f, 1.0e-6f);
}

// On 0..1 the plain default 0.3 is also the normalised default 0.3.
TEST (MarloParameterFloat, InitialPresetMayMoveTheDefault)
{
    MarloParameterFloat p ({ "Glide", 1 }, 0.0f, nullptr, unitPercent, 0.0f, 1.0f);
    p.setDefaultPlainValue (0.3f);
    EXPECT_FLOAT_EQ (p.getDefaultValue(), 0.3f);
}

// Unlike the float parameter, construction fires no callback. A value of 0.7 is stored as is, with
// no snap to 1, and still reads as true and "on". Values outside 0..1 are limited, and NaN gives
// 1.0, the default true.
TEST (MarloParameterBool, KeepsTheStoredValueLimited)
{
    CallbackLog log;
    MarloParameterBool p ({ "Echo Sync", 1 }, true, log.callback());
    EXPECT_TRUE (log.calls.empty());
    EXPECT_EQ (p.getParameterID(), "EchoSync");
    EXPECT_FLOAT_EQ (p.getValue(), 1.0f);
    EXPECT_TRUE (p.isBoolean());
    EXPECT_TRUE (p.isDiscrete());
    EXPECT_EQ (p.getNumSteps(), 2);

    p.setValue (0.7f);
    EXPECT_FLOAT_EQ (p.getValue(), 0.7f);
    EXPECT_TRUE (p.get());
    EXPECT_EQ (p.getText (0.7f, 0), "on");
    ASSERT_EQ (log.calls.size(), 1u);
    EXPECT_FLOAT_EQ (log.calls[0].second, 0.7f);

    p.setValue (3.0f);
    EXPECT_FLOAT_EQ (p.getValue(), 1.0f);
    p.setValue (-2.0f);
    EXPECT_FLOAT_EQ (p.getValue(), 0.0f);
    EXPECT_FALSE (p.get());
    p.setValue (nan);
    EXPECT_FLOAT_EQ (p.getValue(), 1.0f);
}

// A text matching neither label, such as "off" here, gives 0.
TEST (MarloParameterBool, LabelsGiveTexts)
{
    MarloParameterBool p ({ "Arpeggiator Velocity", 1 }, false, nullptr, { "LAST", "EACH" });
    EXPECT_EQ (p.getText (0.0f, 0), "LAST");
    EXPECT_EQ (p.getText (1.0f, 0), "EACH");
    EXPECT_FLOAT_EQ (p.getValueForText ("EACH"), 1.0f);
    EXPECT_FLOAT_EQ (p.getValueForText ("off"), 0.0f);
}

// With four choices, normalised 0.5 scales to 0.5 * 3 = 1.5, which rounds to index 2 and is stored
// as 2/3. NaN falls back to the default 0.5 and so to index 2 again. 9.0 is limited to the last
// index, 3.
TEST (MarloParameterChoice, SnapsToTheNearestIndex)
{
    CallbackLog log;
    MarloParameterChoice p ({ "Octave", 1 }, 0.5f, log.callback(), { "32'", "16'", "8'", "4'" });
    EXPECT_TRUE (log.calls.empty());
    EXPECT_EQ (p.getIndex(), 2); // 1.5 rounds to even
    EXPECT_NEAR (p.getValue(), 2.0f / 3.0f, 1.0e-6f);
    EXPECT_EQ (p.getCurrentValueAsText(), "8'");
    EXPECT_EQ (p.getNumSteps(), 4);

    p.setValue (0.2f); // 0.6 rounds to 1
    EXPECT_EQ (p.getIndex(), 1);
    EXPECT_EQ (log.calls.size(), 1u);

    p.setValue (nan);
    EXPECT_EQ (p.getIndex(), 2);
    p.setValue (9.0f);
    EXPECT_EQ (p.getIndex(), 3);
}

// Text matching is case-sensitive: "square" is unknown and, like "TRIANGLE", gives 0. Passing NaN
// to getText shows the first choice.
TEST (MarloParameterChoice, TextsAndUnknownText)
{
    MarloParameterChoice p ({ "Waveform", 1 }, 0.0f, nullptr, { "SAW", "SQUARE", "PULSE" });
    EXPECT_EQ (p.getText (1.0f, 0), "PULSE");
    EXPECT_FLOAT_EQ (p.getValueForText ("PULSE"), 1.0f);
    EXPECT_FLOAT_EQ (p.getValueForText ("TRIANGLE"), 0.0f);
    EXPECT_FLOAT_EQ (p.getValueForText ("square"), 0.0f);
    EXPECT_EQ (p.getText (nan, 0), "SAW");
}
} // namespace
