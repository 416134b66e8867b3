#pragma once

#include <JuceHeader.h>

#include "editor/EditorDialogs.h"
#include "widgets/ComboboxSubmenu.h"

#include <memory>

class BrelixProcessor;

namespace marlo
{
/**
    What the preset bar's save and delete buttons do.

    Save asks for a file (starting in the presets folder; any place is allowed, a file outside
    the presets folder is simply not listed), adds ".vkp" when the name lacks it (asking first
    when a file of the new name exists, since the chooser warned only about the name it gave),
    writes the preset through the processor's atomic save and shows its error text when that
    fails. On success the preset menu shows the new file and it becomes the processor's current
    preset.

    Delete takes the preset menu's current file at the moment it asks, names it in the question
    and, on OK, moves exactly that file to the user's trash, then rescans the menu at once. When
    the file was the one shown (or the processor's current preset), the bar and the processor show
    no preset from then on, as before the first load, so stepping starts from the presets that
    remain and no state names a file that is gone. Only a
    "*.vkp" file under the presets folder can go, and never while the menu shows "Init";
    otherwise a message says why and nothing is removed. A failure to trash is shown and the
    file stays.

    Every answer reaches this object through a weak reference: when the editor has gone before
    the user answers, the answer does nothing. Message thread only.
*/
class PresetFileActions
{
public:
    PresetFileActions (BrelixProcessor& processor, ComboboxSubmenu& presetMenu, std::unique_ptr<EditorDialogs> dialogs);
    ~PresetFileActions();

    void savePreset();
    void deletePreset();

    /** Why a file may not be deleted while the menu shows that name, or an empty text when it
        may. */
    juce::String reasonNotToDelete (const juce::File& file, const juce::String& shownName) const;

    EditorDialogs& getDialogs() noexcept { return *dialogs; }

    static constexpr const char* saveTitle = "Save Preset";
    static constexpr const char* deleteTitle = "Delete Preset";
    static constexpr const char* filePatterns = "*.vkp";

private:
    void saveChosenFile (const juce::File& chosen);
    void writePreset (const juce::File& file);
    void moveToTrash (const juce::File& file);

    BrelixProcessor& processor;
    juce::Component::SafePointer<ComboboxSubmenu> presetMenu;
    std::unique_ptr<EditorDialogs> dialogs;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PresetFileActions)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetFileActions)
};
} // namespace marlo
