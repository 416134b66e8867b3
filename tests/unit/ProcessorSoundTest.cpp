// What the instrument sounds like through the processor: pitch at the defaults, independence
// from the host's block size, and notes that end.

#include "DspTestSupport.h"
#include "processor/BrelixProcessor.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace bp = BrelixParameter;

namespace
{
struct Event
{
    int position;
    juce::MidiMessage message;
};

/** Renders `length` samples of the left channel with the given events, in host blocks of `block`. */
std::vector<float> renderLeft (BrelixProcessor& p, const std::vector<Event>& events, int length, int block)
{
    std::vector<float> out;
    out.reserve ((size_t) length);
    juce::AudioBuffer<float> buffer (2, block);

    for (int start = 0; start < length; start += block)
    {
        const int n = std::min (block, length - start);
        buffer.setSize (2, n, false, false, true);
        juce::MidiBuffer midi;
        for (const auto& e : events)
            if (e.position >= start && e.position < start + n)
                midi.addEvent (e.message, e.position - start);
        p.processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
    }
    return out;
}

TEST (ProcessorSound, DefaultNoteIsABandLimitedSawAtConcertPitch)
{
    BrelixProcessor p;
    p.prepareToPlay (44100.0, 512);
    const auto out = renderLeft (p, { { 0, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 127) } }, 44100 * 2, 512);

    constexpr size_t n = 65536;
    const auto spectrum = dsp_test::amplitudeSpectrum (out, 8192, n);
    const double f = dsp_test::peakFrequency (spectrum, 100, 2000, n) * 44100.0;
    EXPECT_NEAR (1200.0 * std::log2 (f / 440.0), 0.0, 1.0) << f << " Hz";

    // Rich in harmonics, and band-limited: away from the harmonics (up to 16 kHz, where the
    // oscillator's kernel is designed to reject aliases) nothing comes within 50 dB of the
    // fundamental.
    const double fundamental = dsp_test::toneAmplitude (out, 440.0 / 44100.0, 8192, n);
    EXPECT_GT (dsp_test::toneAmplitude (out, 880.0 / 44100.0, 8192, n), fundamental * 0.1);
    EXPECT_GT (dsp_test::toneAmplitude (out, 3080.0 / 44100.0, 8192, n), fundamental * 0.01);

    const double binHz = 44100.0 / (double) n;
    double worst = 0.0;
    for (size_t k = (size_t) (50.0 / binHz); k < (size_t) (16000.0 / binHz); ++k)
    {
        const double hz = (double) k * binHz;
        const double harmonic = std::round (hz / 440.0) * 440.0;
        if (std::abs (hz - harmonic) > 8.0 * binHz)
            worst = std::max (worst, spectrum[k]);
    }
    EXPECT_LT (dsp_test::decibels (worst / fundamental), -50.0);

    // The instrument's default level: quiet, with headroom for chords and resonance.
    float peak = 0.0f;
    for (float x : out)
        peak = std::max (peak, std::abs (x));
    EXPECT_GT (peak, 0.02f);
    EXPECT_LT (peak, 0.5f);
}

TEST (ProcessorSound, HostBlockSizeChangesNothing)
{
    const std::vector<Event> events = {
        { 3, juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100) },
        { 900, juce::MidiMessage::noteOn (1, 55, (juce::uint8) 60) },
        { 2000, juce::MidiMessage::pitchWheel (1, 12000) },
        { 4100, juce::MidiMessage::noteOff (1, 48) },
        { 5000, juce::MidiMessage::controllerEvent (1, 1, 90) },
        { 7000, juce::MidiMessage::noteOff (1, 55) },
    };

    auto renderWith = [&events] (int block)
    {
        BrelixProcessor p;
        p.getParameterAt (bp::Polyphonic)->setValueNotifyingHost (1.0f);
        p.getParameterAt (bp::FilterFrequency)->setValueNotifyingHost (0.6f);
        p.getParameterAt (bp::FilterResonance)->setValueNotifyingHost (0.5f);
        p.getParameterAt (bp::Vibrato)->setValueNotifyingHost (0.3f);
        p.getParameterAt (bp::AmpEnvelopeRelease)->setValueNotifyingHost (0.3f);
        p.getParameterAt (bp::FoldEnable)->setValueNotifyingHost (1.0f);
        p.prepareToPlay (48000.0, 4096);
        return renderLeft (p, events, 12000, block);
    };

    const auto reference = renderWith (4096);
    for (int block : { 1, 7, 64, 480 })
    {
        const auto out = renderWith (block);
        ASSERT_EQ (out.size(), reference.size());
        float worst = 0.0f;
        for (size_t i = 0; i < out.size(); ++i)
            worst = std::max (worst, std::abs (out[i] - reference[i]));
        EXPECT_LT (worst, 1.0e-5f) << "block " << block;
    }
}

