#pragma once

#include <JuceHeader.h>

#include "processor/GlobalSettings.h"

#include <functional>
#include <set>
#include <vector>

namespace marlo
{
/**
    The preset selector of the top bar: a label with the shown preset's name that opens, on a
    click, a menu of every preset file ("*.vkp", whatever the case of the extension) in the
    product's presets folder, sub-folders as submenus, then "Open presets folder".

    Ids are given depth first in natural order ("Pad 2" before "Pad 10", case-insensitive): a
    folder's sub-folders before its own files, the root's files last. Presets take ids from 1 up;
    openPresetsFolderId lies above every id a scan can give (a scan lists at most maxPresets
    files). The folder tree is outside input: links are followed, but a folder already listed
    (by its final path) is not listed again and no folder deeper than maxFolderDepth below the
    root is read, so a link loop ends.

    The component keeps the shown preset's path; its current id is that file's id in the last
    scan, 1 for the name "Init" and 0 for anything else (a path not listed, a missing file, a
    path stored on another system, which is shown by name and never read as a file). Choosing an
    entry or stepping shows the preset and sends a change message; the listener (the editor
    window) loads getCurrentPresetPath. Every choice and step scans the folder first, so it acts
    on the files as they are now; a preset that vanished since the menu was shown loads nothing.
    Message thread only; the scan is synchronous.
*/
class ComboboxSubmenu : public juce::Component, public juce::ChangeBroadcaster
{
public:
    static constexpr int openPresetsFolderId = 99999;
    static constexpr int maxPresets = openPresetsFolderId - 1;
    static constexpr int maxFolderDepth = 32;
    static constexpr const char* initName = "Init";
    static constexpr const char* openPresetsFolderText = "Open presets folder";

    ComboboxSubmenu();
    ~ComboboxSubmenu() override;

    /** Reads the presets folder again; the current id follows the shown preset. */
    void rescan();

    /** The menu's answer: openPresetsFolderId opens the presets folder (nothing else changes);
        a preset id shows that preset and sends the change message. */
    void selectItem (int id);

    /** The next and the previous preset, wrapping around (from "Init", id 1, the next is id 2
        and the previous the last). With no presets nothing happens. Both send the change
        message. */
    void selectNext();
    void selectPrevious();

    /** Shows a preset: "Init" as itself, a path by its name (the text after the last "/" or
        "\", cut at its last "." unless that is its first character). With literal the label
        shows the text as it is and nothing else changes. With rescanFirst the folder is read
        again first (as it is the first time in any case). Sends no change message. */
    void setPresetName (const juce::String& path, bool literal, bool rescanFirst);

    /** The file of the current id, or an empty text when it names none. */
    juce::String getCurrentPresetPath() const;

    int getCurrentId() const noexcept { return currentId; }
    /** One above the highest preset id of the last scan. */
    int getNextId() const noexcept { return nextId; }
    /** The text the label shows. */
    juce::String getShownName() const { return label.getText(); }
    /** The path of the preset shown, as it was given ("Init" for the initial preset). */
    const juce::String& getShownPath() const noexcept { return shownPath; }
    /** The paths of the last scan, in id order (id n is entry n - 1). */
    const juce::Array<juce::File>& getPresetFiles() const noexcept { return presetFiles; }

    /** The menu as it opens now: the last scan, the shown preset ticked. */
    juce::PopupMenu createMenu() const;

    /** The product's presets folder (made when missing). */
    juce::File getPresetFolder() const;

    /** The look-and-feel of the component and of its menu. */
    void setMenuLookAndFeel (juce::LookAndFeel* lookAndFeel);

    /** Opens the presets folder for "Open presets folder"; by default through the platform
        launcher, with a message box naming the folder when nothing can be started. */
    std::function<void (const juce::File&)> openFolder;
    static void revealOrShowFolder (const juce::File& folder);

    /** The rule by which a path is shown. */
    static juce::String displayNameOf (const juce::String& path);
    /** Whether a file name is a preset's: it ends with ".vkp", whatever the case. */
    static bool isPresetFileName (const juce::String& fileName);
    /** Whether a stored path is an absolute path of this system, which may be read as a file. */
    static bool isNativeAbsolutePath (const juce::String& path);

    void mouseDown (const juce::MouseEvent&) override;
    void resized() override;

private:
    struct Folder
    {
        juce::String name;
        std::vector<Folder> folders;
        juce::Array<int> presetIds;
    };

    void rebuild();
    void scanFolder (const juce::File& folder, int depth, Folder& into, std::set<juce::String>& visited);
    void addMenuItems (juce::PopupMenu& menu, const Folder& folder) const;
    int idOfShownPreset() const;
    void setShownPath (const juce::String& path);
    void show (int id);

    juce::Label label;
    Folder tree;
    juce::Array<juce::File> presetFiles;
    juce::String shownPath;
    juce::File shownFile;  // shownPath read as a file, once per path (reading it is not cheap)
    bool menuBuilt = false;
    int nextId = 1;
    int currentId = 0;
    GlobalSettings settings;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ComboboxSubmenu)
};
} // namespace marlo
