// The shared image store: its first read (the first editor of a process decodes every picture),
// the recolouring step alone, a whole recolouring pass, and a processor constructed with a stored
// brightness whose pictures are then read.

#include "processor/BrelixProcessor.h"
#include "widgets/SharedData.h"

#include <benchmark/benchmark.h>

namespace
{
void ensureJuce()
{
    static juce::ScopedJuceInitialiser_GUI juce;
}

/** The first read of a fresh store: it decodes every picture, several at a time. */
void BM_SharedDataFirstRead (benchmark::State& state)
{
    ensureJuce();
    for (auto _ : state)
    {
        auto store = SharedData::getSharedInstance();
        benchmark::DoNotOptimize (store->getImage (SharedImageSlot::background));
    }
}
BENCHMARK (BM_SharedDataFirstRead)->Unit (benchmark::kMillisecond)->UseRealTime();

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

/** A whole pass from a recoloured set: decode every picture again, recolour it, publish. */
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

/** A processor built while no store exists, with a stored brightness as its constructor leaves it
    to the first read, and its pictures read (decoded and recoloured in one go). */
void BM_ProcessorConstructionWithStoredBrightness (benchmark::State& state)
{
    ensureJuce();
    for (auto _ : state)
    {
        BrelixProcessor processor;
        processor.sharedData->deferBrightnessContrast (0.2f, 0.0f);
        benchmark::DoNotOptimize (processor.sharedData->getImage (SharedImageSlot::background));
    }
}
BENCHMARK (BM_ProcessorConstructionWithStoredBrightness)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace
