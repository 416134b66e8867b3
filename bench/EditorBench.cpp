// The editor: opening it (construction to its first full paint) at 100 % and 200 %, and the idle
// cost of the window's refresh timer with nothing moving, as a share of one core.

#include "editor/BrelixEditor.h"
#include "editor/BrelixPluginWindow.h"
#include "processor/BrelixProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
/** Construction, then one paint of the whole editor at its size, as its first frame draws it. */
void BM_EditorOpen (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    BrelixProcessor processor;
    processor.windowScale = (double) state.range (0) / 100.0;

    for (auto _ : state)
    {
        BrelixEditor editor (processor);
        auto frame = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
        benchmark::DoNotOptimize (frame.getPixelAt (0, 0));
    }
}
BENCHMARK (BM_EditorOpen)->Arg (100)->Arg (200)->Unit (benchmark::kMillisecond)->UseRealTime();

/** One pass of the refresh timer with nothing changed; "core%" is the share of one core that
    the timer takes at its interval. */
void BM_EditorIdleRefresh (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    BrelixProcessor processor;
    BrelixEditor editor (processor);
    auto& window = editor.getWindow();

    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        window.refresh();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

    const double perPass = elapsed.count() / (double) juce::jmax ((benchmark::IterationCount) 1, state.iterations());
    state.counters["core%"] = 100.0 * perPass / (processor.guiRefreshIntervalMs * 1.0e-3);
}
BENCHMARK (BM_EditorIdleRefresh)->Unit (benchmark::kMicrosecond);
} // namespace
