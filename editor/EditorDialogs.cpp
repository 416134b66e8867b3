#include "EditorDialogs.h"

namespace marlo
{
SystemEditorDialogs::SystemEditorDialogs (juce::Component* associatedComponent)
    : associated (associatedComponent)
{
}

SystemEditorDialogs::~SystemEditorDialogs()
{
    // A box deleted while it is modal still reports (with 0) after this object is gone; the
    // callbacks hold nothing of this object, and their callers guard their own.
    for (auto& box : boxes)
        box.deleteAndZero();

    chooser.reset();
}

void SystemEditorDialogs::chooseFileToSave (const juce::String& title, const juce::File& startingPoint,
                                            const juce::String& filePatterns, std::function<void (const juce::File&)> done)
{
    chooser = std::make_unique<juce::FileChooser> (title, startingPoint, filePatterns);

    constexpr int flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                          | juce::FileBrowserComponent::warnAboutOverwriting;

    // The chooser belongs to this object and never reports once it is gone.
    chooser->launchAsync (flags, [done = std::move (done)] (const juce::FileChooser& fc)
    {
        if (done != nullptr)
            done (fc.getResult());
    });
}

void SystemEditorDialogs::askOkCancel (const juce::String& title, const juce::String& message, std::function<void (bool)> done)
{
    openBox (title, message, juce::MessageBoxIconType::QuestionIcon, 2, [done = std::move (done)] (int result)
    {
        if (done != nullptr)
            done (result != 0);
    });
}

void SystemEditorDialogs::showMessage (const juce::String& title, const juce::String& message)
{
    openBox (title, message, juce::MessageBoxIconType::WarningIcon, 1, nullptr);
}

int SystemEditorDialogs::getNumOpenBoxes() const
{
    int open = 0;
    for (const auto& box : boxes)
        open += box != nullptr ? 1 : 0;
    return open;
}

void SystemEditorDialogs::openBox (const juce::String& title, const juce::String& message, juce::MessageBoxIconType icon,
                                   int numButtons, std::function<void (int)> done)
{
    boxes.removeIf ([] (const auto& box) { return box == nullptr; });

    auto& lookAndFeel = associated != nullptr ? associated->getLookAndFeel() : juce::LookAndFeel::getDefaultLookAndFeel();
    auto* box = lookAndFeel.createAlertWindow (title, message, "OK", numButtons == 1 ? "" : "Cancel", {}, icon, numButtons,
                                               associated.getComponent());
    // Over an editor that the host keeps on top, the box must be on top too.
    if (associated != nullptr)
        if (auto* top = associated->getTopLevelComponent(); top->isOnDesktop() && top->isAlwaysOnTop())
            box->setAlwaysOnTop (true);
    boxes.add (box);

    // The box deletes itself when it is answered.
    box->enterModalState (true, juce::ModalCallbackFunction::create ([done = std::move (done)] (int result)
    {
        if (done != nullptr)
            done (result);
    }), true);
}
} // namespace marlo
