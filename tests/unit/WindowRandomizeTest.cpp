// The randomizer of the real window: over many seeds every control that takes part ends on the
// value drawn for it, even with a refresh forced before the message loop runs, and nothing else
// moves (locked controls, Tune, the wheels, the drop-down selectors, the power switch); the
// choice parameters reach the host inside gestures and the engine as if the host had set them.

#include "EditorTestSupport.h"
#include "RandomizerTestSupport.h"
#include "editor/PanelControls.h"
#include "editor/RandomSound.h"
#include "engine/voice/EngineParameterTable.h"

#include <map>
#include <set>

namespace
{
using namespace testing_support;
namespace bp = BrelixParameter;

std::vector<float> valuesOf (const BrelixProcessor& processor)
{
    std::vector<float> values;
    for (int i = 0; i < bp::count; ++i)
        values.push_back (processor.getParameterAt (i)->getValue());
    return values;
}

class WindowRandomize : public EditorFixture
{
protected:
    void SetUp() override { openEditor(); }

    /** The names of the parameters whose widgets are locked, as the randomizer reads them. */
    juce::StringArray lockedNames()
    {
        juce::StringArray names;
        for (auto* knob : window().getKnobList())
            if (knob->locked && knob->getParameter() != nullptr)
                names.add (knob->getParameter()->getName (50));
        for (auto* button : window().getSwitchList())
            if (button->locked && button->getParameter() != nullptr)
                names.add (button->getParameter()->getName (50));
        return names;
    }

