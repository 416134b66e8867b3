// A fixed performance rendered through the whole processor must come out bit for bit as it was
// recorded: a change to the structure of the sound code (moving classes, sharing curves, new
// interfaces) must not change one sample. The performance covers a gliding mono line, chords in
// polyphony, the arpeggiator on part of it, automation of many parameters every few blocks, all
// four effects and the LFO synced to a host tempo.
//
// A change that is meant to change the sound updates the recording: run
//     BRELIX_PRINT_GOLDEN=1 build/tests/brelix_tests --gtest_filter='ProcessorGoldenRender.*'
// review what changed, and paste the printed tables over the ones below. To compare two builds'
// renders sample by sample, BRELIX_DUMP_GOLDEN=<file> writes the floats to a file.

#include "processor/BrelixProcessor.h"
#include "engine/dsp/Simd.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace bp = BrelixParameter;

namespace
{
constexpr double rate = 48000.0;
constexpr int hostBlock = 480;  // not a multiple of the engine's control block
constexpr int length = 168000;  // 3.5 s
constexpr int pointStride = 2048;

struct FixedTempo : juce::AudioPlayHead
{
    juce::int64 samples = 0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (126.0);
        info.setIsPlaying (true);
        info.setTimeInSamples (samples);
        info.setPpqPosition ((double) samples / rate * 126.0 / 60.0);
        return info;
    }
};

struct Note
{
    int position;
    juce::MidiMessage message;
};

struct Setting
{
    int position; ///< applied before the host block that starts at or after it
    bp::Index parameter;
    float value;
};

juce::MidiMessage on (int note, int velocity) { return juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity); }
juce::MidiMessage off (int note) { return juce::MidiMessage::noteOff (1, note); }

const std::vector<Note>& performance()
{
    static const std::vector<Note> notes = {
        // A gliding mono line with the wheels.
        { 0, on (48, 100) }, { 9600, on (55, 80) }, { 12000, juce::MidiMessage::pitchWheel (1, 11000) },
        { 14400, off (48) }, { 19200, on (60, 120) }, { 20000, juce::MidiMessage::controllerEvent (1, 1, 80) },
        { 24000, off (55) }, { 26000, juce::MidiMessage::pitchWheel (1, 8192) }, { 33600, off (60) },
        // A chord in polyphony, and another over its release.
        { 40007, on (60, 100) }, { 40011, on (64, 70) }, { 40013, on (67, 50) }, { 40100, on (71, 127) },
        { 60000, off (64) }, { 64000, on (76, 90) }, { 72000, off (60) }, { 72000, off (67) },
        { 72003, off (71) }, { 80000, off (76) },
        // The arpeggiator over a held chord.
        { 86400, on (50, 110) }, { 86405, on (57, 60) }, { 86410, on (62, 90) },
        { 110000, off (57) }, { 130000, off (50) }, { 130000, off (62) },
        // A last note into the effects' tails.
        { 146000, on (43, 127) }, { 152000, off (43) },
    };
    return notes;
}

