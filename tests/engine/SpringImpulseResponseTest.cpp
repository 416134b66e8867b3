#include "SpringIrGenerator.h"
#include "engine/effects/ConvolverEngine.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>
#include <string>

using namespace marlo;

namespace
{
const auto* embedded = reinterpret_cast<const std::uint8_t*> (BinaryData::Coilwave_stereo_wav);

std::uint32_t u32At (std::size_t at) { return (std::uint32_t) embedded[at] | ((std::uint32_t) embedded[at + 1] << 8) | ((std::uint32_t) embedded[at + 2] << 16) | ((std::uint32_t) embedded[at + 3] << 24); }
std::uint32_t u16At (std::size_t at) { return (std::uint32_t) embedded[at] | ((std::uint32_t) embedded[at + 1] << 8); }
std::string textAt (std::size_t at) { return std::string (reinterpret_cast<const char*> (embedded + at), 4); }

juce::AudioBuffer<float> decodeEmbedded()
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (
        new juce::MemoryInputStream (BinaryData::Coilwave_stereo_wav, (size_t) BinaryData::Coilwave_stereo_wavSize, false), true));
    juce::AudioBuffer<float> b;
    if (reader != nullptr)
    {
        b.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&b, 0, b.getNumSamples(), 0, true, true);
    }
    return b;
}
} // namespace

TEST (SpringImpulseResponse, CommittedFileIsWhatTheToolRenders)
{
    const auto rendered = springir::renderSpringWavFile();
    ASSERT_EQ (rendered.size(), (std::size_t) BinaryData::Coilwave_stereo_wavSize);
    EXPECT_EQ (std::memcmp (rendered.data(), embedded, rendered.size()), 0);
}

TEST (SpringImpulseResponse, HeaderHasExactlyTheFormatAndDataChunks)
{
    ASSERT_EQ (BinaryData::Coilwave_stereo_wavSize, 1728044);

    struct Field
    {
        const char* name;
        std::size_t offset;
        bool isText;
        std::uint32_t value;
        const char* text;
        int width;
    };

    for (const auto& f : std::vector<Field> {
             { "RIFF tag", 0, true, 0, "RIFF", 4 },
             { "RIFF size", 4, false, 1728036, nullptr, 4 },
             { "WAVE tag", 8, true, 0, "WAVE", 4 },
             { "fmt tag", 12, true, 0, "fmt ", 4 },
             { "fmt size", 16, false, 16, nullptr, 4 },
             { "format tag (PCM)", 20, false, 1, nullptr, 2 },
             { "channels", 22, false, 2, nullptr, 2 },
             { "sample rate", 24, false, 48000, nullptr, 4 },
             { "bytes per second", 28, false, 288000, nullptr, 4 },
             { "block align", 32, false, 6, nullptr, 2 },
             { "bits per sample", 34, false, 24, nullptr, 2 },
             { "data tag", 36, true, 0, "data", 4 },
             { "data size", 40, false, 1728000, nullptr, 4 } })
    {
        if (f.isText)
            EXPECT_EQ (textAt (f.offset), f.text) << f.name;
        else
            EXPECT_EQ (f.width == 4 ? u32At (f.offset) : u16At (f.offset), f.value) << f.name;
    }
}

TEST (SpringImpulseResponse, DecodesToSixSecondsOfStereoThatDecays)
{
    const auto b = decodeEmbedded();
    ASSERT_EQ (b.getNumChannels(), 2);
    ASSERT_EQ (b.getNumSamples(), 288000);

    // The spring itself must decay: measured before the file's closing fade (which would bring
    // any response to silence), every half second is quieter than the one before, by at least
    // 6 dB while it stands well above the file's 24-bit floor, and the half second before the
    // fade lies at least 60 dB under the first.
    const int halfSecond = springir::sampleRate / 2;
    const int fadeStart = b.getNumSamples() - springir::fadeFrames;
    for (int ch = 0; ch < 2; ++ch)
    {
        auto energy = [&] (int start)
        {
            double sum = 0.0;
            for (int i = start; i < start + halfSecond; ++i)
                sum += (double) b.getSample (ch, i) * b.getSample (ch, i);
            return sum;
        };

        const double first = energy (0);
        ASSERT_GT (first, 0.0);
        double previousDb = 0.0;
        for (int start = halfSecond; start + halfSecond <= fadeStart; start += halfSecond)
        {
            const double db = 10.0 * std::log10 ((energy (start) + 1.0e-30) / first);
            if (previousDb > -100.0)
            {
                EXPECT_LT (db, previousDb - 6.0) << "channel " << ch << ", from " << (double) start / springir::sampleRate << " s";
            }
            previousDb = db;
        }
        EXPECT_LT (10.0 * std::log10 ((energy (fadeStart - halfSecond) + 1.0e-30) / first), -60.0) << "channel " << ch;
    }

    // The engine's normalisation gain needs no clamping.
    marlo::ConvolverEngine engine;
    engine.loadEmbeddedImpulseResponse (48000.0, 512.0, -1.0f);
    EXPECT_GT (engine.getNormalisationGain(), 0.005);
    EXPECT_LT (engine.getNormalisationGain(), 2.0);
}

