#include "engine/dsp/Simd.h"
#include "engine/voice/LadderFilter.h"
#include "engine/voice/LadderFilterBank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

using namespace marlo;

namespace
{
constexpr int numVoices = LadderFilterBank::maxVoices;
constexpr int blockSize = LadderFilterBank::blockSize;

using Kernels = FilterLanes::Kernels;

/** Every kernel set this processor can run: the plain reference, SSE2 and AVX. */
std::vector<Kernels> kernelSets()
{
    std::vector<Kernels> sets { Kernels::plain };
    if (FilterLanes::fastest() != Kernels::plain)
        sets.push_back (Kernels::sse2);
    if (simd::processorHasAvx())
        sets.push_back (Kernels::avx);
    return sets;
}

const char* nameOf (Kernels k)
{
    return k == Kernels::avx ? "AVX" : k == Kernels::sse2 ? "SSE2" : "plain";
}

/** Sets the bank's rate the way the engine does, with AVX allowed or not; the plain kernels are
    then picked by hand. Leaves AVX allowed again. */
void setRateWith (LadderFilterBank& bank, float rate, Kernels kernels)
{
    simd::allowAvx (kernels == Kernels::avx);
    bank.setRate (rate);
    simd::allowAvx (true);
    if (kernels == Kernels::plain)
        bank.setKernels (Kernels::plain);
    ASSERT_EQ (bank.getKernels(), kernels);
}
} // namespace

// The bank must compute exactly what each voice's own filter computes, whichever voices sound
// together and in whatever order they come, with every kernel set: when the set of voices
// changes from block to block and when the same voices sound on (their state then stays in the
// bank's lanes), when a sounding voice starts afresh, and in a long stretch where every
// voice's cutoff holds still, so that the smoothed coefficients come to rest.
TEST (LadderFilterBank, MatchesTheVoiceFilterSampleForSample)
{
    for (Kernels kernels : kernelSets())
    {
        for (float rate : { 44100.0f, 48000.0f, 96000.0f, 176400.0f, 22050.0f })
        {
            std::vector<LadderFilter> reference (numVoices);
            LadderFilterBank bank;
            for (auto& f : reference)
                f.setRate (rate);
            setRateWith (bank, rate, kernels);
            ASSERT_EQ (bank.getOversampling(), reference[0].getOversampling());
            for (int v = 0; v < numVoices; ++v)
                bank.settle (v, reference[(size_t) v].getFeedbackTarget(), reference[(size_t) v].getStageTarget());

            std::mt19937 random (77);
            std::uniform_real_distribution<float> unit (0.0f, 1.0f);
            std::vector<int> order (numVoices);
            std::iota (order.begin(), order.end(), 0);
            int count = 0;

            for (int block = 0; block < 800; ++block)
            {
                if (block == 0 || random() % 3 == 0)
                {
                    std::shuffle (order.begin(), order.end(), random);
                    count = (int) (random() % (numVoices + 1));
                }
                const bool cutoffsHold = block >= 200 && block < 700;

                if (count > 0 && random() % 8 == 0)
                {
                    const int v = order[(size_t) (random() % (unsigned) count)];
                    auto& f = reference[(size_t) v];
                    f.settleCoefficients();
                    bank.settle (v, f.getFeedbackTarget(), f.getStageTarget());
                }

                float expected[numVoices][blockSize], actual[numVoices][blockSize];
                float* blocks[numVoices];
                float feedback[numVoices], stage[numVoices];
                int voices[numVoices];

                for (int i = 0; i < count; ++i)
                {
                    const int v = order[(size_t) i];
                    auto& f = reference[(size_t) v];
                    const float cutoff = 10.0f + 18000.0f * unit (random) * unit (random);
                    const float resonance = unit (random) < 0.3f ? 1.0f : unit (random);
                    if (! cutoffsHold)
                        f.setCutoffAndResonance (cutoff, resonance);

                    // Mostly moderate input, now and then far beyond the limiters' knees.
                    const float scale = unit (random) < 0.2f ? 8.0f : 0.6f;
                    for (int s = 0; s < blockSize; ++s)
                        expected[v][s] = actual[i][s] = scale * (2.0f * unit (random) - 1.0f);

                    voices[i] = v;
                    blocks[i] = actual[i];
                    feedback[i] = f.getFeedbackTarget();
                    stage[i] = f.getStageTarget();
                    f.processBlock (expected[v]);
                }

                bank.process (count, voices, blocks, feedback, stage);

                for (int i = 0; i < count; ++i)
                    for (int s = 0; s < blockSize; ++s)
                        ASSERT_EQ (actual[i][s], expected[voices[i]][s])
                            << nameOf (kernels) << ", " << rate << " Hz, block " << block << ", voice " << voices[i];
            }
        }
    }
}

TEST (LadderFilterBank, NonFiniteInputClearsOnlyThatVoice)
{
    for (Kernels kernels : kernelSets())
    {
        SCOPED_TRACE (nameOf (kernels));
        LadderFilter reference[2];
        LadderFilterBank bank;
        for (auto& f : reference)
        {
            f.setRate (48000.0f);
            f.setCutoffAndResonance (2000.0f, 0.9f);
        }
        setRateWith (bank, 48000.0f, kernels);

        int voices[2] = { 3, 9 };
        float feedback[2] = { reference[0].getFeedbackTarget(), reference[1].getFeedbackTarget() };
        float stage[2] = { reference[0].getStageTarget(), reference[1].getStageTarget() };

        for (int block = 0; block < 40; ++block)
        {
            float a[blockSize], b[blockSize];
            std::fill (a, a + blockSize, 0.3f);
            std::fill (b, b + blockSize, 0.3f);
            if (block == 20)
                a[5] = std::nanf ("");

            float* blocks[2] = { a, b };
            bank.process (2, voices, blocks, feedback, stage);

            for (int s = 0; s < blockSize; ++s)
            {
                ASSERT_TRUE (std::isfinite (a[s]));
                ASSERT_TRUE (std::isfinite (b[s]));
            }
            if (block == 20)
            {
                for (int s = 0; s < blockSize; ++s)
                    EXPECT_EQ (a[s], 0.0f);
            }
        }

        EXPECT_NE (bank.getStage (9, 4), 0.0f);
        EXPECT_TRUE (std::isfinite (bank.getStage (3, 4)));
    }
}
