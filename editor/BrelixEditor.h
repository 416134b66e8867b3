#pragma once

#include <JuceHeader.h>

class BrelixProcessor;

/** Placeholder of the instrument's editor: an empty panel of the window's size. */
class BrelixEditor : public juce::AudioProcessorEditor
{
public:
    explicit BrelixEditor (BrelixProcessor& processor);
    ~BrelixEditor() override;

    void paint (juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrelixEditor)
};
