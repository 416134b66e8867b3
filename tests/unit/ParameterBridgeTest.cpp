// The parameter bridge: what the engine and the effects receive from the parameters.

#include "processor/BrelixProcessor.h"

#include <gtest/gtest.h>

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
