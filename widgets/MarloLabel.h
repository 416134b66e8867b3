#pragma once

#include <JuceHeader.h>

/**
    A label that can act as a link: with onClick set, the cursor over it is the pointing hand and a
    press of any mouse button calls onClick. Without it the label behaves as a plain label.
*/
class MarloLabel : public juce::Label
{
public:
    explicit MarloLabel (const juce::String& componentName = {}, const juce::String& labelText = {});

    std::function<void()> onClick;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarloLabel)
};
