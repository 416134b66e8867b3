#pragma once

#include <JuceHeader.h>

/** Placeholder of the synthesizer core: renders silence until the voices are built. */
class VoiceEngine
{
public:
    VoiceEngine() = default;

    void setParameter (int index, float value) noexcept { juce::ignoreUnused (index, value); }
    void setSampleRate (float hostRate) noexcept { juce::ignoreUnused (hostRate); }
    void renderBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept
    {
        juce::ignoreUnused (midi);
        buffer.clear();
    }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VoiceEngine)
};
