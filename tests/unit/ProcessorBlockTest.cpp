// Block processing as a host drives it: preparation with odd values, oversized blocks, the power
// switch, the effect chain order and the real-time rules.

#include "AllocationCounter.h"
#include "processor/BrelixProcessor.h"

#include <gtest/gtest.h>

namespace bp = BrelixParameter;

namespace
{
//==================================================================================================
class ProcessorBlock : public ::testing::Test
{
protected:
    BrelixProcessor processor;

    void set (bp::Index index, float value) { processor.getParameterAt (index)->setValueNotifyingHost (value); }

    static bool allFinite (const juce::AudioBuffer<float>& buffer)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (! std::isfinite (buffer.getSample (ch, i)))
                    return false;
        return true;
    }
};

// A stand-in effect that records the order in which the chain calls it.
struct SpyLog
{
    std::vector<int> calls;
    std::vector<std::pair<float*, float*>> pointers;
    int samples = -1;
};

struct Spy final : marlo::AudioEffect
{
    Spy (int n, SpyLog* l) : number (n), log (l) {}

    int number;
    SpyLog* log;

    void prepare (double, int) override {}
    void reset() noexcept override {}
    void process (float* left, float* right, int numSamples) noexcept override
    {
        log->calls.push_back (number);
        log->pointers.emplace_back (left, right);
        log->samples = numSamples;
    }
};

/** Four spies standing in for the four effects of a processor, all writing to one log. */
struct ChainSpies
{
    explicit ChainSpies (BrelixProcessor& processor)
    {
        for (size_t i = 0; i < 4; ++i)
            processor.effectSlots[i] = &spies[i];
    }

    SpyLog log;
    std::array<Spy, 4> spies { { { 0, &log }, { 1, &log }, { 2, &log }, { 3, &log } } };
};

TEST_F (ProcessorBlock, PreparationCorrectsOddValues)
{
    struct Case { double rate; int block; double expectedRate; int expectedBlock; };
    const Case cases[] = {
        { 48000.0, 512, 48000.0, 512 },
        { 0.0, 0, 44100.0, 256 },
        { -44100.0, -5, 44100.0, 256 },
        { std::numeric_limits<double>::quiet_NaN(), 64, 44100.0, 64 },
        { std::numeric_limits<double>::infinity(), 1, 44100.0, 1 },
    };
    for (const auto& c : cases)
    {
        processor.prepareToPlay (c.rate, c.block);
        EXPECT_EQ (processor.sampleRate, c.expectedRate) << c.rate;
        EXPECT_EQ (processor.blockSize, c.expectedBlock) << c.block;
        EXPECT_FALSE (processor.parametersChanged.load());

        juce::AudioBuffer<float> buffer (2, 300);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 3);
        processor.processBlock (buffer, midi);
        EXPECT_TRUE (allFinite (buffer));
        EXPECT_TRUE (midi.isEmpty());
    }
}

TEST_F (ProcessorBlock, EffectsRunInTheStoredOrderOverEveryChunk)
{
    ChainSpies chain (processor);
    auto& log = chain.log;

    processor.prepareToPlay (44100.0, 128);

    struct Case { std::array<int, 4> order; std::vector<int> expected; };
    const Case cases[] = {
        { { 0, 1, 2, 3 }, { 0, 1, 2, 3 } },
        { { 3, 2, 1, 0 }, { 3, 2, 1, 0 } },
        // No writer stores these (setEffectOrder refuses them); a word that held one anyway
        // would run a repeated number twice and leave an unknown one's slot empty.
        { { 1, 1, 7, -1 }, { 1, 1 } },
    };
    for (const auto& c : cases)
    {
        processor.moduleOrder.storedOrder = BrelixProcessor::ModuleOrder::pack (c.order);

        log = {};
        juce::AudioBuffer<float> buffer (2, 100);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        EXPECT_EQ (log.calls, c.expected);
        EXPECT_EQ (log.samples, 100);
        for (auto [left, right] : log.pointers)
        {
            EXPECT_EQ (left, buffer.getWritePointer (0));
            EXPECT_EQ (right, buffer.getWritePointer (1));
        }
    }

    // A block larger than prepared runs the chain per chunk of at most the prepared size.
    ASSERT_TRUE (processor.setEffectOrder ({ 0, 1, 2, 3 }));
    log = {};
    juce::AudioBuffer<float> big (2, 300);
    juce::MidiBuffer midi;
    processor.processBlock (big, midi);
    EXPECT_EQ (log.calls.size(), 12u);
    EXPECT_EQ (log.pointers[4].first, big.getWritePointer (0) + 128);
    EXPECT_EQ (log.pointers[8].first, big.getWritePointer (0) + 256);
    EXPECT_EQ (log.samples, 300 - 256);

    // With one output channel the chain gets that channel as both left and right.
    log = {};
    juce::AudioBuffer<float> mono (1, 64);
    processor.processBlock (mono, midi);
    ASSERT_EQ (log.pointers.size(), 4u);
    EXPECT_EQ (log.pointers[0].first, mono.getWritePointer (0));
    EXPECT_EQ (log.pointers[0].second, mono.getWritePointer (0));
}

