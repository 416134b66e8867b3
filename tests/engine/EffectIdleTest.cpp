#include "engine/effects/EchoEffect.h"
#include "engine/effects/FlangerEffect.h"
#include "engine/effects/FoldEffect.h"
#include "engine/effects/SpringReverbEffect.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace marlo;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;

/** A chord of two sines from sample `start` of a sound, at a peak of 0.7, over an offset. */
void fillSound (float* left, float* right, int64_t start, float offset = 0.0f)
{
    for (int i = 0; i < block; ++i)
    {
        const double t = (double) (start + i) / rate;
        left[i] = offset + (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 330.0 * t)
                                    + 0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * 2200.0 * t));
        right[i] = offset + (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 247.0 * t));
    }
}

// The echo never idles; the others say whether they do.
bool idleNow (const EchoEffect&) { return false; }
bool idleNow (const FoldEffect& e) { return e.isIdle(); }
bool idleNow (const FlangerEffect& e) { return e.isIdle(); }
bool idleNow (const SpringReverbEffect& e) { return e.isIdle(); }

// The continuous twin: the echo never idles; the others are told not to.
void neverIdle (EchoEffect&) {}
template <typename Effect>
void neverIdle (Effect& e) { e.allowIdling (false); }

/**
    A sound, a silence in which something may happen to the settings (the same on both), then the
    next sound and a while after it, played through two copies of an effect with the same settings
    and seeds. The continuous twin computes every block; the other may idle.
*/
template <typename Effect>
struct Scene
{
    std::string name;
    std::function<void (Effect&)> setup;
    double silenceSeconds = 1.0;
    double changeAt = -1.0; ///< seconds into the silence (negative: nothing changes)
    std::function<void (Effect&)> change;
    bool idlesBeforeTheChange = true; ///< the idling twin has gone idle by the change (or the silence's end)
    double firstSoundSeconds = 0.3;
    float firstSoundOffset = 0.0f;
};

struct Outcome
{
    bool idled = false;           ///< before the change (or the end of the silence)
    double largestDifference = 0.0;
    double largestOutput = 0.0;
};

template <typename Effect>
Outcome play (const Scene<Effect>& scene)
{
    juce::ScopedNoDenormals noDenormals;
    auto continuous = std::make_unique<Effect>();
    auto idling = std::make_unique<Effect>();
    scene.setup (*continuous);
    scene.setup (*idling);
    neverIdle (*continuous);

    Outcome outcome;
    std::vector<float> l1 (block), r1 (block), l2 (block), r2 (block);
    int64_t clock = 0;

    // Compared from the first sample of the silence on: what happens in it and after it.
    auto both = [&] (bool compare)
    {
        continuous->process (l1.data(), r1.data(), block);
        idling->process (l2.data(), r2.data(), block);
        clock += block;
        if (! compare)
            return;
        for (int i = 0; i < block; ++i)
        {
            outcome.largestOutput = std::max ({ outcome.largestOutput, (double) std::abs (l1[(size_t) i]),
                                                (double) std::abs (r1[(size_t) i]) });
            outcome.largestDifference = std::max ({ outcome.largestDifference, (double) std::abs (l1[(size_t) i] - l2[(size_t) i]),
                                                    (double) std::abs (r1[(size_t) i] - r2[(size_t) i]) });
        }
    };
    auto sound = [&] (double seconds, float offset, bool compare)
    {
        for (int b = 0, from = 0; b < (int) (seconds * rate / block); ++b, from += block)
        {
            fillSound (l1.data(), r1.data(), from, offset);
            fillSound (l2.data(), r2.data(), from, offset);
            both (compare);
        }
    };
    auto silence = [&] (double seconds, double changeAt, bool first)
    {
        const int changeBlock = changeAt >= 0.0 ? (int) (changeAt * rate / block) : -1;
        for (int b = 0; b < (int) (seconds * rate / block); ++b)
        {
            if (b == changeBlock)
            {
                outcome.idled = idleNow (*idling);
                scene.change (*continuous);
                scene.change (*idling);
            }
            std::fill (l1.begin(), l1.end(), 0.0f);
            std::fill (r1.begin(), r1.end(), 0.0f);
            std::fill (l2.begin(), l2.end(), 0.0f);
            std::fill (r2.begin(), r2.end(), 0.0f);
            both (true);
        }
        if (first && changeBlock < 0)
            outcome.idled = idleNow (*idling);
    };

    sound (scene.firstSoundSeconds, scene.firstSoundOffset, false);
    silence (scene.silenceSeconds, scene.changeAt, true);
    sound (0.3, 0.0f, true);
    silence (1.5, -1.0, false);
    return outcome;
}

