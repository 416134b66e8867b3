/*
 * Measures the flanger's cost on one second of stereo audio at 48 kHz. The source signal is built
 * once before timing: a 220 Hz sine with a little noise, added on the left and subtracted on the
 * right. Each iteration copies that second into 256-sample buffers block by block, and the flanger
 * processes each block in place. Items processed count the samples of one channel.
 */
#include "engine/effects/FlangerEffect.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace marlo;

// The flanger switched on at 48 kHz in blocks of 256: one iteration is one second of stereo audio.
static void flangerSecondOfAudio (benchmark::State& state)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    constexpr int secondLength = (int) rate;

    // Flushes denormals for this scope, so tiny values that decay in the delay lines do not slow
    // the timed loop.
    juce::ScopedNoDenormals noDenormals;

    FlangerEffect flanger;
    flanger.mixControl.setTargets (0.5f, true);
    flanger.setLfoRate (0.5);
    flanger.setLfoDepth (0.75f);
    flanger.feedback.setTargetValue (0.4f);
    flanger.prepare (rate, blockSize);

    std::vector<float> sourceLeft ((size_t) secondLength), sourceRight ((size_t) secondLength);
    juce::Random random (7);
    for (int i = 0; i < secondLength; ++i)
    {
        const float tone = 0.3f * (float) std::sin (2.0 * 3.141592653589793 * 220.0 * i / rate);
        sourceLeft[(size_t) i] = tone + 0.05f * (random.nextFloat() - 0.5f);
        sourceRight[(size_t) i] = tone - 0.05f * (random.nextFloat() - 0.5f);
    }

    // These buffers are refilled from the source before every call, because process overwrites
    // them.
    std::vector<float> left (blockSize), right (blockSize);

    for (auto _ : state)
    {
        for (int pos = 0; pos < secondLength; pos += blockSize)
        {
            // 48000 is not a multiple of 256 (187.5 blocks), so the last block holds only 128
            // samples.
            const int n = std::min (blockSize, secondLength - pos);
            std::copy_n (sourceLeft.data() + pos, n, left.data());
            std::copy_n (sourceRight.data() + pos, n, right.data());
            flanger.process (left.data(), right.data(), n);
            benchmark::DoNotOptimize (left.data());
            benchmark::DoNotOptimize (right.data());
        }
        benchmark::ClobberMemory();
    }

    // Each iteration adds 48000 samples.
    state.SetItemsProcessed (state.iterations() * secondLength);
}
BENCHMARK (flangerSecondOfAudio)->Unit (benchmark::kMillisecond);
