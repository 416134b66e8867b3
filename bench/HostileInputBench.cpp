// Inputs from outside at the sizes a broken file or host can reach: settings files of as many
// attributes as the reader accepts, up to its bound of 1 MiB (read at every processor
// construction, so in every host's plug-in scan, and written by every settings save), one host block far longer than prepared
// that carries many MIDI events, and one block of the prepared length with more MIDI than its
// reserved room.

#include "processor/AttributeDocument.h"
#include "processor/BrelixProcessor.h"
#include "processor/GlobalSettings.h"
#include "DenseSettingsFile.h"

#include <benchmark/benchmark.h>

namespace
{
void ensureJuce()
{
    static juce::ScopedJuceInitialiser_GUI juce;
}

/** Both settings files at this size, as dense as the product writes them (the maker's keeps
    the news switched off). False when the reader would not take them whole. */
bool writeSettingsFiles (juce::int64 bytes)
{
    marlo::GlobalSettings settings;
    const std::pair<juce::File, juce::String> files[] = {
        { settings.getProductSettingsFile(), bench_support::denseSettingsText (settings.getProductRootTag().toStdString(), "WindowSize=\"1.5\"", bytes) },
        { settings.getMakerSettingsFile(), bench_support::denseSettingsText (settings.getMakerRootTag().toStdString(), "VK-pn1=\"0\"", bytes) },
    };

    bool taken = true;
    for (const auto& [file, text] : files)
    {
        file.replaceWithText (text);
        const auto document = marlo::AttributeDocument::parse (text);
        const auto keys = file == settings.getProductSettingsFile() ? marlo::GlobalSettings::productKeys() : marlo::GlobalSettings::makerKeys();
        taken = taken && (bytes == 0 || (document.has_value() && marlo::GlobalSettings::documentSize (*document, keys) <= marlo::GlobalSettings::maxSettingsFileBytes));
    }
    return taken;
}

void restoreSettingsFiles()
{
    writeSettingsFiles (0);
}

/** Times one block of the processor per iteration, each with a fresh copy of the events. */
void timeBlocks (benchmark::State& state, BrelixProcessor& processor, juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& events)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        juce::MidiBuffer midi (events);
        state.ResumeTiming();
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
}

/** Reading the product settings file. */
void BM_SettingsRead (benchmark::State& state)
{
    ensureJuce();
    if (! writeSettingsFiles (state.range (0)))
        state.SkipWithError ("the reader does not take the files");
    marlo::GlobalSettings settings;

    for (auto _ : state)
    {
        settings.loadProductSettings();
        benchmark::DoNotOptimize (settings.getProductDouble (marlo::GlobalSettings::windowSizeKey, 1.0));
    }

    restoreSettingsFiles();
}
static_assert (bench_support::settingsFileLimit == marlo::GlobalSettings::maxSettingsFileBytes);

/** The sizes of the settings files, up to the largest that is taken. */
void settingsFileSizes (benchmark::internal::Benchmark* b)
{
    for (const juce::int64 bytes : { 1024LL, 8 * 1024LL, 64 * 1024LL, bench_support::largestDenseSettingsFile })
        b->Arg (bytes);
}

BENCHMARK (BM_SettingsRead)->ArgName ("bytes")->Apply (settingsFileSizes)->Unit (benchmark::kMillisecond)->UseRealTime();

/** Reading, changing and writing it back, as a settings save does (with room for the keys that
    the save adds). */
void BM_SettingsSave (benchmark::State& state)
{
    ensureJuce();
    if (! writeSettingsFiles (state.range (0) - 512))
        state.SkipWithError ("the reader does not take the files");
    marlo::GlobalSettings settings;
    marlo::GlobalSettings::ProductPreferences preferences;

    for (auto _ : state)
    {
        preferences.windowSize = preferences.windowSize == 1.25 ? 1.5 : 1.25;
        if (! settings.writeProductPreferences (preferences))
            state.SkipWithError ("the save failed");
    }

    restoreSettingsFiles();
}
BENCHMARK (BM_SettingsSave)->ArgName ("bytes")->Apply (settingsFileSizes)->Unit (benchmark::kMillisecond)->UseRealTime();

