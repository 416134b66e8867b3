// The parameter bridge: what the engine and the effects receive from the parameters.

#include "engine/voice/EngineParameterTable.h"
#include "processor/BrelixProcessor.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace marlo;

namespace bp = BrelixParameter;

namespace
{
// Returns whatever `info` holds, so a test can change the tempo between blocks.
struct FixedPlayHead : juce::AudioPlayHead
{
    juce::AudioPlayHead::PositionInfo info;
    juce::Optional<PositionInfo> getPosition() const override { return info; }
};

// Each test gets a fresh processor, prepared in SetUp.
class ParameterBridge : public ::testing::Test
{
protected:
    BrelixProcessor processor;

    // Writes a normalised 0–1 value through the host path, which is also what raises
    // parametersChanged.
    void set (bp::Index index, float value) { processor.getParameterAt (index)->setValueNotifyingHost (value); }

    // One 64-sample stereo block with no MIDI; the bridge runs inside processBlock, so parameter
    // writes reach the engine and the effects only here.
    void runBlock()
    {
        // The block size matches the one passed to prepareToPlay.
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    }

    // The 44.1 kHz rate also appears in the spring pre-delay expectation, which is measured in
    // samples.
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
    // A failure names the engine row by its id.
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (processor.engine.getParameter (c.index), c.value) << EngineParameterTable::rows[c.index].id;
}

TEST_F (ParameterBridge, ReadsValuesNotTheParametersRamps)
{
    // The parameters' ramps are written by whichever thread sets a parameter and belong to no
    // audio code: the bridge takes Filter Velocity from its atomic value. A ramp that says
    // something else (as one does in the middle of a write from another thread) changes nothing.
    set (bp::FilterVelocity, 0.75f); // +50
    // Direct access to the float parameter, so its ramp can be poisoned.
    auto* velocity = processor.floatParameter (bp::FilterVelocity);
    // Ramp target and current both disagree with the stored value; a bridge that read the ramp
    // would send −100's mapping.
    velocity->plainRamp.target = -100.0f;
    velocity->plainRamp.current = -100.0f;
    runBlock();
    // 0.75 maps to 0.5, matching the 0.8 → 0.6 case further down: engine value = 2·(value − 0.5).
    EXPECT_FLOAT_EQ (processor.engine.getParameter (EngineParameter::VEL2CUTOFF), 0.5f);
}

TEST_F (ParameterBridge, KeyModeArpeggiatorOrderAndRate)
{
    using namespace EngineParameter;
    // KeyPriority 1 maps to engine priority 2 (and 0.5 maps to 1 further down).
    set (bp::KeyPriority, 1.0f); // LAST
    runBlock();
    EXPECT_EQ (processor.engine.getParameter (PRIORITY), 2.0f);

    // Polyphonic overrides the key priority with 3.
    set (bp::Polyphonic, 1.0f);
    runBlock();
    EXPECT_EQ (processor.engine.getParameter (PRIORITY), 3.0f);
    set (bp::Polyphonic, 0.0f);
    runBlock();
    // Switching polyphony off brings back the priority chosen before.
    EXPECT_EQ (processor.engine.getParameter (PRIORITY), 2.0f);

    set (bp::ArpeggiatorNoteOrder, 1.0f);
    runBlock();
    EXPECT_EQ (processor.engine.getParameter (ARPORDER), 1.0f);
    set (bp::ArpeggiatorChord, 1.0f);
    runBlock();
    // Chord overrides the note order with 2, in the same way that polyphony overrides priority.
    EXPECT_EQ (processor.engine.getParameter (ARPORDER), 2.0f);

    set (bp::ArpeggiatorRate, 1.0f);
    // Both writes land before one block, so their order does not matter.
    set (bp::ArpeggiatorSync, 0.0f);
    runBlock();
    EXPECT_EQ (processor.engine.getParameter (ARPSYNC), 0.0f);
    // Rate 1.0 with a free-running clock gives the engine a speed of 25.
    EXPECT_EQ (processor.engine.getParameter (ARPSPEED), 25.0f);
    EXPECT_EQ (processor.engine.getParameter (ARPSTEP), 11.5f); // left at its last value

    // The LFO menu's first two entries map to the engine's shapes by what they are.
    struct Shape { float menu; float engine; };
    // Menu 0 and 0.2 swap to engine shapes 1 and 0; 0.4 gives 2 and 1.0 gives 5.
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
    // Clears any change flag left from construction, so the next assertion sees only the new
    // write.
    runBlock();

    set (bp::ArpeggiatorMode, 1.0f / 3.0f); // DOWN
    // The flag goes up at write time, before any block runs.
    EXPECT_TRUE (processor.parametersChanged.load());
    runBlock();
    EXPECT_EQ (processor.engine.getParameter (ARPDIRECTION), 1.0f);

    struct Case { bp::Index parameter; float value; int engineIndex; float engineValue; };
    // The engine numbers the directions differently from the menu: mode 0 → 3, 1/3 → 1, 2/3 → 2, 1
    // → 0. Range and bar reset also run in reverse: 0 → 3, 1/3 → 2.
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
        // 5000 writes that cycle through the four range positions.
        for (int i = 0; i < 5000; ++i)
            set (bp::ArpeggiatorRange, (float) (i % 4) / 3.0f);
        // The final value, 1/3, must be the one the engine ends up with.
        set (bp::ArpeggiatorRange, 1.0f / 3.0f);
    });
    // Joined before the block, so every write has finished when the bridge runs.
    writer.join();
    runBlock();
    // Range 1/3 maps to engine octave 2.
    EXPECT_EQ (processor.engine.getParameter (ARPOCT), 2.0f);
}

TEST_F (ParameterBridge, FoldDriveAndAutoGain)
{
    // Drive is amount squared; with auto gain the gain is 1 / (drive^0.4 + 1), so amount 1 gives
    // 1/(1+1) = 0.5 and amount 0 gives 1; without auto gain the gain stays 1.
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
        // Only the targets are checked; the smoothed values are not.
        EXPECT_FLOAT_EQ (processor.fold.drive.target, c.drive) << c.amount;
        EXPECT_FLOAT_EQ (processor.fold.outputGain.target, c.gain) << c.amount;
    }
}

TEST_F (ParameterBridge, EchoSyncIndexRateAndDelay)
{
    FixedPlayHead playHead;
    playHead.info.setBpm (120.0);
    playHead.info.setPpqPosition (0.0);
    // The processor keeps this pointer, so it is cleared at the end before playHead goes out of
    // scope.
    processor.setPlayHead (&playHead);

    struct Case { float rate; bool synced; int index; float seconds; };
    // The sync index is the rate × 20 rounded (0.35 → 7, and 0.32 → 6 further down). Synced, index
    // 10 is 1/8 = 0.25 s at 120 bpm. Free, the delay runs linearly from 1 s down to 0.001 s: 0.5 →
    // 1 − 0.999 × 0.5 = 0.5005.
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
        // The index is derived from the rate even when the echo is free-running.
        EXPECT_EQ (processor.echo.getSyncIndex(), c.index) << c.rate;
        EXPECT_EQ (processor.echo.isSynced(), c.synced);
        EXPECT_NEAR (processor.echo.getDelayTimeTarget(), c.seconds, 1.0e-5f) << c.rate << (c.synced ? " synced" : "");
        // A rate of 0 is stored as 0.001.
        EXPECT_FLOAT_EQ (processor.echo.getRate(), c.rate > 0.0f ? c.rate : 0.001f);
    }

    // A new host tempo re-times a synced echo at the next block.
    set (bp::EchoSync, 1.0f);
    set (bp::EchoRate, 0.35f);
    // One block at 120 bpm to settle on one beat, 0.5 s.
    runBlock();
    playHead.info.setBpm (60.0);
    runBlock();
    EXPECT_EQ (processor.echo.getTempo(), 60.0);
    // At 60 bpm one beat lasts 1 s.
    EXPECT_NEAR (processor.echo.getDelayTimeTarget(), 1.0f, 1.0e-6f);

    // A tempo the host cannot give sensibly counts as 120.
    playHead.info.setBpm (0.0);
    // A tempo of 0 falls back to 120, so one beat is 0.5 s again.
    runBlock();
    EXPECT_EQ (processor.echo.getTempo(), 120.0);
    EXPECT_NEAR (processor.echo.getDelayTimeTarget(), 0.5f, 1.0e-6f);

    // Detaches the local play head so the fixture's processor never reads it after this test.
    processor.setPlayHead (nullptr);
}

