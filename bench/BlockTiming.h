#pragma once

// The timed loop of the benchmarks that render audio block by block.

#include <benchmark/benchmark.h>

/** Calls render once per iteration and reports "realtime": seconds of audio per second of CPU,
    each call rendering blockSize samples at rate. */
template <typename Render>
void timeBlocks (benchmark::State& state, int blockSize, double rate, Render&& render)
{
    for (auto _ : state)
    {
        render();
        benchmark::ClobberMemory();
    }

    state.counters["realtime"] = benchmark::Counter ((double) blockSize / rate * (double) state.iterations(),
                                                     benchmark::Counter::kIsRate);
}
