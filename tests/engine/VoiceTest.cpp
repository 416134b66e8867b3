/*
 * Drives single voices through VoiceEngine and checks what is heard: pitch, sub-oscillator
 * octaves, onset timing, clean starts, stereo gain, envelope and release times, resonance, cutoff,
 * widths, LFO shapes and phases, and noise level. The helpers build an engine at octave 2, send
 * raw MIDI bytes and render the left channel in host blocks of a chosen size. Frequency is
 * measured from a windowed spectrum peak, then refined by the phase advance between the two halves
 * of the window. One test compares the engine's mix sample by sample with Voice::render fed the
 * engine's own parameters and coefficients.
 */
#include "engine/voice/VoiceEngine.h"

#include "DspTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <utility>
#include <vector>

using namespace marlo;

namespace ep = EngineParameter;

namespace
{
using Settings = std::vector<std::pair<int, float>>;

// UPSAMPLED is set before the rate, so the oversampling factor is derived once for the chosen
// setting. OCTAVE 2 is the base setting at which note 69 sounds at 440 Hz, and the settings that
// follow can override it.
std::unique_ptr<VoiceEngine> makeEngine (float rate, bool upsampled, const Settings& settings = {})
{
    auto engine = std::make_unique<VoiceEngine>();
    engine->setParameter (ep::UPSAMPLED, upsampled ? 1.0f : 0.0f);
    engine->setSampleRate (rate);
    engine->setParameter (ep::OCTAVE, 2.0f);
    for (const auto& [index, value] : settings)
        engine->setParameter (index, value);
    return engine;
}

void send (VoiceEngine& engine, uint8_t status, uint8_t a, uint8_t b)
{
    const uint8_t bytes[3] = { status, a, b };
    engine.handleMidiMessage (bytes, 3, true);
}

/** Renders n samples on one channel (or the left of two) in blocks of the given size. */
std::vector<float> render (VoiceEngine& engine, int n, int blockSize = 256, int channels = 1)
{
    std::vector<float> out;
    out.reserve ((size_t) n);
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;

    while ((int) out.size() < n)
    {
        const int count = std::min (blockSize, n - (int) out.size());
        buffer.setSize (channels, count, false, false, true);
        engine.renderBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + count);
    }
    return out;
}

// Correlates x with a single complex tone at any frequency in cycles per sample, under a
// Blackman-Harris window. The phase is taken from the absolute sample index start + i, so probes
// over adjacent stretches share one time origin and can be compared.
std::complex<double> probe (const std::vector<float>& x, double cyclesPerSample, size_t start, size_t length)
{
    const auto w = dsp_test::blackmanHarris (length);
    std::complex<double> sum;
    for (size_t i = 0; i < length; ++i)
        sum += (double) x[start + i] * w[i] * std::polar (1.0, -2.0 * dsp_test::pi * cyclesPerSample * (double) (start + i));
    return sum;
}

/**
    The frequency of the strongest partial within 10 % of a guess: the peak of a spectrum,
    refined by the phase advance of that partial between the two halves of the window.
*/
double measureFrequency (const std::vector<float>& x, double rate, double guessHz, size_t start, size_t n)
{
    const auto spectrum = dsp_test::amplitudeSpectrum (x, start, n);
    // The search covers bins from 0.9 to 1.1 times the guess. For 440 Hz at 44100 Hz over 65536
    // samples the guess falls near bin 653.9, so the search runs from bin 588 to bin 720.
    const auto lo = (size_t) (guessHz * 0.9 / rate * (double) n);
    const auto hi = (size_t) (guessHz * 1.1 / rate * (double) n) + 1;
    // The lower bound of 1 keeps the DC bin out of the search. f is in cycles per sample, which is
    // why the result is multiplied by the rate at the end.
    double f = dsp_test::peakFrequency (spectrum, std::max<size_t> (lo, 1), hi, n);

    for (int pass = 0; pass < 3; ++pass)
    {
        const auto a = probe (x, f, start, n / 2);
        const auto b = probe (x, f, start + n / 2, n / 2);
        // An error d in f turns the partial by 2*pi*d*(n/2) between the halves, so the phase of
        // b/a gives d directly. Because arg lies within +-pi, each pass can correct at most 1/n
        // cycles per sample; three passes let the estimate converge.
        f += std::arg (b / a) / (2.0 * dsp_test::pi * (double) (n / 2));
    }
    return f * rate;
}

// Example: 441 Hz against 440 Hz is about +3.93 cents.
double cents (double measured, double expected)
{
    return 1200.0 * std::log2 (measured / expected);
}

// Returns x.size() when every sample is exactly zero, which the tests treat as silence.
size_t firstNonZero (const std::vector<float>& x)
{
    for (size_t i = 0; i < x.size(); ++i)
        if (x[i] != 0.0f)
            return i;
    return x.size();
}
} // namespace

