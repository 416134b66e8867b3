/*
 * Tests ConvolverEngine: the head and tail partition sizes it picks from the host block, how it
 * loads, resamples and normalises a response, that it convolves each channel in place scaled by
 * the output gain, and how it copes with silent, unreadable or odd-rate responses and with late
 * work held back in real time. The helpers build seeded noise, stereo buffers and a
 * double-precision direct convolution that serves as the reference. HeldConvolverEngine swaps in
 * test convolvers whose late work waits until letGo.
 */
#include "engine/effects/ConvolverEngine.h"
#include "tests/engine/HeldConvolver.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

using namespace marlo;

using marlo::ConvolverEngine;

namespace
{
// Samples are uniform in [-1, 1); with a decay each one is multiplied by exp(-i / decaySamples),
// so with a decay of 4000, sample 4000 is scaled by about 0.37. A fixed seed makes each run
// repeatable.
std::vector<float> noise (int n, unsigned seed, float decaySamples = 0.0f)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> x ((std::size_t) n);
    for (int i = 0; i < n; ++i)
        x[(std::size_t) i] = dist (rng) * (decaySamples > 0.0f ? std::exp (-(float) i / decaySamples) : 1.0f);
    return x;
}

juce::AudioBuffer<float> stereo (const std::vector<float>& left, const std::vector<float>& right)
{
    juce::AudioBuffer<float> b (2, (int) left.size());
    b.copyFrom (0, 0, left.data(), (int) left.size());
    b.copyFrom (1, 0, right.data(), (int) right.size());
    return b;
}

double sumOfSquares (const juce::AudioBuffer<float>& b, int ch)
{
    double s = 0.0;
    for (int i = 0; i < b.getNumSamples(); ++i)
        s += (double) b.getSample (ch, i) * b.getSample (ch, i);
    return s;
}

// The output is cut to the input's length and summed in double; skipping zero inputs keeps this
// cheap for the sparse inputs used below.
std::vector<double> directConvolution (const std::vector<float>& x, const std::vector<float>& h)
{
    std::vector<double> y (x.size(), 0.0);
    for (std::size_t n = 0; n < x.size(); ++n)
    {
        if (x[n] == 0.0f)
            continue;
        for (std::size_t k = 0; k < h.size() && n + k < y.size(); ++k)
            y[n + k] += (double) x[n] * h[k];
    }
    return y;
}
/** An engine whose convolvers' late work waits until it is let go: workers starved of the
    processor. */
class HeldConvolverEngine : public ConvolverEngine
{
public:
    // Releases every convolver the engine has built so far.
    void letGo()
    {
        for (auto* c : held)
            c->letGo();
    }

protected:
    // makeConvolver is const, so held has to be mutable. The pointers stay valid only while the
    // engine keeps the convolvers it was handed.
    std::unique_ptr<Convolver> makeConvolver() const override
    {
        auto convolver = std::make_unique<convolver_test::HeldConvolver>();
        held.push_back (convolver.get());
        return convolver;
    }

private:
    mutable std::vector<convolver_test::HeldConvolver*> held;
};
} // namespace

TEST (ConvolverEngine, PartitionSizesFollowTheHostBlock)
{
    struct Case
    {
        double block;
        int head, tail;
    };

    // Negative, zero, NaN and small blocks up to 64 all get the smallest head of 128; 256 gets
    // 256, and 480 and larger get 512. The tail stays at 8192 up to a block of 4096, and larger
    // blocks give 16384, 262144 and 2097152.
    for (const auto& c : std::vector<Case> { { 480, 512, 8192 }, { 4096, 512, 8192 }, { 8192, 512, 16384 },
                                             { -1, 128, 8192 }, { 0, 128, 8192 }, { 1, 128, 8192 },
                                             { 64, 128, 8192 }, { 256, 256, 8192 }, { 100000, 512, 262144 },
                                             { std::nan (""), 128, 8192 }, { 1.0e12, 512, 2097152 } })
    {
        EXPECT_EQ (ConvolverEngine::headBlockSizeFor (c.block), c.head) << c.block;
        EXPECT_EQ (ConvolverEngine::tailBlockSizeFor (c.block), c.tail) << c.block;
    }

    // And the engine uses them when it loads.
    ConvolverEngine engine;
    const auto h = noise (100, 1);
    // A host block of 8192 should give the table's 512 and 16384, with a wet buffer at least as
    // long as one host block.
    engine.prepareImpulseResponse (stereo (h, h), 48000.0, 48000.0, 8192.0, 1.0f);
    EXPECT_EQ (engine.getHeadBlockSize(), 512);
    EXPECT_EQ (engine.getTailBlockSize(), 16384);
    EXPECT_GE (engine.getWetBufferSize(), 8192);
}