    /** What the window will draw with its generator as it stands (a copy draws the same). */
    RandomSound nextDraw()
    {
        auto copy = window().getRandom();
        return RandomSound::draw (*processor, lockedNames(), copy);
    }
};

//==================================================================================================
TEST_F (WindowRandomize, EveryDrawnValueLandsAndNothingElseMoves)
{
    const std::set<int> neverMoving { bp::Tune, bp::Suboscillator, bp::KeyPriority, bp::PitchBendRange, bp::LfoWave, bp::Bypass };
    juce::Random lockChooser (7);
    int moved = 0;

    for (int seed = 1; seed <= 60; ++seed)
    {
        // A new set of locks on the widgets each time, about one control in four.
        for (auto* knob : window().getKnobList())
            knob->setLocked (lockChooser.nextInt (4) == 0);
        for (auto* button : window().getSwitchList())
            button->setLocked (lockChooser.nextInt (4) == 0);
        window().updateLockedParameterList();

        // The wheels away from their rest, the drop-down selectors away from their defaults.
        processor->engine.modWheel.store (0.3f);
        processor->getParameterAt (bp::LfoWave)->setValueNotifyingHost (0.4f);
        window().refresh();
        const float pitchWheel = (float) window().getKnob (42).getValue(), modWheel = (float) window().getKnob (43).getValue();

        window().getRandom().setSeed (seed);
        const auto expected = nextDraw();
        const auto before = valuesOf (*processor);

        window().randomize();
        // A refresh before the message loop runs can undo nothing: every value is already written.
        window().refresh();

        auto check = [&] (const char* when)
        {
            const auto after = valuesOf (*processor);
            for (int p = 0; p < bp::count; ++p)
            {
                const auto drawn = expected.valueFor ((bp::Index) p);
                if (drawn.has_value())
                {
                    EXPECT_EQ (neverMoving.count (p), 0u) << bp::table[p].name;
                    EXPECT_NEAR (after[(size_t) p], *drawn, 1.0e-5f) << bp::table[p].name << " seed " << seed << " " << when;
                }
                else
                {
                    EXPECT_EQ (after[(size_t) p], before[(size_t) p]) << bp::table[p].name << " seed " << seed << " " << when;
                }
            }
            // The widgets show what the parameters hold: a selector knob by its frame, a synced
            // knob by the detent of the parameter's division.
            for (int k : PanelControls::knobList)
            {
                const auto& knob = window().getKnob (k);
                auto* parameter = knob.getParameter();
                double shown = parameter->getValue();
                if (MainPanelLayout::knobs[k].frames < 129)
                    continue;
                for (const auto& synced : PanelControls::syncedKnobs)
                    if (synced.knob == k && processor->getParameterAt (synced.syncParameter)->getValue() >= 0.5f)
                        shown = synced.detents.snap (shown);
                EXPECT_NEAR (knob.getValue(), shown, 1.0e-5) << "K" << k << " seed " << seed << " " << when;
            }
            for (auto* button : window().getSwitchList())
                if (auto* parameter = button->getParameter())
                    EXPECT_EQ (button->getToggleState(), parameter->getValue() >= 0.5f) << button->getName() << " seed " << seed;
        };
        check ("after a forced refresh");
        drainMessages();
        check ("after the message loop");

        EXPECT_EQ ((float) window().getKnob (42).getValue(), pitchWheel);
        EXPECT_EQ ((float) window().getKnob (43).getValue(), modWheel);
        EXPECT_EQ (processor->engine.modWheel.load(), 0.3f);

        // The ranges of their own hold through the widgets as well.
        EXPECT_GE (processor->getParameterAt (bp::OutputVolume)->getValue(), 0.5f);
        EXPECT_LE (processor->getParameterAt (bp::OutputVolume)->getValue(), 0.95f);
        EXPECT_LE (processor->getParameterAt (bp::Vibrato)->getValue(), 0.3f);

        moved += (int) (expected.knobs.size() + expected.switches.size() + expected.choices.size());
    }
    EXPECT_GT (moved, 60 * 30);
}

TEST_F (WindowRandomize, EveryControlLockedMovesNothing)
{
    // Lock All from a widget's menu.
    window().actionListenerCallback (marlo::WidgetAction::lockParameterAll);
    const auto before = valuesOf (*processor);
    for (int seed = 1; seed <= 10; ++seed)
    {
        window().getRandom().setSeed (seed);
        window().randomize();
    }
    drainMessages();
    EXPECT_EQ (valuesOf (*processor), before);
}

TEST_F (WindowRandomize, ChoicesReachTheHostAndTheEngine)
{
    // The arpeggiator on and kept on; the effects and the noise kept out, so a render is the
    // voices alone.
    processor->getParameterAt (bp::ArpeggiatorEnable)->setValueNotifyingHost (1.0f);
    for (auto index : { bp::EchoEnable, bp::FoldEnable, bp::FlangerEnable, bp::SpringEnable, bp::NoiseLevel })
        processor->getParameterAt (index)->setValueNotifyingHost (0.0f);
    window().refresh();
    for (auto* button : window().getSwitchList())
        if (auto* p = button->getParameter())
            button->setLocked (p->getName (50) == "Arpeggiator Enable" || p->getName (50).endsWith ("Enable"));
    window().getKnob (18).setLocked (true); // NoiseLevel
    window().updateLockedParameterList();

    // A seed that moves the arpeggiator's mode, range and bar reset all away from their defaults.
    const auto defaults = valuesOf (*processor);
    RandomSound expected;
    for (int seed = 1;; ++seed)
    {
        ASSERT_LT (seed, 2000);
        window().getRandom().setSeed (seed);
        expected = nextDraw();
        bool allMove = expected.choices.size() == 6;
        for (auto index : { bp::ArpeggiatorMode, bp::ArpeggiatorRange, bp::ArpeggiatorBarReset })
            allMove = allMove && *expected.valueFor (index) != defaults[(size_t) index];
        if (allMove)
            break;
    }

    randomizer_tests::HostListener host;
    processor->addListener (&host);
    window().randomize();
    processor->removeListener (&host);

    for (const auto& choice : expected.choices)
    {
        EXPECT_EQ (host.changes[choice.parameter].size(), 1u) << bp::table[choice.parameter].name;
        EXPECT_EQ (host.changesOutsideAGesture[choice.parameter], 0) << bp::table[choice.parameter].name;
        EXPECT_EQ (host.gesturesOpen[choice.parameter], 0);
    }
    // The knobs without a gesture, each set once.
    for (const auto& knob : expected.knobs)
        if (defaults[(size_t) knob.parameter] != knob.value)
            EXPECT_EQ (host.changes[knob.parameter].size(), 1u) << bp::table[knob.parameter].name;

    // A second instance with the same values set by a host, in host order.
    BrelixProcessor byHost;
    const auto values = valuesOf (*processor);
    for (int p = 0; p < bp::count; ++p)
        byHost.getParameterAt (p)->setValueNotifyingHost (values[(size_t) p]);
    ASSERT_EQ (valuesOf (byHost), values);

    const auto a = randomizer_tests::renderChord (*processor, 120), b = randomizer_tests::renderChord (byHost, 120);

    for (int i = 0; i < marlo::EngineParameter::count; ++i)
        EXPECT_EQ (processor->engine.getParameter (i), byHost.engine.getParameter (i)) << marlo::EngineParameterTable::rows[i].id;
    float peak = 0.0f, difference = 0.0f;
    for (size_t i = 0; i < a.size(); ++i)
    {
        peak = std::max (peak, std::abs (a[i]));
        difference = std::max (difference, std::abs (a[i] - b[i]));
    }
    EXPECT_GT (peak, 0.01f);
    EXPECT_LT (difference, 1.0e-6f);
}
} // namespace
