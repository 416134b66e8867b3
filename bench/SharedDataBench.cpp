// The shared image store: building it (inside every processor construction, so inside every
// host's plug-in scan), the recolouring step alone, a whole recolouring pass, and a processor
// constructed with a stored brightness.

#include "processor/BrelixProcessor.h"
#include "widgets/SharedData.h"

#include <benchmark/benchmark.h>

namespace
{
void ensureJuce()
{
    static juce::ScopedJuceInitialiser_GUI juce;
}

/** The first request of a process: nobody holds a store, so it decodes every picture. */
void BM_SharedDataFirstInstance (benchmark::State& state)
{
    ensureJuce();
    for (auto _ : state)
    {
        auto store = SharedData::getSharedInstance();
        benchmark::DoNotOptimize (store.get());
    }
}
BENCHMARK (BM_SharedDataFirstInstance)->Unit (benchmark::kMillisecond)->UseRealTime();

/** Recolouring all 46 decoded pictures (about 34.5 million pixels). */
void BM_SharedDataRecolourStep (benchmark::State& state)
{
    ensureJuce();
    const auto originals = SharedData::decodeAll();
    juce::int64 pixels = 0;
    for (auto& image : originals)
        pixels += (juce::int64) image.getWidth() * image.getHeight();

    for (auto _ : state)
    {
        auto set = SharedData::recolourAll (originals, 0.2f, 0.1f);
        benchmark::DoNotOptimize (set[0]);
    }
    state.counters["Mpixel/s"] = benchmark::Counter ((double) pixels * 1.0e-6 * (double) state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (BM_SharedDataRecolourStep)->Unit (benchmark::kMillisecond)->UseRealTime();

/** A whole pass from a recoloured set: recolour the decoded pictures, publish. */
void BM_SharedDataWholePass (benchmark::State& state)
{
    ensureJuce();
    auto store = SharedData::getSharedInstance();
    store->setBrightnessContrast (0.1f, 0.1f);
    bool flip = false;
    for (auto _ : state)
    {
        flip = ! flip;
        store->setBrightnessContrast (flip ? 0.2f : 0.3f, 0.1f);
    }
    store->setBrightnessContrast (0.0f, 0.0f);
}
BENCHMARK (BM_SharedDataWholePass)->Unit (benchmark::kMillisecond)->UseRealTime();

/** A processor built while no store exists, applying a stored brightness as its constructor does. */
void BM_ProcessorConstructionWithStoredBrightness (benchmark::State& state)
{
    ensureJuce();
    for (auto _ : state)
    {
        BrelixProcessor processor;
        processor.sharedData->setBrightnessContrast (0.2f, 0.0f);
        benchmark::DoNotOptimize (processor.sharedData.get());
    }
}
BENCHMARK (BM_ProcessorConstructionWithStoredBrightness)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace
