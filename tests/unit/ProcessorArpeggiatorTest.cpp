// The arpeggiator driven as a musician drives it: switched on and set through the host's
// automation, following the host's tempo and position.

#include "ScopedDataHome.h"
#include "processor/BrelixProcessor.h"

#include <gtest/gtest.h>

namespace bp = BrelixParameter;

namespace
{
struct MovingPlayHead : juce::AudioPlayHead
{
    double rate = 48000.0;
    double bpm = 120.0;
    juce::int64 samples = 0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setIsPlaying (true);
        info.setTimeInSamples (samples);
        info.setPpqPosition ((double) samples / rate * bpm / 60.0);
        return info;
    }
};

struct NoteChange
{
    juce::int64 sample;
    int note;
};

class ProcessorArpeggiator : public ::testing::Test
{
protected:
    BrelixProcessor processor;
    MovingPlayHead playHead;
    static constexpr int block = 64;

    void set (bp::Index index, float value) { processor.getParameterAt (index)->setValueNotifyingHost (value); }

    void SetUp() override
    {
        processor.setPlayHead (&playHead);
        processor.prepareToPlay (playHead.rate, block);
        set (bp::ArpeggiatorEnable, 1.0f);
        set (bp::ArpeggiatorSync, 1.0f);
        set (bp::ArpeggiatorRate, 17.5f / 23.0f); // "1/16"
        ASSERT_EQ (processor.getParameterAt (bp::ArpeggiatorRate)->getCurrentValueAsText(), "1/16");
        set (bp::AmpEnvelopeRelease, 0.0f);
    }

    void TearDown() override { processor.setPlayHead (nullptr); }

    /** Renders, noting each change of the sounding mono note (voice 0 while it is not idle). */
    std::vector<NoteChange> render (juce::MidiBuffer firstBlockMidi, double seconds)
    {
        std::vector<NoteChange> changes;
        juce::AudioBuffer<float> buffer (2, block);
        int last = -1;
        const auto end = playHead.samples + (juce::int64) (seconds * playHead.rate);
        bool first = true;

        while (playHead.samples < end)
        {
            juce::MidiBuffer midi;
            if (first)
                midi = firstBlockMidi;
            first = false;
            processor.processBlock (buffer, midi);
            playHead.samples += block;

            const auto& voice = processor.engine.getVoice (0);
            const int note = voice.isIdle() ? -1 : voice.note;
            if (note != last && note >= 0)
                changes.push_back ({ playHead.samples, note });
            last = note;
        }
        return changes;
    }
};

TEST_F (ProcessorArpeggiator, StepsOnTheHostsSixteenthGrid)
{
    juce::MidiBuffer chord;
    for (int note : { 48, 52, 55 })
        chord.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);

    const auto changes = render (chord, 1.0);
    ASSERT_GE (changes.size(), 7u);

    const int expected[] = { 48, 52, 55, 48, 52, 55, 48 };
    constexpr double sixteenth = 48000.0 * 60.0 / 120.0 / 4.0; // 6000 samples
    for (size_t i = 0; i < 7; ++i)
    {
        EXPECT_EQ (changes[i].note, expected[i]) << "step " << i;
        // Heard at the end of the block whose control block took the step: within a block of the grid.
        const double grid = (double) i * sixteenth;
        EXPECT_NEAR ((double) changes[i].sample, grid, block + 16) << "step " << i;
    }
}

TEST_F (ProcessorArpeggiator, FollowsAutomationAndTempo)
{
    juce::MidiBuffer chord;
    for (int note : { 48, 52, 55 })
        chord.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
    render (chord, 0.4);

    // Mode DOWN and double tempo, from the host, in the middle of the run.
    set (bp::ArpeggiatorMode, 1.0f / 3.0f);
    playHead.bpm = 240.0;
    playHead.samples = 0; // a fresh start of the transport at the new tempo
    const auto changes = render ({}, 0.5);
    ASSERT_GE (changes.size(), 6u);

    // Descending now, a step every 3000 samples.
    int descending = 0;
    for (size_t i = 1; i < changes.size(); ++i)
    {
        const auto gap = changes[i].sample - changes[i - 1].sample;
        EXPECT_NEAR ((double) gap, 3000.0, block + 16) << "step " << i;
        if (changes[i].note < changes[i - 1].note)
            ++descending;
    }
    EXPECT_GE (descending, (int) changes.size() / 2);
}

TEST_F (ProcessorArpeggiator, ReleasedKeysLeaveNoNoteSounding)
{
    juce::MidiBuffer chord;
    for (int note : { 60, 64, 67, 71 })
        chord.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
    render (chord, 0.3);

    juce::MidiBuffer release;
    for (int note : { 60, 64, 67, 71 })
        release.addEvent (juce::MidiMessage::noteOff (1, note), 10);
    render (release, 0.25); // more than one step, then the release

    for (int v = 0; v < 16; ++v)
        EXPECT_TRUE (processor.engine.getVoice (v).isIdle()) << "voice " << v;
}
} // namespace

