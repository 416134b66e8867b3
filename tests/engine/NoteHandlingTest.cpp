#include "engine/voice/VoiceEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace marlo;

namespace ep = EngineParameter;

namespace
{
struct EngineFixture
{
    std::unique_ptr<VoiceEngine> engine = std::make_unique<VoiceEngine>();

    EngineFixture()
    {
        engine->setParameter (ep::UPSAMPLED, 0.0f);
        engine->setParameter (ep::OCTAVE, 2.0f); // concert pitch, as the processor sets it
        engine->setSampleRate (44100.0f);
    }

    void send (uint8_t status, uint8_t a, uint8_t b) const
    {
        const uint8_t bytes[3] = { status, a, b };
        engine->handleMidiMessage (bytes, 3, true);
    }

    void on (int note, int velocity = 100) const { send (0x90, (uint8_t) note, (uint8_t) velocity); }
    void off (int note) const { send (0x80, (uint8_t) note, 0); }
    void cc (int number, int value) const { send (0xb0, (uint8_t) number, (uint8_t) value); }
    void pedal (bool down) const { cc (64, down ? 127 : 0); }

    void render (int samples) const
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        while (samples > 0)
        {
            const int n = std::min (samples, 256);
            buffer.setSize (2, n, false, false, true);
            engine->renderBlock (buffer, midi);
            samples -= n;
        }
    }

    /** Every key up and the pedal lifted, all at the start of one one-sample block. */
    void releaseEverything() const
    {
        juce::MidiBuffer release;
        for (int note = 0; note < 128; ++note)
        {
            const uint8_t bytes[3] = { 0x80, (uint8_t) note, 0 };
            release.addEvent (bytes, 3, 0);
        }
        const uint8_t lift[3] = { 0xb0, 64, 0 };
        release.addEvent (lift, 3, 0);

        juce::AudioBuffer<float> buffer (2, 1);
        engine->renderBlock (buffer, release);
    }

    void set (int index, float value) const { engine->setParameter (index, value); }
    const Voice& voice (int i = 0) const { return engine->getVoice (i); }

    int busyVoices() const
    {
        int busy = 0;
        for (int i = 0; i < VoiceEngine::numVoices; ++i)
            busy += voice (i).isIdle() ? 0 : 1;
        return busy;
    }
};

/** One key event: "+60" presses key 60 at velocity 100, "+60:30" at velocity 30, "-60" releases it. */
void keyEvent (const EngineFixture& f, const std::string& token)
{
    const int note = std::stoi (token.substr (1));
    if (token[0] == '+')
    {
        const auto colon = token.find (':');
        f.on (note, colon == std::string::npos ? 100 : std::stoi (token.substr (colon + 1)));
    }
    else
    {
        f.off (note);
    }
}

/**
    A sequence of key events, each followed by 1024 samples; "w" waits long enough for every
    envelope and glide to settle between events.
*/
void play (const EngineFixture& f, const std::string& sequence)
{
    std::istringstream in (sequence);
    std::string token;
    while (in >> token)
    {
        if (token == "w")
        {
            f.render (44100);
            continue;
        }

        keyEvent (f, token);
        f.render (1024);
    }
}

bool isRising (const Voice& v)
{
    return v.ampEnvelope.state == Envelope::attacking || v.ampEnvelope.state == Envelope::startingAttack;
}
} // namespace