// Listening through numbers: a spring returns its pulse as dispersed echoes at the round-trip
// time, with higher frequencies arriving later, and keeps its energy well below 20 kHz.
TEST (SpringImpulseResponse, SoundsLikeASpring)
{
    const auto r = springir::renderSpringResponse();
    const auto& x = r.left;
    const int fs = springir::sampleRate;

    // Arrival of 300 Hz and 3 kHz energy in the first 100 ms (Goertzel-style windowed envelope).
    auto arrival = [&] (double hz)
    {
        const int window = 480; // 10 ms
        double best = -1.0;
        int at = 0;
        for (int start = 0; start + window < fs / 10; start += 48)
        {
            double re = 0, im = 0;
            for (int i = 0; i < window; ++i)
            {
                const double w = 0.5 - 0.5 * std::cos (2.0 * M_PI * i / window);
                re += w * x[(std::size_t) (start + i)] * std::cos (2.0 * M_PI * hz * i / fs);
                im += w * x[(std::size_t) (start + i)] * std::sin (2.0 * M_PI * hz * i / fs);
            }
            const double e = re * re + im * im;
            if (e > best)
            {
                best = e;
                at = start;
            }
        }
        return (double) at / fs;
    };
    EXPECT_GT (arrival (3000.0) - arrival (300.0), 0.004) << "no dispersion: every frequency arrives together";

    // Echoes repeat: the 2 ms envelope correlates with itself at a lag of a few tens of ms.
    std::vector<double> env;
    for (int i = fs / 10; i + 96 < fs; i += 96)
    {
        double s = 0;
        for (int k = 0; k < 96; ++k)
            s += x[(std::size_t) (i + k)] * x[(std::size_t) (i + k)];
        env.push_back (std::log (s + 1.0e-20));
    }
    const double mean = std::accumulate (env.begin(), env.end(), 0.0) / (double) env.size();
    for (auto& e : env)
        e -= mean;
    auto correlation = [&] (std::size_t lag)
    {
        double num = 0, den = 0;
        for (std::size_t i = 0; i + lag < env.size(); ++i)
            num += env[i] * env[i + lag];
        for (auto e : env)
            den += e * e;
        return num / den;
    };
    double bestCorrelation = 0.0;
    for (std::size_t lag = 10; lag <= 35; ++lag) // 20 .. 70 ms
        bestCorrelation = std::max (bestCorrelation, correlation (lag));
    EXPECT_GT (bestCorrelation, 0.5) << "no repeating echoes";

    // Band limit: the energy of the first second above 20 kHz (its 1 Hz DFT bins, sampled every
    // 250 Hz; Parseval) against its whole energy.
    double total = 0, above = 0;
    for (int i = 0; i < fs; ++i)
        total += x[(std::size_t) i] * x[(std::size_t) i];
    for (double hz = 20000.0; hz < 24000.0; hz += 250.0)
    {
        double re = 0, im = 0;
        for (int i = 0; i < fs; ++i)
        {
            re += x[(std::size_t) i] * std::cos (2.0 * M_PI * hz * i / fs);
            im += x[(std::size_t) i] * std::sin (2.0 * M_PI * hz * i / fs);
        }
        above += 2.0 * (re * re + im * im) / fs * 250.0;
    }
    EXPECT_LT (10.0 * std::log10 (above / total), -60.0);
}
