// The voices' filter bank alone: one 16-sample block of N voices per iteration at 48 kHz (the
// filters oversample by four inside; filterBankFactor runs the other factors), with every voice's cutoff moving from block to block as
// the envelopes move it. "avx:0" turns the AVX kernels off. The "voiceBlocks" rate is voice blocks
// per second: its inverse is the cost of one voice's block.

#include "engine/dsp/Simd.h"
#include "engine/voice/LadderFilter.h"
#include "engine/voice/LadderFilterBank.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

using namespace marlo;

namespace
{
void runFilterBank (benchmark::State& state, float rate)
{
    constexpr int numBlocks = 64; // a pattern of cutoffs that repeats
    constexpr int n = LadderFilterBank::blockSize;
    const int numVoices = (int) state.range (0);

    simd::allowAvx (state.range (1) != 0);
    auto bank = std::make_unique<LadderFilterBank>();
    bank->setRate (rate);
    simd::allowAvx (true);

    // Per voice: a saw at its own pitch, and the targets of its filter for each block.
    LadderFilter filter;
    filter.setRate (rate);
    alignas (16) float input[LadderFilterBank::maxVoices][numBlocks][n];
    float feedback[numBlocks][LadderFilterBank::maxVoices], stage[numBlocks][LadderFilterBank::maxVoices];
    int voices[LadderFilterBank::maxVoices];

    for (int v = 0; v < numVoices; ++v)
    {
        voices[v] = v;
        float phase = 0.0f;
        const float increment = 110.0f * std::pow (2.0f, (float) v / 5.0f) / rate;
        for (int b = 0; b < numBlocks; ++b)
        {
            for (int s = 0; s < n; ++s)
            {
                input[v][b][s] = 0.8f * (phase - 0.5f);
                phase += increment;
                phase -= std::floor (phase);
            }
            filter.setCutoffAndResonance (400.0f + 60.0f * (float) ((b * 7 + v * 3) % numBlocks), 0.8f);
            feedback[b][v] = filter.getFeedbackTarget();
            stage[b][v] = filter.getStageTarget();
        }
        bank->settle (v, feedback[0][v], stage[0][v]);
    }

    alignas (16) float work[LadderFilterBank::maxVoices][n];
    float* blocks[LadderFilterBank::maxVoices];
    for (int v = 0; v < numVoices; ++v)
        blocks[v] = work[v];

    int b = 0;
    for (auto _ : state)
    {
        for (int v = 0; v < numVoices; ++v)
            std::copy_n (input[v][b], n, work[v]);
        bank->process (numVoices, voices, blocks, feedback[b], stage[b]);
        benchmark::DoNotOptimize (work);
        b = (b + 1) % numBlocks;
    }

    state.counters["voiceBlocks"] = benchmark::Counter ((double) numVoices * (double) state.iterations(), benchmark::Counter::kIsRate);
}

void filterBank (benchmark::State& state)
{
    runFilterBank (state, 48000.0f);
}

// The same at the voice rates that give the other oversampling factors inside the filters:
// 1 (192 kHz), 2 (96 kHz, the engine's rate with Oversampling on) and 8 (22.05 kHz).
void filterBankFactor (benchmark::State& state)
{
    const int factor = (int) state.range (2);
    runFilterBank (state, factor == 1 ? 192000.0f : factor == 2 ? 96000.0f : 22050.0f);
}
} // namespace

BENCHMARK (filterBank)->ArgNames ({ "voices", "avx" })->ArgsProduct ({ { 1, 2, 3, 4, 8, 12, 16 }, { 0, 1 } })->Unit (benchmark::kNanosecond);
BENCHMARK (filterBankFactor)->ArgNames ({ "voices", "avx", "factor" })->ArgsProduct ({ { 1, 8, 16 }, { 0, 1 }, { 1, 2, 8 } })->Unit (benchmark::kNanosecond);