//==================================================================================================
TEST (Voice, PitchFollowsNoteTuneOctaveAndBend)
{
    struct Case
    {
        int note;
        float octave, tune, bend, range;
        double hz;
    };

    // With the engine at octave 2, note 69 with no tune or bend is the 440 Hz reference.
    const double a4 = 440.0;
    // Octave 0 is two octaves below octave 2. Bend scales the bend range in semitones, so a range
    // of 0 leaves the pitch alone. In the last two rows the combined pitch goes past the limits
    // and is expected to be held at note 127 or note 12, with note 0 at 8.1758 Hz.
    const Case cases[] = {
        { 69, 2, 0, 0, 2, a4 },
        { 60, 2, 0, 0, 2, a4 * std::pow (2.0, -9.0 / 12.0) },
        { 69, 0, 0, 0, 2, a4 / 4.0 },
        { 69, 1, 0, 0, 2, a4 / 2.0 },
        { 69, 3, 0, 0, 2, a4 * 2.0 },
        { 69, 2, 0.5f, 0, 2, a4 * std::pow (2.0, 0.5 / 12.0) },
        { 69, 2, -5, 0, 2, a4 * std::pow (2.0, -5.0 / 12.0) },
        { 69, 2, 0, 1, 2, a4 * std::pow (2.0, 2.0 / 12.0) },
        { 69, 2, 0, -1, 12, a4 / 2.0 },
        { 69, 2, 0, 0.5f, 7, a4 * std::pow (2.0, 3.5 / 12.0) },
        { 69, 2, 0, 1, 0, a4 },
        // The oscillator plays no higher than note 127 and no lower than note 12.
        { 127, 3, 5, 1, 12, 8.17580 * std::pow (2.0, 127.0 / 12.0) },
        { 10, 0, -5, -1, 12, 8.17580 * 2.0 },
    };

    // Each case runs once at 44.1 kHz and once oversampled at 48 kHz.
    for (const auto& [rate, upsampled] : { std::pair { 44100.0f, false }, std::pair { 48000.0f, true } })
    {
        for (const auto& c : cases)
        {
            auto engine = makeEngine (rate, upsampled, { { ep::OCTAVE, c.octave }, { ep::TUNE, c.tune }, { ep::BENDRANGE, c.range } });
            // The bend is written straight into the engine as -1..1 before the note starts.
            engine->pitchBend = c.bend;
            send (*engine, 0x90, (uint8_t) c.note, 100);

            // Below 100 Hz the window grows to 2^18 samples, which keeps enough cycles and bin
            // resolution for a 1-cent check.
            const size_t n = c.hz < 100.0 ? 1 << 18 : 1 << 16;
            // The first 4096 samples are skipped so the attack has passed before measuring.
            const auto x = render (*engine, (int) (n + 4096));
            const double measured = measureFrequency (x, rate, c.hz, 4096, n);
            EXPECT_NEAR (cents (measured, c.hz), 0.0, 1.0)
                << "note " << c.note << " octave " << c.octave << " tune " << c.tune << " bend " << c.bend
                << " range " << c.range << " at " << rate << (upsampled ? " oversampled" : "");
        }
    }
}

TEST (Voice, SubOscillatorOctaves)
{
    for (int sub = 1; sub <= 3; ++sub)
    {
        // With the main oscillator at level 0, only the sub-oscillator is heard: 220, 110 and 55
        // Hz for 1, 2 and 3 octaves down.
        auto engine = makeEngine (44100.0f, false, { { ep::OSCLEVEL, 0.0f }, { ep::SUBOSC, (float) sub }, { ep::SUBOSCLEVEL, 10.0f } });
        send (*engine, 0x90, 69, 100);
        const auto x = render (*engine, (1 << 17) + 4096);
        const double expected = 440.0 / (double) (1 << sub);
        EXPECT_NEAR (cents (measureFrequency (x, 44100.0, expected, 4096, 1 << 17), expected), 0.0, 1.0) << sub;
    }

    // Sub-oscillator off: a silent oscillator leaves the voice silent.
    auto engine = makeEngine (44100.0f, false, { { ep::OSCLEVEL, 0.0f }, { ep::SUBOSC, 0.0f }, { ep::SUBOSCLEVEL, 10.0f } });
    send (*engine, 0x90, 69, 100);
    const auto x = render (*engine, 8192);
    EXPECT_EQ (firstNonZero (x), x.size());
}

TEST (Voice, NoteIsHeardFromTheNextControlBlock)
{
    // Places one note-on at an absolute sample position inside host blocks of the given size,
    // optionally shifting its timestamp by eventOffset. It returns the index of the first non-zero
    // output sample.
    auto onset = [] (int position, int hostBlock, int eventOffset = 0)
    {
        auto engine = makeEngine (44100.0f, false);
        std::vector<float> out;
        juce::AudioBuffer<float> buffer (1, hostBlock);
        const uint8_t on[3] = { 0x90, 69, 127 };

        for (int start = 0; (int) out.size() < 2048; start += hostBlock)
        {
            juce::MidiBuffer midi;
            if (position >= start && position < start + hostBlock)
                midi.addEvent (on, 3, position - start + eventOffset);
            engine->renderBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + hostBlock);
        }
        return (int) firstNonZero (out);
    };

    // The onset for an event at sample 0 is the engine's fixed delay, which every other case adds
    // on top.
    const int latency = onset (0, 256);
    ASSERT_LT (latency, 256);

    for (int hostBlock : { 1, 7, 16, 64, 256 })
    {
        for (int position : { 0, 1, 5, 15, 16, 17, 31, 40, 100 })
        {
            // The event rounds up to the next 16-sample control block: position 0 gives 0, 16
            // gives 16, and 17 gives 32. The result must not depend on the host block size.
            const int boundary = (position + 15) / 16 * 16;
            EXPECT_EQ (onset (position, hostBlock), boundary + latency) << "event at " << position << ", blocks of " << hostBlock;
        }
    }

    // Positions past the block's end count as its last sample, negative ones as its first.
    EXPECT_EQ (onset (0, 20, 500), 32 + latency);
    // With blocks of 20, a timestamp of 500 in the first block counts as sample 19, and -7 in the
    // second block counts as sample 20. Both round up to 32.
    EXPECT_EQ (onset (20, 20, -7), 32 + latency);
}

