#pragma once

#include <JuceHeader.h>

namespace marlo
{
/**
    The translucent cover shown over the editor while the interface pictures are recoloured: a
    wait message with dots that cycle ".", "..", "..." and none, one step per timer tick (the
    window runs the timer at 350 ms while the overlay shows), inside a dashed frame.
*/
class LoadingOverlay : public juce::Component, public juce::Timer
{
public:
    static constexpr const char* labelText = "Loading";

    LoadingOverlay();

    const juce::String& getDotsText() const noexcept { return dots; }

    void paint (juce::Graphics&) override;
    void timerCallback() override;

private:
    juce::String dots;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoadingOverlay)
};
} // namespace marlo
