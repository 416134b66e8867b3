// The processor's parameter list: host order, identity, defaults, its own text functions and the
// change callback.

#include "ParameterExpectations.h"
#include "processor/BrelixProcessor.h"

#include <gtest/gtest.h>

namespace bp = BrelixParameter;

namespace
{
// Each test gets a freshly built processor. The helpers reach a parameter by its host index and
// pass bp::Index values as that index. Values are normalised to 0..1: getText and
// setValueNotifyingHost take them that way, and getValueForText returns them that way.
class ProcessorParameters : public ::testing::Test
{
protected:
    BrelixProcessor processor;

    juce::RangedAudioParameter& parameter (int index) { return *processor.getParameterAt (index); }

    juce::String textOf (int index, float v) { return parameter (index).getText (v, 0); }
    float valueOf (int index, const char* text) { return parameter (index).getValueForText (text); }
    void set (int index, float v) { parameter (index).setValueNotifyingHost (v); }
};

// Each row of expected::parameters must match the parameter at the same host position. Showing
// both the current value and the default value must give the row's default text, so a new
// processor sits on its defaults.
TEST_F (ProcessorParameters, HostOrderNamesIdsAndDefaultTexts)
{
    const auto& list = processor.getParameters();
    // Stops here on a size mismatch, so the loop never indexes past either list.
    ASSERT_EQ (list.size(), expected::numParameters);

    for (int i = 0; i < expected::numParameters; ++i)
    {
        const auto& row = expected::parameters[i];
        // A parameter that is not a RangedAudioParameter fails here instead of crashing on the
        // checks below.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (list[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getName (100), row.name) << i;
        EXPECT_EQ (p->getParameterID(), row.id) << i;
        EXPECT_EQ (p->getVersionHint(), 1) << i;
        EXPECT_EQ (p->getCurrentValueAsText(), row.defaultText) << row.name;
        EXPECT_EQ (p->getText (p->getDefaultValue(), 0), row.defaultText) << row.name;
        EXPECT_EQ (p->getParameterIndex(), i);
    }
}

// The typed getters return null for a parameter of another kind instead of casting it, as the last
// two checks show.
TEST_F (ProcessorParameters, KindsAndRanges)
{
    EXPECT_NE (processor.choiceParameter (bp::Octave), nullptr);
    EXPECT_EQ (processor.choiceParameter (bp::Octave)->getIndex(), 2);
    EXPECT_TRUE (processor.boolParameter (bp::Bypass)->get());
    EXPECT_EQ (processor.choiceParameter (bp::ArpeggiatorMode)->getIndex(), 3);
    EXPECT_EQ (processor.choiceParameter (bp::PitchBendRange)->getNumSteps(), 13);
    EXPECT_FLOAT_EQ (processor.floatParameter (bp::FilterVelocity)->getPlainValue(), 0.0f);
    EXPECT_NEAR (processor.floatParameter (bp::FlangerRate)->getPlainValue(), 0.4472f, 1.0e-3f);
    EXPECT_EQ (processor.floatParameter (bp::FlangerRate)->range.start, 0.01f);
    EXPECT_EQ (processor.floatParameter (bp::FlangerRate)->range.end, 20.0f);
    EXPECT_EQ (processor.floatParameter (bp::Octave), nullptr);
    EXPECT_EQ (processor.boolParameter (bp::Tune), nullptr);
}

// Texts come from the parameters' own functions. Tune is linear in semitones: 0.5 shows 0, and
// 0.62 is 0.12 of travel, showing +1.2 st. So the full half-travel of 0.5 is +5.0 st at 1.0.
TEST_F (ProcessorParameters, OwnTextFunctions)
{
    struct Case { int index; float value; const char* text; };
    const Case cases[] = {
        { bp::Tune, 0.5f, "0 st" },
        { bp::Tune, 0.62f, "+1.2 st" },
        { bp::Tune, 0.38f, "-1.2 st" },
        { bp::Tune, 1.0f, "+5.0 st" },
        { bp::LfoSpeed, 0.5f, "1.62Hz" },
        { bp::LfoSpeed, 0.0f, "0.125Hz" },
        { bp::LfoSpeed, 1.0f, "24.0Hz" },
        { bp::PulseWidth, 0.0f, "50.0%" },
        { bp::PulseWidth, 1.0f, "5.0%" },
        { bp::SawShape, 0.0f, "0.10" },
        { bp::SawShape, 1.0f, "1.00" },
        { bp::EchoRate, 0.5f, "1/8" },
        { bp::EchoRate, 0.0f, "2 BAR" },
        { bp::EchoRate, 1.0f, "1/64T" },
        { bp::SpringPreDelay, 0.25f, "125 ms" },
        { bp::SpringPreDelay, 1.0f, "500 ms" },
        { bp::ArpeggiatorRate, 0.5f, "1/4" },
        { bp::ArpeggiatorRate, 0.0f, "2/1D" },
        { bp::ArpeggiatorRate, 1.0f, "1/64" },
        { bp::ArpeggiatorRate, 4.5f / 23.0f, "2/1T" },
        { bp::ArpeggiatorRate, 1.5f / 23.0f, "4/1T" },
        // Values outside 0..1 are limited before any table lookup.
        { bp::EchoRate, 3.0f, "1/64T" },
        { bp::EchoRate, -3.0f, "2 BAR" },
        { bp::ArpeggiatorRate, 2.0f, "1/64" },
        { bp::ArpeggiatorRate, std::numeric_limits<float>::quiet_NaN(), "2/1D" },
    };
    // The failure message names the parameter through expected::parameters, so every c.index must
    // lie inside that list.
    for (const auto& c : cases)
        EXPECT_EQ (textOf (c.index, c.value), c.text) << expected::parameters[c.index].name << " at " << c.value;
}

// By default the LFO rate shows hertz and the echo and arpeggiator rates show note lengths, as
// OwnTextFunctions shows. Each switch is set to its other state, and only its own rate's text
// changes.
TEST_F (ProcessorParameters, TextsFollowTheSyncSwitches)
{
    set (bp::LfoSync, 1.0f);
    EXPECT_EQ (textOf (bp::LfoSpeed, 0.5f), "1/8D");
    EXPECT_EQ (textOf (bp::LfoSpeed, 0.0f), "8 BARS");
    EXPECT_EQ (textOf (bp::LfoSpeed, 1.0f), "1/64T");

    set (bp::EchoSync, 0.0f);
    // The free echo time runs from 1.0 s at 0 down to 1 ms at 1. At 0.998 the shown value rounds
    // to a whole 2 ms.
    EXPECT_EQ (textOf (bp::EchoRate, 0.5f), "500ms");
    EXPECT_EQ (textOf (bp::EchoRate, 0.0f), "1.0sec");
    EXPECT_EQ (textOf (bp::EchoRate, 1.0f), "1ms");
    EXPECT_EQ (textOf (bp::EchoRate, 0.998f), "2ms");

    set (bp::ArpeggiatorSync, 0.0f);
    EXPECT_EQ (textOf (bp::ArpeggiatorRate, 0.5f), "7.0 Hz");
    EXPECT_EQ (textOf (bp::ArpeggiatorRate, 1.0f), "25.0 Hz");
}

TEST_F (ProcessorParameters, TypedTexts)
{
    // A number typed without its unit is read in the shown unit. A number beyond the range, such
    // as 7 semitones against a span of 5, is limited to the end.
    EXPECT_NEAR (valueOf (bp::Tune, "+1.2"), 0.62f, 1.0e-6f);
    EXPECT_FLOAT_EQ (valueOf (bp::Tune, "7"), 1.0f);
    // Pre-delay is linear over 0..500 ms, so 250 ms is half of the knob.
    EXPECT_FLOAT_EQ (valueOf (bp::SpringPreDelay, "250"), 0.5f);
    // A free LFO rate in hertz: 1.62 Hz is the middle of the knob, 50 Hz lies beyond its end.
    EXPECT_NEAR (valueOf (bp::LfoSpeed, "1.62 Hz"), 0.5f, 1.0e-3f);
    EXPECT_FLOAT_EQ (valueOf (bp::LfoSpeed, "50"), 1.0f);
    // Pulse width runs from 50% down to 5%, so 27.5% is the middle. Saw shape runs from 0.10 to
    // 1.00, so 0.55 is the middle.
    EXPECT_NEAR (valueOf (bp::PulseWidth, "27.5%"), 0.5f, 1.0e-6f);
    EXPECT_NEAR (valueOf (bp::SawShape, "0.55"), 0.5f, 1.0e-6f);

    // Echo Sync on: the synced lengths by name, ignoring case; an unknown name gives "1/8".
    EXPECT_NEAR (valueOf (bp::EchoRate, "1/16"), 0.65f, 1.0e-6f);
    // Both "BAR" and "BARS" are accepted, in any case. An unknown name gives 0.5, which shows
    // "1/8".
    EXPECT_FLOAT_EQ (valueOf (bp::EchoRate, "2 BARS"), 0.0f);
    EXPECT_FLOAT_EQ (valueOf (bp::EchoRate, "2 bar"), 0.0f);
    EXPECT_FLOAT_EQ (valueOf (bp::EchoRate, "1/64t"), 1.0f);
    EXPECT_FLOAT_EQ (valueOf (bp::EchoRate, "whatever"), 0.5f);

    set (bp::EchoSync, 0.0f);
    // Milliseconds without a unit and seconds with "s" reach the same free echo position.
    EXPECT_NEAR (valueOf (bp::EchoRate, "500"), 0.5005f, 1.0e-5f);
    EXPECT_NEAR (valueOf (bp::EchoRate, "0.5 s"), 0.5005f, 1.0e-5f);
    EXPECT_FLOAT_EQ (valueOf (bp::EchoRate, "1.0sec"), 0.0f);

    // Synced lengths and steps by their names, ignoring case; an unknown name gives the default.
    set (bp::LfoSync, 1.0f);
    set (bp::ArpeggiatorSync, 1.0f);
    // The result is checked through its text, since only the text is fixed. "1/5" is not a listed
    // length, so it gives the default 0.5. Surrounding spaces are ignored.
    EXPECT_EQ (textOf (bp::LfoSpeed, valueOf (bp::LfoSpeed, "1/8d")), "1/8D");
    EXPECT_FLOAT_EQ (valueOf (bp::LfoSpeed, "1/5"), 0.5f);
    EXPECT_EQ (textOf (bp::ArpeggiatorRate, valueOf (bp::ArpeggiatorRate, " 2/1T ")), "2/1T");
    EXPECT_FLOAT_EQ (valueOf (bp::ArpeggiatorRate, "1/5"), 0.5f);

    // Typed numbers that are not finite give the default, never NaN.
    EXPECT_FLOAT_EQ (valueOf (bp::Tune, "nan"), 0.5f);
    EXPECT_FLOAT_EQ (valueOf (bp::Glide, "inf"), 0.0f);
    EXPECT_FLOAT_EQ (valueOf (bp::SpringPreDelay, "-inf"), 0.0f);
    EXPECT_FLOAT_EQ (valueOf (bp::PulseWidth, "nan"), 0.5f);
}

// Positions k × 0.05, for k from 0 to 20, must each be synced step k. For example, 0.65 is step
// 13, which is the "1/16" that TypedTexts reads back. Each text must give back a position on the
// same step that shows the same text.
TEST_F (ProcessorParameters, EverySyncedEchoLengthRoundTripsThroughItsText)
{
    for (int index = 0; index <= 20; ++index)
    {
        const auto text = textOf (bp::EchoRate, (float) index * 0.05f);
        const float v = valueOf (bp::EchoRate, text.toRawUTF8());
        EXPECT_EQ (marlo::EchoEffect::syncIndexForRate (v), index) << text;
        EXPECT_EQ (textOf (bp::EchoRate, v), text);
    }
}

TEST_F (ProcessorParameters, EveryShownTextTypedBackGivesItsValueAgain)
{
    // Hosts send typed text through getValueForText: for every parameter, the text shown for a
    // value, typed back as it stands or without its unit, must give a value that shows the same
    // text (the same value within the text's precision), with the sync switches off and on.
    const float values[] = { 0.0f, 0.0004f, 0.001f, 0.013f, 0.05f, 0.1f, 0.2f, 0.25f, 0.3f, 0.333f, 0.4f, 0.5f, 0.57f,
                             0.62f, 0.7f, 0.75f, 0.8f, 0.9f, 0.95f, 0.987f, 0.999f, 0.9996f, 1.0f };

    /** The number at the start of a text, when what follows it is a unit. */
    auto withoutUnit = [] (const juce::String& text) -> juce::String
    {
        // A sign is skipped first, then digits and points are taken. The number is returned only
        // if at least one digit or point followed and the trimmed, lowercased rest is a known
        // unit. For example, "+1.2 st" gives "+1.2", "0.125Hz" gives "0.125", and "1/8" gives
        // nothing, since "/8" is no unit.
        int end = 0;
        if (text[end] == '+' || text[end] == '-')
            ++end;
        const int digits = end;
        while (juce::CharacterFunctions::isDigit (text[end]) || text[end] == '.')
            ++end;
        const auto unit = text.substring (end).trim().toLowerCase();
        const bool isUnit = unit == "%" || unit == "st" || unit == "hz" || unit == "khz" || unit == "ms" || unit == "sec" || unit == "db";
        return end > digits && isUnit ? text.substring (0, end) : juce::String();
    };

    // All three switches are set together because the rate texts depend on them. The switches
    // themselves are also among the parameters checked.
    for (const bool synced : { false, true })
    {
        for (auto index : { bp::LfoSync, bp::EchoSync, bp::ArpeggiatorSync })
            set (index, synced ? 1.0f : 0.0f);

        for (int index = 0; index < bp::count; ++index)
        {
            auto& p = parameter (index);
            for (const float v : values)
            {
                const auto shown = p.getText (v, 0);
                SCOPED_TRACE (testing::Message() << p.getName (50) << (synced ? " (synced)" : "") << " at " << v << ": \"" << shown << "\"");

                // Texts are compared, not values, so a round trip that lands anywhere within the
                // text's precision passes.
                EXPECT_EQ (p.getText (p.getValueForText (shown), 0), shown);

                if (const auto number = withoutUnit (shown); number.isNotEmpty())
                    EXPECT_EQ (p.getText (p.getValueForText (number), 0), shown) << "typed as \"" << number << "\"";
            }
        }
    }
}

// The flag is cleared before each change, so every parameter must raise it by itself.
TEST_F (ProcessorParameters, EveryChangeRaisesTheFlag)
{
    for (int i = 0; i < expected::numParameters; ++i)
    {
        processor.parametersChanged.store (false);
        set (i, 1.0f);
        EXPECT_TRUE (processor.parametersChanged.load()) << expected::parameters[i].name;
    }
}

TEST_F (ProcessorParameters, ParametersChangedIsRaisedAtConstruction)
{
    EXPECT_TRUE (processor.parametersChanged.load());
}

// There is a single program: setting another program or renaming it leaves the program number and
// the name "Default" as they were.
TEST_F (ProcessorParameters, FixedAnswers)
{
    EXPECT_EQ (processor.getName(), "Brelix");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    processor.setCurrentProgram (3);
    processor.changeProgramName (0, "Other");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default");
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getCurrentPresetPath().length(), 4);
}

// Only layouts with no input and a mono or stereo output are accepted. Any input bus is refused,
// and so is a disabled output.
TEST_F (ProcessorParameters, BusLayouts)
{
    using Set = juce::AudioChannelSet;
    struct Case { Set in; Set out; bool supported; };
    const Case cases[] = {
        { Set::disabled(), Set::stereo(), true },
        { Set::disabled(), Set::mono(), true },
        { Set::disabled(), Set::create5point1(), false },
        { Set::disabled(), Set::disabled(), false },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::stereo(), false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (processor.isBusesLayoutSupported (layout), c.supported)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }

    // The processor's own shape: no input bus, one stereo output bus.
    EXPECT_EQ (processor.getBusCount (true), 0);
    EXPECT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getTotalNumInputChannels(), 0);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
    EXPECT_TRUE (processor.setChannelLayoutOfBus (false, 0, Set::mono()));
    EXPECT_FALSE (processor.setChannelLayoutOfBus (false, 0, Set::quadraphonic()));
}
} // namespace