const std::vector<Setting>& automation()
{
    static const std::vector<Setting> settings = [] {
        std::vector<Setting> s = {
            { 0, bp::Glide, 0.45f }, { 0, bp::GlideLegato, 0.0f }, { 0, bp::Oversampling, 1.0f },
            { 0, bp::LfoSync, 1.0f }, { 0, bp::LfoSpeed, 0.62f }, { 0, bp::LfoWave, 0.2f },
            { 0, bp::Vibrato, 0.25f }, { 0, bp::FilterLfo, 0.3f }, { 0, bp::FilterResonance, 0.55f },
            { 0, bp::FilterEnvelopeLevel, 0.6f }, { 0, bp::FilterEnvelopeDecay, 0.4f },
            { 0, bp::FilterEnvelopeSustain, 0.3f }, { 0, bp::FilterKeyTracking, 0.5f },
            { 0, bp::SawShape, 0.3f }, { 0, bp::Tune, 0.52f }, { 0, bp::AmpEnvelopeRelease, 0.35f },
            { 0, bp::FoldEnable, 1.0f }, { 0, bp::FoldAmount, 0.4f }, { 0, bp::FoldMix, 0.6f },
            { 0, bp::EchoEnable, 1.0f }, { 0, bp::EchoSync, 1.0f }, { 0, bp::EchoRate, 0.6f },
            { 0, bp::EchoFeedback, 0.55f }, { 0, bp::EchoMix, 0.4f },
            { 0, bp::FlangerEnable, 1.0f }, { 0, bp::FlangerRegen, 0.7f }, { 0, bp::FlangerMix, 0.5f },
            { 0, bp::SpringEnable, 1.0f }, { 0, bp::SpringMix, 0.35f }, { 0, bp::SpringPreDelay, 0.1f },
            { 0, bp::SpringTone, 0.6f },
            // The chords: polyphony, another waveform and the sub-oscillator. (The noise stays
            // off: each generator's seed is the number of generators built before it in the
            // process.)
            { 38400, bp::Polyphonic, 1.0f }, { 38400, bp::Waveform, 1.0f }, { 38400, bp::Pwm, 0.4f },
            { 38400, bp::Suboscillator, 0.4f },
            { 38400, bp::SuboscillatorLevel, 0.6f }, { 38400, bp::FilterVelocity, 0.8f },
            { 38400, bp::LfoWave, 0.6f }, { 38400, bp::Mm5837, 0.0f }, { 38400, bp::EchoSync, 0.0f },
            { 38400, bp::EchoRate, 0.35f }, { 38400, bp::FoldAutoGain, 0.0f },
            { 62000, bp::Waveform, 0.5f }, { 62000, bp::PulseWidth, 0.8f },
            { 62000, bp::LfoSync, 0.0f }, { 62000, bp::LfoSpeed, 0.7f },
            // The arpeggiator.
            { 84000, bp::Polyphonic, 0.0f }, { 84000, bp::Waveform, 0.0f }, { 84000, bp::ArpeggiatorEnable, 1.0f },
            { 84000, bp::ArpeggiatorSync, 1.0f }, { 84000, bp::ArpeggiatorRate, 0.55f },
            { 84000, bp::ArpeggiatorMode, 0.7f }, { 84000, bp::ArpeggiatorRange, 0.7f },
            { 84000, bp::EchoSync, 1.0f }, { 84000, bp::EchoRate, 0.45f }, { 84000, bp::LfoSync, 1.0f },
            { 108000, bp::ArpeggiatorSync, 0.0f }, { 108000, bp::ArpeggiatorRate, 0.4f },
            { 108000, bp::ArpeggiatorNoteOrder, 1.0f }, { 108000, bp::KeyPriority, 0.5f },
            { 140000, bp::ArpeggiatorEnable, 0.0f }, { 140000, bp::Oversampling, 0.0f },
            { 140000, bp::Legato, 1.0f }, { 140000, bp::FlangerRegen, 0.2f },
        };

        // Knobs turned continuously, a step every fourth host block.
        for (int position = 0, step = 0; position < length; position += 4 * hostBlock, ++step)
        {
            const float t = (float) position / (float) length;
            s.push_back ({ position, bp::FilterFrequency, 0.35f + 0.5f * std::abs (std::sin (7.0f * t)) });
            s.push_back ({ position, bp::EchoFeedback, 0.3f + 0.4f * t });
            s.push_back ({ position, bp::FlangerRate, 0.2f + 0.6f * t });
            s.push_back ({ position, bp::FoldAmount, 0.2f + 0.5f * std::abs (std::cos (5.0f * t)) });
            s.push_back ({ position, bp::SpringTone, 0.2f + 0.6f * t });
            s.push_back ({ position, bp::OutputVolume, 0.45f + 0.1f * std::sin (3.0f * t) });
            if (step % 3 == 0)
                s.push_back ({ position, bp::SawShape, 0.1f + 0.8f * t });
            if (step % 5 == 0)
                s.push_back ({ position, bp::Tune, 0.45f + 0.1f * t });
        }
        return s;
    }();
    return settings;
}

struct Render
{
    std::vector<float> left, right;
};

Render renderPerformance()
{
    BrelixProcessor p;
    FixedTempo tempo;
    p.setPlayHead (&tempo);
    p.setNonRealtime (true); // the spring's late convolution always in time
    p.echo.setSeed (11);
    p.flanger.setNoiseSeed (12);
    p.prepareToPlay (rate, 512);

    Render out;
    out.left.reserve ((size_t) length);
    out.right.reserve ((size_t) length);

    const auto& notes = performance();
    const auto& settings = automation();
    size_t nextSetting = 0;
    juce::AudioBuffer<float> buffer (2, hostBlock);

    for (int start = 0; start < length; start += hostBlock)
    {
        const int n = std::min (hostBlock, length - start);
        for (; nextSetting < settings.size() && settings[nextSetting].position < start + n; ++nextSetting)
            p.getParameterAt (settings[nextSetting].parameter)->setValueNotifyingHost (settings[nextSetting].value);

        buffer.setSize (2, n, false, false, true);
        juce::MidiBuffer midi;
        for (const auto& note : notes)
            if (note.position >= start && note.position < start + n)
                midi.addEvent (note.message, note.position - start);

        tempo.samples = start;
        p.processBlock (buffer, midi);
        out.left.insert (out.left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
        out.right.insert (out.right.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + n);
    }

    p.setPlayHead (nullptr);
    return out;
}

std::uint32_t bitsOf (float x)
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

/** FNV-1a over the bit patterns of every sample, left and right in turn. */
std::uint64_t hashOf (const Render& r)
{
    std::uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < r.left.size(); ++i)
        for (float x : { r.left[i], r.right[i] })
        {
            const auto bits = bitsOf (x);
            for (int b = 0; b < 4; ++b)
            {
                h ^= (bits >> (8 * b)) & 0xffu;
                h *= 1099511628211ull;
            }
        }
    return h;
}

