#include "engine/voice/VoiceEngine.h"
#include "engine/dsp/Simd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace marlo;

namespace ep = EngineParameter;

namespace
{
constexpr double twoTo32 = 4294967296.0;

std::unique_ptr<VoiceEngine> makeEngine (float rate = 44100.0f, bool upsampled = false)
{
    auto engine = std::make_unique<VoiceEngine>();
    engine->setParameter (ep::UPSAMPLED, upsampled ? 1.0f : 0.0f);
    engine->setSampleRate (rate);
    return engine;
}

void send (VoiceEngine& engine, uint8_t status, uint8_t a, uint8_t b)
{
    const uint8_t bytes[3] = { status, a, b };
    engine.handleMidiMessage (bytes, 3, true);
}

/** Renders silence-producing blocks of a given size with no MIDI. */
void render (VoiceEngine& engine, int samples, int channels = 2, int blockSize = 256)
{
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    while (samples > 0)
    {
        const int n = std::min (samples, blockSize);
        buffer.setSize (channels, n, false, false, true);
        engine.renderBlock (buffer, midi);
        samples -= n;
    }
}
} // namespace

//==================================================================================================
TEST (VoiceEngineFrame, OversamplingFactorByHostRate)
{
    struct Case
    {
        float rate;
        int on, off;
    };

    const Case cases[] = {
        { 22050.0f, 8, 1 }, { 44100.0f, 4, 1 }, { 48000.0f, 4, 1 }, { 88200.0f, 2, 1 },
        { 96000.0f, 2, 1 }, { 176400.0f, 1, 1 }, { 192000.0f, 1, 1 }, { 384000.0f, 1, 1 },
    };

    for (const auto& c : cases)
    {
        for (bool upsampled : { true, false })
        {
            auto engine = makeEngine (c.rate, upsampled);
            const int expected = upsampled ? c.on : c.off;
            EXPECT_EQ (engine->getOversamplingFactor(), expected) << c.rate << (upsampled ? " on" : " off");
            EXPECT_EQ (engine->getOversampledRate(), (double) c.rate * expected);
        }
    }

    // Switching the parameter re-derives the factor at the current host rate.
    auto engine = makeEngine (48000.0f, false);
    engine->setParameter (ep::UPSAMPLED, 1.0f);
    EXPECT_EQ (engine->getOversamplingFactor(), 4);
    engine->setParameter (ep::UPSAMPLED, 0.0f);
    EXPECT_EQ (engine->getOversamplingFactor(), 1);
}

TEST (VoiceEngineFrame, OddHostRatesAreSafe)
{
    for (float rate : { 0.0f, -48000.0f, std::nanf (""), INFINITY, 1.0f, 1.0e6f })
    {
        for (bool upsampled : { false, true })
        {
            auto engine = makeEngine (rate, upsampled);
            EXPECT_TRUE (std::isfinite (engine->getOversampledRate())) << rate;
            EXPECT_GT (engine->getOversampledRate(), 0.0) << rate;

            send (*engine, 0x90, 69, 100);
            juce::AudioBuffer<float> buffer (2, 512);
            juce::MidiBuffer midi;
            for (int i = 0; i < 8; ++i)
                engine->renderBlock (buffer, midi);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << rate << " sample " << i;
        }
    }

    auto engine = makeEngine();
    engine->setSampleRate (std::nanf (""));
    EXPECT_EQ (engine->getHostRate(), 44100.0);
}

TEST (VoiceEngineFrame, ParametersAreClampedAndOutsideIndicesIgnored)
{
    auto engine = makeEngine();

    for (int i = 0; i < EngineParameterTable::size; ++i)
    {
        const auto& row = EngineParameterTable::rows[i];
        EXPECT_EQ (engine->getParameter (i), row.defaultValue) << row.id;

        engine->setParameter (i, row.maximum + 100.0f);
        EXPECT_EQ (engine->getParameter (i), row.maximum) << row.id;
        engine->setParameter (i, -1.0e9f);
        EXPECT_EQ (engine->getParameter (i), row.minimum) << row.id;
        engine->setParameter (i, std::nanf (""));
        EXPECT_EQ (engine->getParameter (i), row.minimum) << row.id << " keeps its value on NaN";
    }

    engine->setParameter (-1, 3.0f);
    engine->setParameter (EngineParameterTable::size, 3.0f);
    engine->setParameter (1000, 3.0f);
    EXPECT_EQ (engine->getParameter (-1), 0.0f);
}