TEST_F (ParameterBridge, FlangerRateDepthAndFeedback)
{
    // Feedback = 2·regen − 1: regen 1 → 1, 0 → −1, 0.5 → 0, and 0.8 → 0.6 further down.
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
    // Below 0.5 only the low-pass moves, 1000 + tone × 2 × 19000 (0.25 → 10500 Hz); above 0.5 only
    // the high-pass moves, 20 + (tone − 0.5) × 2 × 980 (0.75 → 510 Hz).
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
        // The 0.05 Hz tolerance allows for float rounding in the frequency mapping.
        EXPECT_NEAR (processor.spring.lowPassFilter.getTargetCutoffFrequency(), c.lowPass, 0.05f) << c.tone;
        EXPECT_NEAR (processor.spring.highPassFilter.getTargetCutoffFrequency(), c.highPass, 0.05f) << c.tone;
    }
}

TEST_F (ParameterBridge, EffectMixAndEnableTargets)
{
    set (bp::EchoEnable, 0.7f); // on means at least 0.5
    set (bp::EchoMix, 0.25f);
    // Below 0.5, so fold stays off.
    set (bp::FoldEnable, 0.4f);
    set (bp::SpringEnable, 1.0f);
    set (bp::FlangerMix, 0.75f);
    runBlock();

    EXPECT_EQ (processor.echo.mixControl.enable.target, 1.0f);
    EXPECT_EQ (processor.echo.mixControl.mix.target, 0.25f);
    EXPECT_EQ (processor.fold.mixControl.enable.target, 0.0f);
    EXPECT_EQ (processor.spring.mixControl.enable.target, 1.0f);
    EXPECT_EQ (processor.flanger.mixControl.mix.target, 0.75f);
    // FlangerEnable was never set, so flanger enable keeps its default of 0 while its mix changes.
    EXPECT_EQ (processor.flanger.mixControl.enable.target, 0.0f);
}

TEST_F (ParameterBridge, PowerSwitchFollowsBypass)
{
    // The Bypass parameter at 0 puts the processor in the bypassed state, and 1 brings it back.
    set (bp::Bypass, 0.0f);
    runBlock();
    EXPECT_TRUE (processor.bypassed.load());
    set (bp::Bypass, 1.0f);
    runBlock();
    EXPECT_FALSE (processor.bypassed.load());
}

TEST_F (ParameterBridge, RunsOnlyWhenAParameterChanged)
{
    // The first block handles and clears the flag, so a block without writes leaves it down.
    runBlock();
    EXPECT_FALSE (processor.parametersChanged.load());

    // A value written behind the bridge's back stays until a parameter change raises the flag.
    processor.fold.setDriveTarget (0.9f);
    // No parameter has changed, so the bridge skips this block and the planted 0.9 survives.
    runBlock();
    EXPECT_FLOAT_EQ (processor.fold.drive.target, 0.9f);

    // An unrelated parameter is enough to raise the flag.
    set (bp::Vibrato, 0.3f);
    EXPECT_TRUE (processor.parametersChanged.load());
    runBlock();
    // Once the bridge runs it rewrites every destination, so fold drive returns to the value the
    // default amount gives: 0.5² = 0.25.
    EXPECT_FLOAT_EQ (processor.fold.drive.target, 0.25f);
}
//==================================================================================================
/** Everything the bridge (and the arpeggiator's hand-over) writes, by name: the 53 engine
    parameters by their ids, the effects' settings and the power switch. */
