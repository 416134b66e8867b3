// The whole processor rendering held notes as a host drives it: 48 kHz, block 256, stereo, the
// default sound (a saw through the open filter) in polyphonic mode, with 1, 8 or 16 notes held and
// Oversampling off or on; the effects off, or all four on. "realtime" is seconds of audio per
// second of CPU.

#include "processor/BrelixProcessor.h"

#include "BlockTiming.h"

#include <benchmark/benchmark.h>

#include <initializer_list>
#include <memory>
#include <utility>

namespace bp = BrelixParameter;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

/** A processor in polyphonic play with its four effects all on or all off, other parameters as
    given, prepared for 48 kHz and block 256. */
std::unique_ptr<BrelixProcessor> polyphonicProcessor (bool effects, std::initializer_list<std::pair<bp::Index, float>> settings = {})
{
    auto processor = std::make_unique<BrelixProcessor>();
    auto set = [&] (bp::Index index, float value) { processor->getParameterAt (index)->setValueNotifyingHost (value); };
    set (bp::Polyphonic, 1.0f);
    for (auto index : { bp::FoldEnable, bp::EchoEnable, bp::FlangerEnable, bp::SpringEnable })
        set (index, effects ? 1.0f : 0.0f);
    for (const auto& [index, value] : settings)
        set (index, value);
    processor->prepareToPlay (rate, blockSize);
    return processor;
}

void processorHeldNotes (benchmark::State& state)
{
    const int numNotes = (int) state.range (0);
    const bool oversampling = state.range (1) != 0;
    const bool effects = state.range (2) != 0;

    juce::ScopedJuceInitialiser_GUI juce;
    auto processor = polyphonicProcessor (effects, { { bp::Oversampling, oversampling ? 1.0f : 0.0f },
                                                     { bp::AmpEnvelopeRelease, 0.8f } });

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int i = 0; i < numNotes; ++i)
        midi.addEvent (juce::MidiMessage::noteOn (1, 36 + 3 * i, (juce::uint8) 100), 0);
    processor->processBlock (buffer, midi);

    timeBlocks (state, blockSize, rate, [&]
    {
        processor->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    });
}
} // namespace

BENCHMARK (processorHeldNotes)
    ->ArgNames ({ "voices", "oversampling", "effects" })
    ->ArgsProduct ({ { 1, 8, 16 }, { 0, 1 }, { 0, 1 } })
    ->Unit (benchmark::kMicrosecond);

namespace
{
// Preparation, as the standalone program's player repeats it under the lock its audio callback
// takes (the same rate and block size once more: same = 1), against a preparation for another
// rate, which rebuilds the spring's impulse response (same = 0; the program does that on the
// message thread before the player gets the processor).
void processorPreparation (benchmark::State& state)
{
    const bool sameValues = state.range (0) != 0;
    juce::ScopedJuceInitialiser_GUI juce;
    auto processor = std::make_unique<BrelixProcessor>();
    processor->prepareToPlay (48000.0, 512);

    bool other = false;
    for (auto _ : state)
    {
        other = ! other;
        processor->prepareToPlay (sameValues || ! other ? 48000.0 : 44100.0, 512);
    }
}
} // namespace

BENCHMARK (processorPreparation)->ArgNames ({ "same" })->Arg (1)->Arg (0)->Unit (benchmark::kMillisecond);

namespace
{
// Silence through the whole processor, as a host plays an empty stretch of a song: a chord held
// for a second and let go, 12 s for its release and the effects' tails, then silent blocks only
// (48 kHz, block 256). With the effects on (effects = 1) none idles: the echo's tape hiss and
// the flanger's noise go on through the silence and keep the effects after them running.
void processorSilenceAfterNotes (benchmark::State& state)
{
    const bool effects = state.range (0) != 0;

    juce::ScopedJuceInitialiser_GUI juce;
    auto processor = polyphonicProcessor (effects);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    auto play = [&] (double seconds)
    {
        for (int b = 0; b < (int) (seconds * rate / blockSize); ++b)
        {
            buffer.clear();
            processor->processBlock (buffer, midi);
        }
    };

    for (int i = 0; i < 16; ++i)
        midi.addEvent (juce::MidiMessage::noteOn (1, 36 + 3 * i, (juce::uint8) 100), 0);
    play (1.0);
    for (int i = 0; i < 16; ++i)
        midi.addEvent (juce::MidiMessage::noteOff (1, 36 + 3 * i), 0);
    play (12.0);

    timeBlocks (state, blockSize, rate, [&]
    {
        buffer.clear();
        processor->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    });
}
} // namespace

BENCHMARK (processorSilenceAfterNotes)->ArgNames ({ "effects" })->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