/** A processor's construction (which reads both settings files) with both at this size; the
    first construction in the process, which loads the interface images, is not timed. */
void BM_ProcessorConstructionWithSettingsFiles (benchmark::State& state)
{
    ensureJuce();
    auto first = std::make_unique<BrelixProcessor>();
    if (! writeSettingsFiles (state.range (0)))
        state.SkipWithError ("the reader does not take the files");

    for (auto _ : state)
    {
        auto processor = std::make_unique<BrelixProcessor>();
        benchmark::DoNotOptimize (processor.get());
        state.PauseTiming();
        if (state.range (0) > 0 && processor->windowScale != 1.5)
            state.SkipWithError ("the product settings were not read");
        processor.reset();
        state.ResumeTiming();
    }

    restoreSettingsFiles();
}
BENCHMARK (BM_ProcessorConstructionWithSettingsFiles)->ArgName ("bytes")->Arg (0)->Arg (8 * 1024)->Arg (64 * 1024)
    ->Arg (bench_support::largestDenseSettingsFile)->Unit (benchmark::kMillisecond)->UseRealTime();

/** One 65,536-sample block with this many note events spread over it, after preparing for one
    sample: the block is rendered in 65,536 chunks. */
void BM_OversizedBlockWithManyEvents (benchmark::State& state)
{
    ensureJuce();
    constexpr int blockLength = 65536;
    const int numEvents = (int) state.range (0);

    auto processor = std::make_unique<BrelixProcessor>();
    processor->prepareToPlay (48000.0, 1);
    juce::AudioBuffer<float> buffer (2, blockLength);
    juce::MidiBuffer events;
    for (int i = 0; i < numEvents; ++i)
    {
        const int position = (int) ((juce::int64) i * blockLength / numEvents);
        const auto note = 36 + i % 48;
        events.addEvent (i % 2 == 0 ? juce::MidiMessage::noteOn (1, note, (juce::uint8) 100)
                                    : juce::MidiMessage::noteOff (1, note - 1), position);
    }

    timeBlocks (state, *processor, buffer, events);
}
BENCHMARK (BM_OversizedBlockWithManyEvents)->ArgName ("events")->Arg (1000)->Arg (30000)
    ->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (2);

/** One block of the prepared 256 samples with far more MIDI than its reserved room: sixteen
    4 KiB system-exclusive messages between this many note events. */
void BM_BlockWithAMidiFlood (benchmark::State& state)
{
    ensureJuce();
    constexpr int blockLength = 256;
    const int numEvents = (int) state.range (0);

    auto processor = std::make_unique<BrelixProcessor>();
    processor->getParameterAt (BrelixParameter::Polyphonic)->setValueNotifyingHost (1.0f);
    processor->prepareToPlay (48000.0, blockLength);
    juce::AudioBuffer<float> buffer (2, blockLength);

    std::vector<juce::uint8> sysex (4096, 0x22);
    sysex.front() = 0xf0;
    sysex.back() = 0xf7;
    juce::MidiBuffer events;
    for (int i = 0; i < 16; ++i)
        events.addEvent (sysex.data(), (int) sysex.size(), i * 16);
    for (int i = 0; i < numEvents; ++i)
        events.addEvent (i % 2 == 0 ? juce::MidiMessage::noteOn (1, (i / 2) % 128, (juce::uint8) 100)
                                    : juce::MidiMessage::noteOff (1, (i / 2) % 128),
                         (int) ((juce::int64) i * blockLength / numEvents));

    timeBlocks (state, *processor, buffer, events);
}
BENCHMARK (BM_BlockWithAMidiFlood)->ArgName ("events")->Arg (100)->Arg (5000)
    ->Unit (benchmark::kMicrosecond)->UseRealTime()->Iterations (50);
} // namespace
