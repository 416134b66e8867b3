// The parameter bridge: what the engine and the effects receive from the parameters.

#include "engine/voice/EngineParameterTable.h"
#include "processor/BrelixProcessor.h"

#include <gtest/gtest.h>

using namespace marlo;

namespace bp = BrelixParameter;

namespace
{
struct FixedPlayHead : juce::AudioPlayHead
{
    juce::AudioPlayHead::PositionInfo info;
    juce::Optional<PositionInfo> getPosition() const override { return info; }
};

class ParameterBridge : public ::testing::Test
{
protected:
    BrelixProcessor processor;

    void set (bp::Index index, float value) { processor.getParameterAt (index)->setValueNotifyingHost (value); }

    void runBlock()
    {
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    }

    void SetUp() override { processor.prepareToPlay (44100.0, 64); }
};

TEST_F (ParameterBridge, EngineValuesAtTheDefaults)
{
    using namespace EngineParameter;
    struct Case { int index; float value; };
    const Case cases[] = {
        { TUNE, 0.0f }, { OCTAVE, 2.0f }, { FREQUENCY, 10.0f }, { SUSTAINF, 10.0f }, { OSCLEVEL, 5.0f },
        { VOLUME, 5.0f }, { VSAW, 0.55f }, { VEL2CUTOFF, 0.0f }, { PRIORITY, 0.0f }, { ARPORDER, 0.0f },
        { ARPSYNC, 2.0f }, { ARPSTEP, 11.5f }, { LSHAPE, 1.0f }, { SPEED, 5.0f }, { SYNCSPEED, 11.5f },
        { DECAYF, 10.0f }, { DECAYA, 10.0f }, { SUSTAINA, 10.0f }, { GLIDEMODE, 1.0f }, { MM5837, 1.0f },
        { SUBOSCLEVEL, 5.0f }, { VELOCITY, 1.0f }, { MW, 10.0f }, { PULSEWIDTH, 0.5f }, { BENDRANGE, 0.0f },
        // written at once by the change callback, through the hand-over
        { ARPDIRECTION, 0.0f }, { ARPOCT, 0.0f }, { ARPRESET, 0.0f }, { ARPACTIVE, 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (processor.engine.getParameter (c.index), c.value) << EngineParameterTable::rows[c.index].id;
}

TEST_F (ParameterBridge, ReadsValuesNotTheParametersRamps)
{
    // The parameters' ramps are written by whichever thread sets a parameter and belong to no
    // audio code: the bridge takes Filter Velocity from its atomic value. A ramp that says
    // something else (as one does in the middle of a write from another thread) changes nothing.
    set (bp::FilterVelocity, 0.75f); // +50
    auto* velocity = processor.floatParameter (bp::FilterVelocity);
    velocity->plainRamp.target = -100.0f;
    velocity->plainRamp.current = -100.0f;
    runBlock();
    EXPECT_FLOAT_EQ (processor.engine.getParameter (EngineParameter::VEL2CUTOFF), 0.5f);
}

TEST_F (ParameterBridge, KeyModeArpeggiatorOrderAndRate)
{
    using namespace EngineParameter;
    set (bp::KeyPriority, 1.0f); // LAST
    runBlock();
    EXPECT_EQ (processor.engine.getParameter (PRIORITY), 2.0f);

    set (bp::Polyphonic, 1.0f);
    runBlock();
    EXPECT_EQ (processor.engine.getParameter (PRIORITY), 3.0f);
    set (bp::Polyphonic, 0.0f);
    runBlock();
    EXPECT_EQ (processor.engine.getParameter (PRIORITY), 2.0f);

    set (bp::ArpeggiatorNoteOrder, 1.0f);
    runBlock();
    EXPECT_EQ (processor.engine.getParameter (ARPORDER), 1.0f);
    set (bp::ArpeggiatorChord, 1.0f);
    runBlock();
    EXPECT_EQ (processor.engine.getParameter (ARPORDER), 2.0f);

    set (bp::ArpeggiatorRate, 1.0f);
    set (bp::ArpeggiatorSync, 0.0f);
    runBlock();
    EXPECT_EQ (processor.engine.getParameter (ARPSYNC), 0.0f);
    EXPECT_EQ (processor.engine.getParameter (ARPSPEED), 25.0f);
    EXPECT_EQ (processor.engine.getParameter (ARPSTEP), 11.5f); // left at its last value

    // The LFO menu's first two entries map to the engine's shapes by what they are.
    struct Shape { float menu; float engine; };
    for (auto shape : { Shape { 0.0f, 1.0f }, Shape { 0.2f, 0.0f }, Shape { 0.4f, 2.0f }, Shape { 1.0f, 5.0f } })
    {
        set (bp::LfoWave, shape.menu);
        runBlock();
        EXPECT_EQ (processor.engine.getParameter (LSHAPE), shape.engine) << shape.menu;
    }
}

TEST_F (ParameterBridge, ArpeggiatorSwitchesReachTheEngineBeforeTheNextBlock)
{
    using namespace EngineParameter;
    runBlock();

    set (bp::ArpeggiatorMode, 1.0f / 3.0f); // DOWN
    EXPECT_TRUE (processor.parametersChanged.load());
    runBlock();
    EXPECT_EQ (processor.engine.getParameter (ARPDIRECTION), 1.0f);

    struct Case { bp::Index parameter; float value; int engineIndex; float engineValue; };
    const Case cases[] = {
        { bp::ArpeggiatorMode, 0.0f, ARPDIRECTION, 3.0f },
        { bp::ArpeggiatorMode, 2.0f / 3.0f, ARPDIRECTION, 2.0f },
        { bp::ArpeggiatorMode, 1.0f, ARPDIRECTION, 0.0f },
        { bp::ArpeggiatorRange, 0.0f, ARPOCT, 3.0f },
        { bp::ArpeggiatorBarReset, 1.0f / 3.0f, ARPRESET, 2.0f },
        { bp::ArpeggiatorEnable, 1.0f, ARPACTIVE, 1.0f },
        { bp::ArpeggiatorHold, 1.0f, ARPHOLD, 1.0f },
        { bp::ArpeggiatorVelocity, 1.0f, ARPVELMODE, 1.0f },
    };
    for (const auto& c : cases)
    {
        set (c.parameter, c.value);
        runBlock();
        EXPECT_EQ (processor.engine.getParameter (c.engineIndex), c.engineValue) << EngineParameterTable::rows[c.engineIndex].id;
    }

    // A flood of changes from another thread overflows the queue: the last values still win.
    std::thread writer ([this]
    {
        for (int i = 0; i < 5000; ++i)
            set (bp::ArpeggiatorRange, (float) (i % 4) / 3.0f);
        set (bp::ArpeggiatorRange, 1.0f / 3.0f);
    });
    writer.join();
    runBlock();
    EXPECT_EQ (processor.engine.getParameter (ARPOCT), 2.0f);
}

TEST_F (ParameterBridge, FoldDriveAndAutoGain)
{
    struct Case { float amount; bool autoGain; float drive; float gain; };
    const Case cases[] = {
        { 0.0f, true, 0.0f, 1.0f },
        { 1.0f, true, 1.0f, 0.5f },
        { 0.5f, true, 0.25f, 1.0f / (std::pow (0.25f, 0.4f) + 1.0f) },
        { 1.0f, false, 1.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        set (bp::FoldAmount, c.amount);
        set (bp::FoldAutoGain, c.autoGain ? 1.0f : 0.0f);
        runBlock();
        EXPECT_FLOAT_EQ (processor.fold.drive.target, c.drive) << c.amount;
        EXPECT_FLOAT_EQ (processor.fold.outputGain.target, c.gain) << c.amount;
    }
}

TEST_F (ParameterBridge, EchoSyncIndexRateAndDelay)
{
    FixedPlayHead playHead;
    playHead.info.setBpm (120.0);
    playHead.info.setPpqPosition (0.0);
    processor.setPlayHead (&playHead);

    struct Case { float rate; bool synced; int index; float seconds; };
    const Case cases[] = {
        { 1.0f, true, 20, (float) (60.0 / 120.0 * 0.0416) },
        { 0.5f, true, 10, 0.25f },           // "1/8" at 120 bpm
        { 0.0f, true, 0, 4.0f },             // "2 BAR"
        { 0.35f, true, 7, 0.5f },            // one beat
        { 1.0f, false, 20, 0.001f },
        { 0.0f, false, 0, 1.0f },
        { 0.5f, false, 10, 0.5005f },
    };
    for (const auto& c : cases)
    {
        set (bp::EchoRate, c.rate);
        set (bp::EchoSync, c.synced ? 1.0f : 0.0f);
        runBlock();
        EXPECT_EQ (processor.echo.getSyncIndex(), c.index) << c.rate;
        EXPECT_EQ (processor.echo.isSynced(), c.synced);
        EXPECT_NEAR (processor.echo.getDelayTimeTarget(), c.seconds, 1.0e-5f) << c.rate << (c.synced ? " synced" : "");
        EXPECT_FLOAT_EQ (processor.echo.getRate(), c.rate > 0.0f ? c.rate : 0.001f);
    }

    // A new host tempo re-times a synced echo at the next block.
    set (bp::EchoSync, 1.0f);
    set (bp::EchoRate, 0.35f);
    runBlock();
    playHead.info.setBpm (60.0);
    runBlock();
    EXPECT_EQ (processor.echo.getTempo(), 60.0);
    EXPECT_NEAR (processor.echo.getDelayTimeTarget(), 1.0f, 1.0e-6f);

    // A tempo the host cannot give sensibly counts as 120.
    playHead.info.setBpm (0.0);
    runBlock();
    EXPECT_EQ (processor.echo.getTempo(), 120.0);
    EXPECT_NEAR (processor.echo.getDelayTimeTarget(), 0.5f, 1.0e-6f);

    processor.setPlayHead (nullptr);
}

TEST_F (ParameterBridge, FlangerRateDepthAndFeedback)
{
    set (bp::FlangerRegen, 1.0f);
    set (bp::FlangerMix, 0.0f);
    runBlock();
    EXPECT_FLOAT_EQ (processor.flanger.feedback.getTargetValue (0), 1.0f);

    set (bp::FlangerRegen, 0.0f);
    runBlock();
    EXPECT_FLOAT_EQ (processor.flanger.feedback.getTargetValue (0), -1.0f);

    set (bp::FlangerRegen, 0.5f);
    runBlock();
    EXPECT_FLOAT_EQ (processor.flanger.feedback.getTargetValue (0), 0.0f);
}

TEST_F (ParameterBridge, SpringToneFilters)
{
    struct Case { float tone; float lowPass; float highPass; };
    const Case cases[] = {
        { 0.5f, 20000.0f, 20.0f },
        { 0.25f, 10500.0f, 20.0f },
        { 0.0f, 1000.0f, 20.0f },
        { 0.75f, 20000.0f, 510.0f },
        { 1.0f, 20000.0f, 1000.0f },
    };
    for (const auto& c : cases)
    {
        set (bp::SpringTone, c.tone);
        runBlock();
        EXPECT_NEAR (processor.spring.lowPassFilter.getTargetCutoffFrequency(), c.lowPass, 0.05f) << c.tone;
        EXPECT_NEAR (processor.spring.highPassFilter.getTargetCutoffFrequency(), c.highPass, 0.05f) << c.tone;
    }
}

TEST_F (ParameterBridge, EffectMixAndEnableTargets)
{
    set (bp::EchoEnable, 0.7f); // on means at least 0.5
    set (bp::EchoMix, 0.25f);
    set (bp::FoldEnable, 0.4f);
    set (bp::SpringEnable, 1.0f);
    set (bp::FlangerMix, 0.75f);
    runBlock();

    EXPECT_EQ (processor.echo.mixControl.enable.target, 1.0f);
    EXPECT_EQ (processor.echo.mixControl.mix.target, 0.25f);
    EXPECT_EQ (processor.fold.mixControl.enable.target, 0.0f);
    EXPECT_EQ (processor.spring.mixControl.enable.target, 1.0f);
    EXPECT_EQ (processor.flanger.mixControl.mix.target, 0.75f);
    EXPECT_EQ (processor.flanger.mixControl.enable.target, 0.0f);
}

TEST_F (ParameterBridge, PowerSwitchFollowsBypass)
{
    set (bp::Bypass, 0.0f);
    runBlock();
    EXPECT_TRUE (processor.bypassed.load());
    set (bp::Bypass, 1.0f);
    runBlock();
    EXPECT_FALSE (processor.bypassed.load());
}

TEST_F (ParameterBridge, RunsOnlyWhenAParameterChanged)
{
    runBlock();
    EXPECT_FALSE (processor.parametersChanged.load());

    // A value written behind the bridge's back stays until a parameter change raises the flag.
    processor.fold.setDriveTarget (0.9f);
    runBlock();
    EXPECT_FLOAT_EQ (processor.fold.drive.target, 0.9f);

    set (bp::Vibrato, 0.3f);
    EXPECT_TRUE (processor.parametersChanged.load());
    runBlock();
    EXPECT_FLOAT_EQ (processor.fold.drive.target, 0.25f);
}
} // namespace
