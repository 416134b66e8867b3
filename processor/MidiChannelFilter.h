#pragma once

#include <JuceHeader.h>

/**
    The standalone program's MIDI input filter: with a channel of 1..16 only that channel's messages
    pass (system messages count as channel 0 and are dropped); -1 lets every channel through. Note
    messages whose note number is above 127 are always dropped. Works on the raw bytes, so no message
    is ever copied to the heap; block processing reads the host's messages through it (see
    BlockMidi).
*/
struct MidiChannelFilter
{
    static bool passes (const juce::uint8* data, int size, int channel) noexcept;
};
