// Block processing as a host drives it: preparation with odd values, oversized blocks, the power
// switch, the effect chain order and the real-time rules.

#include "AllocationCounter.h"
#include "ChildProcessCheck.h"
#include "ScopedDataHome.h"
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

    // A block with far more MIDI than its room: 64 KiB of system-exclusive messages between 5,000
    // notes, of which the last two stay held. None of the notes is lost.
    midi.clear();
    std::vector<juce::uint8> longSysex (4096, 0x22);
    longSysex.front() = 0xf0;
    longSysex.back() = 0xf7;
    for (int i = 0; i < 16; ++i)
        midi.addEvent (longSysex.data(), (int) longSysex.size(), i * 16);
    for (int i = 0; i < 4998; ++i)
        midi.addEvent (i % 2 == 0 ? juce::MidiMessage::noteOn (1, (i / 2) % 128, (juce::uint8) 100) : juce::MidiMessage::noteOff (1, (i / 2) % 128),
                       i * 256 / 5000);
    midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 255);
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 255);
    {
        testing_support::ScopedAllocationCount counting;
        processor.processBlock (buffer, midi);
        allocations += counting.count();
    }
    EXPECT_EQ (allocations, 0);
    const auto& held = processor.engine.getHeldNotes();
    EXPECT_EQ (held.size(), 2);
    EXPECT_EQ (held.lowest(), 60);
    EXPECT_EQ (held.highest(), 64);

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
// Whatever a block brings, it ends: any length (none, longer than prepared), events anywhere
// (inside, at the end, far past it, all at one position), fewer, as many and more than the room
// for one piece holds, long system-exclusive messages among them. Nothing allocates, and none of
// the notes is lost: each block's last note, placed after all the others, is held afterwards,
// and all the others were let go. Run in a child process, so that a block that never ends fails
// this test alone.
TEST_F (ProcessorBlock, EveryBlockEndsWhateverItsLengthAndTheEventsItBrings)
{
    testing_support::expectCleanRunInChildProcess ([this]
    {
        constexpr int prepared = 512, marker = 127;
        constexpr int room = BlockMidi::capacityBytes / 9; // three-byte events in one piece
        set (bp::Polyphonic, 1.0f);
        processor.prepareToPlay (48000.0, prepared);

        enum Where { inside, atTheEnd, farPast, oneInside, onePast, anywhere };
        const int lengths[] = { 0, 1, 15, 16, 255, 256, 257, prepared, 1023, 4096, 8192 };
        const int counts[] = { 1, 100, room - 1, room, room + 1, 5000 };

        juce::AudioBuffer<float> buffer (2, 8192);
        std::vector<juce::uint8> sysex (4096, 0x22);
        sysex.front() = 0xf0;
        sysex.back() = 0xf7;
        juce::Random random (20261217);
        long allocations = 0;
        float peak = 0.0f;
        bool passed = true;

        for (int round = 0; round < 60 && passed; ++round)
        {
            const int n = lengths[random.nextInt ((int) std::size (lengths))];
            const int count = counts[random.nextInt ((int) std::size (counts))];
            const auto where = (Where) random.nextInt (anywhere + 1);
            const int single = where == oneInside ? random.nextInt (juce::jmax (1, n)) : n + 1 + random.nextInt (20000);
            auto position = [&] (Where w)
            {
                if (w == anywhere)
                    w = Where (random.nextInt (anywhere));
                switch (w)
                {
                    case inside:    return random.nextInt (juce::jmax (1, n));
                    case atTheEnd:  return n;
                    case farPast:   return n + 1 + random.nextInt (100000);
                    case oneInside:
                    case onePast:
                    case anywhere:  break;
                }
                return single;
            };

            // Pairs of a note and its end, the end never before the note: each note's last
            // event is an end. The marker note comes after every other event.
            juce::MidiBuffer midi;
            int latest = 0;
            for (int i = 0; i + 1 < count; i += 2)
            {
                const int note = random.nextInt (marker);
                const int on = position (where);
                const int off = juce::jmax (on, position (where));
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), on);
                midi.addEvent (juce::MidiMessage::noteOff (1, note), off);
                latest = juce::jmax (latest, off);
                if (i % 1000 == 0)
                    midi.addEvent (sysex.data(), (int) sysex.size(), position (where));
            }
            midi.addEvent (juce::MidiMessage::noteOn (1, marker, (juce::uint8) 100), juce::jmax (latest, position (where)));

            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, n);
            {
                testing_support::ScopedAllocationCount counting;
                processor.processBlock (block, midi);
                allocations += counting.count();
            }
            if (n > 0)
                peak = std::max (peak, block.getMagnitude (0, 0, n));

            const auto& held = processor.engine.getHeldNotes();
            if (held.size() != 1 || held.lowest() != marker)
            {
                std::fprintf (stderr, "round %d (%d samples, %d events, placed %d): %d notes held\n", round, n, count, (int) where, (int) held.size());
                passed = false;
            }

            // The marker ends at the start of the next block.
            midi.clear();
            midi.addEvent (juce::MidiMessage::noteOff (1, marker), 0);
            juce::AudioBuffer<float> next (buffer.getArrayOfWritePointers(), 2, 64);
            processor.processBlock (next, midi);
            passed = passed && processor.engine.getHeldNotes().size() == 0;
        }

        // Everything let go, the instrument falls silent.
        float tail = 1.0f;
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, prepared);
        for (int b = 0; b < 400 && tail > 0.0f; ++b)
        {
            juce::MidiBuffer none;
            processor.processBlock (block, none);
            tail = block.getMagnitude (0, prepared);
        }

        if (allocations != 0 || peak < 0.01f || tail != 0.0f)
        {
            std::fprintf (stderr, "allocations %ld, peak %g, tail %g\n", allocations, (double) peak, (double) tail);
            passed = false;
        }
        return passed;
    }, 120);
}