//==================================================================================================
TEST (NoteHandling, KeyPriorityLegatoAndGlide)
{
    struct Case
    {
        const char* name;
        int priority;     ///< 0 lowest, 1 highest, 2 last
        float trigFirst;
        float glideMode;
        float glide;
        const char* keys; ///< everything but the last key event
        const char* last; ///< the last key event, after which the voice is read at once
        int note;
        bool retriggered; ///< both envelopes restarted by the last event
        int velocity;
        float glideFrom;  ///< the voice's glide position right after the last event (NaN: any)
    };

    const float any = std::nanf ("");

    const Case cases[] = {
        { "highest: a higher key takes over", 1, 0, 0, 0, "+60", "+64:90", 64, true, 90, any },
        { "highest: a lower key does not", 1, 0, 0, 0, "+64", "+60:90", 64, false, 100, any },
        { "highest: the held key returns", 1, 0, 0, 0, "+60 +64", "-64", 60, true, 100, any },
        { "highest legato: returns without restart", 1, 1, 0, 0, "+60 +64", "-64", 60, false, 100, any },
        { "highest legato: takes over, keeps velocity", 1, 1, 0, 0, "+60", "+64:30", 64, false, 100, any },
        { "legato: a key played alone restarts", 1, 1, 0, 0, "+60 -60 w", "+64:30", 64, true, 30, any },
        { "lowest: a higher key changes nothing", 0, 0, 0, 0, "+60", "+64:90", 60, false, 100, any },
        { "lowest: a lower key takes over", 0, 0, 0, 0, "+64", "+60:90", 60, true, 90, any },
        { "lowest: the lowest left sounds", 0, 0, 0, 0, "+60 +55 +64", "-55", 60, true, 100, any },
        { "last: the newest key sounds", 2, 0, 0, 0, "+64", "+60:90", 60, true, 90, any },
        { "last: a held key pressed again sounds", 2, 0, 0, 0, "+60 +64", "+60:70", 60, true, 70, any },
        { "last: the previous key returns", 2, 0, 0, 0, "+60 +64 +67", "-67", 64, true, 100, any },
        { "last: releasing an older key changes nothing", 2, 0, 0, 0, "+60 +64", "-60", 64, false, 100, any },
        { "a key not held changes nothing", 1, 0, 0, 0, "+60", "-61", 60, false, 100, any },
        { "glide from the previous note", 1, 0, 0, 5, "+60 w -60 w", "+64", 64, true, 100, 60.0f },
        { "glide mode: a lone note starts at its pitch", 1, 0, 1, 5, "+60 w -60 w", "+64", 64, true, 100, 64.0f },
        { "glide mode: overlapping notes glide", 1, 0, 1, 5, "+60 w", "+64", 64, true, 100, 60.0f },
        { "no glide: the voice jumps", 1, 0, 0, 0, "+60 w -60 w", "+64", 64, true, 100, any },
    };

    for (const auto& c : cases)
    {
        EngineFixture f;
        f.set (ep::PRIORITY, (float) c.priority);
        f.set (ep::TRIGFIRST, c.trigFirst);
        f.set (ep::GLIDEMODE, c.glideMode);
        f.set (ep::GLIDE, c.glide);
        f.set (ep::SUSTAINA, 10.0f);
        f.set (ep::SUSTAINF, 10.0f);

        play (f, c.keys);
        keyEvent (f, c.last);

        const auto& v = f.voice();
        EXPECT_EQ (v.note, c.note) << c.name;
        EXPECT_EQ (isRising (v), c.retriggered) << c.name;
        EXPECT_EQ (isRising (v), f.voice().filterEnvelope.state >= Envelope::attacking) << c.name << ": both envelopes";
        EXPECT_EQ (v.velocity, c.velocity) << c.name;
        if (! std::isnan (c.glideFrom))
        {
            EXPECT_NEAR (v.glidePosition, c.glideFrom, 0.01f) << c.name;
        }
        EXPECT_EQ (f.busyVoices(), 1) << c.name << ": the key modes use one voice";
    }
}

TEST (NoteHandling, SharedGlideTargetFollowsEveryKey)
{
    EngineFixture f;
    f.set (ep::PRIORITY, 0.0f);
    f.set (ep::GLIDE, 5.0f);
    play (f, "+60 w +64");

    // The lowest key keeps sounding, but a voice started now would glide toward the new key.
    EXPECT_EQ (f.voice().note, 60);
    EXPECT_EQ (f.engine->getSharedGlideTarget(), 64.0f);
    EXPECT_GT (f.engine->getSharedGlidePosition(), 60.0f);
    EXPECT_LT (f.engine->getSharedGlidePosition(), 64.0f);
}