std::map<std::string, double> destinations (BrelixProcessor& p)
{
    // Everything is stored as double so one map holds engine values, effect targets and flags, and
    // two snapshots compare with ==.
    std::map<std::string, double> d;
    // Keyed by row id, which is the name that the cases' `changes` use.
    for (int i = 0; i < EngineParameterTable::size; ++i)
        d[EngineParameterTable::rows[i].id] = p.engine.getParameter (i);

    d["fold drive"] = p.fold.drive.target;
    d["fold gain"] = p.fold.outputGain.target;
    d["fold mix"] = p.fold.mixControl.mix.target;
    d["fold enable"] = p.fold.mixControl.enable.target;
    // Booleans are stored as 1 or 0.
    d["echo synced"] = p.echo.isSynced() ? 1.0 : 0.0;
    d["echo sync index"] = p.echo.getSyncIndex();
    d["echo rate"] = p.echo.getRate();
    d["echo delay"] = p.echo.getDelayTimeTarget();
    d["echo feedback"] = p.echo.getFeedbackTarget();
    d["echo input gate"] = p.echo.getInputGateTarget();
    d["echo mix"] = p.echo.mixControl.mix.target;
    d["echo enable"] = p.echo.mixControl.enable.target;
    d["spring pre-delay"] = p.spring.preDelay.delay.target;
    d["spring low-pass"] = p.spring.lowPassFilter.getTargetCutoffFrequency();
    d["spring high-pass"] = p.spring.highPassFilter.getTargetCutoffFrequency();
    d["spring mix"] = p.spring.mixControl.mix.target;
    d["spring enable"] = p.spring.mixControl.enable.target;
    d["flanger rate"] = p.flanger.getLfo().getFrequency();
    // Depth is read at index 0, the same as the feedback below.
    d["flanger depth"] = p.flanger.getLfo().getRestingDepth (0);
    d["flanger feedback"] = p.flanger.feedback.getTargetValue (0);
    d["flanger mix"] = p.flanger.mixControl.mix.target;
    d["flanger enable"] = p.flanger.mixControl.enable.target;
    // Stored as 1 when the processor is bypassed.
    d["power off"] = p.bypassed.load() ? 1.0 : 0.0;
    return d;
}

