// One second of audio at 48 kHz per iteration through the voice's building blocks, driven the way
// a voice drives them (once per 16-sample block). The time per iteration is the time per second
// of audio for one voice.

#include "engine/voice/BlepOscillator.h"
#include "engine/voice/LadderFilter.h"
#include "engine/voice/PolyphaseResampler.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace marlo;

namespace
{
constexpr int hostRate = 48000;
constexpr int blocksPerSecond = hostRate / 16;

void oscillatorSaw (benchmark::State& state)
{
    BlepOscillator osc;
    osc.setRate ((float) hostRate);
    float out[16], sub[16];

    for (auto _ : state)
    {
        for (int b = 0; b < blocksPerSecond; ++b)
        {
            osc.setPitch (60.0f + 0.1f * (float) (b & 7)); // a little vibrato: pitch changes every block
            osc.setWidth (0.5f);
            osc.renderSaw (out);
            osc.setSubDivider (4);
            osc.renderSub (sub);
            benchmark::DoNotOptimize (out);
            benchmark::DoNotOptimize (sub);
        }
    }
}

void oscillatorPulse (benchmark::State& state)
{
    BlepOscillator osc;
    osc.setRate ((float) hostRate);
    float out[16];

    for (auto _ : state)
    {
        for (int b = 0; b < blocksPerSecond; ++b)
        {
            osc.setPitch (84.0f);
            osc.setWidth (0.1f + 0.3f * (float) (b & 15) / 15.0f); // pulse-width modulation
            osc.renderSquare (out);
            benchmark::DoNotOptimize (out);
        }
    }
}

// Sixteen saws a voice block at a time, as the engine runs them: each one's edges, then all of
// their integrators together (lanes = 1) or one oscillator after another (lanes = 0). The time per
// iteration is the time per second of audio for all sixteen.
void oscillatorSawSixteen (benchmark::State& state)
{
    const bool lanes = state.range (0) != 0;
    constexpr int count = 16;
    std::vector<BlepOscillator> oscillators (count);
    BlepOscillator* pointers[count];
    float outs[count][16];
    float* outPointers[count];
    for (int i = 0; i < count; ++i)
    {
        oscillators[(size_t) i].setRate ((float) hostRate);
        pointers[i] = &oscillators[(size_t) i];
        outPointers[i] = outs[i];
    }

    for (auto _ : state)
    {
        for (int b = 0; b < blocksPerSecond; ++b)
        {
            for (int i = 0; i < count; ++i)
            {
                pointers[i]->setPitch (36.0f + 3.0f * (float) i);
                pointers[i]->setWidth (0.5f);
                pointers[i]->beginSaw();
            }
            if (lanes)
                BlepOscillator::finishAll (pointers, outPointers, nullptr, count);
            else
                BlepOscillator::finishAllReference (pointers, outPointers, nullptr, count);
            benchmark::DoNotOptimize (outs);
        }
    }
}

void ladderFilter (benchmark::State& state)
{
    // At 48 kHz the filter oversamples by four: 192 kHz inside.
    LadderFilter filter;
    filter.setRate ((float) hostRate);
    float block[16];
    float phase = 0.0f;

    for (auto _ : state)
    {
        for (int b = 0; b < blocksPerSecond; ++b)
        {
            for (float& x : block)
            {
                x = phase - 0.5f;
                phase += 220.0f / (float) hostRate;
                phase -= std::floor (phase);
            }
            filter.setCutoffAndResonance (800.0f + 10.0f * (float) (b & 63), 0.8f);
            filter.processBlock (block);
            benchmark::DoNotOptimize (block);
        }
    }
}

void resamplerDownByFour (benchmark::State& state)
{
    // The engine's decimator: 192 kHz down to 48 kHz.
    PolyphaseResampler resampler;
    resampler.setFactor (4);
    std::vector<float> in (64), out (16);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = std::sin (0.01f * (float) i);

    for (auto _ : state)
    {
        for (int b = 0; b < blocksPerSecond; ++b)
        {
            resampler.downsample (in.data(), out.data(), 64);
            benchmark::DoNotOptimize (out.data());
        }
    }
}

void resamplerUpByFour (benchmark::State& state)
{
    PolyphaseResampler resampler;
    resampler.setFactor (4);
    std::vector<float> in (16), out (64);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = std::sin (0.04f * (float) i);

    for (auto _ : state)
    {
        for (int b = 0; b < blocksPerSecond; ++b)
        {
            resampler.upsample (in.data(), out.data(), 64);
            benchmark::DoNotOptimize (out.data());
        }
    }
}
} // namespace

BENCHMARK (oscillatorSaw)->Unit (benchmark::kMicrosecond);
BENCHMARK (oscillatorPulse)->Unit (benchmark::kMicrosecond);
BENCHMARK (oscillatorSawSixteen)->ArgNames ({ "lanes" })->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (ladderFilter)->Unit (benchmark::kMicrosecond);
BENCHMARK (resamplerDownByFour)->Unit (benchmark::kMicrosecond);
BENCHMARK (resamplerUpByFour)->Unit (benchmark::kMicrosecond);