//==================================================================================================
/** The left channel's peak over a number of blocks with the given MIDI in the first. */
float peakOver (BrelixProcessor& p, juce::MidiBuffer firstBlock, int blocks, int blockLength = 256)
{
    juce::AudioBuffer<float> buffer (2, blockLength);
    float peak = 0.0f;
    for (int b = 0; b < blocks; ++b)
    {
        juce::MidiBuffer midi;
        if (b == 0)
            midi = firstBlock;
        p.processBlock (buffer, midi);
        peak = std::max (peak, buffer.getMagnitude (0, 0, blockLength));
    }
    return peak;
}

// The standalone program's channel filter, as block processing applies it to everything that
// reads the block's MIDI: the notes, the controllers (and their learning), pitch bend.
TEST_F (ProcessorBlock, TheStandaloneChannelFilterHoldsForEveryReaderOfTheBlock)
{
    using Bytes = std::vector<juce::uint8>;
    auto bytes = [] (const juce::MidiMessage& m) { return Bytes (m.getRawData(), m.getRawData() + m.getRawDataSize()); };
    const auto on5 = bytes (juce::MidiMessage::noteOn (5, 60, (juce::uint8) 100));
    const auto on6 = bytes (juce::MidiMessage::noteOn (6, 60, (juce::uint8) 100));
    const auto off6 = bytes (juce::MidiMessage::noteOff (6, 60));
    const auto bend5 = bytes (juce::MidiMessage::pitchWheel (5, 12000));
    const auto bend6 = bytes (juce::MidiMessage::pitchWheel (6, 12000));
    const auto learn5 = bytes (juce::MidiMessage::controllerEvent (5, 20, 100));
    const auto learn6 = bytes (juce::MidiMessage::controllerEvent (6, 20, 100));
    const Bytes sysex { 0xf0, 0x7d, 0x01, 0x02, 0xf7 };
    const Bytes noteBeyond127 { 0x90, 0xc8, 0x64 }; // would play note 72 if it were taken

    struct Case
    {
        const char* what;
        bool standalone;
        int channel;
        std::vector<Bytes> messages;
        bool sounds;
        int held;
        bool bent;
        bool learned;
    };
    const Case cases[] = {
        { "a plug-in takes every channel whatever the setting", false, 5, { on6, bend6, learn6 }, true, 1, true, true },
        { "all channels", true, -1, { on6, bend6, learn6 }, true, 1, true, true },
        { "its own channel", true, 5, { on5, bend5, learn5 }, true, 1, true, true },
        { "another channel: no note, no bend, nothing learned", true, 5, { on6, bend6, learn6 }, false, 0, false, false },
        { "another channel's note-off lets go of nothing", true, 5, { on5, off6 }, true, 1, false, false },
        { "system messages are dropped, the rest stays", true, 5, { sysex, on5, sysex }, true, 1, false, false },
        { "a note number beyond 127 is dropped on any channel", true, -1, { noteBeyond127 }, false, 0, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        testing_support::ScopedDataHome home ("channel-filter"); // no binding of the case before
        if (c.standalone)
            juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
        BrelixProcessor p;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        p.midiChannel = c.channel;
        p.prepareToPlay (44100.0, 256);
        p.midiLearn.armLearning (bp::Glide);

        juce::MidiBuffer midi;
        int position = 0;
        for (const auto& m : c.messages)
            midi.addEvent (m.data(), (int) m.size(), position += 3);

        const float peak = peakOver (p, midi, 12);
        EXPECT_EQ (peak > 0.01f, c.sounds) << peak;
        EXPECT_EQ (p.engine.getHeldNotes().size(), c.held);
        EXPECT_EQ (p.engine.pitchBend.load() != 0.0f, c.bent);
        EXPECT_EQ (p.midiLearn.getControllerForParameter (bp::Glide), c.learned ? 20 : -1);
        p.midiLearn.cancelLearning();
    }
}

// The processor's reset clears what each effect keeps of the sound before it: the echo's and the
// flanger's delay lines (a reset effect falls silent at once, where one left alone rings on),
// the fold's high-pass and the spring's two tone filters (the spring's own tail is kept).
TEST_F (ProcessorBlock, ResetClearsWhatEachEffectKeeps)
{
    enum class Check { fallsSilent, filtersCleared };
    struct Case
    {
        const char* what;
        std::vector<std::pair<bp::Index, float>> settings;
        Check check;
    };
    const Case cases[] = {
        { "echo", { { bp::EchoEnable, 1.0f }, { bp::EchoSync, 0.0f }, { bp::EchoRate, 0.8f }, { bp::EchoFeedback, 0.8f } }, Check::fallsSilent },
        { "flanger", { { bp::FlangerEnable, 1.0f }, { bp::FlangerRegen, 1.0f } }, Check::fallsSilent },
        { "fold", { { bp::FoldEnable, 1.0f }, { bp::FoldAmount, 1.0f } }, Check::fallsSilent },
        { "spring", { { bp::SpringEnable, 1.0f }, { bp::SpringTone, 0.25f } }, Check::filtersCleared },
    };

    // A copy of a filter answers silence with silence only when its state is clear.
    auto clear = [] (marlo::SmoothedStateVariableFilter filter)
    {
        return filter.processSample (0.0f, 0) == 0.0f && filter.processSample (0.0f, 1) == 0.0f;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::array<std::unique_ptr<BrelixProcessor>, 2> twins { std::make_unique<BrelixProcessor>(), std::make_unique<BrelixProcessor>() };
        for (auto& p : twins)
        {
            for (auto [parameter, value] : c.settings)
                p->getParameterAt (parameter)->setValueNotifyingHost (value);
            p->prepareToPlay (44100.0, 256);
            p->flanger.setNoiseSeed (7);
            p->echo.setSeed (7);

            // A chord for a while, then all sound off: the voices fall silent at once.
            juce::MidiBuffer chord, soundOff;
            for (int note : { 48, 55, 64 })
                chord.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 127), 0);
            soundOff.addEvent (juce::MidiMessage::allSoundOff (1), 0);
            ASSERT_GT (peakOver (*p, chord, 40), 0.02f);
            peakOver (*p, soundOff, 1);
        }

        auto& reset = *twins[0];
        auto& leftAlone = *twins[1];
        reset.reset();

        if (c.check == Check::fallsSilent)
        {
            const float ringing = peakOver (leftAlone, {}, 2);
            const float afterReset = peakOver (reset, {}, 2);
            EXPECT_GT (ringing, 1.0e-3f) << "the effect keeps something of the sound";
            EXPECT_LT (afterReset, 1.0e-4f) << "left alone: " << ringing;
        }
        else
        {
            EXPECT_FALSE (clear (leftAlone.spring.lowPassFilter));
            EXPECT_FALSE (clear (leftAlone.spring.highPassFilter));
            EXPECT_TRUE (clear (reset.spring.lowPassFilter));
            EXPECT_TRUE (clear (reset.spring.highPassFilter));
        }
    }
}