// Each parameter in turn away from its default: exactly its own destinations change, to the
// values it gives them, and nothing else does (a row sent to another engine parameter, or to a
// second one, shows here).
TEST_F (ParameterBridge, EveryParameterReachesItsOwnDestinations)
{
    using Changes = std::map<std::string, double>;
    // One parameter, a non-default value for it, and the destinations that should then differ from
    // the baseline.
    struct Case
    {
        bp::Index parameter;
        float value;
        Changes changes;
        std::vector<std::string> kept {}; // changes that stay when the parameter returns
    };

    // Expected through the parameter's own conversion, so the rate curve is not restated here.
    const double flangerHz = processor.getParameterAt (bp::FlangerRate)->convertFrom0to1 (0.75f);
    // Amount 0.8 gives drive 0.8² = 0.64, and auto gain turns that into 1 / (0.64^0.4 + 1).
    const double foldGain = 1.0 / (std::pow (0.64, 0.4) + 1.0);
    const double beat = 60.0 / processor.echo.getTempo(); // no host tempo yet

    // Examples of the mappings: Tune 0.7 → (0.7 − 0.5) × 10 = 2. Pre-delay 0.2 → 0.2 × 0.5 s ×
    // 44100 samples. EchoRate 0.32 → index 6, whose delay is 1.3332 beats.
    const Case cases[] = {
        { bp::Tune, 0.7f, { { "TUNE", 2.0 } } },
        { bp::Octave, 0.0f, { { "OCTAVE", 0.0 } } },
        { bp::Vibrato, 0.31f, { { "VIBRATO", 3.1 } } },
        { bp::LfoSpeed, 0.25f, { { "SPEED", 2.5 }, { "SYNCSPEED", 5.75 } } },
        { bp::LfoWave, 0.6f, { { "LSHAPE", 3.0 } } },
        { bp::LfoSync, 1.0f, { { "LSYNC", 1.0 } } },
        { bp::FilterFrequency, 0.42f, { { "FREQUENCY", 4.2 } } },
        { bp::FilterResonance, 0.43f, { { "RESONANCE", 4.3 } } },
        { bp::FilterLfo, 0.44f, { { "LFO", 4.4 } } },
        { bp::FilterEnvelopeLevel, 0.45f, { { "ENVLEVEL", 4.5 } } },
        { bp::FilterVelocity, 0.8f, { { "VEL2CUTOFF", 0.6 } } },
        { bp::FilterEnvelopeAttack, 0.46f, { { "ATTACKF", 4.6 } } },
        { bp::FilterEnvelopeDecay, 0.47f, { { "DECAYF", 4.7 } } },
        { bp::FilterEnvelopeSustain, 0.48f, { { "SUSTAINF", 4.8 } } },
        { bp::FilterEnvelopeRelease, 0.49f, { { "RELEASEF", 4.9 } } },
        { bp::Waveform, 1.0f, { { "WAVEFORM", 2.0 } } },
        { bp::PulseWidth, 0.3f, { { "PULSEWIDTH", 0.3 } } },
        { bp::Pwm, 0.51f, { { "PWM", 5.1 } } },
        { bp::OscillatorLevel, 0.52f, { { "OSCLEVEL", 5.2 } } },
        { bp::Glide, 0.53f, { { "GLIDE", 5.3 } } },
        { bp::GlideLegato, 0.0f, { { "GLIDEMODE", 0.0 } } },
        { bp::Noise, 1.0f, { { "NOISE", 2.0 } } },
        { bp::NoiseLevel, 0.54f, { { "NLEVEL", 5.4 } } },
        { bp::Mm5837, 0.0f, { { "MM5837", 0.0 } } },
        { bp::Suboscillator, 1.0f, { { "SUBOSC", 3.0 } } },
        { bp::SuboscillatorLevel, 0.55f, { { "SUBOSCLEVEL", 5.5 } } },
        { bp::OutputVolume, 0.56f, { { "VOLUME", 5.6 } } },
        { bp::Velocity, 0.57f, { { "VELOCITY", 0.57 } } },
        { bp::Legato, 1.0f, { { "TRIGFIRST", 1.0 } } },
        { bp::AmpEnvelopeAttack, 0.58f, { { "ATTACKA", 5.8 } } },
        { bp::AmpEnvelopeDecay, 0.59f, { { "DECAYA", 5.9 } } },
        { bp::AmpEnvelopeSustain, 0.61f, { { "SUSTAINA", 6.1 } } },
        { bp::AmpEnvelopeRelease, 0.62f, { { "RELEASEA", 6.2 } } },
        { bp::SawShape, 0.2f, { { "VSAW", 0.28 } } },
        { bp::FilterKeyTracking, 0.63f, { { "FKEYTRACK", 0.63 } } },
        { bp::Oversampling, 1.0f, { { "UPSAMPLED", 1.0 } } },
        { bp::KeyPriority, 0.5f, { { "PRIORITY", 1.0 } } },
        { bp::Polyphonic, 1.0f, { { "PRIORITY", 3.0 } } },
        { bp::PitchBendRange, 7.0f / 12.0f, { { "BENDRANGE", 7.0 } } },
        { bp::ModWheelVibrato, 0.64f, { { "MW", 6.4 } } },
        { bp::ModWheelFilter, 0.65f, { { "MWF", 6.5 } } },
        { bp::FoldAmount, 0.8f, { { "fold drive", 0.64 }, { "fold gain", foldGain } } },
        { bp::FoldMix, 0.66f, { { "fold mix", 0.66 } } },
        { bp::FoldAutoGain, 0.0f, { { "fold gain", 1.0 } } },
        { bp::FoldEnable, 1.0f, { { "fold enable", 1.0 } } },
        { bp::EchoRate, 0.32f, { { "echo sync index", 6.0 }, { "echo rate", 0.32 }, { "echo delay", beat * 1.3332 } } },
        { bp::EchoFeedback, 0.4f, { { "echo feedback", 0.184 } } },
        { bp::EchoMix, 0.67f, { { "echo mix", 0.67 } } },
        { bp::EchoSync, 0.0f, { { "echo synced", 0.0 }, { "echo delay", 0.5005 } } },
        { bp::EchoEnable, 1.0f, { { "echo enable", 1.0 }, { "echo input gate", 1.0 } } },
        { bp::SpringPreDelay, 0.2f, { { "spring pre-delay", 0.2 * 0.5 * 44100.0 } } },
        { bp::SpringTone, 0.25f, { { "spring low-pass", 10500.0 } } },
        { bp::SpringMix, 0.68f, { { "spring mix", 0.68 } } },
        { bp::SpringEnable, 1.0f, { { "spring enable", 1.0 } } },
        { bp::FlangerRate, 0.75f, { { "flanger rate", flangerHz } } },
        { bp::FlangerRegen, 0.8f, { { "flanger feedback", 0.6 } } },
        { bp::FlangerMix, 0.3f, { { "flanger mix", 0.3 }, { "flanger depth", 0.65 } } },
        { bp::FlangerEnable, 1.0f, { { "flanger enable", 1.0 } } },
        { bp::ArpeggiatorMode, 1.0f / 3.0f, { { "ARPDIRECTION", 1.0 } } },
        { bp::ArpeggiatorRange, 1.0f / 3.0f, { { "ARPOCT", 2.0 } } },
        { bp::ArpeggiatorBarReset, 0.0f, { { "ARPRESET", 3.0 } } },
        { bp::ArpeggiatorRate, 0.25f, { { "ARPSTEP", 5.75 } } },
        // The free rate is written only while the clock runs free: it stays when synced again.
        { bp::ArpeggiatorSync, 0.0f, { { "ARPSYNC", 0.0 }, { "ARPSPEED", 7.0 } }, { "ARPSPEED" } },
        { bp::ArpeggiatorEnable, 1.0f, { { "ARPACTIVE", 1.0 } } },
        { bp::ArpeggiatorHold, 1.0f, { { "ARPHOLD", 1.0 } } },
        { bp::ArpeggiatorNoteOrder, 1.0f, { { "ARPORDER", 1.0 } } },
        { bp::ArpeggiatorVelocity, 1.0f, { { "ARPVELMODE", 1.0 } } },
        { bp::ArpeggiatorChord, 1.0f, { { "ARPORDER", 2.0 } } },
        { bp::Bypass, 0.0f, { { "power off", 1.0 } } },
    };
    // Makes the build fail unless the case count equals the parameter count.
    static_assert (std::size (cases) == bp::count, "one case for every parameter");

    // One block brings every destination to its default, which becomes the baseline.
    runBlock();
    auto atDefaults = destinations (processor);

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        // Cases sit at their parameter's index, so a missing or misplaced one fails right here.
        ASSERT_EQ ((size_t) c.parameter, i) << "the cases run in host order";
        SCOPED_TRACE (bp::table[c.parameter].name);
        auto* parameter = processor.getParameterAt (c.parameter);
        // The value must differ from the default, or nothing would move and the case would prove
        // nothing.
        ASSERT_NE (parameter->getValue(), c.value) << "a value other than the default";

        parameter->setValueNotifyingHost (c.value);
        runBlock();
        const auto now = destinations (processor);

        for (const auto& [name, value] : now)
        {
            // Destinations not listed must equal the baseline exactly; listed ones get a relative
            // tolerance of 1e-5 × max(1, |expected|), so 10500 Hz may be off by 0.105.
            const auto expected = c.changes.find (name);
            if (expected == c.changes.end())
                EXPECT_EQ (value, atDefaults.at (name)) << name << " changed";
            else
                EXPECT_NEAR (value, expected->second, 1.0e-5 * std::max (1.0, std::abs (expected->second))) << name;
        }
        // A listed change that already equals the default would pass without the parameter doing
        // anything, so it is rejected.
        for (const auto& [name, value] : c.changes)
            EXPECT_NE (value, atDefaults.at (name)) << name << " has the default's value already";

        // Back to the default, then one block so the bridge writes everything again.
        parameter->setValueNotifyingHost (parameter->getDefaultValue());
        runBlock();
        // Destinations written only in some states keep their changed value, so the baseline takes
        // it on for this case and the ones after.
        for (const auto& name : c.kept)
            atDefaults[name] = c.changes.at (name);
        // The whole snapshot must match the baseline, which catches any destination left behind by
        // the change.
        EXPECT_EQ (destinations (processor), atDefaults) << "back at the default";
    }
}
} // namespace