namespace
{
// What may reach a running arpeggio without changing a sample of it: a learned controller that
// leaves Arpeggiator Enable on, and the same sound loaded again (host state, paste, preset).
TEST (ProcessorArpeggiatorRestart, AnEnableThatStaysOnLeavesThePatternAlone)
{
    enum class Nudge { none, learnedController, hostState, paste, preset };

    constexpr double rate = 48000.0;
    constexpr int block = 64, length = 96000;
    constexpr int every = (int) (0.023 * rate); // 23 ms

    auto render = [] (Nudge nudge)
    {
        testing_support::ScopedDataHome home ("arpeggio-nudged");
        BrelixProcessor p;
        auto set = [&p] (bp::Index index, float value) { p.getParameterAt (index)->setValueNotifyingHost (value); };
        set (bp::ArpeggiatorEnable, 1.0f);
        set (bp::ArpeggiatorSync, 0.0f); // the free clock
        set (bp::ArpeggiatorMode, 2.0f / 3.0f); // UP & DOWN, which also keeps a direction
        set (bp::AmpEnvelopeRelease, 0.0f);
        p.prepareToPlay (rate, block);
        juce::String clipboardText;
        p.clipboard.write = [&clipboardText] (const juce::String& text) { clipboardText = text; };
        p.clipboard.read = [&clipboardText] { return clipboardText; };

        // Enable is learned on controller 20 by the first block, in every render alike.
        p.midiLearn.armLearning (bp::ArpeggiatorEnable);
        const auto preset = home.folder.getChildFile ("same.vkp");
        EXPECT_TRUE (p.savePresetFile (preset).isEmpty());
        juce::MemoryBlock state;
        p.getStateInformation (state);

        std::vector<float> out;
        juce::AudioBuffer<float> buffer (2, block);
        int sent = 0;
        for (int start = 0; start < length; start += block)
        {
            juce::MidiBuffer midi;
            if (start == 0)
            {
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, 100), 0);
                for (int note : { 48, 52, 55 })
                    midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
            }
            else if (start / every > sent)
            {
                sent = start / every;
                switch (nudge)
                {
                    case Nudge::learnedController: midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, 100 + sent % 8), 5); break;
                    case Nudge::hostState:         p.setStateInformation (state.getData(), (int) state.getSize()); break;
                    case Nudge::paste:             p.copyStateToClipboard(); p.pasteStateFromClipboard(); break;
                    case Nudge::preset:            p.loadPresetFile (preset.getFullPathName()); break;
                    case Nudge::none:              break;
                }
            }
            p.processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
        }
        EXPECT_EQ (p.midiLearn.getControllerForParameter (bp::ArpeggiatorEnable), 20);
        return out;
    };

    const auto plain = render (Nudge::none);
    double energy = 0.0;
    for (float x : plain)
        energy += (double) x * x;
    ASSERT_GT (energy, 1.0);

    for (auto nudge : { Nudge::learnedController, Nudge::hostState, Nudge::paste, Nudge::preset })
    {
        const auto nudged = render (nudge);
        double difference = 0.0;
        for (size_t i = 0; i < plain.size(); ++i)
            difference += ((double) nudged[i] - plain[i]) * ((double) nudged[i] - plain[i]);
        EXPECT_EQ (difference, 0.0) << "nudge " << (int) nudge << ": " << difference / energy << " of the energy";
    }
}
} // namespace

namespace
{
// The host's loop points reach the arpeggiator while the host loops, and only then; what a host
// cannot mean (no points, points that are not numbers, an end not after the start) turns the
// loop off. Without a position the arpeggiator keeps what it had.
TEST (ProcessorArpeggiatorLoop, TheHostsLoopPointsReachTheArpeggiator)
{
    struct PlayHead : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> info;
        juce::Optional<PositionInfo> getPosition() const override { return info; }
    };

    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* what;
        bool position, looping, points;
        double start, end;
        bool loopOn;
        double expectedStart, expectedEnd;
    };
    const Case cases[] = {
        { "looping over bars 2 to 3", true, true, true, 4.0, 8.0, true, 4.0, 8.0 },
        { "another loop", true, true, true, 1.5, 2.25, true, 1.5, 2.25 },
        { "no position: as it was", false, false, false, 0.0, 0.0, true, 1.5, 2.25 },
        { "points without looping", true, false, true, 4.0, 8.0, false, 0.0, 0.0 },
        { "looping again", true, true, true, 16.0, 32.0, true, 16.0, 32.0 },
        { "looping without points", true, true, false, 0.0, 0.0, false, 0.0, 0.0 },
        { "an end before the start", true, true, true, 8.0, 4.0, false, 0.0, 0.0 },
        { "an empty loop", true, true, true, 4.0, 4.0, false, 0.0, 0.0 },
        { "points that are not numbers", true, true, true, nan, 8.0, false, 0.0, 0.0 },
    };

    BrelixProcessor p;
    PlayHead playHead;
    p.setPlayHead (&playHead);
    p.prepareToPlay (48000.0, 128);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (c.position)
        {
            juce::AudioPlayHead::PositionInfo info;
            info.setBpm (120.0);
            info.setPpqPosition (c.start == c.start ? c.start : 0.0);
            info.setIsPlaying (true);
            info.setIsLooping (c.looping);
            if (c.points)
                info.setLoopPoints (juce::AudioPlayHead::LoopPoints { c.start, c.end });
            playHead.info = info;
        }
        else
        {
            playHead.info = {};
        }

        juce::AudioBuffer<float> buffer (2, 128);
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);

        const auto& arpeggiator = p.engine.arpeggiator;
        EXPECT_EQ (arpeggiator.isLoopOn(), c.loopOn);
        EXPECT_DOUBLE_EQ (arpeggiator.getLoopStart(), c.expectedStart);
        EXPECT_DOUBLE_EQ (arpeggiator.getLoopEnd(), c.expectedEnd);
    }
    p.setPlayHead (nullptr);
}
} // namespace
