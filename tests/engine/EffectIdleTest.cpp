#include "engine/effects/EchoEffect.h"
#include "engine/effects/FlangerEffect.h"
#include "engine/effects/FoldEffect.h"
#include "engine/effects/SpringReverbEffect.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using namespace marlo;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;

/** A chord of two sines from sample `start` of a sound, at a peak of 0.7. */
void fillSound (float* left, float* right, int64_t start)
{
    for (int i = 0; i < block; ++i)
    {
        const double t = (double) (start + i) / rate;
        left[i] = (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 330.0 * t)
                           + 0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * 2200.0 * t));
        right[i] = (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 247.0 * t));
    }
}

struct Outcome
{
    bool idleAtTheEnd = false;
    bool idleOutputWasZero = true;
    bool continuousWasQuiet = true;
    double largestDifference = 0.0;
    double largestSound = 0.0;
};

/**
    The same effect twice with the same settings and seeds: a sound, a long silence, the sound
    again. The reference never sees exact silence (its input then holds 1e-20, far below any
    sound), so it computes every block; the other idles. The second sound is compared from
    `compareFrom` seconds after its start.
*/
template <typename Effect, typename Setup>
Outcome playSoundSilenceSound (Setup&& setup, double silenceSeconds, double compareFrom)
{
    juce::ScopedNoDenormals noDenormals;
    auto reference = std::make_unique<Effect>();
    auto idling = std::make_unique<Effect>();
    setup (*reference);
    setup (*idling);

    Outcome outcome;
    std::vector<float> l1 (block), r1 (block), l2 (block), r2 (block);
    const int soundBlocks = (int) (0.4 * rate / block);
    const int silentBlocks = (int) (silenceSeconds * rate / block);
    const int compareBlock = (int) (compareFrom * rate / block);
    int64_t clock = 0;

    auto both = [&]
    {
        reference->process (l1.data(), r1.data(), block);
        idling->process (l2.data(), r2.data(), block);
        clock += block;
    };

    for (int b = 0; b < soundBlocks; ++b)
    {
        fillSound (l1.data(), r1.data(), clock);
        fillSound (l2.data(), r2.data(), clock);
        both();
    }

    bool wasIdle = false;
    for (int b = 0; b < silentBlocks; ++b)
    {
        std::fill (l1.begin(), l1.end(), 1.0e-30f);
        std::fill (r1.begin(), r1.end(), 1.0e-30f);
        std::fill (l2.begin(), l2.end(), 0.0f);
        std::fill (r2.begin(), r2.end(), 0.0f);
        both();

        for (int i = 0; i < block; ++i)
        {
            if (wasIdle && (l2[(size_t) i] != 0.0f || r2[(size_t) i] != 0.0f))
                outcome.idleOutputWasZero = false;
            if (b >= silentBlocks / 2 && (std::abs (l1[(size_t) i]) > 1.0e-6f || std::abs (r1[(size_t) i]) > 1.0e-6f))
                outcome.continuousWasQuiet = false;
        }
        wasIdle = idling->isIdle();
    }
    outcome.idleAtTheEnd = idling->isIdle();

    for (int b = 0; b < soundBlocks; ++b)
    {
        fillSound (l1.data(), r1.data(), b * block);
        fillSound (l2.data(), r2.data(), b * block);
        both();

        if (b < compareBlock)
            continue;
        for (int i = 0; i < block; ++i)
        {
            outcome.largestSound = std::max ({ outcome.largestSound, (double) std::abs (l1[(size_t) i]), (double) std::abs (r1[(size_t) i]) });
            outcome.largestDifference = std::max ({ outcome.largestDifference, (double) std::abs (l1[(size_t) i] - l2[(size_t) i]),
                                                    (double) std::abs (r1[(size_t) i] - r2[(size_t) i]) });
        }
    }
    return outcome;
}

void expectSeamless (const Outcome& o, bool quietInSilence = true)
{
    EXPECT_TRUE (o.idleAtTheEnd);
    EXPECT_TRUE (o.idleOutputWasZero);
    if (quietInSilence)
    {
        EXPECT_TRUE (o.continuousWasQuiet) << "the reference is not silent: the comparison means nothing";
    }
    EXPECT_GT (o.largestSound, 0.1);
    EXPECT_LE (o.largestDifference, 1.0e-6 * o.largestSound) << "difference " << o.largestDifference;
}
} // namespace