TEST (NoteHandling, MonophonicGlideMovesAtTheGlideRate)
{
    EngineFixture f;
    f.set (ep::GLIDE, 10.0f);
    play (f, "+60 w");
    f.on (72);

    // 2.25 / (GlideRates(10) x rate + 3) semitones per voice block.
    const float step = (float) (2.25 / (0.019683 * 44100.0 + 3.0));
    f.render (16 * 100);
    EXPECT_NEAR (f.voice().glidePosition, 60.0f + 100.0f * step, 1.0e-3f);
    EXPECT_NEAR (f.voice().lastPitch, f.voice().glidePosition, 1.0e-4f);

    f.render (44100 * 3);
    EXPECT_EQ (f.voice().glidePosition, 72.0f);
}

//==================================================================================================
TEST (NoteHandling, PolyphonicAllocationTakesIdleVoicesInOrder)
{
    EngineFixture f;
    f.set (ep::PRIORITY, 3.0f);

    play (f, "+60 +64 +67 +60");
    const int expected[] = { 60, 64, 67, 60 };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FALSE (f.voice (i).isIdle()) << i;
        EXPECT_EQ (f.voice (i).note, expected[i]) << i;
    }
    EXPECT_EQ (f.busyVoices(), 4);

    // One note-off ends every voice of that key.
    play (f, "-60");
    EXPECT_EQ (f.voice (0).ampEnvelope.state, (int) Envelope::releasing);
    EXPECT_EQ (f.voice (3).ampEnvelope.state, (int) Envelope::releasing);
    EXPECT_NE (f.voice (1).ampEnvelope.state, (int) Envelope::releasing);

    // A voice whose release has ended is free again, and the first free one is taken.
    f.render (44100);
    EXPECT_TRUE (f.voice (0).isIdle());
    play (f, "+72");
    EXPECT_EQ (f.voice (0).note, 72);
}

TEST (NoteHandling, PolyphonicStealingOrder)
{
    struct Case
    {
        const char* name;
        float decay, sustain, release;
        const char* released; ///< keys (of the 16 held, 40..55) released before the 17th key
        int stolen;
    };

    const Case cases[] = {
        // Releasing voices go first, and of them the quietest, which was released first.
        { "the quietest releasing voice", 0.0f, 10.0f, 10.0f, "-45 w -50 -42", 5 },
        { "a releasing voice before a louder sustaining one", 0.0f, 10.0f, 10.0f, "-52", 12 },
        // All sustaining at one level: the earliest index wins the tie.
        { "ties go to the first voice", 0.0f, 7.0f, 0.0f, "", 0 },
        // All decaying toward a sustain of 0: the voice started first is the quietest.
        { "the lowest level while decaying", 6.0f, 0.0f, 0.0f, "", 0 },
    };

    for (const auto& c : cases)
    {
        EngineFixture f;
        f.set (ep::PRIORITY, 3.0f);
        f.set (ep::DECAYA, c.decay);
        f.set (ep::SUSTAINA, c.sustain);
        f.set (ep::RELEASEA, c.release);

        for (int i = 0; i < 16; ++i)
            play (f, "+" + std::to_string (40 + i));
        play (f, c.released);
        EXPECT_EQ (f.busyVoices(), 16) << c.name;

        f.on (90);
        EXPECT_EQ (f.voice (c.stolen).note, 90) << c.name;
        EXPECT_EQ (f.voice (c.stolen).ampEnvelope.state, (int) Envelope::startingAttack) << c.name;
        EXPECT_EQ (f.busyVoices(), 16) << c.name;
    }
}