// The embedded response: kept at 48 kHz, resampled at 44.1 kHz with its energy scaled so the
// reverb is as loud at either rate; normalised so the louder channel has unit energy.
TEST (ConvolverEngine, EmbeddedResponseFrameCountsAndScaling)
{
    ConvolverEngine at48, at44;
    at48.loadEmbeddedImpulseResponse (48000.0, 512.0, -1.0f);
    at44.loadEmbeddedImpulseResponse (44100.0, 512.0, -1.0f);

    ASSERT_TRUE (at48.isLoaded());
    ASSERT_TRUE (at44.isLoaded());
    EXPECT_TRUE (at48.areConvolversReady());

    const auto& r48 = at48.getResampledImpulseResponse();
    const auto& r44 = at44.getResampledImpulseResponse();
    EXPECT_EQ (r48.getNumChannels(), 2);
    // 288000 frames at 48 kHz and 264600 at 44.1 kHz are both six seconds of response.
    EXPECT_EQ (r48.getNumSamples(), 288000);
    EXPECT_EQ (r44.getNumSamples(), 264600);

    EXPECT_NEAR (std::max (sumOfSquares (r48, 0), sumOfSquares (r48, 1)), 1.0, 1.0e-4);
    EXPECT_LE (std::min (sumOfSquares (r48, 0), sumOfSquares (r48, 1)), 1.0 + 1.0e-4);
    EXPECT_GT (at48.getNormalisationGain(), 0.005);
    EXPECT_LT (at48.getNormalisationGain(), 2.0);

    // A band-limited signal resampled to fewer samples per second loses energy in proportion;
    // the scale by 48000 / 44100 more than gives it back.
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_NEAR (sumOfSquares (r44, ch) / sumOfSquares (r48, ch), 48000.0 / 44100.0, 0.01) << ch;
}

TEST (ConvolverEngine, ConvolvesBothChannelsInPlaceWithTheOutputGain)
{
    // The responses are 20000 samples of decaying noise. The input is noise for 300 samples, then
    // lone impulses at multiples of 7919 on the left and 5003 on the right.
    const auto hl = noise (20000, 2, 4000.0f);
    const auto hr = noise (20000, 3, 4000.0f);
    const int total = 30000;
    auto xl = noise (total, 4);
    auto xr = noise (total, 5);
    for (int i = 300; i < total; ++i)
    {
        xl[(std::size_t) i] = (i % 7919 == 0) ? 1.0f : 0.0f; // sparse after the opening burst
        xr[(std::size_t) i] = (i % 5003 == 0) ? -1.0f : 0.0f;
    }

    ConvolverEngine engine;
    engine.prepareImpulseResponse (stereo (hl, hr), 48000.0, 48000.0, 256.0, 1.0f);
    ASSERT_TRUE (engine.isLoaded());
    // settleAt sets the gain with no ramp, so every output sample should be exactly half the
    // direct convolution.
    engine.outputGain.settleAt (0.5f);

    // Calls of the host block, one longer than the wet buffer, then odd lengths.
    auto buffer = stereo (xl, xr);
    juce::AudioBuffer<float> call (2, 6000);
    int pos = 0;
    for (int n : { 256, 256, 5000, 1, 7, 300 })
    {
        call.copyFrom (0, 0, buffer, 0, pos, n);
        call.copyFrom (1, 0, buffer, 1, pos, n);
        engine.process (call, n);
        // Each processed call is written back where it came from, so buffer ends up holding the
        // whole output. The fixed calls cover 5820 samples, and 256-sample calls finish the rest.
        buffer.copyFrom (0, pos, call, 0, 0, n);
        buffer.copyFrom (1, pos, call, 1, 0, n);
        pos += n;
    }
    while (pos < total)
    {
        const int n = std::min (256, total - pos);
        call.copyFrom (0, 0, buffer, 0, pos, n);
        call.copyFrom (1, 0, buffer, 1, pos, n);
        engine.process (call, n);
        buffer.copyFrom (0, pos, call, 0, 0, n);
        buffer.copyFrom (1, pos, call, 1, 0, n);
        pos += n;
    }

    const auto yl = directConvolution (xl, hl);
    const auto yr = directConvolution (xr, hr);
    for (int i = 0; i < total; ++i)
    {
        // The absolute tolerance is 2e-4 per sample.
        ASSERT_NEAR (buffer.getSample (0, i), 0.5 * yl[(std::size_t) i], 2.0e-4) << "left " << i;
        ASSERT_NEAR (buffer.getSample (1, i), 0.5 * yr[(std::size_t) i], 2.0e-4) << "right " << i;
    }
}

