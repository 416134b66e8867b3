#pragma once

#include <JuceHeader.h>

#include <functional>

/** Where the processor copies its state text to and pastes it from: the system clipboard, unless
    something else is put in its place. */
struct TextClipboard
{
    std::function<void (const juce::String&)> write = [] (const juce::String& text) { juce::SystemClipboard::copyTextToClipboard (text); };
    std::function<juce::String()> read = [] { return juce::SystemClipboard::getTextFromClipboard(); };
};
