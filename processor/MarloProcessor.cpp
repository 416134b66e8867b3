/*
 * Implements the shared base processor: the preset path and lock list, the bypass flag, and the
 * fixed answers the framework asks for. Every accessor copies or replaces the path and lock list
 * under uiStateLock. Any work on incoming strings (measuring, joining, splitting) runs before the
 * lock is taken, so the lock covers only assignments and copies.
 */
#include "MarloProcessor.h"

MarloProcessor::MarloProcessor() = default;
MarloProcessor::~MarloProcessor() = default;

namespace
{
juce::String presetPathToKeep (const juce::String& path)
{
    // The length is counted in UTF-8 bytes, not characters. Example: a path of 5000 bytes is
    // stored as noPresetPath.
    return path.getNumBytesAsUTF8() > MarloProcessor::maxPresetPathBytes ? juce::String (MarloProcessor::noPresetPath) : path;
}
} // namespace

//==================================================================================================
MarloProcessor::SharedUiState MarloProcessor::getSharedUiState() const
{
    const juce::ScopedLock lock (uiStateLock);
    // All three fields are copied under one lock, so the path, list and text always come from the
    // same moment.
    return { currentPresetPath, lockedParameters, lockedParametersText };
}

void MarloProcessor::setSharedUiState (const SharedUiState& state)
{
    // The path is measured before the lock is taken.
    auto path = presetPathToKeep (state.presetPath);
    const juce::ScopedLock lock (uiStateLock);
    currentPresetPath = std::move (path);
    lockedParameters = state.lockedParameters;
    lockedParametersText = state.lockedParametersText;
}

juce::String MarloProcessor::getCurrentPresetPath() const
{
    const juce::ScopedLock lock (uiStateLock);
    return currentPresetPath;
}

void MarloProcessor::setCurrentPresetPath (const juce::String& path)
{
    auto kept = presetPathToKeep (path);
    const juce::ScopedLock lock (uiStateLock);
    currentPresetPath = std::move (kept);
}

juce::StringArray MarloProcessor::getLockedParameters() const
{
    const juce::ScopedLock lock (uiStateLock);
    return lockedParameters;
}

juce::String MarloProcessor::getLockedParametersText() const
{
    const juce::ScopedLock lock (uiStateLock);
    return lockedParametersText;
}

bool MarloProcessor::isParameterLocked (const juce::String& displayName) const
{
    const juce::ScopedLock lock (uiStateLock);
    return lockedParameters.contains (displayName);
}

void MarloProcessor::setLockedParameters (const juce::StringArray& displayNames)
{
    // The joined text is built outside the lock. Example: {"Cutoff", "Res"} becomes "Cutoff|Res",
    // so the list and its text always agree.
    const auto text = displayNames.joinIntoString ("|");
    const juce::ScopedLock lock (uiStateLock);
    lockedParameters = displayNames;
    lockedParametersText = text;
}

void MarloProcessor::setLockedParametersText (const juce::String& text)
{
    juce::StringArray names;
    // An empty text leaves the list empty instead of being tokenised.
    if (text.isNotEmpty())
        names.addTokens (text, "|", "");

    const juce::ScopedLock lock (uiStateLock);
    // The text is kept exactly as given, not rebuilt from the parsed names.
    lockedParameters = std::move (names);
    lockedParametersText = text;
}

//==================================================================================================
void MarloProcessor::setBypassed (bool shouldBeBypassed)
{
    // Relaxed order suffices because no other data is published together with this flag.
    bypassed.store (shouldBeBypassed, std::memory_order_relaxed);
}

const juce::String MarloProcessor::getName() const { return "Brelix"; }
double MarloProcessor::getTailLengthSeconds() const { return 0.0; }
bool MarloProcessor::acceptsMidi() const { return true; }
bool MarloProcessor::producesMidi() const { return false; }
bool MarloProcessor::isMidiEffect() const { return false; }
// There is one program only: index 0 is always current, and selecting or renaming a program does
// nothing.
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
    // The accepted layouts are mono to mono, mono to stereo and stereo to stereo. Stereo in with
    // mono out is rejected.
    return (in == 1 && (out == 1 || out == 2)) || (in == 2 && out == 2);
}
