// What a parameter's display text names is what the engine plays: for the parameters whose text
// shows a pitch, a rate, a time or a note length, the text of a value is read back as a number
// (or a note length by its name) and compared with what the parameter bridge wrote into the
// voice engine or the echo.

#include "processor/BrelixProcessor.h"
#include "engine/voice/ParameterCurves.h"

#include <gtest/gtest.h>

namespace bp = BrelixParameter;
namespace ep = marlo::EngineParameter;

namespace
{
/** A note length as the texts name it, in quarter notes: "1/8", "1/4T", "1/16D", "2/1T", "1 BAR",
    "2 BAR", "6 BARS". */
double quarterNotesNamed (const juce::String& name)
{
    const auto text = name.trim().toUpperCase();
    if (text.contains ("BAR"))
        return 4.0 * text.getIntValue();

    const double whole = text.upToFirstOccurrenceOf ("/", false, false).getDoubleValue();
    const double division = text.fromFirstOccurrenceOf ("/", false, false).getDoubleValue();
    double length = 4.0 * whole / division;
    if (text.endsWithChar ('T'))
        length *= 2.0 / 3.0;
    else if (text.endsWithChar ('D'))
        length *= 1.5;
    return length;
}

class ParameterCurves : public ::testing::Test
{
protected:
    BrelixProcessor processor;

    void set (int index, float v) { processor.getParameterAt (index)->setValueNotifyingHost (v); }
    juce::String textOf (int index, float v) { return processor.getParameterAt (index)->getText (v, 0); }

    /** Sets a parameter, runs the bridge and gives the text the parameter shows. */
    juce::String play (int index, float v)
    {
        set (index, v);
        processor.updateEngineParameters();
        return textOf (index, v);
    }

    float engineValue (int index) const { return processor.engine.getParameter (index); }