TEST (ProcessorSound, OversizedHostBlocksSoundAsPreparedOnes)
{
    // A host may send blocks larger than it prepared for: they are rendered in chunks of the
    // prepared size, and the samples must be those of the same render in prepared-size blocks,
    // events near and past the chunk boundaries included, with every effect on.
    const std::vector<Event> events = {
        { 0, juce::MidiMessage::noteOn (1, 45, (juce::uint8) 110) },
        { 255, juce::MidiMessage::noteOn (1, 57, (juce::uint8) 90) },
        { 256, juce::MidiMessage::controllerEvent (1, 1, 70) },
        { 1333, juce::MidiMessage::pitchWheel (1, 10000) },
        { 2047, juce::MidiMessage::noteOff (1, 45) },
        { 4095, juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100) },
        { 9001, juce::MidiMessage::noteOff (1, 57) },
        { 15000, juce::MidiMessage::noteOff (1, 64) },
    };

    auto renderWith = [&events] (int block)
    {
        BrelixProcessor p;
        p.setNonRealtime (true); // the spring's late convolution always in time
        p.echo.setSeed (7);
        p.flanger.setNoiseSeed (8);
        for (auto [index, value] : { std::pair { bp::Polyphonic, 1.0f }, { bp::FilterResonance, 0.6f }, { bp::FilterFrequency, 0.7f },
                                     { bp::FoldEnable, 1.0f }, { bp::EchoEnable, 1.0f }, { bp::FlangerEnable, 1.0f },
                                     { bp::SpringEnable, 1.0f }, { bp::EchoSync, 0.0f }, { bp::EchoRate, 0.9f } })
            p.getParameterAt (index)->setValueNotifyingHost (value);
        p.prepareToPlay (48000.0, 256);
        return renderLeft (p, events, 48000, block);
    };

    const auto prepared = renderWith (256);
    float level = 0.0f;
    for (float x : prepared)
        level = std::max (level, std::abs (x));
    ASSERT_GT (level, 0.01f);

    for (int block : { 1000, 4096 })
    {
        const auto oversized = renderWith (block);
        ASSERT_EQ (oversized.size(), prepared.size());
        float worst = 0.0f;
        size_t at = 0;
        for (size_t i = 0; i < oversized.size(); ++i)
        {
            const float difference = std::abs (oversized[i] - prepared[i]);
            if (difference > worst)
            {
                worst = difference;
                at = i;
            }
        }
        EXPECT_LT (worst, 1.0e-5f) << "blocks of " << block << ", sample " << at;
    }
}

TEST (ProcessorSound, AllNotesOffRequestEndsHeldNotes)
{
    BrelixProcessor p;
    p.getParameterAt (bp::Polyphonic)->setValueNotifyingHost (1.0f);
    p.prepareToPlay (44100.0, 256);

    const auto held = renderLeft (p, { { 0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) },
                                       { 0, juce::MidiMessage::noteOn (3, 67, (juce::uint8) 100) } }, 8192, 256);
    float peak = 0.0f;
    for (size_t i = 4096; i < held.size(); ++i)
        peak = std::max (peak, std::abs (held[i]));
    ASSERT_GT (peak, 0.01f);

    p.allNotesOffRequest = true;
    const auto after = renderLeft (p, {}, 44100, 256);
    float tail = 0.0f;
    for (size_t i = 22050; i < after.size(); ++i)
        tail = std::max (tail, std::abs (after[i]));
    EXPECT_LT (tail, 1.0e-4f);
}