TEST (NoteHandling, SustainPedalDefersReleases)
{
    for (int priority : { 1, 3 })
    {
        EngineFixture f;
        f.set (ep::PRIORITY, (float) priority);

        f.pedal (true);
        play (f, "+60 w -60 w");
        EXPECT_FALSE (f.voice().isIdle()) << priority;
        EXPECT_NE (f.voice().ampEnvelope.state, (int) Envelope::releasing) << priority;
        EXPECT_TRUE (f.voice().deferredRelease) << priority;

        f.pedal (false);
        EXPECT_EQ (f.voice().ampEnvelope.state, (int) Envelope::releasing) << priority;
        f.render (4410);
        EXPECT_TRUE (f.voice().isIdle()) << priority;

        // A key played again under the pedal is held: lifting the pedal does not end it (the
        // polyphonic mode plays it on a second voice and ends the first).
        f.pedal (true);
        play (f, "+62 w -62 +62");
        f.pedal (false);
        f.render (4410);
        EXPECT_EQ (f.busyVoices(), 1) << priority;
        const auto& held = f.voice (priority == 3 ? 1 : 0);
        EXPECT_EQ (held.note, 62) << priority;
        EXPECT_EQ (held.ampEnvelope.state, (int) Envelope::decaying) << priority;

        // A soft all-notes-off under the pedal (here from a change of key mode) defers as well.
        f.pedal (true);
        f.set (ep::PRIORITY, priority == 3 ? 1.0f : 3.0f);
        EXPECT_EQ (f.engine->getHeldNotes().size(), 0) << priority;
        f.render (4410);
        EXPECT_EQ (held.ampEnvelope.state, (int) Envelope::decaying) << priority;
        f.pedal (false);
        f.render (4410);
        EXPECT_EQ (f.busyVoices(), 0) << priority;

        // Controller 123 from outside: the arpeggiator answers it with a controller 121, which
        // lifts the pedal, so even pedalled notes end.
        f.set (ep::PRIORITY, (float) priority);
        play (f, "+64");
        f.pedal (true);
        f.cc (123, 0);
        f.render (4410);
        EXPECT_FALSE (f.engine->isSustainDown()) << priority;
        EXPECT_EQ (f.busyVoices(), 0) << priority;
    }
}

TEST (NoteHandling, ChannelModeControllersWheelsAndBend)
{
    EngineFixture f;
    f.set (ep::PRIORITY, 3.0f);

    f.cc (1, 64);
    EXPECT_EQ (f.engine->modWheel.load(), 0.5f);
    f.send (0xe0, 0, 0);
    EXPECT_EQ (f.engine->pitchBend.load(), -1.0f);
    f.send (0xe3, 0x7f, 0x7f);
    EXPECT_EQ (f.engine->pitchBend.load(), 8191.0f / 8192.0f);
    f.send (0xe0, 0, 64);
    EXPECT_EQ (f.engine->pitchBend.load(), 0.0f);
    f.send (0xe0, 0, 96);
    EXPECT_EQ (f.engine->pitchBend.load(), 0.5f);

    // Controller 121 resets the wheels and lifts the pedal, releasing what the pedal held.
    f.cc (1, 127);
    f.pedal (true);
    play (f, "+60 +64 -60");
    f.cc (121, 0);
    EXPECT_EQ (f.engine->modWheel.load(), 0.0f);
    EXPECT_EQ (f.engine->pitchBend.load(), 0.0f);
    EXPECT_FALSE (f.engine->isSustainDown());
    EXPECT_EQ (f.voice (0).ampEnvelope.state, (int) Envelope::releasing);
    EXPECT_NE (f.voice (1).ampEnvelope.state, (int) Envelope::releasing);

    // Controller 123 releases every note; 120 silences every voice at once.
    f.cc (123, 0);
    EXPECT_EQ (f.voice (1).ampEnvelope.state, (int) Envelope::releasing);
    EXPECT_EQ (f.engine->getHeldNotes().size(), 0);

    play (f, "+60 +64 +67");
    f.cc (1, 100);
    f.pedal (true);
    f.cc (120, 0);
    EXPECT_EQ (f.busyVoices(), 0);
    EXPECT_EQ (f.engine->getHeldNotes().size(), 0);
    EXPECT_EQ (f.engine->modWheel.load(), 0.0f);
    EXPECT_FALSE (f.engine->isSustainDown());

    // Channels are not told apart; other messages are ignored.
    f.send (0x9f, 60, 100);
    EXPECT_EQ (f.busyVoices(), 1);
    f.send (0x8f, 60, 0);
    EXPECT_EQ (f.voice (0).ampEnvelope.state, (int) Envelope::releasing);
    f.send (0xa0, 60, 100);
    f.send (0xc0, 5, 0);
    f.send (0xd0, 100, 0);
    f.send (0xf0, 60, 100);
    EXPECT_EQ (f.busyVoices(), 1);
    EXPECT_EQ (f.engine->getHeldNotes().size(), 0);
}