TEST (Voice, EveryNoteSoundsFromItsFirstControlBlockWithoutAThump)
{
    // A voice that has never sounded starts as if it had been running: the note is heard within
    // its first control block and carries no more offset than a steady wave, like a later note
    // on the same voice. So for the first note on voice 0 and for a first note on voice 1 while
    // voice 0 holds another. Measured against the steady peak of the same note: the largest
    // sample of its first 16, and the mean over whole periods from 5 ms on (an oscillator
    // starting from rest waits a whole period for its first edge and starts with an offset, a low
    // thump). A later note takes the wave up wherever it is, which at low notes may be one of the
    // quiet stretches of the leaky saw, so for it only the offset is compared.
    struct Case
    {
        int note;
        float waveform, subOctaves;
        bool upsampled;
    };

    const Case cases[] = {
        { 21, 0, 0, false }, { 33, 0, 0, false }, { 45, 0, 0, false }, { 57, 0, 0, false }, { 96, 0, 0, false },
        { 21, 1, 0, false }, { 45, 1, 0, false }, { 69, 2, 0, false }, { 45, 0, 2, false },
        { 33, 0, 0, true }, { 57, 1, 0, true },
    };

    constexpr float rate = 44100.0f;
    // Sample positions: the held note 48 and the first note start at 0, the voice-1 note at 4096,
    // releases come at 24576, and the later note on voice 0 runs from 40960 to the end.
    constexpr int other = 48, secondAt = 4096, releaseAt = 24576, laterAt = 40960, length = 65536;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "note " << c.note << ", waveform " << c.waveform << ", sub " << c.subOctaves
                                         << (c.upsampled ? ", oversampled" : ""));

        struct Note
        {
            int note, on, off;
        };

        // PRIORITY 3 is the key mode under which a second held note goes to voice 1, as the
        // subtraction below relies on. Each note's on and off land in the 256-sample block that
        // contains them. An off at length is never sent, so the later note is never released.
        auto renderNotes = [&] (std::vector<Note> notes)
        {
            auto engine = makeEngine (rate, c.upsampled, { { ep::PRIORITY, 3.0f }, { ep::WAVEFORM, c.waveform }, { ep::VSAW, 0.55f },
                                                            { ep::SUBOSC, c.subOctaves }, { ep::SUBOSCLEVEL, c.subOctaves > 0 ? 8.0f : 0.0f } });
            std::vector<float> out;
            juce::AudioBuffer<float> buffer (1, 256);
            for (int start = 0; start < length; start += 256)
            {
                juce::MidiBuffer midi;
                for (const auto& n : notes)
                {
                    for (const auto& [position, status] : { std::pair { n.on, 0x90 }, std::pair { n.off, 0x80 } })
                    {
                        const uint8_t bytes[3] = { (uint8_t) status, (uint8_t) n.note, 100 };
                        if (position >= start && position < start + 256)
                            midi.addEvent (bytes, 3, position - start);
                    }
                }
                engine->renderBlock (buffer, midi);
                out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 256);
            }
            return out;
        };

        // Voice 0 plays the note twice; in the second pair of renders voice 0 holds another note
        // and voice 1 plays this one, which the difference of the two renders leaves alone.
        const auto voiceZero = renderNotes ({ { c.note, 0, releaseAt }, { c.note, laterAt, length } });
        // bothVoices minus otherAlone leaves only the note on voice 1, because the held note
        // renders identically in both passes.
        const auto bothVoices = renderNotes ({ { other, 0, releaseAt }, { c.note, secondAt, releaseAt } });
        const auto otherAlone = renderNotes ({ { other, 0, releaseAt } });
        std::vector<float> voiceOne (bothVoices.size());
        for (size_t i = 0; i < voiceOne.size(); ++i)
            voiceOne[i] = bothVoices[i] - otherAlone[i];

        // The period in samples of the lowest partial. Note 45 with no sub is 110 Hz, about 400.9
        // samples; with the sub two octaves down it is four times that.
        const double period = rate / (440.0 * std::exp2 ((c.note - 69) / 12.0) / std::exp2 (c.subOctaves));
        auto check = [&] (const std::vector<float>& x, int noteOn, int steadyEnd, bool fresh, const char* which)
        {
            // The steady peak is the largest magnitude over the 8192 samples before the note's
            // release (or before the end of the render).
            float steady = 0.0f;
            for (int i = steadyEnd - 8192; i < steadyEnd; ++i)
                steady = std::max (steady, std::abs (x[(size_t) i]));
            ASSERT_GT (steady, 0.01f) << which;

            float first = 0.0f;
            for (int i = noteOn; i < noteOn + 16; ++i)
                first = std::max (first, std::abs (x[(size_t) i]));
            if (fresh)
            {
                EXPECT_GT (first, 0.02f * steady) << which << ": the first control block is silent";
            }

            // The mean is taken over a whole number of periods covering about 20 ms. For a
            // 400.9-sample period that is round(2.2) = 2 periods, or 802 samples.
            const int window = (int) std::round (std::max (1.0, std::round (0.02 * rate / period)) * period);
            double sum = 0.0;
            for (int i = 0; i < window; ++i)
                sum += x[(size_t) (noteOn + (int) (0.005 * rate) + i)];
            EXPECT_LT (std::abs (sum / window), 0.01 * steady) << which << ": an offset after the start";
        };

        check (voiceZero, 0, releaseAt, true, "first note on voice 0");
        check (voiceOne, secondAt, releaseAt, true, "first note on voice 1");
        // The later note is not checked for a loud first block, since it picks the wave up
        // wherever it is.
        check (voiceZero, laterAt, length, false, "later note on voice 0");
    }
}

