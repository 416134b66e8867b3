/*
 * Scans the presets folder into a tree of folders whose preset files get consecutive ids, builds
 * the popup menu from that tree, and maps menu choices and next or previous steps back to files.
 * rebuild resets the tree, presetFiles and nextId together before scanning, so id n always names
 * presetFiles[n - 1] of the latest scan. The shown preset is kept as a path plus that path read as
 * a file, and currentId is derived from them after every scan or name change. Choosing or stepping
 * rescans first; show then updates the label and notifies listeners synchronously.
 */
#include "ComboboxSubmenu.h"

#include "platform/PlatformFolders.h"
#include "platform/PlatformLauncher.h"

namespace marlo
{
// scanFolder stops adding files at maxPresets, so the highest preset id is maxPresets; this check
// keeps that below the folder entry's id.
static_assert (ComboboxSubmenu::maxPresets < ComboboxSubmenu::openPresetsFolderId,
               "no preset may take the id of the folder entry");

namespace
{
/** Natural order of the names (digit runs by value, case ignored); names that differ only in
    case keep one fixed order. */
struct NaturalNameOrder
{
    // compareNatural returns 0 for names that differ only in case, so the case-sensitive compare
    // breaks the tie; otherwise the stable sort would keep whatever order the file system listed
    // them in, and ids could differ between systems.
    static int compareElements (const juce::File& a, const juce::File& b)
    {
        const auto nameA = a.getFileName(), nameB = b.getFileName();
        const int natural = nameA.compareNatural (nameB);
        return natural != 0 ? natural : nameA.compare (nameB);
    }
};

juce::Array<juce::File> sortedChildren (const juce::File& folder, int whatToFind)
{
    // This listing is not recursive and matches every name; the caller filters by extension and
    // recurses itself.
    auto children = folder.findChildFiles (whatToFind, false, "*");
    NaturalNameOrder order;
    children.sort (order, true);
    return children;
}

/** The folder's final path, by which a folder reached twice (through links) is recognised. */
juce::String identityOf (const juce::File& folder)
{
    // An empty File from getFinalLinkTarget is read as "no target", and the folder's own path is
    // used instead.
    const auto resolved = PlatformFolders::getFinalLinkTarget (folder);
    return (resolved == juce::File() ? folder : resolved).getFullPathName();
}
} // namespace

// openFolder can be replaced after construction; the label ignores the mouse so that clicks reach
// this component's mouseDown.
ComboboxSubmenu::ComboboxSubmenu()
    : openFolder (&ComboboxSubmenu::revealOrShowFolder)
{
    label.setJustificationType (juce::Justification::centred);
    label.setInterceptsMouseClicks (false, false);
    label.setFont (juce::Font (14.0f));
    label.setColour (juce::Label::textColourId, juce::Colour (0xffd2d2d2));
    addAndMakeVisible (label);

    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

ComboboxSubmenu::~ComboboxSubmenu() = default;

//==================================================================================================
juce::String ComboboxSubmenu::displayNameOf (const juce::String& path)
{
    // Both separators are searched, so a path from either system is shown by name; with neither,
    // the index is -1 and the whole text is kept. "C:\p\Pad 2.vkp" gives "Pad 2", while ".hidden"
    // stays whole because its dot is at index 0.
    const int separator = juce::jmax (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\'));
    const auto name = path.substring (separator + 1);
    const int dot = name.lastIndexOfChar ('.');
    return dot > 0 ? name.substring (0, dot) : name;
}

bool ComboboxSubmenu::isPresetFileName (const juce::String& fileName)
{
    return fileName.endsWithIgnoreCase (".vkp");
}

bool ComboboxSubmenu::isNativeAbsolutePath (const juce::String& path)
{
    // A leading "~" would be expanded to the home folder: no stored path means that.
    return juce::File::isAbsolutePath (path) && ! path.startsWithChar ('~');
}

void ComboboxSubmenu::revealOrShowFolder (const juce::File& folder)
{
    // revealFolder returning false is the only case that shows the box, and it is shown
    // asynchronously, so this returns at once.
    if (PlatformLauncher::revealFolder (folder))
        return;

    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, "Presets",
                                            "The presets folder could not be opened:\n\n" + folder.getFullPathName());
}

juce::File ComboboxSubmenu::getPresetFolder() const
{
    return settings.getPresetFolder();
}

//==================================================================================================
void ComboboxSubmenu::rescan()
{
    rebuild();
}

void ComboboxSubmenu::rebuild()
{
    tree = {};
    presetFiles.clearQuick();
    nextId = 1;

    const auto root = getPresetFolder();

    if (root != juce::File() && root.isDirectory())
    {
        // The root is marked as visited first, so a link inside it that leads back to the root is
        // skipped.
        std::set<juce::String> visited { identityOf (root) };
        scanFolder (root, 0, tree, visited);
    }

    menuBuilt = true;
    currentId = idOfShownPreset();
}

void ComboboxSubmenu::scanFolder (const juce::File& folder, int depth, Folder& into, std::set<juce::String>& visited)
{
    // At maxFolderDepth no sub-folder is descended into, but this folder's own files are still
    // listed.
    if (depth < maxFolderDepth)
    {
        for (const auto& child : sortedChildren (folder, juce::File::findDirectories))
        {
            if (presetFiles.size() >= maxPresets)
                return;

            // A link counts only when it leads to a folder; the listing keeps the path through
            // it, so its presets lie under the presets folder like any others.
            if (PlatformFolders::isFollowableLink (child))
            {
                // A link whose target is missing or is not a folder is dropped; the child itself,
                // not its target, is descended into, so the listed paths go through the link.
                const auto target = PlatformFolders::getFinalLinkTarget (child);
                if (target == juce::File() || ! target.isDirectory())
                    continue;
            }

            // insert fails for a folder whose final path was already seen, whether through a link
            // loop or through two links to one folder; it is listed once, where the sorted walk
            // first reaches it.
            if (! visited.insert (identityOf (child)).second)
                continue;

            Folder sub;
            sub.name = child.getFileName();
            scanFolder (child, depth + 1, sub, visited);
            into.folders.push_back (std::move (sub));
        }
    }

    for (const auto& file : sortedChildren (folder, juce::File::findFiles))
    {
        if (presetFiles.size() >= maxPresets)
            return;

        if (! isPresetFileName (file.getFileName()) || ! file.existsAsFile())
            continue;

        presetFiles.add (file);
        into.presetIds.add (nextId++);
    }
}

int ComboboxSubmenu::idOfShownPreset() const
{
    if (shownPath == initName)
        return 1;

    if (shownFile == juce::File())
        return 0;

    // indexOf gives -1 for a path not in the scan, so the id is 0; a match at index k gives id k +
    // 1.
    return presetFiles.indexOf (shownFile) + 1;
}

void ComboboxSubmenu::setShownPath (const juce::String& path)
{
    // An unchanged path keeps shownFile as it is, so each new path is read as a file only once.
    if (path == shownPath)
        return;

    // The path is read as a file name here only: reading one of many "/./" or "//" pieces
    // takes time that grows with the square of their number.
    shownPath = path;
    // Paths that are not absolute on this system get an empty File, which idOfShownPreset turns
    // into id 0.
    shownFile = path != initName && isNativeAbsolutePath (path) ? juce::File (path) : juce::File();
}

//==================================================================================================
juce::PopupMenu ComboboxSubmenu::createMenu() const
{
    juce::PopupMenu menu;
    // The popup takes this component's look-and-feel, so setMenuLookAndFeel reaches the menu as
    // well.
    menu.setLookAndFeel (&getLookAndFeel());
    addMenuItems (menu, tree);
    menu.addSeparator();
    menu.addItem (openPresetsFolderId, openPresetsFolderText, true, false);
    return menu;
}

void ComboboxSubmenu::addMenuItems (juce::PopupMenu& menu, const Folder& folder) const
{
    for (const auto& sub : folder.folders)
    {
        juce::PopupMenu subMenu;
        addMenuItems (subMenu, sub);
        // Submenus come before the folder's own presets, the same order in which scanFolder gave
        // out the ids.
        menu.addSubMenu (sub.name, subMenu, true);
    }

    // With "Init" shown, no entry is ticked even though currentId is then 1.
    const bool showsListedFile = shownPath != initName;

    for (int id : folder.presetIds)
        menu.addItem (id, displayNameOf (presetFiles[id - 1].getFullPathName()), true, showsListedFile && id == currentId);
}

//==================================================================================================
juce::String ComboboxSubmenu::getCurrentPresetPath() const
{
    // currentId 0, or an id beyond the last scan, gives an empty text instead of indexing outside
    // presetFiles.
    return currentId > 0 && currentId < nextId ? presetFiles[currentId - 1].getFullPathName() : juce::String();
}

void ComboboxSubmenu::setPresetName (const juce::String& path, bool literal, bool rescanFirst)
{
    // The literal form only sets the label: shownPath and currentId stay as they were, though a
    // scan may still run.
    if (literal)
    {
        label.setText (path, juce::dontSendNotification);
        if (rescanFirst || ! menuBuilt)
            rebuild();
        return;
    }

    setShownPath (path);
    label.setText (path == initName ? juce::String (initName) : displayNameOf (path), juce::dontSendNotification);

    if (rescanFirst || ! menuBuilt)
        rebuild();
    else
        currentId = idOfShownPreset();
}

void ComboboxSubmenu::show (int id)
{
    // id must lie in 1 to nextId - 1 of the current scan; each caller checks it or derives it from
    // a fresh rescan.
    shownFile = presetFiles[id - 1];
    shownPath = shownFile.getFullPathName();
    label.setText (displayNameOf (shownPath), juce::dontSendNotification);
    currentId = id;

    // Announced at once: until the listener has loaded the file, a refresh from the preset that
    // was loaded before would put that one's name back and the step would be lost.
    sendSynchronousChangeMessage();
}

void ComboboxSubmenu::selectItem (int id)
{
    if (id == openPresetsFolderId)
    {
        if (openFolder != nullptr)
            openFolder (getPresetFolder());
        return;
    }

    if (id <= 0 || id >= nextId)
        return;

    // The id belongs to the scan the menu showed; the file is looked up in a fresh one.
    const auto chosen = presetFiles[id - 1];
    rebuild();

    // After the rescan the chosen file's id may have moved; if the file is gone, fresh is 0 and
    // nothing is shown or sent.
    const int fresh = presetFiles.indexOf (chosen) + 1;
    if (fresh > 0)
        show (fresh);
}

void ComboboxSubmenu::selectNext()
{
    rebuild();

    if (nextId <= 1)
        return;

    // With 5 presets, id 5 wraps to 1; from currentId 0 (an unlisted path) the next is 1.
    show (currentId + 1 >= nextId ? 1 : currentId + 1);
}

void ComboboxSubmenu::selectPrevious()
{
    rebuild();

    if (nextId <= 1)
        return;

    // From id 1 or from 0 this wraps to the last id, nextId - 1, which is 5 with 5 presets.
    show (currentId - 1 < 1 ? nextId - 1 : currentId - 1);
}

//==================================================================================================
void ComboboxSubmenu::setMenuLookAndFeel (juce::LookAndFeel* lookAndFeel)
{
    if (&getLookAndFeel() != lookAndFeel)
        setLookAndFeel (lookAndFeel);
}

void ComboboxSubmenu::mouseDown (const juce::MouseEvent&)
{
    // Only the first click scans, unless setPresetName scanned earlier; later clicks show the last
    // scan without reading the folder.
    if (! menuBuilt)
        rebuild();

    const auto options = juce::PopupMenu::Options()
                             .withTargetComponent (this)
                             .withMinimumWidth (getWidth())
                             .withMaximumNumColumns (2)
                             .withStandardItemHeight (24);

    // The menu may close after this component is deleted, so the SafePointer then reads as null;
    // result 0 means the menu was dismissed.
    createMenu().showMenuAsync (options, [self = juce::Component::SafePointer<ComboboxSubmenu> (this)] (int result)
    {
        if (self != nullptr && result != 0)
            self->selectItem (result);
    });
}

void ComboboxSubmenu::resized()
{
    label.setBounds (getLocalBounds());
}
} // namespace marlo