TEST (VoiceEngineFrame, PriorityAndOversamplingApplyOnlyWhenChanged)
{
    auto engine = makeEngine();
    send (*engine, 0x90, 60, 100);
    ASSERT_FALSE (engine->getVoice (0).isIdle());

    // The same key mode again: the note keeps sounding and the key stays held.
    engine->setParameter (ep::PRIORITY, engine->getParameter (ep::PRIORITY));
    EXPECT_NE (engine->getVoice (0).ampEnvelope.state, (int) Envelope::releasing);
    EXPECT_EQ (engine->getHeldNotes().size(), 1);

    // A new key mode releases every note.
    engine->setParameter (ep::PRIORITY, 2.0f);
    EXPECT_EQ (engine->getVoice (0).ampEnvelope.state, (int) Envelope::releasing);
    EXPECT_EQ (engine->getHeldNotes().size(), 0);

    send (*engine, 0x90, 62, 100);
    engine->setParameter (ep::UPSAMPLED, 0.0f);
    EXPECT_FALSE (engine->getVoice (0).isIdle());
    EXPECT_EQ (engine->getHeldNotes().size(), 1);

    // Oversampling switched: the engine re-rates, forgets held keys and silences its voices.
    engine->setParameter (ep::UPSAMPLED, 1.0f);
    EXPECT_TRUE (engine->getVoice (0).isIdle());
    EXPECT_EQ (engine->getHeldNotes().size(), 0);

    // Other parameters apply on every call, including values out of range that clamp.
    engine->setParameter (ep::PRIORITY, 7.0f);
    EXPECT_EQ (engine->getParameter (ep::PRIORITY), 3.0f);
}

TEST (VoiceEngineFrame, BufferShapes)
{
    auto engine = makeEngine();
    send (*engine, 0x90, 60, 127);
    juce::MidiBuffer midi;

    // A buffer of another shape is cleared; its notes are still taken.
    {
        juce::AudioBuffer<float> buffer (3, 64);
        juce::MidiBuffer notes;
        const uint8_t on[3] = { 0x90, 64, 100 };
        notes.addEvent (on, 3, 10);
        engine->renderBlock (buffer, notes);
        EXPECT_EQ (engine->getHeldNotes().size(), 2);
        EXPECT_EQ (engine->getVoice (0).note, 64);
    }

    for (int channels : { 0, 3, 4 })
    {
        juce::AudioBuffer<float> buffer (channels, 64);
        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, 64);
        engine->renderBlock (buffer, midi);
        for (int ch = 0; ch < channels; ++ch)
            EXPECT_EQ (buffer.getMagnitude (ch, 0, 64), 0.0f) << channels << " channels";
    }

    // No samples: the buffer is left alone, but the block's notes are still taken.
    juce::AudioBuffer<float> empty (2, 0);
    const uint8_t noteOffs[2][3] = { { 0x80, 60, 0 }, { 0x80, 64, 0 } };
    midi.addEvent (noteOffs[0], 3, 0);
    midi.addEvent (noteOffs[1], 3, 0);
    engine->renderBlock (empty, midi);
    EXPECT_EQ (engine->getHeldNotes().size(), 0);
    EXPECT_EQ (engine->getVoice (0).ampEnvelope.state, (int) Envelope::releasing);
}

TEST (VoiceEngineFrame, OutputGainSettlesWithA64thOfASecondTimeConstant)
{
    struct Case
    {
        float rate;
        bool upsampled;
    };

    for (const auto& c : { Case { 44100.0f, false }, Case { 44100.0f, true }, Case { 96000.0f, false }, Case { 192000.0f, true } })
    {
        auto engine = makeEngine (c.rate, c.upsampled);
        engine->setParameter (ep::VOLUME, 5.0f);
        render (*engine, (int) c.rate / 2);
        EXPECT_NEAR (engine->getOutputGain(), 0.5f, 1.0e-5f);

        // From 0.5 toward 2.0: after 1/64 s the remaining distance is 1/e of 1.5.
        engine->setParameter (ep::VOLUME, 10.0f);
        const int tau = (int) std::lround (c.rate / 64.0f);
        render (*engine, tau, 2, 16);
        EXPECT_NEAR (2.0f - engine->getOutputGain(), 1.5f / std::exp (1.0f), 0.02f) << c.rate;

        // The ramp lands on its target, bit for bit, and rests there.
        render (*engine, (int) c.rate);
        EXPECT_EQ (engine->getOutputGain(), 2.0f) << c.rate;
    }
}

