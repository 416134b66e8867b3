// The editor: opening it (construction to its first full paint) at 100 % and 200 %, the idle
// cost of the window's refresh timer with nothing moving, as a share of one core, and the memory
// of a long session (recolourings, editors opened and closed).

#include "editor/BrelixEditor.h"
#include "editor/BrelixPluginWindow.h"
#include "platform/ProcessUsage.h"
#include "processor/BrelixProcessor.h"
#include "tests/unit/MessagePump.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace
{
/** One editor opened until its panel is built and drawn once. */
std::unique_ptr<BrelixEditor> openDrawnEditor (BrelixProcessor& processor)
{
    auto editor = std::make_unique<BrelixEditor> (processor);
    testing_support::pumpUntil ([&editor] { return ! editor->getWindow().isRecolouring(); });
    auto frame = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    benchmark::DoNotOptimize (frame.getPixelAt (0, 0));
    return editor;
}

/** Construction, then one paint of the whole editor at its size, as its first frame draws it
    (the process's pictures are made by the first run; this times the editors after it). */
void BM_EditorOpen (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    BrelixProcessor processor;
    processor.windowScale = (double) state.range (0) / 100.0;

    for (auto _ : state)
        openDrawnEditor (processor);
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
    testing_support::pumpUntil ([&window] { return ! window.isRecolouring(); });

    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        window.refresh();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

    const double perPass = elapsed.count() / (double) juce::jmax ((benchmark::IterationCount) 1, state.iterations());
    state.counters["core%"] = 100.0 * perPass / (processor.guiRefreshIntervalMs * 1.0e-3);
}
BENCHMARK (BM_EditorIdleRefresh)->Unit (benchmark::kMicrosecond);
} // namespace

namespace
{
double residentMegabytes()
{
    return (double) marlo::platform::ProcessUsage::residentBytes() / (1024.0 * 1024.0);
}

/** A long session in one process: the first editor opened, 20 recolourings from its options
    menu's steps, then 50 editors opened and closed (the two arguments). Resident memory after the first open
    ("first MB"), at the end ("end MB", their difference "growth MB") and the most it reached on
    the way ("most MB"). Run it alone, so that the process is fresh:

        brelix_bench --benchmark_filter=EditorSoak
*/
void BM_EditorSoak (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    BrelixProcessor processor;
    double first = 0.0, end = 0.0, most = 0.0;

    for (auto _ : state)
    {
        auto editor = openDrawnEditor (processor);
        first = residentMegabytes();
        most = first;

        for (int i = 0; i < (int) state.range (0); ++i)
        {
            processor.brightness = BrelixPluginWindow::colourSteps[(size_t) ((i * 5) % 13)].value;
            processor.contrast = BrelixPluginWindow::colourSteps[(size_t) ((i * 3 + 4) % 13)].value;
            editor->getWindow().applyBrightnessContrast();
            testing_support::pumpUntil ([&editor] { return ! editor->getWindow().isRecolouring(); });
            most = std::max (most, residentMegabytes());
        }

        for (int i = 0; i < (int) state.range (1); ++i)
        {
            editor.reset();
            editor = openDrawnEditor (processor);
            most = std::max (most, residentMegabytes());
        }
        end = residentMegabytes();
    }

    state.counters["first MB"] = first;
    state.counters["end MB"] = end;
    state.counters["growth MB"] = end - first;
    state.counters["most MB"] = most;
}
BENCHMARK (BM_EditorSoak)->Args ({ 20, 50 })->ArgNames ({ "recolourings", "editors" })->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();
} // namespace