TEST (ProcessorSound, NotesLetGoWhileSilentDoNotSoundWhenItReturns)
{
    // A key let go while the power switch is off, the host bypasses the instrument or a state is
    // being loaded is let go in the engine and the arpeggiator too: when blocks are rendered
    // again it stays silent. A key still held then sounds on.
    enum class Silence
    {
        powerSwitch,
        hostBypass,
        stateLoad // blocks arrive while a host restores a state, as its wrapper hands them over
    };

    struct Case
    {
        const char* name;
        Silence silence;
        bool arpeggiator, onScreen, pedal, letGo;
    };

    const Case cases[] = {
        { "power switch", Silence::powerSwitch, false, false, false, true },
        { "host bypass", Silence::hostBypass, false, false, false, true },
        { "power switch, arpeggiator", Silence::powerSwitch, true, false, false, true },
        { "host bypass, arpeggiator", Silence::hostBypass, true, false, false, true },
        { "power switch, on-screen keyboard", Silence::powerSwitch, false, true, false, true },
        { "host bypass, on-screen keyboard", Silence::hostBypass, false, true, false, true },
        { "power switch, pedal let go", Silence::powerSwitch, false, false, true, true },
        { "power switch, key held", Silence::powerSwitch, false, false, false, false },
        { "host bypass, arpeggiator, key held", Silence::hostBypass, true, false, false, false },
        { "state load", Silence::stateLoad, false, false, false, true },
        { "state load, arpeggiator", Silence::stateLoad, true, false, false, true },
        { "state load, on-screen keyboard", Silence::stateLoad, false, true, false, true },
        { "state load, key held", Silence::stateLoad, false, false, false, false },
        { "state load, arpeggiator, key held", Silence::stateLoad, true, false, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BrelixProcessor p;
        auto set = [&p] (bp::Index index, float value) { p.getParameterAt (index)->setValueNotifyingHost (value); };
        if (c.arpeggiator)
        {
            set (bp::ArpeggiatorEnable, 1.0f);
            set (bp::ArpeggiatorSync, 0.0f); // its own free clock
        }
        p.prepareToPlay (44100.0, 256);

        // The key goes down (with the pedal: down and up again, held by the pedal), and sounds.
        const auto on = juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100);
        const auto off = juce::MidiMessage::noteOff (1, 60);
        std::vector<Event> before;
        if (c.onScreen)
            p.keyboardState.noteOn (1, 60, 0.8f);
        else
            before.push_back ({ 0, on });
        if (c.pedal)
            before.insert (before.end(), { { 1, juce::MidiMessage::controllerEvent (1, 64, 127) }, { 300, off } });
        const auto sounding = renderLeft (p, before, 8192, 256);
        float peak = 0.0f;
        for (size_t i = 4096; i < sounding.size(); ++i)
            peak = std::max (peak, std::abs (sounding[i]));
        ASSERT_GT (peak, 0.01f);

        // Silent for a while, during which the key (or the pedal) is let go.
        juce::MidiBuffer letGo;
        if (c.letGo)
        {
            if (c.pedal)
                letGo.addEvent (juce::MidiMessage::controllerEvent (1, 64, 0), 10);
            else if (c.onScreen)
                p.keyboardState.noteOff (1, 60, 0.0f);
            else
                letGo.addEvent (off, 10);
        }
        if (c.silence == Silence::powerSwitch)
            set (bp::Bypass, 0.0f);
        juce::AudioBuffer<float> buffer (2, 256);
        auto silentBlocks = [&]
        {
            for (int block = 0; block < 20; ++block)
            {
                juce::MidiBuffer midi;
                if (block == 2)
                    midi = letGo;
                if (c.silence == Silence::hostBypass)
                    p.processBlockBypassed (buffer, midi);
                else if (p.isSuspended())
                    buffer.clear(); // what the framework's wrappers do while processing is suspended
                else
                    p.processBlock (buffer, midi);
                ASSERT_EQ (buffer.getMagnitude (0, 256), 0.0f);
            }
        };

        if (c.silence == Silence::stateLoad)
        {
            // The same sound restored: the blocks come (on the audio thread, here in between)
            // while the host hears of the first value the load sets.
            struct Host : juce::AudioProcessorListener
            {
                std::function<void()> duringLoad;
                void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override
                {
                    if (auto blocks = std::exchange (duringLoad, nullptr))
                        blocks();
                }
                void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
            } host;
            host.duringLoad = silentBlocks;
            juce::MemoryBlock state;
            p.getStateInformation (state);
            p.addListener (&host);
            p.setStateInformation (state.getData(), (int) state.getSize());
            p.removeListener (&host);
            ASSERT_TRUE (host.duringLoad == nullptr) << "the blocks ran";
        }
        else
        {
            silentBlocks();
        }

        // Back again.
        if (c.silence == Silence::powerSwitch)
            set (bp::Bypass, 1.0f);
        const auto after = renderLeft (p, {}, 44100, 256);
        float level = 0.0f;
        for (float x : after)
            level = std::max (level, std::abs (x));
        if (c.letGo)
            EXPECT_LT (level, 1.0e-5f);
        else
            EXPECT_GT (level, 0.01f);
    }
}

TEST (ProcessorSound, OnScreenKeyboardNotesAreMergedIntoTheBlock)
{
    BrelixProcessor p;
    p.prepareToPlay (44100.0, 256);
    p.keyboardState.noteOn (1, 64, 0.8f);
    const auto out = renderLeft (p, {}, 8192, 256);
    float peak = 0.0f;
    for (float x : out)
        peak = std::max (peak, std::abs (x));
    EXPECT_GT (peak, 0.01f);
    EXPECT_TRUE (p.keyboardState.isNoteOn (1, 64));
}
} // namespace