TEST (Voice, StereoIsTheMonoSumAtThreeQuarterGain)
{
    // Three notes at PRIORITY 3, with resonance and sub-oscillator, so the mix is a sum of several
    // voices.
    const Settings settings = { { ep::PRIORITY, 3.0f }, { ep::RESONANCE, 6.0f }, { ep::SUBOSC, 1.0f }, { ep::SUBOSCLEVEL, 4.0f } };

    for (bool upsampled : { false, true })
    {
        auto mono = makeEngine (48000.0f, upsampled, settings);
        auto stereo = makeEngine (48000.0f, upsampled, settings);

        for (auto* engine : { mono.get(), stereo.get() })
            for (int note : { 48, 55, 64 })
                send (*engine, 0x90, (uint8_t) note, 100);

        juce::AudioBuffer<float> one (1, 4096), two (2, 4096);
        juce::MidiBuffer midi;
        mono->renderBlock (one, midi);
        stereo->renderBlock (two, midi);

        ASSERT_GT (one.getMagnitude (0, 0, 4096), 0.01f);
        // Stereo left must be 0.75 times the mono output within 1e-6, and right must equal left
        // exactly.
        for (int i = 0; i < 4096; ++i)
        {
            const float expected = 0.75f * one.getSample (0, i);
            ASSERT_NEAR (two.getSample (0, i), expected, 1.0e-6f) << i;
            ASSERT_EQ (two.getSample (1, i), two.getSample (0, i)) << i;
        }
    }
}

TEST (Voice, EnvelopeTimesFollowTheTables)
{
    // Levels are read once per control block: with factor 1 each 16-sample render is one voice
    // block. The amplifier holds the voice open while the filter envelope is measured.
    for (float knob : { 0.0f, 2.5f, 4.0f, 7.0f })
    {
        for (bool filter : { false, true })
        {
            const int a = filter ? ep::ATTACKF : ep::ATTACKA;
            // Attack, decay, sustain and release sit at a, a+1, a+2 and a+3 in the parameter
            // index, as the test relies on. Sustain 0 lets the decay fall all the way.
            auto engine = makeEngine (44100.0f, false, { { a, knob }, { a + 1, knob }, { a + 2, 0.0f }, { a + 3, knob } });
            // The amplifier is kept at full sustain and the longest release, so the voice stays
            // open while the filter envelope is timed.
            if (filter)
                for (const auto& [index, value] : Settings { { ep::SUSTAINA, 10.0f }, { ep::RELEASEA, 10.0f } })
                    engine->setParameter (index, value);
            // With oversampling off there are 2756.25 control blocks per second at 44.1 kHz.
            const double c = 44100.0 / 16.0;
            const auto& voice = engine->getVoice (0);
            const auto& envelope = filter ? voice.filterEnvelope : voice.ampEnvelope;

            send (*engine, 0x90, 60, 100);
            int blocks = 0;
            // Counts 16-sample blocks until the attack gives way to decay, capped at 100000
            // blocks. The count must match the attack time within 1.5 blocks.
            while (envelope.state != Envelope::decaying && blocks < 100000)
            {
                render (*engine, 16, 16);
                ++blocks;
            }
            EXPECT_NEAR (blocks, VoiceEngine::attackTime (knob) * c, 1.5) << "attack " << knob << (filter ? " filter" : " amp");

            // Decay toward a sustain of 0: half the level in the decay time.
            blocks = 0;
            // With sustain at 0, the level halves in the decay time.
            while (envelope.level > 0.5f && blocks < 100000)
            {
                render (*engine, 16, 16);
                ++blocks;
            }
            EXPECT_NEAR (blocks, VoiceEngine::decayTime (knob) * c, 1.5) << "decay " << knob << (filter ? " filter" : " amp");

            // Release: half the level in the release time.
            send (*engine, 0x80, 60, 0);
            // One block is rendered after the note-off so the release has started before its
            // starting level is read.
            render (*engine, 16, 16);
            const float from = envelope.level;
            blocks = 0;
            while (envelope.level > from * 0.5f && blocks < 100000)
            {
                render (*engine, 16, 16);
                ++blocks;
            }
            EXPECT_NEAR (blocks, VoiceEngine::releaseTime (knob) * c, 1.5) << "release " << knob << (filter ? " filter" : " amp");
        }
    }
}