TEST (ConvolverEngine, SilentResponseLeavesTheConvolversNotReady)
{
    ConvolverEngine engine;
    juce::AudioBuffer<float> silent (2, 1000);
    silent.clear();
    engine.prepareImpulseResponse (silent, 48000.0, 48000.0, 512.0, -1.0f);

    EXPECT_TRUE (engine.isLoaded());
    EXPECT_FALSE (engine.areConvolversReady());
    EXPECT_EQ (engine.getNormalisationGain(), 2.0);

    // The input passes, scaled by the output gain.
    engine.outputGain.settleAt (0.25f);
    juce::AudioBuffer<float> b (2, 64);
    for (int i = 0; i < 64; ++i)
    {
        b.setSample (0, i, (float) i);
        b.setSample (1, i, (float) -i);
    }
    engine.process (b, 64);
    for (int i = 0; i < 64; ++i)
    {
        // Exact equality holds because 0.25 times a small integer is exact in float.
        EXPECT_EQ (b.getSample (0, i), 0.25f * (float) i);
        EXPECT_EQ (b.getSample (1, i), -0.25f * (float) i);
    }
}

TEST (ConvolverEngine, OutputGainRampsOverTenMillisecondsAndALoadSnapsIt)
{
    ConvolverEngine engine;
    juce::AudioBuffer<float> silent (2, 10);
    silent.clear();
    engine.prepareImpulseResponse (silent, 48000.0, 48000.0, 512.0, -1.0f);
    // 480 steps are 10 ms at 48 kHz; after the reload at 44.1 kHz, 441 steps are the same 10 ms.
    EXPECT_EQ (engine.outputGain.steps, 480);

    // With a silent response the output is the input times the gain: read the ramp off a constant.
    engine.outputGain.setTarget (0.5f);
    juce::AudioBuffer<float> b (2, 600);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (b.getWritePointer (ch), 1.0f, 600);
    engine.process (b, 600);

    for (int i = 0; i < 479; ++i)
        EXPECT_NEAR (b.getSample (0, i), 1.0f - 0.5f * (float) (i + 1) / 480.0f, 1.0e-5f) << i;
    for (int i = 479; i < 600; ++i)
        EXPECT_EQ (b.getSample (1, i), 0.5f) << i;

    // A load during a glide ends it at the target.
    engine.outputGain.setTarget (0.1f);
    // One step into the glide, so the gain is still moving when the load comes.
    engine.outputGain.next();
    engine.prepareImpulseResponse (silent, 48000.0, 44100.0, 512.0, -1.0f);
    EXPECT_FALSE (engine.outputGain.isRunning());
    EXPECT_EQ (engine.outputGain.current, 0.1f);
    EXPECT_EQ (engine.outputGain.steps, 441);
}

TEST (ConvolverEngine, BeforeAnyLoadOrAfterAFailedOneTheBufferIsUntouched)
{
    // Plain text, which no audio reader will accept.
    const char garbage[] = "this is not an audio file, not even close to one";

    ConvolverEngine fresh, failed, badRate;
    failed.loadImpulseResponseFromMemory (garbage, sizeof (garbage), 48000.0, 512.0, -1.0f);
    const auto h = noise (100, 6);
    // A NaN playback rate makes the load fail.
    badRate.prepareImpulseResponse (stereo (h, h), 48000.0, std::nan (""), 512.0, -1.0f);

    for (auto* engine : { &fresh, &failed, &badRate })
    {
        EXPECT_FALSE (engine->isLoaded());
        juce::AudioBuffer<float> b (2, 32);
        juce::FloatVectorOperations::fill (b.getWritePointer (0), 0.75f, 32);
        juce::FloatVectorOperations::fill (b.getWritePointer (1), -0.75f, 32);
        engine->process (b, 32);
        // The last left sample and the first right sample show that neither channel was touched.
        EXPECT_EQ (b.getSample (0, 31), 0.75f);
        EXPECT_EQ (b.getSample (1, 0), -0.75f);
    }
}