TEST (VoiceEngineSilence, AfterAVolumeChangeTheGainLandsAndSilenceIsSkippedAsItWasRendered)
{
    // The gain's one-pole ramp stalls a few steps of rounding short of most targets unless it
    // lands (towards 0 it falls on until it is flushed to 0). Beside the silent engine (which skips its blocks) a twin plays a note at oscillator
    // level 0: its blocks run the whole voice path, and its gain must move the same way.
    for (bool upsampled : { false, true })
    {
        for (float volume : { 7.0f, 3.3f, 0.0f, 9.99f })
        {
            SCOPED_TRACE (testing::Message() << (upsampled ? "upsampled, " : "") << "volume " << volume);
            auto silent = makeEngine (48000.0f, upsampled);
            auto rendering = makeEngine (48000.0f, upsampled);
            rendering->setParameter (ep::OSCLEVEL, 0.0f);
            send (*rendering, 0x90, 60, 100);
            render (*silent, 4800);
            render (*rendering, 4800);
            ASSERT_TRUE (silent->isSilent());
            ASSERT_FALSE (rendering->isSilent());

            silent->setParameter (ep::VOLUME, volume);
            rendering->setParameter (ep::VOLUME, volume);
            EXPECT_TRUE (silent->isSilent()) << "a moving gain need not be rendered";
            for (int block = 0; block < 3 * 48000 / 256; ++block)
            {
                render (*silent, 256);
                render (*rendering, 256);
                ASSERT_EQ (silent->getOutputGain(), rendering->getOutputGain()) << "block " << block;
            }
            EXPECT_EQ (silent->getOutputGain(), volume * volume * 0.02f);
            EXPECT_TRUE (silent->isSilent());
        }
    }
}

TEST (VoiceEngineFrame, SyncedLfoFollowsTheHost)
{
    for (bool upsampled : { false, true })
    {
        auto engine = makeEngine (48000.0f, upsampled);
        engine->setParameter (ep::LSYNC, 1.0f);
        engine->setParameter (ep::SYNCSPEED, 13.0f); // half a beat

        auto& clock = engine->lfoClock;
        clock.syncToHost (0.0, 120.0, true);
        const double hz = (double) clock.syncedIncrement * engine->getOversampledRate() / twoTo32;
        EXPECT_NEAR (hz, 4.0, 1.0e-3);

        // A quarter of a second of audio is one cycle.
        clock.syncToHost (0.125, 120.0, true);
        EXPECT_NEAR ((double) clock.phase / twoTo32, 0.25, 1.0e-9);
        render (*engine, 12000);
        EXPECT_NEAR ((double) clock.phase / twoTo32, 0.25, 1.0e-3);

        // A host that jumps restarts the cycle from its position.
        clock.syncToHost (4.0, 120.0, true);
        EXPECT_EQ (clock.phase, 0u);

        // The index beyond the table keeps the rate.
        engine->setParameter (ep::SYNCSPEED, 24.0f);
        EXPECT_EQ (clock.beats, 0.5);
        engine->setParameter (ep::SYNCSPEED, 0.0f);
        EXPECT_EQ (clock.beats, 32.0);
    }
}

TEST (VoiceEngineFrame, SyncedLengthsFallMonotonically)
{
    EXPECT_EQ (VoiceEngine::syncedNoteLength (0), 32.0);
    EXPECT_EQ (VoiceEngine::syncedNoteLength (10), 1.0);
    EXPECT_EQ (VoiceEngine::syncedNoteLength (23), 1.0 / 24.0);
    for (int i = 1; i < 24; ++i)
        EXPECT_LT (VoiceEngine::syncedNoteLength (i), VoiceEngine::syncedNoteLength (i - 1)) << i;
}

TEST (VoiceEngineFrame, FreeLfoRates)
{
    struct Case
    {
        float speed;
        double hz;
    };

    for (const auto& c : { Case { 0.0f, 0.125 }, Case { 5.0f, 0.0625 * 23.875 + 0.125 }, Case { 10.0f, 24.0 } })
    {
        for (bool upsampled : { false, true })
        {
            auto engine = makeEngine (44100.0f, upsampled);
            engine->setParameter (ep::SPEED, c.speed);
            const double controlRate = engine->getOversampledRate() / VoiceEngine::blockSize;
            const double hz = (double) engine->lfoClock.freeIncrement * controlRate / twoTo32;
            EXPECT_NEAR (hz, c.hz, controlRate / twoTo32 + c.hz * 1.0e-6) << c.speed; // a whole increment
        }
    }
}

