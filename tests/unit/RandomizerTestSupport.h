#pragma once

// What the randomizer's tests share: a host that records each parameter's changes and whether a
// gesture was open for them, and a short render of a held chord.

#include "processor/BrelixProcessor.h"

#include <map>
#include <vector>

namespace randomizer_tests
{
struct HostListener : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        changes[index].push_back (value);
        if (gesturesOpen[index] <= 0)
            ++changesOutsideAGesture[index];
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { ++gesturesOpen[index]; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { --gesturesOpen[index]; }

    std::map<int, std::vector<float>> changes;
    std::map<int, int> gesturesOpen, changesOutsideAGesture;
};

/** The left channel of a C major triad held from the first of a number of 256-sample blocks. */
inline std::vector<float> renderChord (BrelixProcessor& processor, int blocks)
{
    processor.prepareToPlay (44100.0, 256);
    std::vector<float> out;
    for (int block = 0; block < blocks; ++block)
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        if (block == 0)
            for (int note : { 48, 52, 55 })
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
        processor.processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 256);
    }
    return out;
}
} // namespace randomizer_tests
