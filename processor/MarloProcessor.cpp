#include "MarloProcessor.h"

MarloProcessor::MarloProcessor() = default;
MarloProcessor::~MarloProcessor() = default;

void MarloProcessor::setBypassed (bool shouldBeBypassed)
{
    bypassed.store (shouldBeBypassed, std::memory_order_relaxed);
}

const juce::String MarloProcessor::getName() const { return "Brelix"; }
double MarloProcessor::getTailLengthSeconds() const { return 0.0; }
bool MarloProcessor::acceptsMidi() const { return true; }
bool MarloProcessor::producesMidi() const { return false; }
bool MarloProcessor::isMidiEffect() const { return false; }
int MarloProcessor::getNumPrograms() { return 1; }
int MarloProcessor::getCurrentProgram() { return 0; }
void MarloProcessor::setCurrentProgram (int) {}

// With one program JUCE's VST3 wrapper still exports a program list, and hosts and validators
// reject a program without a name.
const juce::String MarloProcessor::getProgramName (int) { return "Default"; }

void MarloProcessor::changeProgramName (int, const juce::String&) {}

bool MarloProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const int in = layouts.getMainInputChannels();
    const int out = layouts.getMainOutputChannels();
    return (in == 1 && (out == 1 || out == 2)) || (in == 2 && out == 2);
}