// The recording.
constexpr std::uint64_t recordedHash = 0x77d54185b556b8f7ull;
constexpr std::uint32_t recordedPoints[][2] = {
    { 0x31cd9ae5u, 0x31cd9ae5u }, { 0xba6f543cu, 0xba6f10e0u }, { 0xba91de03u, 0xbaaacca9u }, { 0x3b2ad451u, 0x3b35f5cdu },
    { 0x3b20fe6du, 0x3ab3d0bfu }, { 0x39113818u, 0xb9e21183u }, { 0x3b0008cfu, 0x3b109104u }, { 0xba40f3fdu, 0xbab36668u },
    { 0xba722537u, 0xba311fdbu }, { 0x3a976d63u, 0x3aac391au }, { 0x3a949c9du, 0x3a567718u }, { 0xb9ac9d94u, 0xbab35892u },
    { 0xba1c5c45u, 0xba84505fu }, { 0x39231d6eu, 0x388069c4u }, { 0x3b94f506u, 0x3bb491acu }, { 0xbb628b08u, 0xbb50cbe2u },
    { 0x3bd8b119u, 0x3bd1c3bfu }, { 0x3b93623eu, 0x3bbe7255u }, { 0x3a583f46u, 0x3a73b962u }, { 0x3b8fcfd1u, 0x3b76a7f4u },
    { 0xbc989074u, 0xbc9aaeceu }, { 0xbb85ba82u, 0xbb9f3171u }, { 0x3c20f0e5u, 0x3be5af3du }, { 0xbb4d886bu, 0xbb6f44dcu },
    { 0xbbdbc818u, 0xbc810478u }, { 0xbb91a6d4u, 0x38180ec0u }, { 0xbc0e38a8u, 0xbc2754a4u }, { 0xbae8a6a8u, 0xbabcc8aau },
    { 0x3c20da3eu, 0x3c32c015u }, { 0x3bf7aea4u, 0x3c3c0ae8u }, { 0xbc74d704u, 0xbc6ed1e9u }, { 0x3c353e07u, 0x3c22f8c6u },
    { 0xbc8e250cu, 0xbcbcd8d8u }, { 0x3cf7755au, 0x3cee7d68u }, { 0xbbcaf7bfu, 0xbbe0496eu }, { 0xbcce9c32u, 0xbcc21c10u },
    { 0x3d05d2c5u, 0x3d18bb54u }, { 0x3cf4e75au, 0x3cc524d0u }, { 0x3d24e947u, 0x3d1e5d21u }, { 0xbc751218u, 0xbc646c9cu },
    { 0xbb7ceecau, 0xbbacdc80u }, { 0xbc0e378du, 0xbbf57c37u }, { 0x3c14a3adu, 0xbb024be8u }, { 0xbcbc603eu, 0xbbd46b21u },
    { 0xbbd2e211u, 0x3b1c78e4u }, { 0x3b672cffu, 0x3c1fb624u }, { 0xbc31482cu, 0xbc7d1966u }, { 0xbc130c7du, 0xbc216273u },
    { 0xbbd0ad22u, 0xbc828754u }, { 0xbbef9fe4u, 0xbb39f528u }, { 0xbb9a1eacu, 0xbb3d60a2u }, { 0xbc0f67f9u, 0xbb82d566u },
    { 0x3b9c9f07u, 0xbb18f5bdu }, { 0xbc2d9012u, 0xbbc14a20u }, { 0xbc840ef9u, 0xbc1b11e4u }, { 0xbbb97f12u, 0xba0124a0u },
    { 0x3c1cfc75u, 0x3c4089aeu }, { 0x3b97da18u, 0xba3e7e50u }, { 0x3b9cd3bcu, 0x3bc559bbu }, { 0x3bc9c276u, 0x3bca86cbu },
    { 0x3bacfc20u, 0x3c3369fbu }, { 0xbc16fc47u, 0xbc3f45ddu }, { 0x3a1bcaf2u, 0xbabf775bu }, { 0x3bccc533u, 0x3ba2e7f8u },
    { 0xbab604f4u, 0xb8a72360u }, { 0x3bfa392fu, 0x3bbfcb1cu }, { 0xbaaef51cu, 0xbb55ebcdu }, { 0xbb84b5e0u, 0xbb40ee1au },
    { 0x3a956dd6u, 0xb89636d0u }, { 0x397ce2d0u, 0x38d5b6b0u }, { 0xb828fdc0u, 0xba9018a1u }, { 0x3bcfbe1cu, 0x3bde1220u },
    { 0x3cd25050u, 0x3cded1bdu }, { 0xbbec2d6bu, 0xbbe2c1c3u }, { 0x3c81ca5cu, 0x3c591d86u }, { 0x3ca1b99cu, 0x3cbb7f7au },
    { 0xbb302702u, 0xbac991fau }, { 0x3791f16cu, 0xba4e4af6u }, { 0x3b310c49u, 0x3bc16f9bu }, { 0x3a2ae4fbu, 0x3aa04484u },
    { 0x3c2334fdu, 0x3c33337fu }, { 0xbc8b467bu, 0xbc84842cu }, { 0x37d0e5c0u, 0x39a5c858u },
};
} // namespace

