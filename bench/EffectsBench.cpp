// The wavefolder and the echo switched on at 48 kHz in blocks of 256: one iteration is one second
// of audio, so the time per iteration is the cost of a second of sound.

#include "engine/effects/EchoEffect.h"
#include "engine/effects/FoldEffect.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace marlo;

namespace
{
constexpr double benchRate = 48000.0;
constexpr int benchBlock = 256;
constexpr int framesPerSecond = 48000;

struct StereoSignal
{
    StereoSignal()
    {
        juce::Random random (1);
        for (int i = 0; i < framesPerSecond; ++i)
        {
            left[(size_t) i] = 0.5f * (random.nextFloat() * 2.0f - 1.0f);
            right[(size_t) i] = 0.5f * (random.nextFloat() * 2.0f - 1.0f);
        }
    }

    std::vector<float> left = std::vector<float> (framesPerSecond);
    std::vector<float> right = std::vector<float> (framesPerSecond);
};

template <typename Effect>
void runOneSecond (benchmark::State& state, Effect& effect)
{
    juce::ScopedNoDenormals noDenormals;
    const StereoSignal source;
    std::vector<float> left (benchBlock), right (benchBlock);

    for (auto _ : state)
    {
        for (int pos = 0; pos < framesPerSecond; pos += benchBlock)
        {
            const int n = std::min (benchBlock, framesPerSecond - pos);
            std::copy_n (source.left.data() + pos, n, left.data());
            std::copy_n (source.right.data() + pos, n, right.data());
            effect.process (left.data(), right.data(), n);
            benchmark::DoNotOptimize (left.data());
            benchmark::DoNotOptimize (right.data());
        }
        benchmark::ClobberMemory();
    }

    state.counters["realtime"] = benchmark::Counter (1.0, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_FoldEffect (benchmark::State& state)
{
    auto fold = std::make_unique<FoldEffect>();
    fold->setDriveTarget (0.5f);
    fold->setOutputGainTarget (0.8f);
    fold->mixControl.setTargets (0.7f, true);
    fold->prepare (benchRate, 512);
    fold->reset();
    runOneSecond (state, *fold);
}

void BM_EchoEffect (benchmark::State& state)
{
    auto echo = std::make_unique<EchoEffect>();
    echo->setDelayTimeTarget (0.375f);
    echo->setFeedbackTarget (0.6f);
    echo->setInputGateTarget (1.0f);
    echo->mixControl.setTargets (0.5f, true);
    echo->prepare (benchRate, 512);
    echo->reset();
    runOneSecond (state, *echo);
}
} // namespace

BENCHMARK (BM_FoldEffect)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_EchoEffect)->Unit (benchmark::kMicrosecond);
