// The wavefolder and the echo switched on at 48 kHz in blocks of 256, and the four effects in a
// chain, playing and in silence once their tails have passed: one iteration is one second of
// audio, so the time per iteration is the cost of a second of sound. In silence the echo's tape
// hiss and the flanger's noise keep them (and the effects after them) running; with those two
// off (hissing:0) the wavefolder and the spring idle.

#include "engine/effects/EchoEffect.h"
#include "engine/effects/FlangerEffect.h"
#include "engine/effects/FoldEffect.h"
#include "engine/effects/SpringReverbEffect.h"

#include <benchmark/benchmark.h>

#include <cmath>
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
/** The four effects on at the instrument's default settings, in the default order. */
struct EffectChain
{
    EffectChain()
    {
        fold->setDriveTarget (0.25f);
        fold->setOutputGainTarget (1.0f / (std::pow (0.25f, 0.4f) + 1.0f));
        echo->setDelayTimeTarget (0.25f);
        echo->setFeedbackTarget (0.2875f);
        echo->setInputGateTarget (1.0f);
        flanger->setLfoRate (0.5);
        flanger->setLfoDepth (0.75f);
        for (auto* mix : { &fold->mixControl, &echo->mixControl, &spring->mixControl, &flanger->mixControl })
            mix->setTargets (0.5f, true);

        fold->prepare (benchRate, benchBlock);
        echo->prepare (benchRate, benchBlock);
        spring->prepare (benchRate, benchBlock);
        flanger->prepare (benchRate, benchBlock);
    }

    void process (float* left, float* right, int n) noexcept
    {
        echo->process (left, right, n);
        fold->process (left, right, n);
        flanger->process (left, right, n);
        spring->process (left, right, n);
    }

    /** The echo and the flanger off (at once, without their fades). */
    void switchOffTheHissingEffects() noexcept
    {
        echo->mixControl.enable.settleAt (0.0f);
        flanger->mixControl.enable.settleAt (0.0f);
    }

    bool isIdle() const noexcept { return fold->isIdle() && spring->isIdle(); }

    std::unique_ptr<FoldEffect> fold = std::make_unique<FoldEffect>();
    std::unique_ptr<EchoEffect> echo = std::make_unique<EchoEffect>();
    std::unique_ptr<FlangerEffect> flanger = std::make_unique<FlangerEffect>();
    std::unique_ptr<SpringReverbEffect> spring = std::make_unique<SpringReverbEffect>();
};

void BM_EffectChain (benchmark::State& state)
{
    EffectChain chain;
    runOneSecond (state, chain);
}

void BM_EffectChainInSilence (benchmark::State& state)
{
    // A second of sound, then silence until every tail has passed (12 s; with the hissing
    // effects off, until the others idle).
    const bool hissing = state.range (0) != 0;
    EffectChain chain;
    const StereoSignal source;
    std::vector<float> left (benchBlock), right (benchBlock);
    for (int pos = 0; pos + benchBlock <= framesPerSecond; pos += benchBlock)
    {
        std::copy_n (source.left.data() + pos, benchBlock, left.data());
        std::copy_n (source.right.data() + pos, benchBlock, right.data());
        chain.process (left.data(), right.data(), benchBlock);
    }
    if (! hissing)
        chain.switchOffTheHissingEffects();
    for (int block = 0; block < 60 * framesPerSecond / benchBlock && (hissing ? block < 12 * framesPerSecond / benchBlock
                                                                                : ! chain.isIdle()); ++block)
    {
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
        chain.process (left.data(), right.data(), benchBlock);
    }
    if (! hissing && ! chain.isIdle())
        state.SkipWithError ("the chain did not go idle within a minute of silence");

    for (auto _ : state)
    {
        for (int pos = 0; pos < framesPerSecond; pos += benchBlock)
        {
            std::fill (left.begin(), left.end(), 0.0f);
            std::fill (right.begin(), right.end(), 0.0f);
            chain.process (left.data(), right.data(), benchBlock);
            benchmark::DoNotOptimize (left.data());
        }
        benchmark::ClobberMemory();
    }

    state.counters["realtime"] = benchmark::Counter (1.0, benchmark::Counter::kIsIterationInvariantRate);
}
} // namespace

BENCHMARK (BM_FoldEffect)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_EchoEffect)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_EffectChain)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_EffectChainInSilence)->ArgNames ({ "hissing" })->Arg (1)->Arg (0)->Unit (benchmark::kMicrosecond);
