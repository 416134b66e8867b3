// The spring's convolution engine against JUCE's dsp::Convolution on the same stereo response,
// both with zero latency, at 48 kHz, with the same maximum block and call lengths.
//
// Counters: cpu_ms_per_s is the CPU time of every thread of the process (the convolvers'
// background threads and JUCE's loader included) per second of stereo audio; worst_block_us is
// the longest single process() call as the audio thread sees it. Timing starts only when JUCE's
// asynchronous load and its crossfade are over. The spring engine runs offline (waiting for its
// late parts as long as they take) and in real time (waiting no longer than each block lasts),
// where missed_tails counts the late parts that were not ready in time and were left out (the
// blocks come faster than real time here, so the worker has less time than in a host).
//
// Also: the load time of the embedded response (decode, normalise, resample, partition), and the
// whole spring reverb effect (pre-delay, convolution, tone filters, mix) on one second of stereo
// noise per iteration at 48 kHz in blocks of 256, offline, with the same CPU counter.

#include "engine/effects/ConvolverEngine.h"
#include "engine/effects/SpringReverbEffect.h"

#include <BinaryData.h>
#include <juce_dsp/juce_dsp.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <random>

namespace
{
constexpr double rate = 48000.0;
constexpr int secondsPerIteration = 4;

double processCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

/** The embedded response normalised as the engine does it (48 kHz: no resampling). */
const juce::AudioBuffer<float>& normalisedResponse()
{
    static const juce::AudioBuffer<float> response = []
    {
        marlo::ConvolverEngine engine;
        engine.loadEmbeddedImpulseResponse (rate, 512.0, -1.0f);
        return engine.getResampledImpulseResponse();
    }();
    return response;
}

juce::AudioBuffer<float> noiseBlock (int n)
{
    juce::AudioBuffer<float> b (2, n);
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
            b.setSample (ch, i, dist (rng));
    return b;
}

template <typename ProcessBlock>
void measure (benchmark::State& state, int block, ProcessBlock&& processBlock)
{
    const auto source = noiseBlock (block);
    juce::AudioBuffer<float> buffer (2, block);
    const int blocksPerIteration = (int) (secondsPerIteration * rate) / block;
    double cpu = 0.0, worst = 0.0;
    long long blocks = 0;

    for (auto _ : state)
    {
        const double cpuStart = processCpuSeconds();
        for (int b = 0; b < blocksPerIteration; ++b)
        {
            buffer.makeCopyOf (source, true);
            const auto t0 = std::chrono::steady_clock::now();
            processBlock (buffer);
            const auto t1 = std::chrono::steady_clock::now();
            worst = std::max (worst, std::chrono::duration<double> (t1 - t0).count());
        }
        cpu += processCpuSeconds() - cpuStart;
        blocks += blocksPerIteration;
    }

    const double audioSeconds = (double) blocks * block / rate;
    state.counters["cpu_ms_per_s"] = 1000.0 * cpu / audioSeconds;
    state.counters["worst_block_us"] = 1.0e6 * worst;
}

/** range(0): block; range(1): 1 for real time. */
void springEngine (benchmark::State& state)
{
    const int block = (int) state.range (0);
    marlo::ConvolverEngine engine;
    engine.loadEmbeddedImpulseResponse (rate, (double) block, -1.0f);
    engine.outputGain.settleAt (0.666f);
    engine.setRealtime (state.range (1) != 0);

    measure (state, block, [&] (juce::AudioBuffer<float>& b) { engine.process (b, b.getNumSamples()); });
    state.counters["missed_tails"] = (double) engine.getMissedTails();
}

/** range(0): block; range(1): JUCE's head size, 0 for its uniform zero-latency mode. */
void juceConvolution (benchmark::State& state)
{
    const int block = (int) state.range (0);
    const int head = (int) state.range (1);

    auto convolution = head > 0 ? std::make_unique<juce::dsp::Convolution> (juce::dsp::Convolution::NonUniform { head })
                                : std::make_unique<juce::dsp::Convolution> (juce::dsp::Convolution::Latency { 0 });
    convolution->prepare ({ rate, (juce::uint32) block, 2 });

    juce::AudioBuffer<float> response;
    response.makeCopyOf (normalisedResponse());
    const int expectedSize = response.getNumSamples();
    convolution->loadImpulseResponse (std::move (response), rate, juce::dsp::Convolution::Stereo::yes,
                                      juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);

    auto run = [&] (juce::AudioBuffer<float>& b)
    {
        juce::dsp::AudioBlock<float> audio (b);
        convolution->process (juce::dsp::ProcessContextReplacing<float> (audio));
    };

    // Wait for the response to be installed, then let the 50 ms crossfade finish.
    juce::AudioBuffer<float> warm (2, block);
    for (int i = 0; i < 20000 && convolution->getCurrentIRSize() != expectedSize; ++i)
    {
        warm.clear();
        run (warm);
        juce::Thread::sleep (1);
    }
    if (convolution->getCurrentIRSize() != expectedSize)
    {
        state.SkipWithError ("JUCE did not install the response");
        return;
    }
    for (int i = 0; i < (int) (0.5 * rate) / block + 1; ++i)
    {
        warm.clear();
        run (warm);
    }

    measure (state, block, run);
}

void springReverb (benchmark::State& state)
{
    constexpr int block = 256;
    constexpr int frames = (int) rate;
    marlo::SpringReverbEffect spring;
    spring.mixControl.setTargets (0.5f, true);
    spring.prepare (rate, block);

    const auto source = noiseBlock (frames);
    juce::AudioBuffer<float> buffer (2, frames);
    double cpu = 0.0;
    long long seconds = 0;

    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        const double cpuStart = processCpuSeconds();
        for (int pos = 0; pos < frames; pos += block)
            spring.process (buffer.getWritePointer (0, pos), buffer.getWritePointer (1, pos), std::min (block, frames - pos));
        cpu += processCpuSeconds() - cpuStart;
        ++seconds;
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.counters["cpu_ms_per_s"] = 1000.0 * cpu / (double) seconds;
}

void loadTime (benchmark::State& state)
{
    const double hostRate = (double) state.range (0);
    marlo::ConvolverEngine engine;

    for (auto _ : state)
    {
        engine.loadEmbeddedImpulseResponse (hostRate, 512.0, -1.0f);
        benchmark::DoNotOptimize (engine.isLoaded());
    }
}
} // namespace

BENCHMARK (springEngine)->ArgsProduct ({ { 64, 256, 1024 }, { 0, 1 } })->Iterations (3)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (juceConvolution)
    ->ArgsProduct ({ { 64, 256, 1024 }, { 0, 64, 128, 256, 512, 1024 } })
    ->Iterations (3)
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK (springReverb)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (loadTime)->Arg (44100)->Arg (48000)->Arg (96000)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (2.0);