TEST (VoiceEngineFrame, EnvelopeCoefficientsFromTheTimeTables)
{
    auto engine = makeEngine (48000.0f);
    const double c = 48000.0 / 16.0;

    engine->setParameter (ep::ATTACKA, 5.0f);
    engine->setParameter (ep::DECAYA, 2.5f);
    engine->setParameter (ep::SUSTAINA, 4.0f);
    engine->setParameter (ep::RELEASEA, 10.0f);
    const auto& amp = engine->getEnvelopeCoefficients (1);

    EXPECT_NEAR (amp.attackIncrement, 1.0 / (1.2395 * c), 1.0e-9);
    const double decay = 0.0325356 + (0.048766 - 0.0325356) * 0.5;
    EXPECT_NEAR (amp.decayCoefficient, 1.0 - std::exp2 (-1.0 / (decay * c)), 1.0e-7);
    EXPECT_NEAR (amp.sustainLevel, 0.4012f, 1.0e-6f);
    EXPECT_NEAR (amp.releaseCoefficient, std::exp2 (-1.0 / (7.504 * c)), 1.0e-7);

    // The filter's set is separate; sustain runs from 0 to 1.
    engine->setParameter (ep::SUSTAINF, 0.0f);
    EXPECT_EQ (engine->getEnvelopeCoefficients (0).sustainLevel, 0.0f);
    engine->setParameter (ep::SUSTAINF, 10.0f);
    EXPECT_NEAR (engine->getEnvelopeCoefficients (0).sustainLevel, 1.0f, 1.0e-6f);
    engine->setParameter (ep::SUSTAINF, 0.01f);
    EXPECT_NEAR (engine->getEnvelopeCoefficients (0).sustainLevel, 0.0025f, 1.0e-7f);
    EXPECT_NEAR (engine->getEnvelopeCoefficients (1).sustainLevel, 0.4012f, 1.0e-6f);

    EXPECT_EQ (VoiceEngine::attackTime (-3.0f), 0.002f);
    EXPECT_EQ (VoiceEngine::releaseTime (12.0f), 7.504f);
    EXPECT_EQ (VoiceEngine::glideRate (0.0f), 0.0f);
}

//==================================================================================================
TEST (VoiceEngineSilence, OutputIsPositiveZeroOnceTheLastVoiceAndTheDecimatorTailHaveEnded)
{
    // A note cut off at full level (all sound off), rendered one control block per host block.
    // Once the voice is idle the mix is silent, but with oversampling the decimator still gives
    // out what it holds for one more block; after that every sample is +0.
    for (bool upsampled : { false, true })
    {
        for (int channels : { 1, 2 })
        {
            auto engine = makeEngine (48000.0f, upsampled);
            send (*engine, 0x90, 64, 100);
            render (*engine, 480, channels, 16);
            send (*engine, 0xb0, 120, 0);
            ASSERT_TRUE (engine->getVoice (0).isIdle());

            juce::AudioBuffer<float> buffer (channels, 16);
            juce::MidiBuffer midi;
            engine->renderBlock (buffer, midi);
            float tail = 0.0f;
            for (int ch = 0; ch < channels; ++ch)
                tail = std::max (tail, buffer.getMagnitude (ch, 0, 16));
            if (upsampled)
                EXPECT_GT (tail, 0.0f) << channels << " channels: the decimator's tail is heard";
            else
                EXPECT_EQ (tail, 0.0f) << channels << " channels";

            for (int block = 0; block < 200; ++block)
            {
                for (int ch = 0; ch < channels; ++ch)
                    juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, 16);
                engine->renderBlock (buffer, midi);
                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < 16; ++i)
                    {
                        uint32_t bits;
                        const float x = buffer.getSample (ch, i);
                        std::memcpy (&bits, &x, sizeof (bits));
                        ASSERT_EQ (bits, 0u) << (upsampled ? "upsampled" : "not upsampled") << ", block " << block;
                    }
            }

            // A new note sounds at once.
            send (*engine, 0x90, 64, 100);
            engine->renderBlock (buffer, midi);
            engine->renderBlock (buffer, midi);
            EXPECT_GT (buffer.getMagnitude (0, 0, 16), 0.0f);
        }
    }
}