TEST (ProcessorGoldenRender, FixedPerformanceComesOutBitForBitAsRecorded)
{
    const auto render = renderPerformance();
    ASSERT_EQ (render.left.size(), (size_t) length);

    // It records sound, everywhere: the line, the chords, the arpeggio and the tails.
    for (int segment = 0; segment < 7; ++segment)
    {
        float peak = 0.0f;
        for (int i = segment * 24000; i < (segment + 1) * 24000; ++i)
        {
            ASSERT_TRUE (std::isfinite (render.left[(size_t) i]) && std::isfinite (render.right[(size_t) i])) << i;
            peak = std::max ({ peak, std::abs (render.left[(size_t) i]), std::abs (render.right[(size_t) i]) });
        }
        EXPECT_GT (peak, 0.01f) << "segment " << segment;
    }

    const auto hash = hashOf (render);

    // BRELIX_DUMP_GOLDEN=<file> writes the render's floats, left and right in turn, to compare
    // two builds' renders sample by sample.
    if (const char* dumpPath = std::getenv ("BRELIX_DUMP_GOLDEN"))
    {
        if (auto* file = std::fopen (dumpPath, "wb"))
        {
            for (size_t i = 0; i < render.left.size(); ++i)
            {
                const float frame[2] = { render.left[i], render.right[i] };
                std::fwrite (frame, sizeof (float), 2, file);
            }
            std::fclose (file);
        }
    }

    if (std::getenv ("BRELIX_PRINT_GOLDEN") != nullptr)
    {
        std::printf ("constexpr std::uint64_t recordedHash = 0x%016" PRIx64 "ull;\n", hash);
        std::printf ("constexpr std::uint32_t recordedPoints[][2] = {");
        for (int i = 0, k = 0; i < length; i += pointStride, ++k)
            std::printf ("%s{ 0x%08" PRIx32 "u, 0x%08" PRIx32 "u },", k % 4 == 0 ? "\n    " : " ",
                         bitsOf (render.left[(size_t) i]), bitsOf (render.right[(size_t) i]));
        std::printf ("\n};\n");
    }

    // The points show where a difference starts; the hash covers every sample.
    constexpr int numPoints = (int) (sizeof (recordedPoints) / sizeof (recordedPoints[0]));
    ASSERT_EQ (numPoints, (length + pointStride - 1) / pointStride);
    for (int k = 0; k < numPoints; ++k)
    {
        const auto i = (size_t) (k * pointStride);
        ASSERT_EQ (bitsOf (render.left[i]), recordedPoints[k][0]) << "left, sample " << i << " (" << render.left[i] << ")";
        ASSERT_EQ (bitsOf (render.right[i]), recordedPoints[k][1]) << "right, sample " << i << " (" << render.right[i] << ")";
    }
    EXPECT_EQ (hash, recordedHash);
}

// The vector kernels are chosen by what the processor offers; each computes the floats of its
// plain counterpart, so the recording holds on a machine without AVX as well.
TEST (ProcessorGoldenRender, TheSameBitsWithoutAvx)
{
    if (! marlo::simd::processorHasAvx())
        GTEST_SKIP() << "this processor has no AVX: the recording above ran without it";

    struct AvxOffForTheTest
    {
        AvxOffForTheTest() { marlo::simd::allowAvx (false); }
        ~AvxOffForTheTest() { marlo::simd::allowAvx (true); }
    } avxOff;

    const auto render = renderPerformance();
    ASSERT_EQ (render.left.size(), (size_t) length);
    EXPECT_EQ (hashOf (render), recordedHash);
}
