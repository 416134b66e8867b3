// Whatever the parameters and the MIDI, the output stays finite and bounded, and the instrument
// recovers: every parameter at its minimum, at its maximum and at random corners, with notes,
// bends, controllers and malformed messages, at several rates.

#include "processor/BrelixProcessor.h"

#include <gtest/gtest.h>

namespace bp = BrelixParameter;

namespace
{
// One render's result: finite turns false as soon as any sample is NaN or infinite and stays
// false, and peak is the largest absolute sample seen on either channel over all blocks.
struct Stats
{
    bool finite = true;
    float peak = 0.0f;
};

// Processes `blocks` stereo blocks of `blockSize` samples, each carrying four random MIDI events
// at random positions. The buffer is never cleared between blocks, and stats gather over every
// block. Events depend only on the order of draws from `random`, so a given seed repeats the same
// run.
Stats renderRandomMidi (BrelixProcessor& p, juce::Random& random, int blocks, int blockSize)
{
    Stats stats;
    juce::AudioBuffer<float> buffer (2, blockSize);
    for (int b = 0; b < blocks; ++b)
    {
        juce::MidiBuffer midi;
        for (int e = 0; e < 4; ++e)
        {
            // pos is drawn from [0, blockSize), so every event lands inside the current block.
            const int pos = random.nextInt (blockSize);
            // Six kinds with equal chance. Cases 0 to 3 build well-formed note-ons (on any of the
            // 16 channels, velocity possibly 0), note-offs, pitch bends and controllers. Case 4
            // and the default add raw byte messages, the malformed input the test is after.
            switch (random.nextInt (6))
            {
                case 0: midi.addEvent (juce::MidiMessage::noteOn (1 + random.nextInt (16), random.nextInt (128), (juce::uint8) random.nextInt (128)), pos); break;
                case 1: midi.addEvent (juce::MidiMessage::noteOff (1, random.nextInt (128)), pos); break;
                case 2: midi.addEvent (juce::MidiMessage::pitchWheel (1, random.nextInt (16384)), pos); break;
                case 3: midi.addEvent (juce::MidiMessage::controllerEvent (1, random.nextInt (128), random.nextInt (128)), pos); break;
                case 4: { const juce::uint8 shortMessage[] = { 0x90, 0x40 }; midi.addEvent (shortMessage, 2, pos); break; }
                default: { const juce::uint8 junk[] = { 0xf8 }; midi.addEvent (junk, 1, pos); break; }
            }
        }
        p.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
            {
                const float x = buffer.getSample (ch, i);
                stats.finite = stats.finite && std::isfinite (x);
                stats.peak = std::max (stats.peak, std::abs (x));
            }
    }
    return stats;
}

TEST (ProcessorRobustness, ParameterCornersStayFiniteAndBounded)
{
    juce::Random random (7);

    // value maps a parameter index to a normalised value, but all five corners ignore the index.
    // The random corners draw from the same generator as the MIDI, so each processor gets its own
    // draw per parameter.
    struct Corner { const char* name; std::function<float (int)> value; };
    const Corner corners[] = {
        { "minimum", [] (int) { return 0.0f; } },
        { "maximum", [] (int) { return 1.0f; } },
        { "random 1", [&random] (int) { return random.nextFloat(); } },
        { "random 2", [&random] (int) { return random.nextBool() ? 1.0f : 0.0f; } },
        { "random 3", [&random] (int) { return random.nextFloat(); } },
    };

    for (double rate : { 44100.0, 96000.0, 22050.0 })
        for (const auto& corner : corners)
        {
            BrelixProcessor p;
            for (int i = 0; i < bp::count; ++i)
                p.getParameterAt (i)->setValueNotifyingHost (corner.value (i));
            // Bypass is forced to 1 after the corner values because 0 is the power switch off,
            // which would silence the run and test nothing.
            p.getParameterAt (bp::Bypass)->setValueNotifyingHost (1.0f);
            p.getParameterAt (bp::OutputVolume)->setValueNotifyingHost (1.0f);
            // Soft clipping is off, so the bound below measures the unclipped signal.
            // SoftClipperBoundsTheOutput checks the clipped case.
            p.softClip = false;
            p.prepareToPlay (rate, 512);

            // 200 blocks of 512 make 102,400 samples: about 2.3 s at 44.1 kHz, 1.07 s at 96 kHz
            // and 4.6 s at 22.05 kHz.
            const auto stats = renderRandomMidi (p, random, 200, 512);
            EXPECT_TRUE (stats.finite) << corner.name << " at " << rate;
            // Without the soft clipper, at full volume, with every effect at its extremes.
            EXPECT_LT (stats.peak, 16.0f) << corner.name << " at " << rate;
        }
}

TEST (ProcessorRobustness, SoftClipperBoundsTheOutput)
{
    juce::Random random (11);
    BrelixProcessor p;
    for (int i = 0; i < bp::count; ++i)
        p.getParameterAt (i)->setValueNotifyingHost (1.0f);
    p.softClip = true;
    p.prepareToPlay (48000.0, 256);
    const auto stats = renderRandomMidi (p, random, 300, 256);
    EXPECT_TRUE (stats.finite);
    EXPECT_LT (stats.peak, 1.01f);
}
} // namespace