template <typename Effect>
void expectTwinsAlike (const std::vector<Scene<Effect>>& scenes)
{
    for (const auto& scene : scenes)
    {
        SCOPED_TRACE (scene.name);
        const auto o = play (scene);
        EXPECT_EQ (o.idled, scene.idlesBeforeTheChange) << "the scene does not test what it means to";
        EXPECT_GT (o.largestOutput, 0.1);
        EXPECT_LE (o.largestDifference, 1.0e-6 * o.largestOutput) << "difference " << o.largestDifference
                                                                   << " at a peak of " << o.largestOutput;
    }
}

template <typename Effect>
Scene<Effect> scene (std::string name, std::function<void (Effect&)> setup, double silenceSeconds, double changeAt = -1.0,
                     std::function<void (Effect&)> change = {}, bool idlesBeforeTheChange = true, double firstSoundSeconds = 0.3,
                     float firstSoundOffset = 0.0f)
{
    return { std::move (name), std::move (setup), silenceSeconds, changeAt, std::move (change), idlesBeforeTheChange,
             firstSoundSeconds, firstSoundOffset };
}

/** The change `seconds` before the end of a silence of `silence` seconds. */
double before (double silence, double seconds) { return silence - seconds; }
} // namespace

// Every effect after a silence carries on as if it had computed it, whatever happens in the
// silence: settings moved (heard where they were moved, not over the next sound), the echo's
// delay gliding, its feedback raised past a loop gain of one, or nothing at all (the echo's hiss).
TEST (EffectIdle, EachEffectSoundsAsItsContinuousTwinAfterASilenceInWhichSomethingHappens)
{
    {
        SCOPED_TRACE ("fold");
        auto setup = [] (FoldEffect& e)
        {
            e.prepare (rate, block);
            e.setDriveTarget (0.4f);
            e.setOutputGainTarget (0.8f);
            e.mixControl.setTargets (0.7f, true);
        };
        expectTwinsAlike<FoldEffect> ({
            scene<FoldEffect> ("nothing happens", setup, 2.0),
            scene<FoldEffect> ("switched off 107 ms before the next sound", setup, 1.0, before (1.0, 0.107),
                [] (FoldEffect& e) { e.mixControl.setTargets (0.7f, false); }),
            scene<FoldEffect> ("drive and gain moved", setup, 1.0, before (1.0, 0.107),
                [] (FoldEffect& e) { e.setDriveTarget (0.9f); e.setOutputGainTarget (0.5f); }),
            scene<FoldEffect> ("mix moved", setup, 1.0, before (1.0, 0.107),
                [] (FoldEffect& e) { e.mixControl.setTargets (0.1f, true); }),
        });
    }
    {
        SCOPED_TRACE ("echo");
        auto setupWith = [] (float delay, float feedback, float mix)
        {
            return [=] (EchoEffect& e)
            {
                e.setSeed (5);
                e.prepare (rate, block);
                e.setDelayTimeTarget (delay);
                e.setFeedbackTarget (feedback);
                e.setInputGateTarget (1.0f);
                e.mixControl.setTargets (mix, true);
                e.reset();
            };
        };
        auto delayTo = [] (float seconds) { return [=] (EchoEffect& e) { e.setDelayTimeTarget (seconds); }; };
        expectTwinsAlike<EchoEffect> ({
            // The hiss goes on through the silence and the repeats.
            scene<EchoEffect> ("nothing happens", setupWith (0.1f, 0.3f, 0.6f), 3.0, -1.0, {}, false),
            // A repeat of the sound comes while the delay glides down from 1 s, in the silence.
            scene<EchoEffect> ("the delay glides from 1 s to 50 ms", setupWith (1.0f, 0.0f, 0.5f), 1.5, 0.0,
                delayTo (0.05f), false, 0.2),
            // The tape kept moving: a delay made long after a pause reads the silence recorded
            // meanwhile, not the sound from before it.
            scene<EchoEffect> ("the delay made long after a pause", setupWith (0.05f, 0.0f, 0.5f), 8.6, 0.5,
                delayTo (0.6f), false),
            scene<EchoEffect> ("mix from 0.5 to 1", setupWith (0.1f, 0.3f, 0.5f), 1.0, before (1.0, 0.107),
                [] (EchoEffect& e) { e.mixControl.setTargets (1.0f, true); }, false),
            // A loop gain past one builds up on the hiss alone, as a tape echo does.
            scene<EchoEffect> ("feedback raised to the top", setupWith (0.1f, 0.0f, 0.5f), 15.0, 0.5,
                [] (EchoEffect& e) { e.setFeedbackTarget (1.15f); }, false),
        });
    }
    {
        SCOPED_TRACE ("flanger");
        auto setupWith = [] (float mix, bool noise)
        {
            return [=] (FlangerEffect& e)
            {
                e.setNoiseSeed (3);
                if (! noise)
                    e.setNoiseLevel (0.0f);
                e.prepare (rate, block);
                e.setLfoRate (1.3);
                e.feedback.setTargetValue (0.6f);
                e.mixControl.setTargets (mix, true);
            };
        };
        // The LFO sweeps at 1.3 Hz: a sweep paused during the silence would be far off. The
        // noise of the working settings stays in the fed-back delay through a silence; without
        // it the flanger idles once the slow mode of the shelf in its loop has died (9 s).
        expectTwinsAlike<FlangerEffect> ({
            scene<FlangerEffect> ("nothing happens, with its noise", setupWith (0.6f, true), 10.0, -1.0, {}, false),
            scene<FlangerEffect> ("nothing happens", setupWith (0.6f, false), 10.0),
            // A sound with an offset leaves the most in the shelf's slow mode.
            scene<FlangerEffect> ("still settling 2.5 s after a sound with an offset", setupWith (0.6f, false), 2.5, -1.0, {},
                false, 0.3, 0.3f),
            scene<FlangerEffect> ("mix from 1 to 0", setupWith (1.0f, false), 10.0, before (10.0, 0.107),
                [] (FlangerEffect& e) { e.mixControl.setTargets (0.0f, true); }),
            scene<FlangerEffect> ("regen and depth moved", setupWith (0.6f, false), 10.0, before (10.0, 0.107),
                [] (FlangerEffect& e) { e.feedback.setTargetValue (-0.3f); e.setLfoDepth (0.9f); }),
            scene<FlangerEffect> ("rate moved", setupWith (0.6f, false), 10.0, 9.5, [] (FlangerEffect& e) { e.setLfoRate (5.0); }),
            scene<FlangerEffect> ("switched off", setupWith (0.6f, false), 10.0, before (10.0, 0.107),
                [] (FlangerEffect& e) { e.mixControl.setTargets (0.6f, false); }),
            scene<FlangerEffect> ("its noise switched on", setupWith (0.6f, false), 10.0, before (10.0, 0.3),
                [] (FlangerEffect& e) { e.setNoiseLevel (0.0003f); }),
        });
    }
    {
        SCOPED_TRACE ("spring");
        auto setupWith = [] (float mix, float preDelay)
        {
            return [=] (SpringReverbEffect& e)
            {
                e.prepare (rate, block);
                e.setPreDelay (preDelay);
                e.mixControl.setTargets (mix, true);
            };
        };
        expectTwinsAlike<SpringReverbEffect> ({
            scene<SpringReverbEffect> ("nothing happens", setupWith (0.7f, 0.1f), 8.0),
            scene<SpringReverbEffect> ("mix from 0.3 to 1", setupWith (0.3f, 0.1f), 8.0, before (8.0, 0.107),
                [] (SpringReverbEffect& e) { e.mixControl.setTargets (1.0f, true); }),
            // Gliding down over the next sound, the pre-delay would read it sped up.
            scene<SpringReverbEffect> ("pre-delay shortened and tone moved", setupWith (0.7f, 0.6f), 8.0, before (8.0, 0.15),
                [] (SpringReverbEffect& e) { e.setPreDelay (0.1f); e.setTone (0.2f); }),
            scene<SpringReverbEffect> ("switched off", setupWith (0.7f, 0.1f), 8.0, before (8.0, 0.107),
                [] (SpringReverbEffect& e) { e.mixControl.setTargets (0.7f, false); }),
        });
    }
}