TEST (EffectIdle, AfterASilenceEachEffectCarriesOnAsIfItHadRun)
{
    {
        SCOPED_TRACE ("fold");
        expectSeamless (playSoundSilenceSound<FoldEffect> ([] (FoldEffect& e)
        {
            e.prepare (rate, block);
            e.setDriveTarget (0.4f);
            e.setOutputGainTarget (0.8f);
            e.mixControl.setTargets (0.7f, true);
        }, 2.0, 0.0));
    }
    {
        // The LFO sweeps at 1.3 Hz: a sweep paused during the silence would be far off.
        SCOPED_TRACE ("flanger");
        expectSeamless (playSoundSilenceSound<FlangerEffect> ([] (FlangerEffect& e)
        {
            e.prepare (rate, block);
            e.setNoiseLevel (0.0f);
            e.setLfoRate (1.3);
            e.feedback.setTargetValue (0.6f);
            e.mixControl.setTargets (0.6f, true);
        }, 4.0, 0.0));
    }
    {
        // The repeats of the second sound come 0.1 s after it: until then the reference plays
        // the tape hiss of the silence, which the idle echo did not record. The wow and the level
        // drift move the repeats' times and levels far more than -120 dB if they stood still.
        SCOPED_TRACE ("echo");
        expectSeamless (playSoundSilenceSound<EchoEffect> ([] (EchoEffect& e)
        {
            e.setSeed (5);
            e.prepare (rate, block);
            e.setDelayTimeTarget (0.1f);
            e.setFeedbackTarget (0.0f);
            e.setInputGateTarget (1.0f);
            e.mixControl.setTargets (0.8f, true);
            e.reset();
        }, 3.0, 0.15), false);
    }
    {
        SCOPED_TRACE ("spring");
        expectSeamless (playSoundSilenceSound<SpringReverbEffect> ([] (SpringReverbEffect& e)
        {
            e.prepare (rate, block);
            e.setPreDelay (0.1f);
            e.mixControl.setTargets (0.7f, true);
        }, 8.0, 0.0));
    }
}

TEST (EffectIdle, TheEchoIdlesOnlyOnceItsRepeatsHaveFallenBy120Decibels)
{
    // Loop gain: the feedback times the tape's slope at silence, 2 / sqrt (pi).
    struct Case
    {
        float feedback;
        double delay;
        double idleBefore; // seconds after the sound; 0: never
    };
    const Case cases[] = {
        { 0.0f, 0.25, 0.45 },  // one delay and the filters
        { 0.5f, 0.25, 7.0 },   // 25 repeats of 0.25 s
        { 0.9f, 0.02, 0.0 },   // a loop gain above 1: the repeats never end
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.feedback);
        EchoEffect echo;
        echo.setSeed (1);
        echo.prepare (rate, block);
        echo.setDelayTimeTarget ((float) c.delay);
        echo.setFeedbackTarget (c.feedback);
        echo.setInputGateTarget (1.0f);
        echo.mixControl.setTargets (0.5f, true);

        std::vector<float> l (block), r (block);
        for (int b = 0; b < 20; ++b)
        {
            fillSound (l.data(), r.data(), b * block);
            echo.process (l.data(), r.data(), block);
        }

        const double loopGain = c.feedback * 1.1283791670955126;
        const double repeats = loopGain > 0.0 ? std::ceil (std::log (1.0e-6) / std::log (loopGain)) : 0.0;
        const double tail = (repeats + 1.0) * (c.delay + 0.0008) + 0.1;

        double idleAfter = 0.0;
        for (int b = 0; b < (int) (10.0 * rate / block) && idleAfter == 0.0; ++b)
        {
            std::fill (l.begin(), l.end(), 0.0f);
            std::fill (r.begin(), r.end(), 0.0f);
            echo.process (l.data(), r.data(), block);
            if (echo.isIdle())
                idleAfter = (double) (b + 1) * block / rate;
        }

        if (c.idleBefore == 0.0)
        {
            EXPECT_EQ (idleAfter, 0.0);
            EXPECT_EQ (echo.tailSamples(), EffectIdleGate::endless);
        }
        else
        {
            EXPECT_GT (idleAfter, tail);
            EXPECT_LT (idleAfter, c.idleBefore);
        }
    }
}
