/*
 * Each step that needs the user goes through the dialogs object and finishes in a callback holding
 * a weak reference to this object, so an answer that arrives after it is destroyed does nothing.
 * Saving runs savePreset, then saveChosenFile, then writePreset. Deleting runs deletePreset, then
 * moveToTrash, and both check reasonNotToDelete. The preset menu is held by a safe pointer and
 * checked before each use. After a change, the processor's current preset path and the menu are
 * updated together.
 */
#include "PresetFileActions.h"

#include "platform/PlatformTrash.h"
#include "processor/BrelixProcessor.h"

namespace marlo
{
PresetFileActions::PresetFileActions (BrelixProcessor& p, ComboboxSubmenu& menu, std::unique_ptr<EditorDialogs> d)
    : processor (p), presetMenu (&menu), dialogs (std::move (d))
{
    // Every method calls dialogs without a null check, so a dialogs object is required here.
    jassert (dialogs != nullptr);
}

PresetFileActions::~PresetFileActions() = default;

//==================================================================================================
void PresetFileActions::savePreset()
{
    dialogs->chooseFileToSave (saveTitle, processor.globalSettings.getPresetFolder(), filePatterns,
                               [self = juce::WeakReference<PresetFileActions> (this)] (const juce::File& chosen)
    {
        if (self != nullptr)
            self->saveChosenFile (chosen);
    });
}

void PresetFileActions::saveChosenFile (const juce::File& chosen)
{
    // An empty file ends the save with nothing written.
    if (chosen == juce::File())
        return;

    // A name that already passes isPresetFileName is written at once, with no question, since the
    // chooser already warned about that exact name.
    if (ComboboxSubmenu::isPresetFileName (chosen.getFileName()))
    {
        writePreset (chosen);
        return;
    }

    // Otherwise ".vkp" is appended, so "Bass" becomes "Bass.vkp", a name the chooser never
    // checked.
    const juce::File file (chosen.getFullPathName() + ".vkp");

    if (! file.exists())
    {
        writePreset (file);
        return;
    }

    dialogs->askOkCancel (saveTitle, "\"" + file.getFileName() + "\" already exists. Do you want to replace it?",
                          [self = juce::WeakReference<PresetFileActions> (this), file] (bool replace)
    {
        if (replace && self != nullptr)
            self->writePreset (file);
    });
}

void PresetFileActions::writePreset (const juce::File& file)
{
    // A failure comes back as non-empty text; then neither the menu nor the current preset path
    // changes.
    const auto error = processor.savePresetFile (file);

    if (error.isNotEmpty())
    {
        dialogs->showMessage (saveTitle, error);
        return;
    }

    if (presetMenu != nullptr)
        presetMenu->setPresetName (file.getFullPathName(), false, true);

    processor.setCurrentPresetPath (file.getFullPathName());
}

//==================================================================================================
juce::String PresetFileActions::reasonNotToDelete (const juce::File& file, const juce::String& shownName) const
{
    if (shownName == ComboboxSubmenu::initName)
        return "The Init preset cannot be deleted.";

    if (file == juce::File())
        return "No preset file is selected.";

    if (! ComboboxSubmenu::isPresetFileName (file.getFileName()))
        return "Only preset files (.vkp) can be deleted.";

    const auto folder = processor.globalSettings.getPresetFolder();

    // An empty presets folder would let no file qualify, so it is refused explicitly.
    if (folder == juce::File() || ! file.isAChildOf (folder))
        return "Only presets in the presets folder can be deleted.";

    if (! file.existsAsFile())
        return "The preset file no longer exists.";

    return {};
}

void PresetFileActions::deletePreset()
{
    if (presetMenu == nullptr)
        return;

    const auto path = presetMenu->getCurrentPresetPath();
    // A path that is not a native absolute path gives an empty file, which reasonNotToDelete turns
    // into a message.
    const auto file = ComboboxSubmenu::isNativeAbsolutePath (path) ? juce::File (path) : juce::File();

    if (const auto reason = reasonNotToDelete (file, presetMenu->getShownName()); reason.isNotEmpty())
    {
        dialogs->showMessage (deleteTitle, reason);
        return;
    }

    // The file is captured by value, so OK deletes the file checked at asking time even if the
    // menu has changed since.
    dialogs->askOkCancel (deleteTitle, "Are you sure you want to delete " + ComboboxSubmenu::displayNameOf (path) + "?",
                          [self = juce::WeakReference<PresetFileActions> (this), file] (bool confirmed)
    {
        if (confirmed && self != nullptr)
            self->moveToTrash (file);
    });
}

void PresetFileActions::moveToTrash (const juce::File& file)
{
    // The file may have changed since the question; the shown name no longer matters.
    auto reason = reasonNotToDelete (file, {});

    if (reason.isEmpty())
    {
        const auto result = PlatformTrash::moveToTrash (file);
        if (result.failed())
            reason = "The preset could not be moved to the trash. " + result.getErrorMessage();
    }

    if (reason.isNotEmpty())
    {
        dialogs->showMessage (deleteTitle, reason);
        // The rescan brings the menu back in line with the folder after a failed or refused
        // deletion.
        if (presetMenu != nullptr)
            presetMenu->rescan();
        return;
    }

    // A preset that is gone is no longer the one loaded: the bar shows no preset, as before the
    // first load, and the next step starts from the presets that remain.
    const auto path = file.getFullPathName();
    if (processor.getCurrentPresetPath() == path)
        processor.setCurrentPresetPath (BrelixProcessor::noPresetPath);

    if (presetMenu == nullptr)
        return;
    if (presetMenu->getShownPath() == path)
        presetMenu->setPresetName (BrelixProcessor::noPresetPath, false, true);
    else
        presetMenu->rescan();
}
} // namespace marlo