    static constexpr float values[] = { 0.0f, 0.013f, 0.1f, 0.25f, 0.333f, 0.5f, 0.62f, 0.75f, 0.9f, 0.987f, 1.0f };
};

TEST_F (ParameterCurves, ShownNumbersAreWhatTheEnginePlays)
{
    struct Case
    {
        bp::Index parameter;
        bp::Index sync;   ///< the sync switch turned off first, or the parameter itself for none
        int engineIndex;  ///< -1: compared through its own reading below
        float tolerance;  ///< half a shown digit
    };

    const Case cases[] = {
        { bp::Tune, bp::Tune, ep::TUNE, 0.05f },
        { bp::SawShape, bp::SawShape, ep::VSAW, 0.005f },
        { bp::ArpeggiatorRate, bp::ArpeggiatorSync, ep::ARPSPEED, 0.05f },
    };

    for (const auto& c : cases)
    {
        if (c.sync != c.parameter)
            set (c.sync, 0.0f);

        for (const float v : values)
        {
            const auto text = play (c.parameter, v);
            EXPECT_NEAR (text.getFloatValue(), engineValue (c.engineIndex), c.tolerance + 1.0e-6f)
                << bp::table[c.parameter].name << " at " << v << " shows " << text;
        }
    }

    // The free LFO: the shown hertz against the rate the engine runs its SPEED knob at.
    set (bp::LfoSync, 0.0f);
    for (const float v : values)
    {
        const auto text = play (bp::LfoSpeed, v);
        const double hz = marlo::Curves::lfoFreeRateForKnob (engineValue (ep::SPEED));
        const double halfDigit = hz >= 10.0 ? 0.05 : (hz >= 1.0 ? 0.005 : 0.0005);
        EXPECT_NEAR (text.getDoubleValue(), hz, halfDigit + 1.0e-9) << v << " shows " << text;
    }

    // The free echo: the shown time against the delay the echo glides to.
    set (bp::EchoSync, 0.0f);
    for (const float v : values)
    {
        const auto text = play (bp::EchoRate, v);
        const double shown = text.endsWith ("ms") ? text.getDoubleValue() / 1000.0 : text.getDoubleValue();
        const double halfDigit = text.endsWith ("ms") ? 0.001 : 0.05; // milliseconds are truncated
        EXPECT_NEAR (shown, processor.echo.getDelayTimeTarget(), halfDigit) << v << " shows " << text;
    }
}

TEST_F (ParameterCurves, ShownNoteLengthsAreTheLengthsTheEnginePlays)
{
    set (bp::LfoSync, 1.0f);
    set (bp::ArpeggiatorSync, 1.0f);
    set (bp::EchoSync, 1.0f);

    // Every division's own range, its edges included.
    for (int division = 0; division <= 23; ++division)
        for (const float v : { (float) division / 23.0f, marlo::Curves::valueForSyncedDivision (division),
                               juce::jmin (1.0f, ((float) division + 0.999f) / 23.0f) })
        {
            const auto lfoText = play (bp::LfoSpeed, v);
            EXPECT_DOUBLE_EQ (quarterNotesNamed (lfoText), processor.engine.lfoClock.beats) << v << " shows " << lfoText;

            const auto arpText = play (bp::ArpeggiatorRate, v);
            const int step = (int) engineValue (ep::ARPSTEP);
            ASSERT_TRUE (juce::isPositiveAndBelow (step, 24)) << v;
            EXPECT_DOUBLE_EQ (quarterNotesNamed (arpText),
                              (double) marlo::Arpeggiator::stepPulses[step] / marlo::Arpeggiator::pulsesPerQuarter)
                << v << " shows " << arpText;
        }

    // The echo's lengths are stored to four decimals.
    for (const float v : values)
    {
        const auto text = play (bp::EchoRate, v);
        const double beats = marlo::EchoEffect::getSyncLength (processor.echo.getSyncIndex());
        EXPECT_NEAR (quarterNotesNamed (text), beats, 1.0e-3) << v << " shows " << text;
    }
    for (int index = 0; index < marlo::EchoEffect::numSyncLengths; ++index)
    {
        const auto text = play (bp::EchoRate, marlo::EchoEffect::rateForSyncIndex (index));
        EXPECT_EQ (processor.echo.getSyncIndex(), index) << text;
        EXPECT_NEAR (quarterNotesNamed (text), marlo::EchoEffect::getSyncLength (index), 1.0e-3) << text;
    }
}
} // namespace

// The parameter table's links: each engine parameter has one host row at most, and moving a
// linked host parameter moves its engine parameter and no other one.
TEST_F (ParameterCurves, EveryLinkedRowMovesItsEngineParameterAndNoOther)
{
    std::vector<int> linkedRows (ep::count, -1);
    for (int i = 0; i < bp::count; ++i)
    {
        const auto& row = bp::table[i];
        if (row.engineIndex < 0)
            continue;
        ASSERT_LT (row.engineIndex, ep::count) << row.name;
        EXPECT_EQ (linkedRows[(size_t) row.engineIndex], -1) << row.name << " shares its engine parameter";
        linkedRows[(size_t) row.engineIndex] = i;
    }

    for (int i = 0; i < bp::count; ++i)
    {
        const auto& row = bp::table[i];
        if (row.engineIndex < 0)
            continue;

        set (i, 0.0f);
        processor.updateEngineParameters();
        std::vector<float> before;
        for (int e = 0; e < ep::count; ++e)
            before.push_back (engineValue (e));

        set (i, 1.0f);
        processor.updateEngineParameters();
        for (int e = 0; e < ep::count; ++e)
        {
            if (e == row.engineIndex)
                EXPECT_NE (engineValue (e), before[(size_t) e]) << row.name << " does not reach its engine parameter";
            else
                EXPECT_EQ (engineValue (e), before[(size_t) e]) << row.name << " moves engine parameter " << e;
        }

        set (i, row.defaultValue);
    }
}
