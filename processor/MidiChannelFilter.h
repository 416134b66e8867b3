#pragma once

#include <JuceHeader.h>

/**
    The standalone program's MIDI input filter: with a channel of 1..16 only that channel's messages
    pass (system messages count as channel 0 and are dropped); -1 lets every channel through. Note
    messages whose note number is above 127 are always dropped. Passing messages keep their sample
    positions and order. Works on the raw bytes, so no message is ever copied to the heap.
*/
struct MidiChannelFilter
{
    static bool passes (const juce::uint8* data, int size, int channel) noexcept;

    /** Filters `midi` through `scratch`, which must have room (no allocation then); the result is
        left in `midi`. */
    static void apply (juce::MidiBuffer& midi, juce::MidiBuffer& scratch, int channel) noexcept;
};