// The chunks of an oversized block take their events in one walk over the block's events: each
// event must reach the chunk that holds its position, at its place in that chunk.
TEST_F (ProcessorBlock, EventsOfAnOversizedBlockReachTheirChunks)
{
    constexpr int prepared = 128, length = 1000;
    const std::pair<int, int> notes[] = { { 0, 48 }, { 127, 55 }, { 128, 60 }, { 129, 64 }, { 500, 67 }, { 999, 72 } };

    auto render = [&] (BrelixProcessor& p, int blockLength)
    {
        p.getParameterAt (bp::Polyphonic)->setValueNotifyingHost (1.0f);
        p.prepareToPlay (44100.0, prepared);
        juce::AudioBuffer<float> result (2, length);

        for (int start = 0; start < length; start += blockLength)
        {
            const int n = juce::jmin (blockLength, length - start);
            juce::AudioBuffer<float> block (2, n);
            juce::MidiBuffer midi;
            for (const auto& [position, note] : notes)
                if (position >= start && position < start + n)
                    midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), position - start);
            p.processBlock (block, midi);
            for (int ch = 0; ch < 2; ++ch)
                result.copyFrom (ch, start, block, ch, 0, n);
        }
        return result;
    };

    BrelixProcessor reference;
    const auto expected = render (reference, prepared);
    const auto actual = render (processor, length);

    float largestDifference = 0.0f;
    for (int i = 0; i < length; ++i)
        largestDifference = std::max (largestDifference, std::abs (actual.getSample (0, i) - expected.getSample (0, i)));
    EXPECT_GT (expected.getMagnitude (0, 0, length), 0.01f);
    EXPECT_LT (largestDifference, 1.0e-6f);
}

TEST_F (ProcessorBlock, PowerOffIsSilentButTheBridgeRunsAndAllNotesOffWaits)
{
    ChainSpies chain (processor);
    auto& log = chain.log;

    processor.prepareToPlay (44100.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;

    set (bp::Bypass, 0.0f);
    processor.allNotesOffRequest = true;
    buffer.setSample (0, 10, 1.0f);
    processor.processBlock (buffer, midi);
    EXPECT_TRUE (processor.bypassed.load());          // the bridge ran
    EXPECT_TRUE (log.calls.empty());                  // nothing rendered
    EXPECT_EQ (buffer.getMagnitude (0, 256), 0.0f);   // silent
    EXPECT_TRUE (processor.allNotesOffRequest.load()); // still pending

    set (bp::Bypass, 1.0f);
    processor.processBlock (buffer, midi);
    EXPECT_FALSE (processor.bypassed.load());
    EXPECT_EQ (log.calls.size(), 4u);
    EXPECT_FALSE (processor.allNotesOffRequest.load());
}

#if JUCE_INTEL
// Reads the floating-point control word while the chain runs.
struct ModeSpy final : marlo::AudioEffect
{
    unsigned int seen = 0;
    void prepare (double, int) override {}
    void reset() noexcept override {}
    void process (float*, float*, int) noexcept override { seen = _mm_getcsr(); }
};

TEST_F (ProcessorBlock, BlocksRunWithFlushToZeroAndRestoreTheHostsMode)
{
    ModeSpy spy;
    processor.effectSlots[0] = &spy;
    processor.prepareToPlay (44100.0, 64);

    const unsigned int original = _mm_getcsr();
    _mm_setcsr (original & ~0x8040u); // the host's mode: no flush-to-zero, no denormals-are-zero

    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    EXPECT_EQ (spy.seen & 0x8040u, 0x8040u);
    EXPECT_EQ (_mm_getcsr() & 0x8040u, 0u);

    // Also on the power-off path.
    set (bp::Bypass, 0.0f);
    processor.processBlock (buffer, midi);
    EXPECT_EQ (_mm_getcsr() & 0x8040u, 0u);

    _mm_setcsr (original);
}
#endif

TEST_F (ProcessorBlock, HostBypassClearsTheOutputAndKeepsTheMidi)
{
    juce::AudioBuffer<float> buffer (2, 64);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.5f, 64);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);

    processor.processBlockBypassed (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, 64), 0.0f);
    EXPECT_EQ (midi.getNumEvents(), 1);
}

