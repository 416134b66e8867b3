#include "RandomSound.h"

#include "PanelControls.h"
#include "processor/BrelixProcessor.h"

#include <algorithm>
#include <cmath>

namespace bp = BrelixParameter;

namespace
{
/** Knobs that the generic pass leaves alone: Tune, the choices, and those with ranges of their own. */
constexpr int knobsOutsideTheGenericPass[] = { 0, 1, 8, 11, 17, 18, 19, 24, 45, 46, 47 };

struct ChoiceDraw
{
    bp::Index parameter;
    int knob;
};

constexpr ChoiceDraw choiceDraws[] = {
    { bp::Octave, 1 }, { bp::Waveform, 8 }, { bp::Noise, 17 },
    { bp::ArpeggiatorMode, 46 }, { bp::ArpeggiatorRange, 45 }, { bp::ArpeggiatorBarReset, 47 },
};

/** The knobs with ranges of their own, in drawing order. */
enum class Law
{
    scaled,   ///< r x scale + offset
    vibrato,  ///< r1 x r2 x 0.1 when two coins both come up, else r1 x r2 x 0.3
    filterLfo ///< r1 x r2 x 0.5 when two coins both come up, else r1 x r2
};

struct RangedDraw
{
    int knob;
    Law law;
    float scale = 0.0f;
    float offset = 0.0f;
};

constexpr RangedDraw rangedDraws[] = {
    { 19, Law::scaled, 0.45f, 0.5f },        // Output Volume
    { 20, Law::scaled, 0.35f },              // Amp Envelope Attack
    { 22, Law::scaled, 0.5f, 0.5f },         // Amp Envelope Sustain
    { 12, Law::scaled, 0.35f },              // Filter Envelope Attack
    { 14, Law::scaled, 0.5f, 0.5f },         // Filter Envelope Sustain
    { 16, Law::scaled, 0.5f },               // Glide
    { 2, Law::vibrato },                     // Vibrato
    { 6, Law::filterLfo },                   // Filter LFO
    { 33, Law::scaled, 0.5f },               // Echo Mix
    { 32, Law::scaled, 0.5f },               // Echo Feedback
    { 36, Law::scaled, 0.5f },               // Spring Mix
    { 11, Law::scaled, 0.19999999f, 0.75f }, // Oscillator Level: at most 0.95
    { 18, Law::scaled, 0.45f },              // NoiseLevel
    { 24, Law::scaled, 0.5f },               // Suboscillator Level
};

/** The effect switches that get a second chance, in drawing order. */
constexpr bp::Index effectRedraws[] = { bp::EchoEnable, bp::FoldEnable, bp::FlangerEnable, bp::SpringEnable };

bool bothCoins (juce::Random& random)
{
    // The second coin is thrown only when the first came up.
    return random.nextBool() && random.nextBool();
}

float drawRanged (const RangedDraw& draw, juce::Random& random)
{
    switch (draw.law)
    {
        case Law::scaled:
            return random.nextFloat() * draw.scale + draw.offset;
        case Law::vibrato:
        {
            const float scale = bothCoins (random) ? 0.1f : 0.3f;
            const float r1 = random.nextFloat();
            return r1 * random.nextFloat() * scale;
        }
        case Law::filterLfo:
        {
            const float scale = bothCoins (random) ? 0.5f : 1.0f;
            const float r1 = random.nextFloat();
            return r1 * random.nextFloat() * scale;
        }
    }
    return 0.0f;
}

/** Sets a value in a list of settings, replacing an earlier one for the same parameter. */
void put (std::vector<RandomSound::Setting>& settings, bp::Index parameter, float value)
{
    for (auto& s : settings)
    {
        if (s.parameter == parameter)
        {
            s.value = value;
            return;
        }
    }
    settings.push_back ({ parameter, value });
}

template <typename Settings>
auto* findIn (Settings& settings, bp::Index parameter)
{
    decltype (&settings.front()) found = nullptr;
    for (auto& s : settings)
        if (s.parameter == parameter)
            found = &s;
    return found;
}
} // namespace

RandomSound RandomSound::draw (const BrelixProcessor& processor, const juce::StringArray& lockedNames, juce::Random& random)
{
    RandomSound sound;

    auto isLocked = [&] (bp::Index parameter) { return lockedNames.contains (bp::table[parameter].name); };
    auto knobParameter = [] (int knob) { return PanelControls::parameterOf (PanelControls::knob (knob)); };

    // 1. Generic knobs: one of 0, 0.01, ..., 0.99.
    for (const int knob : PanelControls::knobList)
    {
        const auto parameter = knobParameter (knob);
        if (std::find (std::begin (knobsOutsideTheGenericPass), std::end (knobsOutsideTheGenericPass), knob)
                != std::end (knobsOutsideTheGenericPass)
            || isLocked (parameter))
            continue;
        put (sound.knobs, parameter, std::floor (random.nextFloat() * 100.0f) / 100.0f);
    }

    // 2. The six choices, as indices.
    for (const auto& choice : choiceDraws)
    {
        if (isLocked (choice.parameter))
            continue;
        const auto* p = processor.choiceParameter (choice.parameter);
        const int index = random.nextInt (p->choices.size());
        sound.choices.push_back ({ choice.parameter, p->range.convertTo0to1 ((float) index) });
    }

    // 3. Knobs with ranges of their own; the last value of a knob is the one that counts.
    for (const auto& ranged : rangedDraws)
    {
        const auto parameter = knobParameter (ranged.knob);
        if (! isLocked (parameter))
            put (sound.knobs, parameter, drawRanged (ranged, random));
    }

    // 4. Every switch but the power switch, which is always locked.
    for (const int s : PanelControls::switchList)
    {
        const auto parameter = PanelControls::parameterOf (PanelControls::toggle (s));
        if (! isLocked (parameter))
            put (sound.switches, parameter, random.nextBool() ? 1.0f : 0.0f);
    }

    // 5. A second chance for each effect switch.
    for (const auto parameter : effectRedraws)
        if (! isLocked (parameter) && bothCoins (random))
            put (sound.switches, parameter, random.nextBool() ? 1.0f : 0.0f);

    // The synced knobs land on a detent of the division their value falls in, when their sync
    // switch ends on, as the knob itself would put them.
    for (const auto& synced : PanelControls::syncedKnobs)
    {
        auto* knobSetting = findIn (sound.knobs, knobParameter (synced.knob));
        if (knobSetting == nullptr)
            continue;

        const auto* syncSetting = findIn (sound.switches, synced.syncParameter);
        const float sync = syncSetting != nullptr ? syncSetting->value
                                                  : processor.getParameterAt (synced.syncParameter)->getValue();
        if (sync >= 0.5f)
            knobSetting->value = (float) synced.detents.snap ((double) knobSetting->value);
    }

    return sound;
}

void RandomSound::applyChoices (BrelixProcessor& processor) const
{
    for (const auto& choice : choices)
    {
        auto* parameter = processor.getParameterAt (choice.parameter);
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (choice.value);
        parameter->endChangeGesture();
    }
}

std::optional<float> RandomSound::valueFor (bp::Index parameter) const
{
    for (const auto* list : { &knobs, &switches, &choices })
        if (const auto* s = findIn (*list, parameter))
            return s->value;
    return std::nullopt;
}
