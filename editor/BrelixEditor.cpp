#include "BrelixEditor.h"

#include "processor/BrelixProcessor.h"

BrelixEditor::BrelixEditor (BrelixProcessor& processor)
    : juce::AudioProcessorEditor (processor)
{
    setSize (1100, 715);
}

BrelixEditor::~BrelixEditor() = default;

void BrelixEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1c1d20));
}