TEST_F (ProcessorBlock, TheSpringWaitsForItsLatePartsWithoutLimitOnlyOffline)
{
    // In real time the convolution's late parts may be waited for a quarter of the block at
    // most; a host that renders offline gets every block exact.
    processor.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;

    processor.processBlock (buffer, midi);
    EXPECT_TRUE (processor.spring.engine.isRealtime());

    processor.setNonRealtime (true);
    processor.processBlock (buffer, midi);
    EXPECT_FALSE (processor.spring.engine.isRealtime());
}

TEST_F (ProcessorBlock, SteadyStateProcessingDoesNotAllocate)
{
    // A host that listens to parameter changes, which learned controllers send from here.
    struct HostListener : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        int changes = 0;
    } host;
    processor.addListener (&host);

    processor.prepareToPlay (48000.0, 256);
    set (bp::Polyphonic, 1.0f);
    set (bp::EchoEnable, 1.0f);
    set (bp::FoldEnable, 1.0f);
    set (bp::FlangerEnable, 1.0f);
    set (bp::SpringEnable, 1.0f);

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    juce::Random random (1234);

    // Warm up, then count.
    for (int block = 0; block < 8; ++block)
        processor.processBlock (buffer, midi);

    std::vector<juce::uint8> sysex (600, 0x11);
    sysex.front() = 0xf0;
    sysex.back() = 0xf7;

    long allocations = 0;
    for (int block = 0; block < 400; ++block)
    {
        midi.clear();
        if (block % 40 == 0)
        {
            // Learnt by the first controller of the block.
            processor.midiLearn.armLearning (block % 80 == 0 ? (int) bp::ArpeggiatorMode : (int) bp::FilterResonance);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 20 + (block / 40) % 2, 64), 0);
        }
        const int note = 36 + random.nextInt (48);
        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) (1 + random.nextInt (127))), random.nextInt (256));
        midi.addEvent (juce::MidiMessage::noteOff (1, 36 + random.nextInt (48)), random.nextInt (256));
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, random.nextInt (128)), random.nextInt (256));
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, random.nextBool() ? 127 : 0), random.nextInt (256));
        midi.addEvent (juce::MidiMessage::pitchWheel (1, random.nextInt (16384)), random.nextInt (256));
        if (block % 50 == 0)
            midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);

        // A long system-exclusive message, and controllers learned now and then (one of them
        // by a switch that is handed to the audio thread) that move their parameters.
        midi.addEvent (sysex.data(), (int) sysex.size(), random.nextInt (256));
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 20 + (block / 40) % 2, random.nextInt (128)), random.nextInt (256));

        // Automation arrives between blocks, as from a host's automation thread.
        set (bp::FilterFrequency, random.nextFloat());
        set (bp::ArpeggiatorMode, random.nextFloat());
        if (block % 100 == 0)
            processor.allNotesOffRequest = true;

        testing_support::ScopedAllocationCount counting;
        processor.processBlock (buffer, midi);
        allocations += counting.count();
    }

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (processor.midiLearn.getControllerForParameter (bp::ArpeggiatorMode), 20);
    EXPECT_EQ (processor.midiLearn.getControllerForParameter (bp::FilterResonance), 21);
    EXPECT_GT (host.changes, 400);

    // Then the notes end and, with the echo and the flanger switched off (their tape hiss and
    // noise go on through any silence), the chain falls silent, runs out its tails and idles:
    // nothing on that way allocates either, and the idle chain gives exact zeros.
    set (bp::EchoEnable, 0.0f);
    set (bp::FlangerEnable, 0.0f);
    midi.clear();
    midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);
    bool reachedSilence = false;
    for (int block = 0; block < 4000; ++block)
    {
        buffer.clear();
        testing_support::ScopedAllocationCount counting;
        processor.processBlock (buffer, midi);
        allocations += counting.count();
        midi.clear();

        reachedSilence = buffer.getMagnitude (0, 256) == 0.0f;
        if (reachedSilence && block > 100)
            break;
    }
    EXPECT_TRUE (reachedSilence);
    EXPECT_EQ (allocations, 0);
    processor.removeListener (&host);
}
} // namespace
