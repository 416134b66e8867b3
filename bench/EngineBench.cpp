// Held notes through the whole voice engine at 48 kHz, block 256, stereo: a saw with the
// sub-oscillator and white noise, resonance up and a long release, 1, 8 or 16 voices, with the
// engine's oversampling off and on; and the engine with no note sounding. "realtime" is seconds
// of audio per second of CPU.

#include "engine/voice/VoiceEngine.h"

#include "BlockTiming.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace marlo;

namespace ep = marlo::EngineParameter;

namespace
{
void engineHeldNotes (benchmark::State& state)
{
    const int numNotes = (int) state.range (0);
    const bool upsampled = state.range (1) != 0;
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;

    auto engine = std::make_unique<VoiceEngine>();
    engine->setParameter (ep::UPSAMPLED, upsampled ? 1.0f : 0.0f);
    engine->setSampleRate ((float) rate);

    const std::pair<int, float> settings[] = {
        { ep::PRIORITY, 3.0f }, { ep::OCTAVE, 2.0f }, { ep::WAVEFORM, 0.0f }, { ep::OSCLEVEL, 6.0f },
        { ep::SUBOSC, 1.0f }, { ep::SUBOSCLEVEL, 5.0f }, { ep::NOISE, 1.0f }, { ep::NLEVEL, 3.0f },
        { ep::FREQUENCY, 6.0f }, { ep::RESONANCE, 8.0f }, { ep::ENVLEVEL, 3.0f }, { ep::DECAYF, 5.0f },
        { ep::SUSTAINF, 4.0f }, { ep::RELEASEA, 8.0f }, { ep::VIBRATO, 1.0f }, { ep::SPEED, 4.0f },
    };
    for (const auto& [index, value] : settings)
        engine->setParameter (index, value);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int i = 0; i < numNotes; ++i)
    {
        const uint8_t on[3] = { 0x90, (uint8_t) (36 + 3 * i), 100 };
        midi.addEvent (on, 3, 0);
    }
    engine->renderBlock (buffer, midi);
    midi.clear();

    timeBlocks (state, blockSize, rate, [&]
    {
        engine->renderBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    });
}
} // namespace

BENCHMARK (engineHeldNotes)
    ->ArgNames ({ "voices", "upsampled" })
    ->ArgsProduct ({ { 1, 8, 16 }, { 0, 1 } })
    ->Unit (benchmark::kMicrosecond);

namespace
{
// The engine in silence: a note has sounded and ended long ago, nothing is held; with volume:1
// the volume was moved after the note (the output gain's ramp must land for the silence to be
// skipped).
void engineSilence (benchmark::State& state)
{
    const bool upsampled = state.range (0) != 0;
    const bool volumeMoved = state.range (1) != 0;
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;

    auto engine = std::make_unique<VoiceEngine>();
    engine->setParameter (ep::UPSAMPLED, upsampled ? 1.0f : 0.0f);
    engine->setSampleRate ((float) rate);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    const uint8_t on[3] = { 0x90, 60, 100 }, off[3] = { 0x80, 60, 0 };
    midi.addEvent (on, 3, 0);
    midi.addEvent (off, 3, 128);
    engine->renderBlock (buffer, midi);
    midi.clear();
    for (int i = 0; i < 200; ++i)
        engine->renderBlock (buffer, midi);
    if (volumeMoved)
        engine->setParameter (ep::VOLUME, 7.0f);
    for (int i = 0; i < 200; ++i)
        engine->renderBlock (buffer, midi);

    timeBlocks (state, blockSize, rate, [&]
    {
        engine->renderBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    });
}
} // namespace

BENCHMARK (engineSilence)->ArgNames ({ "upsampled", "volume" })->ArgsProduct ({ { 0, 1 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);
