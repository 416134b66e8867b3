// Inputs from outside at the sizes a broken file or host can reach: a product settings file of
// many attributes (read at every processor construction, so in every host's plug-in scan, and
// written by every settings save), one host block far longer than prepared that carries many
// MIDI events, and one block of the prepared length with more MIDI than its reserved room.

#include "processor/BrelixProcessor.h"
#include "processor/GlobalSettings.h"

#include <benchmark/benchmark.h>

namespace
{
void ensureJuce()
{
    static juce::ScopedJuceInitialiser_GUI juce;
}

/** A product settings file with the product's window size and this many other attributes,
    each with its own name. */
void writeSettingsFile (int otherAttributes)
{
    juce::MemoryOutputStream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Brelix_GLOBAL_SETTINGS WindowSize=\"1.5\"";
    for (int i = 0; i < otherAttributes; ++i)
        out << " x" << i << "=\"1\"";
    out << "/>\r\n";

    marlo::GlobalSettings settings;
    settings.getProductSettingsFile().replaceWithText (out.toString());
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
    writeSettingsFile ((int) state.range (0));
    marlo::GlobalSettings settings;

    for (auto _ : state)
    {
        settings.loadProductSettings();
        benchmark::DoNotOptimize (settings.getProductDouble (marlo::GlobalSettings::windowSizeKey, 1.0));
    }

    state.SetComplexityN (state.range (0));
}
BENCHMARK (BM_SettingsRead)->ArgName ("attributes")->Arg (1000)->Arg (10000)->Arg (80000)
    ->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);

/** Reading, changing and writing it back, as a settings save does (the file is put back each
    time, since a save rewrites it with what was kept). */
void BM_SettingsSave (benchmark::State& state)
{
    ensureJuce();
    marlo::GlobalSettings settings;
    marlo::GlobalSettings::ProductPreferences preferences;
    preferences.windowSize = 1.25;

    for (auto _ : state)
    {
        state.PauseTiming();
        writeSettingsFile ((int) state.range (0));
        state.ResumeTiming();
        benchmark::DoNotOptimize (settings.writeProductPreferences (preferences));
    }
}
BENCHMARK (BM_SettingsSave)->ArgName ("attributes")->Arg (1000)->Arg (10000)->Arg (80000)
    ->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);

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