TEST (Voice, ReleaseIsHeardAsAHalfLife)
{
    // A steady tone released with a 0.2225 s half-life: the output's level halves in that time.
    auto engine = makeEngine (48000.0f, true, { { ep::RELEASEA, 4.0f } });
    send (*engine, 0x90, 57, 127);
    // 9600 samples, 0.2 s, bring the tone to a steady level before the release.
    render (*engine, 9600);
    send (*engine, 0x80, 57, 0);
    const auto x = render (*engine, 48000);

    // RMS over 2048 samples starting at the given time after the note-off.
    auto rms = [&x] (double seconds)
    {
        const auto start = (size_t) (seconds * 48000.0);
        double sum = 0.0;
        for (size_t i = start; i < start + 2048; ++i)
            sum += (double) x[i] * x[i];
        return std::sqrt (sum / 2048.0);
    };

    const double t = VoiceEngine::releaseTime (4.0f);
    // One half-life after 0.1 s the RMS should be about half; two half-lives should give about a
    // quarter.
    EXPECT_NEAR (rms (0.1 + t) / rms (0.1), 0.5, 0.03);
    EXPECT_NEAR (rms (0.1 + 2.0 * t) / rms (0.1), 0.25, 0.02);

    // After 17 half-lives and a block the voice is idle and the output silent.
    render (*engine, (int) (17.0 * t * 48000.0) + 16 - 48000);
    // The render above goes on to 17 half-lives plus one control block after the note-off,
    // counting the 48000 samples already rendered. At 0.2225 s that is 133576 more samples.
    EXPECT_TRUE (engine->getVoice (0).isIdle());
}

TEST (Voice, FullResonanceRingsNearTheCutoff)
{
    for (float frequency : { 3.0f, 5.0f, 7.0f })
    {
        for (bool upsampled : { false, true })
        {
            // A short burst of noise excites the filter; then only the filter sounds.
            auto engine = makeEngine (44100.0f, upsampled, { { ep::OSCLEVEL, 0.0f }, { ep::NOISE, 1.0f }, { ep::NLEVEL, 10.0f },
                                                             { ep::RESONANCE, 10.0f }, { ep::FREQUENCY, frequency } });
            send (*engine, 0x90, 60, 127);
            // 64 samples are four control blocks of full-level noise, to excite the filter.
            render (*engine, 64, 16);
            // With the noise off and the oscillator at 0, anything that follows is the filter
            // ringing on its own.
            engine->setParameter (ep::NLEVEL, 0.0f);

            const auto x = render (*engine, 4096 + 16384);
            const double cutoff = engine->getVoice (0).lastCutoff;
            const auto spectrum = dsp_test::amplitudeSpectrum (x, 4096, 16384);
            // The peak is searched between bin 4 and just below Nyquist and converted from cycles
            // per sample to Hz.
            const double peak = dsp_test::peakFrequency (spectrum, 4, 16384 / 2 - 1, 16384) * 44100.0;

            // The peak must clear 1e-3 so that a decayed ring cannot pass on the noise floor.
            EXPECT_GT (spectrum[(size_t) (peak / 44100.0 * 16384.0 + 0.5)], 1.0e-3) << frequency << ": it rings";
            EXPECT_NEAR (peak / cutoff, 1.0, 0.05) << "cutoff " << cutoff << " Hz" << (upsampled ? " oversampled" : "");
        }
    }
}