// Hosts may process blocks before they prepare: the processor then runs at 44100 Hz with blocks
// of 256 (longer ones in pieces), and a note sounds, at any length and channel count.
TEST_F (ProcessorBlock, BlocksBeforeTheFirstPreparationPlay)
{
    struct Case
    {
        const char* what;
        int channels, length;
        bool effects;
    };
    const Case cases[] = {
        { "stereo, as many samples as the default block", 2, 256, false },
        { "stereo, longer than the default block", 2, 1000, false },
        { "mono", 1, 64, false },
        { "stereo, every effect on", 2, 512, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        BrelixProcessor p;
        if (c.effects)
            for (auto enable : { bp::EchoEnable, bp::FoldEnable, bp::FlangerEnable, bp::SpringEnable })
                p.getParameterAt (enable)->setValueNotifyingHost (1.0f);

        juce::AudioBuffer<float> buffer (c.channels, c.length);
        std::vector<float> left;
        bool finite = true;
        for (int b = 0; b < 44100 / c.length; ++b)
        {
            juce::MidiBuffer midi;
            if (b == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 127), 0);
            p.processBlock (buffer, midi);
            EXPECT_TRUE (midi.isEmpty());
            finite = finite && allFinite (buffer);
            left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + c.length);
        }

        EXPECT_TRUE (finite);
        EXPECT_EQ (p.sampleRate, 44100.0);
        float peak = 0.0f;
        for (size_t i = left.size() / 2; i < left.size(); ++i)
            peak = std::max (peak, std::abs (left[i]));
        EXPECT_GT (peak, 0.02f);
        EXPECT_LT (peak, 2.0f);

        // A440 at the rate it runs at: about 100 samples per period.
        int crossings = 0;
        for (size_t i = left.size() / 2 + 1; i < left.size(); ++i)
            crossings += (left[i - 1] < 0.0f && left[i] >= 0.0f) ? 1 : 0;
        if (! c.effects)
            EXPECT_NEAR ((double) crossings / ((double) (left.size() / 2) / 44100.0), 440.0, 10.0);
    }
}
} // namespace
