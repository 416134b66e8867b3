// What a host's plug-in scan pays inside the product, part by part: the processor's construction,
// its effects' and engine's construction, a preparation at 48 kHz and block 256, and the whole
// cycle. The first run in a process pays for fresh memory as well; bench/host/ measures that
// through the built plug-ins, one process per run.

#include "processor/BrelixProcessor.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
void ensureJuce()
{
    static juce::ScopedJuceInitialiser_GUI juce;
}

template <typename Part>
void construction (benchmark::State& state)
{
    ensureJuce();
    for (auto _ : state)
    {
        auto part = std::make_unique<Part>();
        benchmark::DoNotOptimize (part.get());
    }
}

void BM_SpringReverbConstruction (benchmark::State& state) { construction<marlo::SpringReverbEffect> (state); }
void BM_EchoConstruction (benchmark::State& state) { construction<marlo::EchoEffect> (state); }
void BM_FlangerConstruction (benchmark::State& state) { construction<marlo::FlangerEffect> (state); }
void BM_VoiceEngineConstruction (benchmark::State& state) { construction<marlo::VoiceEngine> (state); }
void BM_ProcessorConstruction (benchmark::State& state) { construction<BrelixProcessor> (state); }

/** Construct, prepare as a host does, destroy. */
void BM_ProcessorScanCycle (benchmark::State& state)
{
    ensureJuce();
    for (auto _ : state)
    {
        auto processor = std::make_unique<BrelixProcessor>();
        processor->setPlayConfigDetails (0, 2, 48000.0, 256);
        processor->prepareToPlay (48000.0, 256);
        processor.reset();
    }
}
} // namespace

BENCHMARK (BM_SpringReverbConstruction)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_EchoConstruction)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_FlangerConstruction)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_VoiceEngineConstruction)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_ProcessorConstruction)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_ProcessorScanCycle)->Unit (benchmark::kMillisecond)->UseRealTime();