TEST (Voice, CutoffFromKnobKeyVelocityWheelAndEnvelope)
{
    struct Case
    {
        const char* name;
        Settings settings;
        int note, velocity;
        float modWheel;
        double cutoff;
    };

    // untracked(5, 60) = 45.6 * 1.72^5.06, about 709 Hz.
    auto untracked = [] (double f, double p) { return 45.6 * std::pow (1.72, f + p * 0.001); };
    auto tracked = [] (double f, double p) { return 43.92164 * std::exp2 ((p - 60.0) / 12.0 + f * 0.78240854); };

    // A synced square LFO on a 32-beat cycle stays at +1 for the 0.1 s rendered here.
    const Settings lfoAtPlusOne = { { ep::LSYNC, 1.0f }, { ep::SYNCSPEED, 0.0f }, { ep::LSHAPE, 2.0f } };

    // The LFO sits at +1 and is expected to add 90 Hz per unit of depth. Wheel depth adds to LFO
    // depth, and the total is capped at 10: with 8 + 10 x 0.5 the cap gives 900 Hz. Velocity 63
    // with VEL2CUTOFF 0.5 is expected to add 2.5 to the knob. The last two rows expect the limits
    // of 18 kHz and 10 Hz.
    const Case cases[] = {
        { "untracked", { { ep::FREQUENCY, 5.0f } }, 60, 100, 0.0f, untracked (5.0, 60.0) },
        { "LFO", { { ep::FREQUENCY, 2.0f }, { ep::LFO, 2.0f } }, 60, 100, 0.0f, untracked (2.0, 60.0) + 180.0 },
        { "tracked", { { ep::FREQUENCY, 5.0f }, { ep::FKEYTRACK, 1.0f } }, 72, 100, 0.0f, tracked (5.0, 72.0) },
        // Partial tracking blends the two cutoffs (about 1682 Hz halfway at note 84).
        { "tracked 0.5", { { ep::FREQUENCY, 5.0f }, { ep::FKEYTRACK, 0.5f } }, 84, 100, 0.0f, 0.5 * tracked (5.0, 84.0) + 0.5 * untracked (5.0, 84.0) },
        { "tracked 0.25", { { ep::FREQUENCY, 5.0f }, { ep::FKEYTRACK, 0.25f } }, 84, 100, 0.0f, 0.25 * tracked (5.0, 84.0) + 0.75 * untracked (5.0, 84.0) },
        { "tracked 0.99", { { ep::FREQUENCY, 5.0f }, { ep::FKEYTRACK, 0.99f } }, 84, 100, 0.0f, 0.99 * tracked (5.0, 84.0) + 0.01 * untracked (5.0, 84.0) },
        { "velocity", { { ep::FREQUENCY, 2.0f }, { ep::VEL2CUTOFF, 0.5f } }, 60, 63, 0.0f, untracked (2.0 + 2.5, 60.0) },
        { "wheel on the cutoff", { { ep::FREQUENCY, 2.0f }, { ep::MWF, 4.0f } }, 60, 100, 0.5f, untracked (4.0, 60.0) },
        { "wheel on the LFO depth", { { ep::FREQUENCY, 2.0f }, { ep::MWF, 4.0f }, { ep::MWFLFO, 1.0f }, { ep::LFO, 1.0f } }, 60, 100, 0.5f, untracked (2.0, 60.0) + 270.0 },
        { "LFO depth at most 10", { { ep::FREQUENCY, 2.0f }, { ep::MWF, 10.0f }, { ep::MWFLFO, 1.0f }, { ep::LFO, 8.0f } }, 60, 100, 0.5f, untracked (2.0, 60.0) + 900.0 },
        { "envelope at full level", { { ep::FREQUENCY, 2.0f }, { ep::ENVLEVEL, 3.0f } }, 60, 100, 0.0f, untracked (2.0, 60.0) + 4200.0 },
        { "above 18 kHz", { { ep::FREQUENCY, 10.0f }, { ep::FKEYTRACK, 1.0f } }, 96, 100, 0.0f, 18000.0 },
        { "below 10 Hz", { { ep::FREQUENCY, 0.0f }, { ep::FKEYTRACK, 1.0f } }, 0, 100, 0.0f, 10.0 },
    };

    for (const auto& c : cases)
    {
        auto engine = makeEngine (44100.0f, false, lfoAtPlusOne);
        for (const auto& [index, value] : c.settings)
            engine->setParameter (index, value);
        // Starting the synced clock at phase 0 holds the square LFO at +1 for the whole render.
        engine->lfoClock.syncToHost (0.0, 120.0, true);
        engine->modWheel = c.modWheel;
        send (*engine, 0x90, (uint8_t) c.note, (uint8_t) c.velocity);
        // 4410 samples is 0.1 s; the cutoff must be within 1e-4 of the expected value relative to
        // it.
        render (*engine, 4410);
        EXPECT_NEAR (engine->getVoice (0).lastCutoff, c.cutoff, c.cutoff * 1.0e-4) << c.name;
    }
}

TEST (Voice, PulseAndSawWidths)
{
    struct Case
    {
        float waveform, pulseWidth, pwm, saw;
        double width;
    };

    // The pulse width knob runs linearly from 0.5 at 0 to 0.05 at 1 (0.275 halfway). Waveform 1 is
    // expected to ignore it and stay at 0.5, and waveform 0 takes its width from VSAW.
    const Case cases[] = {
        { 2, 0.0f, 0, 0.5f, 0.5 },
        { 2, 1.0f, 0, 0.5f, 0.05 },
        { 2, 0.5f, 0, 0.5f, 0.275 },
        { 1, 1.0f, 0, 0.5f, 0.5 },
        { 0, 1.0f, 0, 0.1f, 0.1 },
        { 0, 1.0f, 0, 1.0f, 1.0 },
    };

    for (const auto& c : cases)
    {
        auto engine = makeEngine (44100.0f, false, { { ep::WAVEFORM, c.waveform }, { ep::PULSEWIDTH, c.pulseWidth },
                                                     { ep::PWM, c.pwm }, { ep::VSAW, c.saw } });
        send (*engine, 0x90, 69, 100);
        render (*engine, 2048);
        // Width is the part of the period before the ramp ends, rampEnd / period.
        const auto& osc = engine->getVoice (0).oscillator;
        // (the oscillator keeps both parts of a period at least 1/16 sample long)
        EXPECT_NEAR ((double) osc.getRampEnd() / osc.getPeriod(), c.width, 1.0e-3) << c.waveform << " " << c.pulseWidth << " " << c.saw;
    }
}

