// The randomizer's draw applied to a real processor as the window applies it: the ranges, the
// locks and the controls that never move, over many seeds; and the choice parameters reaching the
// host and the engine.

#include "editor/PanelControls.h"
#include "editor/RandomSound.h"
#include "engine/voice/EngineParameterTable.h"
#include "RandomizerTestSupport.h"
#include "processor/BrelixProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace bp = BrelixParameter;

namespace
{
/** What the window does with a draw: switches each in one gesture (its button listener), knob
    values without one (its slider listener), the choices through applyChoices. */
void applyAsTheWindowDoes (BrelixProcessor& processor, const RandomSound& sound)
{
    for (const auto& s : sound.switches)
    {
        auto* p = processor.getParameterAt (s.parameter);
        p->beginChangeGesture();
        p->setValueNotifyingHost (s.value);
        p->endChangeGesture();
    }
    for (const auto& k : sound.knobs)
        processor.getParameterAt (k.parameter)->setValueNotifyingHost (k.value);
    sound.applyChoices (processor);
}

std::vector<float> valuesOf (const BrelixProcessor& processor)
{
    std::vector<float> values;
    for (int i = 0; i < bp::count; ++i)
        values.push_back (processor.getParameterAt (i)->getValue());
    return values;
}

/** Every parameter that the randomizer may move: the knob list but Tune (with the six choices)
    and the switch list. */
std::set<int> takingPart()
{
    std::set<int> all;
    for (int k : PanelControls::knobList)
        if (k != 0) // Tune
            all.insert (PanelControls::parameterOf (PanelControls::knob (k)));
    for (int s : PanelControls::switchList)
        all.insert (PanelControls::parameterOf (PanelControls::toggle (s)));
    return all;
}

bool isMultipleOf (float value, double step)
{
    const double steps = value / step;
    return std::abs (steps - std::round (steps)) < 1.0e-4;
}

//==================================================================================================
TEST (RandomSound, RangesHoldAndLockedOrExcludedControlsNeverMove)
{
    BrelixProcessor processor;
    const auto participants = takingPart();
    const std::set<int> neverMoving { bp::Tune, bp::Suboscillator, bp::KeyPriority, bp::PitchBendRange,
                                      bp::LfoWave, bp::Bypass, bp::Oversampling };
    for (int p : neverMoving)
        ASSERT_EQ (participants.count (p), 0u) << bp::table[p].name;

    struct Range { bp::Index parameter; float low, high; };
    const Range ranges[] = {
        { bp::OutputVolume, 0.5f, 0.95f },
        { bp::OscillatorLevel, 0.75f, 0.95f },
        { bp::AmpEnvelopeAttack, 0.0f, 0.35f },
        { bp::FilterEnvelopeAttack, 0.0f, 0.35f },
        { bp::AmpEnvelopeSustain, 0.5f, 1.0f },
        { bp::FilterEnvelopeSustain, 0.5f, 1.0f },
        { bp::Glide, 0.0f, 0.5f },
        { bp::Vibrato, 0.0f, 0.3f },
        { bp::FilterLfo, 0.0f, 1.0f },
        { bp::EchoMix, 0.0f, 0.5f },
        { bp::EchoFeedback, 0.0f, 0.5f },
        { bp::SpringMix, 0.0f, 0.5f },
        { bp::NoiseLevel, 0.0f, 0.45f },
        { bp::SuboscillatorLevel, 0.0f, 0.5f },
    };
    std::set<int> ranged;
    for (const auto& r : ranges)
        ranged.insert (r.parameter);

    int vibratoAboveATenth = 0, syncedOnTheGrid = 0;
    juce::Random lockChooser (99);

    for (int seed = 1; seed <= 400; ++seed)
    {
        // A different set of locks each time, a third of the controls on average.
        juce::StringArray locked;
        for (int p : participants)
            if (lockChooser.nextInt (3) == 0)
                locked.add (bp::table[p].name);

        const auto before = valuesOf (processor);
        juce::Random random (seed);
        const auto sound = RandomSound::draw (processor, locked, random);
        applyAsTheWindowDoes (processor, sound);
        const auto after = valuesOf (processor);

        for (int p = 0; p < bp::count; ++p)
        {
            const auto* name = bp::table[p].name;
            const auto drawn = sound.valueFor ((bp::Index) p);
            const bool shouldMove = participants.count (p) > 0 && ! locked.contains (name);

            // Each control that takes part and is not locked gets a value; nothing else does.
            ASSERT_EQ (drawn.has_value(), shouldMove) << name << " seed " << seed;
            if (! drawn)
            {
                EXPECT_EQ (after[(size_t) p], before[(size_t) p]) << name << " seed " << seed;
                continue;
            }

            // The value reached its parameter.
            EXPECT_NEAR (after[(size_t) p], *drawn, 1.0e-5f) << name << " seed " << seed;
        }

        // Each control appears once.
        std::set<int> seen;
        for (const auto* list : { &sound.knobs, &sound.switches, &sound.choices })
            for (const auto& s : *list)
                EXPECT_TRUE (seen.insert (s.parameter).second) << bp::table[s.parameter].name;

        for (const auto& r : ranges)
            if (const auto v = sound.valueFor (r.parameter))
            {
                EXPECT_GE (*v, r.low) << bp::table[r.parameter].name << " seed " << seed;
                EXPECT_LE (*v, r.high) << bp::table[r.parameter].name << " seed " << seed;
            }
        if (const auto v = sound.valueFor (bp::Vibrato); v && *v > 0.1f)
            ++vibratoAboveATenth;

        for (const auto& k : sound.knobs)
        {
            if (ranged.count (k.parameter) > 0)
                continue;

            const auto* synced = std::find_if (PanelControls::syncedKnobs.begin(), PanelControls::syncedKnobs.end(),
                                               [&] (const auto& s) { return PanelControls::parameterOf (PanelControls::knob (s.knob)) == k.parameter; });
            const bool onTheSyncGrid = synced != PanelControls::syncedKnobs.end()
                                       && processor.getParameterAt (synced->syncParameter)->getValue() >= 0.5f;
            if (onTheSyncGrid)
            {
                // A synced knob sits on the detent of one of its divisions.
                EXPECT_EQ (k.value, (float) synced->detents.snap (k.value)) << bp::table[k.parameter].name << " = " << k.value;
                EXPECT_LE (k.value, 1.0f);
                ++syncedOnTheGrid;
            }
            else
            {
                EXPECT_TRUE (isMultipleOf (k.value, 0.01)) << bp::table[k.parameter].name << " = " << k.value;
                EXPECT_LE (k.value, 0.99f) << bp::table[k.parameter].name;
            }
        }

        for (const auto& s : sound.switches)
            EXPECT_TRUE (s.value == 0.0f || s.value == 1.0f);
    }

    // Vibrato passes 0.1 only when its two coins are not both up (three runs in four).
    EXPECT_GT (vibratoAboveATenth, 60);
    EXPECT_GT (syncedOnTheGrid, 50);
}

TEST (RandomSound, EveryControlLockedChangesNothing)
{
    BrelixProcessor processor;
    juce::StringArray locked;
    for (int p : takingPart())
        locked.add (bp::table[p].name);

    const auto before = valuesOf (processor);
    for (int seed = 1; seed <= 20; ++seed)
    {
        juce::Random random (seed);
        const auto sound = RandomSound::draw (processor, locked, random);
        EXPECT_TRUE (sound.knobs.empty() && sound.switches.empty() && sound.choices.empty());
        applyAsTheWindowDoes (processor, sound);
    }
    EXPECT_EQ (valuesOf (processor), before);
}

//==================================================================================================
using randomizer_tests::HostListener;

TEST (RandomSound, ChoicesReachTheHostAndTheEngine)
{
    // The effects stay off, the noise silent (each instance has noise of its own) and the
    // arpeggiator on, so the render is the voices alone.
    const juce::StringArray locked { "Arpeggiator Enable", "Echo Enable", "Fold Enable", "Flanger Enable",
                                     "Spring Enable", "NoiseLevel" };

    BrelixProcessor randomized;
    randomized.getParameterAt (bp::ArpeggiatorEnable)->setValueNotifyingHost (1.0f);

    // A draw that moves the arpeggiator's mode, range and bar reset away from their defaults.
    RandomSound sound;
    for (int seed = 1;; ++seed)
    {
        juce::Random random (seed);
        sound = RandomSound::draw (randomized, locked, random);
        auto index = [&] (bp::Index p) { return juce::roundToInt (*sound.valueFor (p) * 3.0f); };
        if (index (bp::ArpeggiatorMode) == 1 && index (bp::ArpeggiatorRange) != 3 && index (bp::ArpeggiatorBarReset) != 3)
            break;
        ASSERT_LT (seed, 1000);
    }

    HostListener host;
    randomized.addListener (&host);
    applyAsTheWindowDoes (randomized, sound);
    randomized.removeListener (&host);

    ASSERT_EQ (sound.choices.size(), 6u);
    for (const auto& choice : sound.choices)
    {
        ASSERT_EQ (host.changes[choice.parameter].size(), 1u) << bp::table[choice.parameter].name;
        EXPECT_EQ (host.changes[choice.parameter][0], choice.value);
        EXPECT_EQ (host.changesOutsideAGesture[choice.parameter], 0) << bp::table[choice.parameter].name;
        EXPECT_EQ (host.gesturesOpen[choice.parameter], 0);
    }

    // The same values, in the same order, set through the host on a second instance; and, for
    // contrast, on a third with the choices stored without telling anyone, which the engine
    // never hears of.
    auto setUpLikeTheFirst = [&] (BrelixProcessor& p, bool storeChoicesDirectly)
    {
        p.getParameterAt (bp::ArpeggiatorEnable)->setValueNotifyingHost (1.0f);
        for (const auto* list : { &sound.switches, &sound.knobs })
            for (const auto& s : *list)
                p.getParameterAt (s.parameter)->setValueNotifyingHost (s.value);
        for (const auto& choice : sound.choices)
        {
            auto* parameter = p.choiceParameter (choice.parameter);
            if (storeChoicesDirectly)
                parameter->setIndexDirectly (juce::roundToInt (parameter->range.convertFrom0to1 (choice.value)));
            else
                parameter->setValueNotifyingHost (choice.value);
        }
    };
    BrelixProcessor throughHost, stored;
    setUpLikeTheFirst (throughHost, false);
    setUpLikeTheFirst (stored, true);
    EXPECT_EQ (valuesOf (throughHost), valuesOf (randomized));
    EXPECT_EQ (valuesOf (stored), valuesOf (randomized));

    const auto a = randomizer_tests::renderChord (randomized, 200);
    const auto b = randomizer_tests::renderChord (throughHost, 200);
    const auto c = randomizer_tests::renderChord (stored, 200);

    namespace ep = marlo::EngineParameter;
    EXPECT_EQ (randomized.engine.getParameter (ep::ARPDIRECTION), 1.0f); // DOWN
    for (int i = 0; i < ep::count; ++i)
        EXPECT_EQ (randomized.engine.getParameter (i), throughHost.engine.getParameter (i)) << marlo::EngineParameterTable::rows[i].id;

    float peak = 0.0f, difference = 0.0f, contrast = 0.0f;
    for (size_t i = 0; i < a.size(); ++i)
    {
        peak = std::max (peak, std::abs (a[i]));
        difference = std::max (difference, std::abs (a[i] - b[i]));
        contrast = std::max (contrast, std::abs (a[i] - c[i]));
    }
    EXPECT_GT (peak, 0.01f);
    EXPECT_LT (difference, 1.0e-6f);
    EXPECT_GT (contrast, 0.01f);
}
} // namespace
