#include "StandaloneDialogs.h"

namespace marlo
{
void SystemStandaloneDialogs::chooseFile (const juce::String& title, const juce::File& startingPoint, bool forSaving,
                                          std::function<void (const juce::File&)> done)
{
    chooser = std::make_unique<juce::FileChooser> (title, startingPoint, juce::String());

    const int flags = forSaving ? (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                   | juce::FileBrowserComponent::warnAboutOverwriting)
                                : (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles);

    // The chooser belongs to this object; when it goes, the chooser goes with it and never
    // reports, so the callback needs no further guard here (its owner guards its own state).
    chooser->launchAsync (flags, [done = std::move (done)] (const juce::FileChooser& fc)
    {
        if (done)
            done (fc.getResult());
    });
}

void SystemStandaloneDialogs::showWarning (const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message);
}
} // namespace marlo