TEST (Voice, LfoShapesMoveThePitch)
{
    // Shapes 0 to 4 are matched block by block against LfoClock::shapeValue. Shape 5 is only
    // checked to stay within +-1 and to change once per cycle wrap.
    for (int shape = 0; shape <= 5; ++shape)
    {
        // Synced at 120 bpm, one beat: a cycle of 0.5 s; vibrato 10 swings 0.8 semitones.
        auto engine = makeEngine (44100.0f, false, { { ep::LSYNC, 1.0f }, { ep::SYNCSPEED, 10.0f }, { ep::VIBRATO, 10.0f },
                                                     { ep::LSHAPE, (float) shape } });
        engine->lfoClock.syncToHost (0.0, 120.0, true);
        send (*engine, 0x90, 69, 100);

        int changes = 0, wraps = 0;
        float previous = 0.0f;
        for (int block = 0; block < 3000; ++block)
        {
            // The clock is read before the block because that block's pitch is computed from those
            // phases.
            const auto phase = engine->lfoClock.phase, previousPhase = engine->lfoClock.previousPhase;
            render (*engine, 16, 16);
            // At vibrato 10 the swing is 0.8 semitones, so the pitch offset over 0.8 recovers the
            // LFO value.
            const float lfo = (engine->getVoice (0).lastPitch - 69.0f) / 0.8f;

            if (shape < 5)
            {
                float unused = 0.0f;
                ASSERT_NEAR (lfo, LfoClock::shapeValue (shape, phase, previousPhase, unused), 1.0e-4f) << shape << " block " << block;
            }
            else
            {
                ASSERT_GE (lfo, -1.0001f);
                ASSERT_LE (lfo, 1.0001f);
                // Counts blocks whose value differs from the last, and separately the blocks where
                // the phase wrapped.
                changes += block > 0 && lfo != previous ? 1 : 0;
                wraps += phase < previousPhase ? 1 : 0;
            }
            previous = lfo;
        }
        if (shape == 5)
        {
            EXPECT_EQ (wraps, 2); // 3000 blocks of 16 samples: 1.09 s of a 0.5 s cycle
            EXPECT_EQ (changes, wraps);
        }
    }

    // The mod wheel adds to the vibrato depth, at most 10 in all.
    auto engine = makeEngine (44100.0f, false, { { ep::LSYNC, 1.0f }, { ep::SYNCSPEED, 10.0f }, { ep::VIBRATO, 2.0f },
                                                 { ep::MW, 10.0f }, { ep::LSHAPE, 2.0f } });
    engine->lfoClock.syncToHost (0.0, 120.0, true);
    // A wheel value of 32 is expected to add 2.5 to vibrato 2, giving 4.5 x 0.08 semitones. At 127
    // the sum is capped at 10.
    send (*engine, 0xb0, 1, 32);
    send (*engine, 0x90, 69, 100);
    render (*engine, 16, 16);
    EXPECT_NEAR (engine->getVoice (0).lastPitch, 69.0f + 4.5f * 0.08f, 1.0e-4f);
    send (*engine, 0xb0, 1, 127);
    render (*engine, 16, 16);
    EXPECT_NEAR (engine->getVoice (0).lastPitch, 69.0f + 10.0f * 0.08f, 1.0e-4f);
}

TEST (Voice, FreeLfoKeepsEachVoicesOwnPhase)
{
    // SPEED 10 and shape 3 give each voice a fast rising saw, whose phase shows how many blocks
    // that voice has rendered.
    auto engine = makeEngine (44100.0f, false, { { ep::PRIORITY, 3.0f }, { ep::SPEED, 10.0f }, { ep::VIBRATO, 10.0f },
                                                 { ep::LSHAPE, 3.0f } });
    // The free increment as a fraction of a cycle per control block.
    const double increment = (double) engine->lfoClock.freeIncrement / 4294967296.0;

    send (*engine, 0x90, 60, 100);
    render (*engine, 16 * 10, 16);
    send (*engine, 0x90, 72, 100);
    render (*engine, 16, 16);

    // Voice 0 has rendered 11 blocks, voice 1 one: their rising saws are that far apart.
    auto sawAfter = [increment] (int blocks) { return 2.0 * std::fmod (increment * blocks, 1.0) - 1.0; };
    // Voice 0 is 11 increments into its saw and voice 1 is one increment into its own: each voice
    // has its own phase, not the engine's.
    EXPECT_NEAR ((engine->getVoice (0).lastPitch - 60.0f) / 0.8f, sawAfter (11), 1.0e-4);
    EXPECT_NEAR ((engine->getVoice (1).lastPitch - 72.0f) / 0.8f, sawAfter (1), 1.0e-4);
}

