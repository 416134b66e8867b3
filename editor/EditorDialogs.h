#pragma once

#include <JuceHeader.h>

#include <functional>
#include <memory>

namespace marlo
{
/**
    The file chooser and the message boxes of the editor, behind one small interface so that
    tests choose a file, answer a question or read a message without a real dialog.

    Every call returns at once; an answer comes later, on the message thread. A caller whose
    object may be gone by then guards its callback itself (a WeakReference or a SafePointer).
*/
class EditorDialogs
{
public:
    virtual ~EditorDialogs() = default;

    /** Asks for a file to save into (the chooser warns before an existing file is replaced).
        done gets the chosen file, or an empty File when the user cancelled. */
    virtual void chooseFileToSave (const juce::String& title, const juce::File& startingPoint,
                                   const juce::String& filePatterns, std::function<void (const juce::File&)> done) = 0;

    /** A question with OK and Cancel; done gets true for OK. */
    virtual void askOkCancel (const juce::String& title, const juce::String& message,
                              std::function<void (bool)> done) = 0;

    /** A message with an OK button. */
    virtual void showMessage (const juce::String& title, const juce::String& message) = 0;
};

/**
    The real dialogs: the framework's file chooser and alert windows, all asynchronous, centred
    over the associated component (the editor window). They belong to this object: whatever is
    still open when it goes (the host closes the editor) is closed with it and answers nothing
    that could reach the editor (a question closed that way answers Cancel).
*/
class SystemEditorDialogs : public EditorDialogs
{
public:
    explicit SystemEditorDialogs (juce::Component* associatedComponent);
    ~SystemEditorDialogs() override;

    void chooseFileToSave (const juce::String& title, const juce::File& startingPoint,
                           const juce::String& filePatterns, std::function<void (const juce::File&)> done) override;
    void askOkCancel (const juce::String& title, const juce::String& message, std::function<void (bool)> done) override;
    void showMessage (const juce::String& title, const juce::String& message) override;

    /** The boxes that are open now. */
    int getNumOpenBoxes() const;

private:
    void openBox (const juce::String& title, const juce::String& message, juce::MessageBoxIconType icon,
                  int numButtons, std::function<void (int)> done);

    juce::Component::SafePointer<juce::Component> associated;
    std::unique_ptr<juce::FileChooser> chooser;
    juce::Array<juce::Component::SafePointer<juce::Component>> boxes;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SystemEditorDialogs)
};
} // namespace marlo