TEST (NoteHandling, MalformedMessagesAreReadSafely)
{
    EngineFixture f;
    f.set (ep::PRIORITY, 3.0f);

    // Data bytes above 127 are masked: note 0x80 + 60 is key 60.
    const uint8_t highBytes[3] = { 0x90, 0x80 + 60, 0xff };
    f.engine->handleMidiMessage (highBytes, 3, true);
    EXPECT_EQ (f.voice (0).note, 60);
    EXPECT_EQ (f.voice (0).velocity, 127);

    // A short note-on reads zeros for its missing bytes: velocity 0, a note-off.
    const uint8_t shortOn[2] = { 0x90, 60 };
    f.engine->handleMidiMessage (shortOn, 2, true);
    EXPECT_EQ (f.voice (0).ampEnvelope.state, (int) Envelope::releasing);

    const uint8_t lone[1] = { 0x90 };
    f.engine->handleMidiMessage (lone, 1, true);
    f.engine->handleMidiMessage (nullptr, 0, true);
    f.engine->handleMidiMessage (highBytes, -5, true);
    EXPECT_EQ (f.busyVoices(), 1);

    // A long message uses its first three bytes only.
    const uint8_t longOn[6] = { 0x90, 64, 90, 0x80, 64, 0 };
    f.engine->handleMidiMessage (longOn, 6, true);
    EXPECT_EQ (f.voice (1).note, 64);
    EXPECT_NE (f.voice (1).ampEnvelope.state, (int) Envelope::releasing);
}

TEST (NoteHandling, VelocityToLoudnessAndCutoff)
{
    struct Case
    {
        float amount, toCutoff;
        int velocity;
        float gain, cutoffOffset;
    };

    const Case cases[] = {
        { 0.0f, 0.0f, 1, 1.0f, 0.0f },
        { 1.0f, 0.0f, 127, 1.0f, 0.0f },
        { 1.0f, 0.0f, 63, 0.0625f, 0.0f },
        { 0.5f, 0.0f, 63, 0.5f, 0.0f },
        { 0.5f, 0.0f, 95, std::exp2 (-0.5f), 0.0f },
        { 0.0f, 1.0f, 127, 1.0f, 10.0f },
        { 0.0f, -1.0f, 63, 1.0f, -5.0f },
    };

    for (const auto& c : cases)
    {
        EngineFixture f;
        f.set (ep::VELOCITY, c.amount);
        f.set (ep::VEL2CUTOFF, c.toCutoff);
        f.on (60, c.velocity);
        EXPECT_NEAR (f.voice().velocityGain, c.gain, 1.0e-6f) << c.amount << " at " << c.velocity;
        EXPECT_NEAR (f.voice().velocityCutoff, c.cutoffOffset, 1.0e-5f) << c.toCutoff << " at " << c.velocity;
    }
}