// WAV, AIFF and Ogg Vorbis responses all load; a mono response feeds both channels.
TEST (ConvolverEngine, ReadsWavAiffAndOggResponses)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::OggVorbisAudioFormat ogg;

    for (juce::AudioFormat* format : std::initializer_list<juce::AudioFormat*> { &wav, &aiff, &ogg })
    {
        juce::MemoryBlock block;
        {
            auto stream = std::make_unique<juce::MemoryOutputStream> (block, false);
            // Ogg is written at 16 bits with quality option 5; WAV and AIFF at 24 bits with option
            // 0.
            const int bits = format == &ogg ? 16 : 24;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                format->createWriterFor (stream.get(), 48000.0, 1, bits, {}, format == &ogg ? 5 : 0));
            ASSERT_NE (writer, nullptr) << format->getFormatName();
            stream.release(); // the writer owns it now

            const auto h = noise (4800, 7, 800.0f);
            juce::AudioBuffer<float> mono (1, (int) h.size());
            mono.copyFrom (0, 0, h.data(), (int) h.size());
            writer->writeFromAudioSampleBuffer (mono, 0, mono.getNumSamples());
        }

        // The writer is destroyed when the inner scope closes, which finishes the file in block
        // before the engine reads it.
        ConvolverEngine engine;
        // The 48 kHz response loaded for 44.1 kHz goes through resampling, and a mono file stays
        // one channel.
        engine.loadImpulseResponseFromMemory (block.getData(), block.getSize(), 44100.0, 512.0, -1.0f);
        EXPECT_TRUE (engine.isLoaded()) << format->getFormatName();
        EXPECT_TRUE (engine.areConvolversReady()) << format->getFormatName();
        EXPECT_EQ (engine.getResampledImpulseResponse().getNumChannels(), 1) << format->getFormatName();
    }
}

TEST (ConvolverEngine, OddRatesAreSafe)
{
    const auto h = noise (4800, 8, 500.0f);
    const auto response = stereo (h, h);

    struct Case
    {
        double rate;
        bool loads;
        int frames;
    };

    // Zero, negative, NaN, infinite and 1e12 rates all fail to load. At a rate of 1, the
    // 4800-frame response at 48 kHz comes to 0.1 of a frame, and the engine keeps it as one frame.
    for (const auto& c : std::vector<Case> { { 0.0, false, 0 }, { -44100.0, false, 0 }, { std::nan (""), false, 0 },
                                             { INFINITY, false, 0 }, { 1.0, true, 1 }, { 1.0e12, false, 0 } })
    {
        ConvolverEngine engine;
        engine.prepareImpulseResponse (response, 48000.0, c.rate, 512.0, -1.0f);
        EXPECT_EQ (engine.isLoaded(), c.loads) << c.rate;

        if (c.loads)
        {
            EXPECT_EQ (engine.getResampledImpulseResponse().getNumSamples(), c.frames) << c.rate;
            juce::AudioBuffer<float> b (2, 2000);
            b.clear();
            b.setSample (0, 0, 1.0f);
            // A single impulse on the left through the one-frame response must give only finite
            // output.
            engine.process (b, 2000);
            for (int i = 0; i < 2000; ++i)
                ASSERT_TRUE (std::isfinite (b.getSample (0, i)));
        }
    }
}

TEST (ConvolverEngine, InRealTimeLateWorkersCostTheCallAtMostAQuarterOfTheBlock)
{
    // Host blocks of 4096 at 48 kHz (85 ms) and tail blocks of 8192: both workers take their
    // first late part at sample 8192 and are held; it is due at 16384, at the end of the fourth
    // call. That call waits an eighth of its block for each channel and then plays without the
    // late parts; the host's callback keeps three quarters of its time for everything else.
    constexpr double rate = 48000.0;
    constexpr int block = 4096;
    HeldConvolverEngine engine;
    // The responses are 40000 frames of noise with a decay of 8000; a block of 4096 should give a
    // tail of 8192, which the next line asserts.
    engine.prepareImpulseResponse (stereo (noise (40000, 6, 8000.0f), noise (40000, 7, 8000.0f)), rate, rate, block, 1.0f);
    ASSERT_TRUE (engine.isLoaded());
    ASSERT_EQ (engine.getTailBlockSize(), 2 * block);
    // Real-time mode turns on the bounded wait for late parts that the comment above describes.
    engine.setRealtime (true);

    const auto x = noise (block, 8);
    juce::AudioBuffer<float> buffer (2, block);
    double longest = 0.0;
    for (int call = 0; call < 4; ++call)
    {
        buffer.copyFrom (0, 0, x.data(), block);
        buffer.copyFrom (1, 0, x.data(), block);
        const auto start = std::chrono::steady_clock::now();
        engine.process (buffer, block);
        longest = std::max (longest, std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
    }
    // After the timed calls, the held workers are released so they can finish.
    engine.letGo();

    const double blockSeconds = block / rate;
    // One missed tail per channel makes two.
    EXPECT_EQ (engine.getMissedTails(), 2) << "each channel plays one block without its late part";
    // The bounds are about 17 ms and 43 ms of the 85 ms block, either side of the expected quarter
    // of about 21 ms.
    EXPECT_GT (longest, 0.2 * blockSeconds) << "the late parts were waited for";
    EXPECT_LT (longest, 0.5 * blockSeconds);
}
