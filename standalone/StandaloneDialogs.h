#pragma once

#include <JuceHeader.h>

#include <functional>
#include <memory>

namespace marlo
{
/**
    The file choosers and message boxes of the standalone program, behind one small interface so
    that tests never open a real dialog. Every call returns at once; a chooser reports its result
    later, on the message thread.
*/
class StandaloneDialogs
{
public:
    virtual ~StandaloneDialogs() = default;

    /** Asks for one file, to save into (warning before an existing file is replaced) or to open.
        done gets the chosen file, or an empty File when the user cancelled. A new request
        replaces one still open. */
    virtual void chooseFile (const juce::String& title, const juce::File& startingPoint, bool forSaving,
                             std::function<void (const juce::File&)> done) = 0;

    /** Shows a warning with a title and a message. */
    virtual void showWarning (const juce::String& title, const juce::String& message) = 0;
};

/** The real dialogs: the framework's file chooser and alert window, both asynchronous. */
class SystemStandaloneDialogs : public StandaloneDialogs
{
public:
    void chooseFile (const juce::String& title, const juce::File& startingPoint, bool forSaving,
                     std::function<void (const juce::File&)> done) override;
    void showWarning (const juce::String& title, const juce::String& message) override;

private:
    std::unique_ptr<juce::FileChooser> chooser;
};
} // namespace marlo