//==================================================================================================
TEST (NoteHandling, NoStuckNotesAfterRandomMidi)
{
    for (int priority = 0; priority <= 3; ++priority)
    {
        EngineFixture f;
        f.set (ep::PRIORITY, (float) priority);
        f.set (ep::RELEASEA, 1.5f);
        f.set (ep::TRIGFIRST, priority == 1 ? 1.0f : 0.0f);
        f.set (ep::GLIDE, 3.0f);

        std::mt19937 random (1234u + (unsigned) priority);
        auto pick = [&random] (int n) { return (int) (random() % (unsigned) n); };

        juce::AudioBuffer<float> buffer (2, 64);
        for (int block = 0; block < 3000; ++block)
        {
            juce::MidiBuffer midi;
            const int events = pick (4);
            for (int e = 0; e < events; ++e)
            {
                uint8_t bytes[3] = { 0, (uint8_t) (36 + pick (24)), (uint8_t) pick (128) };
                int size = 3;
                switch (pick (12))
                {
                    case 0: case 1: case 2: bytes[0] = 0x90; break;
                    case 3: case 4: case 5: bytes[0] = 0x80; break;
                    case 6: bytes[0] = 0xb0; bytes[1] = 64; break;
                    case 7: bytes[0] = 0xe0; break;
                    case 8: bytes[0] = 0xb0; bytes[1] = (uint8_t) (120 + pick (4)); break;
                    case 9: bytes[0] = (uint8_t) (0x80 + pick (128)); size = 1 + pick (2); break;
                    case 10: bytes[0] = 0x90; bytes[1] |= 0x80; bytes[2] |= (uint8_t) (pick (2) << 7); break;
                    default: bytes[0] = (uint8_t) (0xb0 | pick (16)); bytes[1] = 1; break;
                }
                // Positions beyond the block count as its last sample.
                midi.addEvent (bytes, size, pick (80));
            }

            buffer.setSize (2, 1 + pick (64), false, false, true);
            f.engine->renderBlock (buffer, midi);

            // Now and then the key mode changes under the held keys.
            if (pick (200) == 0)
                f.set (ep::PRIORITY, (float) pick (4));
        }

        f.releaseEverything();

        // Release time is a half-life; idle is below 0.00001, about 17 half-lives from full level.
        const int limit = (int) std::ceil (17.0 * VoiceEngine::releaseTime (1.5f) * 44100.0) + 16;
        f.render (limit);
        EXPECT_EQ (f.busyVoices(), 0) << "key mode " << priority;
    }
}

//==================================================================================================
TEST (NoteHandling, ArpeggiatorParametersReachTheArpeggiator)
{
    EngineFixture f;
    for (int i = EngineParameterTable::firstArpeggiatorIndex; i < EngineParameterTable::size; ++i)
    {
        const auto& row = EngineParameterTable::rows[i];
        f.set (i, row.maximum + 5.0f);
        EXPECT_EQ (f.engine->arpeggiator.getParameter (i - EngineParameterTable::firstArpeggiatorIndex), row.maximum) << row.id;
        f.set (i, row.minimum);
        EXPECT_EQ (f.engine->arpeggiator.getParameter (i - EngineParameterTable::firstArpeggiatorIndex), row.minimum) << row.id;
    }
}

TEST (NoteHandling, ArpeggiatorPlaysThroughTheVoices)
{
    for (bool upsampled : { false, true })
    {
        // The free clock at 2 steps per second runs on the host rate, whatever the oversampling.
        EngineFixture f;
        f.set (ep::UPSAMPLED, upsampled ? 1.0f : 0.0f);
        f.engine->setSampleRate (48000.0f);
        f.set (ep::ARPSPEED, 2.0f);
        f.set (ep::ARPACTIVE, 1.0f);
        f.set (ep::ARPDIRECTION, 0.0f);
        f.set (ep::ARPOCT, 1.0f);

        f.on (60);
        f.on (64);
        EXPECT_EQ (f.engine->getHeldNotes().size(), 0) << "the arpeggiator takes the keys";

        // Record the control blocks at which voice 0 starts or changes its note.
        std::vector<std::pair<int, int>> steps;
        int previousNote = -1, previousState = Envelope::idle;
        for (int block = 0; block < 3000 * 2 + 10; ++block)
        {
            f.render (16);
            const auto& v = f.voice();
            const bool started = (v.ampEnvelope.state >= Envelope::attacking && previousState < Envelope::attacking) || v.note != previousNote;
            if (started && ! v.isIdle())
                steps.push_back ({ block, v.note });
            previousNote = v.note;
            previousState = v.ampEnvelope.state;
        }

        // Up over two octaves, a step every half second (1500 control blocks), the first at once.
        const int expectedNotes[] = { 60, 64, 72, 76, 60 };
        ASSERT_GE (steps.size(), 5u) << upsampled;
        for (size_t i = 0; i < 5; ++i)
        {
            EXPECT_NEAR (steps[i].first, 1500 * (int) i, 1) << upsampled << " step " << i;
            EXPECT_EQ (steps[i].second, expectedNotes[i]) << upsampled << " step " << i;
        }

        // Keys up: the last note ends at the next step and nothing follows.
        f.off (60);
        f.off (64);
        f.render (48000 / 2 + 16);
        EXPECT_NE (f.voice().ampEnvelope.state, (int) Envelope::decaying) << upsampled;
        f.render (4800);
        EXPECT_EQ (f.busyVoices(), 0) << upsampled;
    }
}