TEST (VoiceEngineSilence, GlideAndLfoClockRunOnWithoutVoices)
{
    // The shared glide position and the synced LFO clock move on every voice block whether or
    // not a voice sounds: a note started after a silence starts from where they have come to.
    for (bool upsampled : { false, true })
    {
        auto engine = makeEngine (48000.0f, upsampled);
        engine->setParameter (ep::GLIDE, 6.0f);
        engine->setParameter (ep::LSYNC, 1.0f);
        engine->lfoClock.syncToHost (0.0, 133.0, false);
        send (*engine, 0x90, 40, 100);
        send (*engine, 0xb0, 120, 0); // every voice silent at once
        ASSERT_TRUE (engine->getVoice (0).isIdle());

        const uint32_t phase = engine->lfoClock.phase;
        const uint32_t increment = engine->lfoClock.syncedIncrement;
        const float step = (float) (2.25 / (VoiceEngine::glideRate (6.0f) * engine->getOversampledRate() + 3.0));
        float expectedGlide = engine->getSharedGlidePosition();

        render (*engine, 4096);

        const int voiceBlocks = 4096 / 16 * engine->getOversamplingFactor();
        for (int i = 0; i < voiceBlocks; ++i)
            expectedGlide = Voice::glideToward (expectedGlide, 40.0f, step);
        EXPECT_EQ (engine->getSharedGlidePosition(), expectedGlide);
        EXPECT_GT (engine->getSharedGlidePosition(), 40.5f) << "still on its way";
        EXPECT_EQ (engine->lfoClock.phase, phase + increment * 16u * (uint32_t) voiceBlocks);
    }
}

TEST (VoiceEngineFrame, SseAndAvxKernelsRenderTheSameSamples)
{
    // The same performance through two engines, one with the AVX kernels and one without:
    // chords of up to sixteen voices (so every grouping of the lanes occurs), the sub-oscillator,
    // the saw and the pulse, a bend and releases. (No noise: every engine's generators have seeds
    // of their own.) Every sample must match bit for bit.
    if (! simd::processorHasAvx())
        GTEST_SKIP() << "no AVX on this processor";

    for (bool upsampled : { false, true })
    {
        std::vector<float> outputs[2];
        for (int pass = 0; pass < 2; ++pass)
        {
            simd::allowAvx (pass == 1);
            auto engine = makeEngine (48000.0f, upsampled);
            const std::pair<int, float> settings[] = { { ep::PRIORITY, 3.0f }, { ep::SUBOSC, 2.0f }, { ep::SUBOSCLEVEL, 4.0f },
                                                       { ep::RESONANCE, 6.0f },
                                                       { ep::VIBRATO, 2.0f }, { ep::SPEED, 5.0f }, { ep::RELEASEA, 3.0f } };
            for (const auto& [index, value] : settings)
                engine->setParameter (index, value);

            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            for (int block = 0; block < 240; ++block)
            {
                if (block % 12 == 0 && block < 192)
                    for (int k = 0; k < 1 + block / 12; ++k)
                        send (*engine, 0x90, (uint8_t) (40 + 2 * k + block / 24), (uint8_t) (60 + k));
                if (block % 12 == 6)
                    send (*engine, 0x80, (uint8_t) (40 + block / 24), 0);
                if (block == 100)
                    engine->setParameter (ep::WAVEFORM, 2.0f);
                if (block == 150)
                    send (*engine, 0xe0, 0, 90);
                if (block == 200)
                    send (*engine, 0xb0, 123, 0);

                engine->renderBlock (buffer, midi);
                for (int ch = 0; ch < 2; ++ch)
                    outputs[pass].insert (outputs[pass].end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + 256);
            }
        }
        simd::allowAvx (true);

        ASSERT_EQ (outputs[0].size(), outputs[1].size());
        for (size_t i = 0; i < outputs[0].size(); ++i)
            ASSERT_EQ (std::memcmp (&outputs[0][i], &outputs[1][i], sizeof (float)), 0)
                << (upsampled ? "upsampled" : "not upsampled") << ", sample " << i << ": " << outputs[0][i] << " / " << outputs[1][i];
        EXPECT_GT (*std::max_element (outputs[0].begin(), outputs[0].end()), 0.01f);
    }
}