TEST (Voice, EngineMixEqualsTheVoicesOwnRender)
{
    // One voice alone through the engine (mono, output gain 1, no oversampling) is what
    // Voice::render makes with the same parameters and coefficients (within the rounding of
    // the output gain).
    const Settings settings = { { ep::RESONANCE, 9.0f }, { ep::FREQUENCY, 4.0f }, { ep::ENVLEVEL, 4.0f }, { ep::DECAYF, 3.0f },
                                { ep::SUSTAINF, 2.0f }, { ep::WAVEFORM, 2.0f }, { ep::PWM, 6.0f }, { ep::SPEED, 7.0f },
                                { ep::SUBOSC, 2.0f }, { ep::SUBOSCLEVEL, 6.0f }, { ep::VIBRATO, 3.0f } };
    const float rate = 48000.0f;
    // The gain is volume^2 x 0.02, so sqrt(50) gives 50 x 0.02 = 1.
    const float volume = std::sqrt (50.0f); // gain 1

    auto engine = makeEngine (rate, false, settings);
    engine->setParameter (ep::VOLUME, volume);
    // One second lets the output gain settle on 1 before the note, so the mix is unscaled.
    render (*engine, 48000); // the output gain settles on 1
    send (*engine, 0x90, 57, 110);
    const auto mixed = render (*engine, 4096, 64);

    // Takes the engine's clamped values of the voice parameters, in the same index order.
    float values[VoiceEngine::numVoiceParameters];
    for (int i = 0; i < VoiceEngine::numVoiceParameters; ++i)
        values[i] = engine->getParameter (i);

    Voice voice;
    voice.setRate (rate);
    voice.start (57, 57.0f);
    // Copies the velocity-derived values from the engine's voice so both voices start alike.
    voice.velocity = engine->getVoice (0).velocity;
    voice.velocityGain = engine->getVoice (0).velocityGain;
    voice.velocityCutoff = engine->getVoice (0).velocityCutoff;

    VoiceContext context;
    context.parameters = values;
    context.filterEnvelope = &engine->getEnvelopeCoefficients (0);
    context.ampEnvelope = &engine->getEnvelopeCoefficients (1);
    // The context mirrors what the engine hands its voices at factor 1, including the shared
    // envelope coefficients and free LFO increment.
    context.levelCoefficient = 512.0f / rate;
    context.subDivider = 2;
    context.freeIncrement = engine->lfoClock.freeIncrement;

    ASSERT_NEAR (engine->getOutputGain(), 1.0f, 1.0e-5f);
    for (int block = 0; block < 4096 / 16; ++block)
    {
        float out[16];
        voice.render (context, out);
        // The tolerance is 1e-6 absolute plus 1e-5 relative, which covers the rounding of the
        // output gain.
        for (int s = 0; s < 16; ++s)
            ASSERT_NEAR (mixed[(size_t) (block * 16 + s)], out[s], 1.0e-6f + std::abs (out[s]) * 1.0e-5f) << "block " << block << " sample " << s;
    }
    EXPECT_GT (*std::max_element (mixed.begin(), mixed.end()), 0.05f);
}

TEST (Voice, NoiseLevelSetsTheNoiseBeforeTheFilter)
{
    // Over a silent oscillator the voice's mix is the noise times NLEVEL^2 x 0.005: plain white
    // has an RMS of 0.444, plain pink one of 0.243 (its twelve octaves and correction tables).
    struct Case
    {
        float kind, level;
        double rms;
    };

    // NLEVEL 10 gives 100 x 0.005 = 0.5 times the plain RMS, and NLEVEL 4 gives 16 x 0.005 = 0.08.
    for (const Case c : { Case { 1.0f, 10.0f, 0.444 * 0.5 }, Case { 1.0f, 4.0f, 0.444 * 0.08 },
                          Case { 2.0f, 10.0f, 0.243 * 0.5 }, Case { 2.0f, 4.0f, 0.243 * 0.08 } })
    {
        SCOPED_TRACE (testing::Message() << "noise " << c.kind << " at level " << c.level);
        float values[VoiceEngine::numVoiceParameters];
        for (int i = 0; i < VoiceEngine::numVoiceParameters; ++i)
            values[i] = EngineParameterTable::rows[i].defaultValue;
        values[ep::OSCLEVEL] = 0.0f;
        values[ep::NOISE] = c.kind;
        values[ep::NLEVEL] = c.level;
        values[ep::MM5837] = 0.0f;

        Voice voice;
        // A bare Voice with no engine; only parameters and levelCoefficient are filled in the
        // context.
        voice.setRate (176400.0f);
        VoiceContext context;
        context.parameters = values;
        context.levelCoefficient = 512.0f / 176400.0f;

        // Silent inputs for both sources, so the output is the noise path alone.
        const float silence[16] {};
        double squares = 0.0;
        // 2^17 blocks of 16 is 2097152 samples, enough for a 2 % RMS tolerance.
        constexpr int blocks = 1 << 17;
        for (int block = 0; block < blocks; ++block)
        {
            float out[16];
            voice.finishSources (context, silence, silence, out);
            for (float v : out)
                squares += (double) v * v;
        }
        EXPECT_NEAR (std::sqrt (squares / (blocks * 16.0)), c.rms, c.rms * 0.02);
    }
}