TEST (NoteHandling, SwitchingTheArpeggiatorOnReleasesTheEnginesNotes)
{
    EngineFixture f;
    f.set (ep::PRIORITY, 3.0f);
    play (f, "+60 +64");
    EXPECT_EQ (f.busyVoices(), 2);

    // The engine's own notes end; the arpeggiator plays on from the keys it saw, on a new voice.
    f.set (ep::ARPACTIVE, 1.0f);
    f.render (32);
    EXPECT_EQ (f.voice (0).ampEnvelope.state, (int) Envelope::releasing);
    EXPECT_EQ (f.voice (1).ampEnvelope.state, (int) Envelope::releasing);
    EXPECT_EQ (f.voice (2).note, 60);
    EXPECT_FALSE (f.voice (2).isIdle());
    EXPECT_EQ (f.busyVoices(), 3);
}

TEST (NoteHandling, NoStuckNotesWithTheArpeggiator)
{
    for (int round = 0; round < 4; ++round)
    {
        EngineFixture f;
        f.set (ep::UPSAMPLED, round % 2 == 0 ? 1.0f : 0.0f);
        f.engine->setSampleRate (48000.0f);
        f.set (ep::PRIORITY, (float) round);
        f.set (ep::RELEASEA, 1.0f);
        f.set (ep::ARPSPEED, 25.0f);
        f.set (ep::ARPACTIVE, 1.0f);

        std::mt19937 random (99u + (unsigned) round);
        auto pick = [&random] (int n) { return (int) (random() % (unsigned) n); };

        juce::AudioBuffer<float> buffer (2, 128);
        for (int block = 0; block < 2000; ++block)
        {
            juce::MidiBuffer midi;
            for (int e = pick (4); e > 0; --e)
            {
                uint8_t bytes[3] = { 0x90, (uint8_t) (40 + pick (30)), (uint8_t) (1 + pick (127)) };
                switch (pick (10))
                {
                    case 0: case 1: case 2: case 3: break;
                    case 4: case 5: case 6: bytes[0] = 0x80; break;
                    case 7: bytes[0] = 0xb0; bytes[1] = 64; bytes[2] = (uint8_t) (pick (2) * 127); break;
                    case 8: bytes[0] = 0xb0; bytes[1] = (uint8_t) (120 + pick (4)); break;
                    default: bytes[0] = 0xe0; break;
                }
                midi.addEvent (bytes, 3, pick (128));
            }

            // Switch, latch and re-shape the arpeggiator under the keys now and then.
            switch (pick (40))
            {
                case 0: f.set (ep::ARPACTIVE, (float) pick (2)); break;
                case 1: f.set (ep::ARPHOLD, (float) pick (2)); break;
                case 2: f.set (ep::ARPORDER, (float) pick (3)); break;
                case 3: f.set (ep::ARPDIRECTION, (float) pick (4)); break;
                case 4: f.set (ep::ARPOCT, (float) pick (4)); break;
                case 5: f.set (ep::ARPSYNC, (float) pick (2)); break;
                case 6: f.set (ep::ARPVELMODE, (float) pick (2)); break;
                default: break;
            }

            buffer.setSize (2, 1 + pick (128), false, false, true);
            f.engine->renderBlock (buffer, midi);
        }

        // Every key up, the pedal up, hold off, the free clock at 25 steps per second.
        f.set (ep::ARPHOLD, 0.0f);
        f.set (ep::ARPSYNC, 0.0f);
        f.releaseEverything();

        // One step for the arpeggiator's last note-off, then the release.
        const int step = 48000 / 25 + 16;
        const int limit = step + (int) std::ceil (17.0 * VoiceEngine::releaseTime (1.0f) * 48000.0) + 16;
        f.render (limit);
        EXPECT_EQ (f.busyVoices(), 0) << "round " << round;
    }
}
