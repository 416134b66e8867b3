/*
 * Times one second of an arpeggiator's control ticks with ten keys held. Each block first hands
 * the arpeggiator a host position at 120 BPM, then runs 30 ticks and drains every queued event
 * after each one. The benchmark reports ticks per second and the number of events counted per
 * iteration.
 */
#include "engine/voice/Arpeggiator.h"

#include <benchmark/benchmark.h>

using namespace marlo;

// One second of control blocks at 48 kHz (3000 ticks, in host blocks of 480 samples), each
// drained as the engine does, with ten keys held. Arguments: note order (0 pitch, 2 chord) and
// clock (0 free, 2 host).
static void BM_ArpeggiatorSecond (benchmark::State& state)
{
    const int order = (int) state.range (0);
    const int clock = (int) state.range (1);

    Arpeggiator arp;
    arp.setSampleRate (48000.0f);
    arp.setParameter (Arpeggiator::active, 1.0f);
    arp.setParameter (Arpeggiator::sync, (float) clock);
    arp.setParameter (Arpeggiator::order, (float) order);
    arp.setParameter (Arpeggiator::octaves, 3.0f);
    arp.setParameter (Arpeggiator::direction, 2.0f);
    arp.setParameter (Arpeggiator::speed, 25.0f);
    arp.setParameter (Arpeggiator::step, 23.0f);
    arp.setParameter (Arpeggiator::barReset, 1.0f);

    for (int k = 0; k < 10; ++k)
    {
        // Note-on at velocity 100 for keys 40, 43, …, 67, three semitones apart.
        const std::uint8_t m[3] { 0x90, (std::uint8_t) (40 + 3 * k), 100 };
        arp.handleMidi (m, 3);
    }

    double ppq = 0.0;
    long events = 0;
    Arpeggiator::Event e;

    for (auto _ : state)
    {
        // 100 blocks of 30 ticks make 3000 ticks; 480 samples per block over 30 ticks is 16
        // samples per tick, so 48000 samples in all.
        for (int block = 0; block < 3000 / 30; ++block)
        {
            arp.setTempo (ppq, 120.0, true);
            // At 120 BPM a quarter note lasts 24000 samples at 48 kHz, so one 480-sample block
            // moves the position by 0.02 quarter notes.
            ppq += 480.0 / 24000.0;

            for (int tick = 0; tick < 30; ++tick)
            {
                arp.advance();
                // Pops until the queue reports empty, counting each event.
                while (arp.popEvent (e))
                    ++events;
            }
        }
        benchmark::DoNotOptimize (events);
    }

    state.counters["ticks/s"] = benchmark::Counter ((double) state.iterations() * 3000.0, benchmark::Counter::kIsRate);
    // events accumulates over every iteration, and kAvgIterations divides it back to events per
    // iteration.
    state.counters["events"] = benchmark::Counter ((double) events, benchmark::Counter::kAvgIterations);
}

BENCHMARK (BM_ArpeggiatorSecond)->Args ({ 0, 0 })->Args ({ 0, 2 })->Args ({ 2, 0 })->Args ({ 2, 2 });
