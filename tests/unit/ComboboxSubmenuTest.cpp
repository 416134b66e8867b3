// The preset menu over a presets folder in a private data folder: the tree it lists (ids, texts,
// order, links, loops and odd names), the name and id it shows for every kind of stored path,
// stepping with wrap-around, the choice from the open menu and how the box looks.
// Set BRELIX_SNAPSHOT_DIR to keep the drawings as PNG files.

#include "MenuDescription.h"
#include "ScopedDataHome.h"
#include "WidgetTestSupport.h"
#include "widgets/ComboboxSubmenu.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using marlo::ComboboxSubmenu;
using testing_support::ScopedDataHome;
using testing_support::ScopedEnvironmentVariable;

namespace
{
/** The menu as lines (see MenuDescription.h); an item is "text #id", with " *" when ticked and
    " (disabled)" when not enabled. */
std::vector<std::string> describe (const ComboboxSubmenu& menu)
{
    return testing_support::describeMenu (menu.createMenu(), [] (const juce::PopupMenu::Item& item)
    {
        return item.text.toStdString() + " #" + std::to_string (item.itemID) + (item.isTicked ? " *" : "")
             + (item.isEnabled ? "" : " (disabled)");
    }, true);
}

juce::File presetFolder() { return marlo::GlobalSettings().getPresetFolder(); }

juce::File touch (const juce::File& file, const juce::String& text = "<Brelix_SETTINGS/>")
{
    file.getParentDirectory().createDirectory();
    EXPECT_TRUE (file.replaceWithText (text)) << file.getFullPathName();
    return file;
}

void link (const juce::File& at, const juce::File& target)
{
    ASSERT_TRUE (target.createSymbolicLink (at, true)) << at.getFullPathName();
}

/** Counts the change messages of a menu. */
struct ChangeCounter : juce::ChangeListener
{
    explicit ChangeCounter (ComboboxSubmenu& m) : menu (m) { menu.addChangeListener (this); }
    ~ChangeCounter() override { menu.removeChangeListener (this); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }

    /** The messages that arrived since the last call. */
    int take()
    {
        testing_support::drainMessages();
        return std::exchange (count, 0);
    }

    ComboboxSubmenu& menu;
    int count = 0;
};

/** A presets folder with every kind of entry the scan must handle:
    .hidden/y.vkp, A/x.vkp and A/back (a link to A), B (empty), Folder.vkp (a folder),
    Shared (a link to a folder outside with s.vkp), dangling (a link to nothing), loop (a link to
    the root), and the root's files .vkp, bass.vkp, notes.txt, Pad 2.vkp, Pad 10.vkp, X.VKP. */
class PresetTree : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = presetFolder();
        ASSERT_TRUE (root.isDirectory());
        ASSERT_TRUE (root.isAChildOf (home.folder));

        touch (root.getChildFile (".hidden/y.vkp"));
        touch (root.getChildFile ("A/x.vkp"));
        link (root.getChildFile ("A/back"), root.getChildFile ("A"));
        root.getChildFile ("B").createDirectory();
        root.getChildFile ("Folder.vkp").createDirectory();
        touch (home.folder.getChildFile ("Outside/s.vkp"));
        link (root.getChildFile ("Shared"), home.folder.getChildFile ("Outside"));
        link (root.getChildFile ("dangling"), home.folder.getChildFile ("nothing here"));
        link (root.getChildFile ("loop"), root);
        for (auto* name : { ".vkp", "bass.vkp", "notes.txt", "Pad 2.vkp", "Pad 10.vkp", "X.VKP" })
            touch (root.getChildFile (name));
    }

    juce::String path (const char* relative) const { return root.getChildFile (relative).getFullPathName(); }

    ScopedDataHome home { "preset-tree" };
    juce::File root;
};

// The menu of the tree above, ids depth first: sub-folders (natural order), then own files.
const std::vector<std::string> expectedTree {
    ".hidden/",
    "  y #1",
    "A/",
    "  x #2",
    "B/",
    "Folder.vkp/",
    "Shared/",
    "  s #3",
    ".vkp #4",
    "bass #5",
    "Pad 2 #6",
    "Pad 10 #7",
    "X #8",
    "---",
    "Open presets folder #99999",
};
} // namespace

//==================================================================================================
TEST_F (PresetTree, ListsTheFolderAsMenusInNaturalOrder)
{
    ComboboxSubmenu menu;
    menu.rescan();

    EXPECT_EQ (describe (menu), expectedTree);
    EXPECT_EQ (menu.getNextId(), 9);

    // Files under a link keep the path through it, so they lie under the presets folder.
    const juce::StringArray paths { path (".hidden/y.vkp"), path ("A/x.vkp"), path ("Shared/s.vkp"), path (".vkp"),
                                    path ("bass.vkp"), path ("Pad 2.vkp"), path ("Pad 10.vkp"), path ("X.VKP") };
    ASSERT_EQ (menu.getPresetFiles().size(), paths.size());
    for (int i = 0; i < paths.size(); ++i)
        EXPECT_EQ (menu.getPresetFiles()[i].getFullPathName(), paths[i]);
}

TEST_F (PresetTree, ShowsEachKindOfStoredPathByNameAndIdOnlyForListedFiles)
{
    ComboboxSubmenu menu;
    menu.rescan();

    // Relative and home-relative texts would reach listed files if they were read as paths.
    const auto previousFolder = juce::File::getCurrentWorkingDirectory();
    root.setAsCurrentWorkingDirectory();
    ScopedEnvironmentVariable homeAtRoot ("HOME", root.getFullPathName().toRawUTF8());
    touch (home.folder.getChildFile ("Elsewhere.vkp"));

    struct Row { juce::String stored; const char* shown; int id; };
    const Row rows[] = {
        { path ("Pad 2.vkp"), "Pad 2", 6 },
        { path ("A/x.vkp"), "x", 2 },
        { path ("X.VKP"), "X", 8 },
        { path (".vkp"), ".vkp", 4 },
        { "Init", "Init", 1 },
        { home.folder.getChildFile ("Elsewhere.vkp").getFullPathName(), "Elsewhere", 0 },   // a file not listed
        { path ("Gone.vkp"), "Gone", 0 },                                                     // a file that does not exist
        { path ("notes.txt"), "notes", 0 },
        { path ("B"), "B", 0 },
        { "C:\\Users\\me\\Presets\\Brelix\\Pad 2.vkp", "Pad 2", 0 },
        { "\\\\server\\Presets\\Pad 2.vkp", "Pad 2", 0 },
        { "Pad 2.vkp", "Pad 2", 0 },
        { "~/Pad 2.vkp", "Pad 2", 0 },
        { "Presets/Pad.v2.vkp", "Pad.v2", 0 },
        { "", "", 0 },
        { "none", "none", 0 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.stored);
        menu.setPresetName (path ("bass.vkp"), false, false);
        ASSERT_EQ (menu.getCurrentId(), 5);

        menu.setPresetName (row.stored, false, false);
        EXPECT_EQ (menu.getShownName(), row.shown);
        EXPECT_EQ (menu.getCurrentId(), row.id);
        EXPECT_EQ (menu.getCurrentPresetPath(), row.id > 0 ? menu.getPresetFiles()[row.id - 1].getFullPathName() : juce::String());
    }

    previousFolder.setAsCurrentWorkingDirectory();

    // The shown file is ticked; "Init" ticks nothing.
    menu.setPresetName (path ("Pad 10.vkp"), false, false);
    EXPECT_EQ (describe (menu)[11], "Pad 10 #7 *");
    menu.setPresetName ("Init", false, false);
    for (const auto& line : describe (menu))
        EXPECT_EQ (line.find ('*'), std::string::npos) << line;

    // A literal text changes the label only.
    menu.setPresetName (path ("Pad 2.vkp"), false, false);
    menu.setPresetName ("Loading", true, false);
    EXPECT_EQ (menu.getShownName(), "Loading");
    EXPECT_EQ (menu.getCurrentId(), 6);
}

TEST_F (PresetTree, StepsWrapAroundAndStartAfterInit)
{
    ComboboxSubmenu menu;
    ChangeCounter changes (menu);

    struct Row { juce::String shown; bool forward; int id; const char* name; };
    const Row rows[] = {
        { "Init", true, 2, "x" },
        { "Init", false, 8, "X" },
        { path ("X.VKP"), true, 1, "y" },
        { path (".hidden/y.vkp"), false, 8, "X" },
        { path ("bass.vkp"), true, 6, "Pad 2" },
        { path ("bass.vkp"), false, 4, ".vkp" },
        { path ("Gone.vkp"), true, 1, "y" },       // a name not listed steps from id 0
        { path ("Gone.vkp"), false, 8, "X" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.shown + (row.forward ? " next" : " previous"));
        menu.setPresetName (row.shown, false, true);
        ASSERT_EQ (changes.take(), 0);

        row.forward ? menu.selectNext() : menu.selectPrevious();
        EXPECT_EQ (menu.getCurrentId(), row.id);
        EXPECT_EQ (menu.getShownName(), row.name);
        EXPECT_EQ (menu.getCurrentPresetPath(), menu.getPresetFiles()[row.id - 1].getFullPathName());
        EXPECT_EQ (changes.take(), 1);
    }
}

TEST_F (PresetTree, ChoicesAndStepsSeeTheFolderAsItIsNow)
{
    ComboboxSubmenu menu;
    ChangeCounter changes (menu);
    menu.setPresetName (path ("bass.vkp"), false, true);

    // A file added since the last scan takes its place before the next step.
    touch (root.getChildFile ("Pad 1.vkp"));
    menu.selectNext();
    EXPECT_EQ (menu.getShownName(), "Pad 1");
    EXPECT_EQ (changes.take(), 1);

    // A file chosen from a menu that listed it but gone since: nothing is shown or loaded.
    const int padTwo = menu.getPresetFiles().indexOf (root.getChildFile ("Pad 2.vkp")) + 1;
    ASSERT_GT (padTwo, 0);
    ASSERT_TRUE (root.getChildFile ("Pad 2.vkp").deleteFile());
    menu.selectItem (padTwo);
    EXPECT_EQ (menu.getShownName(), "Pad 1");
    EXPECT_EQ (menu.getCurrentPresetPath(), path ("Pad 1.vkp"));
    EXPECT_EQ (changes.take(), 0);

    // The id of the shown file follows it through a rescan; once it is gone it names nothing,
    // never the preset that moved into its place.
    menu.selectItem (menu.getPresetFiles().indexOf (root.getChildFile ("Pad 10.vkp")) + 1);
    EXPECT_EQ (changes.take(), 1);
    ASSERT_TRUE (root.getChildFile ("Pad 10.vkp").deleteFile());
    menu.rescan();
    EXPECT_EQ (menu.getShownName(), "Pad 10");
    EXPECT_EQ (menu.getCurrentId(), 0);
    EXPECT_EQ (menu.getCurrentPresetPath(), "");

    // Invalid ids do nothing.
    for (int id : { 0, -3, menu.getNextId(), ComboboxSubmenu::maxPresets })
        menu.selectItem (id);
    EXPECT_EQ (changes.take(), 0);
    EXPECT_EQ (menu.getShownName(), "Pad 10");
}

TEST_F (PresetTree, OpenPresetsFolderOnlyOpensTheFolder)
{
    ComboboxSubmenu menu;
    ChangeCounter changes (menu);
    juce::Array<juce::File> opened;
    menu.openFolder = [&opened] (const juce::File& folder) { opened.add (folder); };
    menu.setPresetName (path ("bass.vkp"), false, true);

    menu.selectItem (ComboboxSubmenu::openPresetsFolderId);
    EXPECT_EQ (opened, juce::Array<juce::File> { root });
    EXPECT_EQ (menu.getCurrentId(), 5);
    EXPECT_EQ (menu.getShownName(), "bass");
    EXPECT_EQ (changes.take(), 0);
}

TEST_F (PresetTree, AClickOpensTheMenuAndAChoiceIsShownAndAnnounced)
{
    WIDGET_TEST_NEEDS_DISPLAY();
    widget_tests::TestWindow window (600, 300);
    ComboboxSubmenu menu;
    window.addAndMakeVisible (menu);
    menu.setBounds (200, 9, 202, 25);
    menu.setPresetName ("Init", false, false);
    ChangeCounter changes (menu);

    widget_tests::Mouse mouse (menu);
    mouse.press ({ 100.0f, 12.0f });
    auto* open = juce::Component::getCurrentlyModalComponent();
    ASSERT_NE (open, nullptr);
    EXPECT_GE (open->getWidth(), 202);

    // Down to the fifth entry (the keys pass over the two empty submenus): "bass".
    widget_tests::chooseFromOpenMenu (5);
    ASSERT_TRUE (widget_tests::pumpUntil ([&] { return changes.count > 0; }, 5000));
    EXPECT_EQ (menu.getShownName(), "bass");
    EXPECT_EQ (menu.getCurrentPresetPath(), path ("bass.vkp"));
    EXPECT_EQ (changes.take(), 1);

    // A menu still open when its box goes answers nothing.
    {
        auto doomed = std::make_unique<ComboboxSubmenu>();
        window.addAndMakeVisible (*doomed);
        doomed->setBounds (200, 40, 202, 25);
        widget_tests::Mouse (*doomed).press ({ 50.0f, 12.0f });
        ASSERT_NE (juce::Component::getCurrentlyModalComponent(), nullptr);
        doomed.reset();
        if (juce::Component::getCurrentlyModalComponent() != nullptr)
            widget_tests::chooseFromOpenMenu (7);
        widget_tests::drainMessages();
        EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    }
    EXPECT_EQ (changes.take(), 0);
}

//==================================================================================================
TEST (PresetMenu, AMissingPresetsFolderGivesOnlyTheFolderEntry)
{
    // (A menu never starts with a separator.)
    const std::vector<std::string> onlyFolderEntry { "Open presets folder #99999" };

    // A file where the folder should be.
    {
        ScopedDataHome home ("preset-missing-file");
        const auto folder = presetFolder();
        ASSERT_TRUE (folder.deleteRecursively());
        touch (folder, "not a folder");

        ComboboxSubmenu menu;
        ChangeCounter changes (menu);
        menu.setPresetName ("Init", false, false);
        EXPECT_EQ (describe (menu), onlyFolderEntry);
        EXPECT_EQ (menu.getNextId(), 1);
        EXPECT_EQ (menu.getCurrentPresetPath(), "");

        // Nothing to step to: nothing changes and nothing is announced.
        menu.selectNext();
        menu.selectPrevious();
        EXPECT_EQ (menu.getShownName(), "Init");
        EXPECT_EQ (changes.take(), 0);
    }

    // No data folder at all: the system gives no base folder.
    {
        ScopedEnvironmentVariable data ("XDG_DATA_HOME", "relative");
        ScopedEnvironmentVariable home ("HOME", "relative");
        ComboboxSubmenu menu;
        juce::Array<juce::File> opened;
        menu.openFolder = [&opened] (const juce::File& folder) { opened.add (folder); };
        menu.rescan();
        EXPECT_EQ (describe (menu), onlyFolderEntry);
        menu.selectItem (ComboboxSubmenu::openPresetsFolderId);
        EXPECT_EQ (opened, juce::Array<juce::File> { juce::File() });
    }
}

TEST (PresetMenu, FoldersDeeperThanTheLimitAreNotRead)
{
    ScopedDataHome home ("preset-depth");
    auto folder = presetFolder();
    for (int depth = 1; depth <= ComboboxSubmenu::maxFolderDepth + 3; ++depth)
    {
        folder = folder.getChildFile ("d" + juce::String (depth));
        touch (folder.getChildFile ("at " + juce::String (depth) + ".vkp"));
    }

    ComboboxSubmenu menu;
    menu.rescan();

    // Depth first: the deepest listed folder's file has id 1.
    EXPECT_EQ (menu.getNextId(), ComboboxSubmenu::maxFolderDepth + 1);
    EXPECT_EQ (menu.getPresetFiles().getFirst().getFileName(), "at " + juce::String (ComboboxSubmenu::maxFolderDepth) + ".vkp");
    EXPECT_EQ (menu.getPresetFiles().getLast().getFileName(), "at 1.vkp");
}

TEST (PresetMenu, DisplayNames)
{
    struct Row { const char* path; const char* name; };
    const Row rows[] = {
        { "/p/Pad 2.vkp", "Pad 2" },
        { "/p/.vkp", ".vkp" },
        { "/p/Pad.v2.vkp", "Pad.v2" },
        { "/p/Pad", "Pad" },
        { "C:\\p\\Lead.vkp", "Lead" },
        { "C:\\p/q\\Mixed.vkp", "Mixed" },
        { "Bare.vkp", "Bare" },
        { "/p/dir.d/", "" },
        { "Init", "Init" },
    };

    for (const auto& row : rows)
        EXPECT_EQ (ComboboxSubmenu::displayNameOf (row.path), row.name) << row.path;

    for (auto* name : { "a.vkp", "A.VKP", "a.Vkp", ".vkp" })
        EXPECT_TRUE (ComboboxSubmenu::isPresetFileName (name)) << name;
    for (auto* name : { "a.vkp.txt", "avkp", "a.vk", "" })
        EXPECT_FALSE (ComboboxSubmenu::isPresetFileName (name)) << name;
}

TEST (PresetMenu, TheBoxShowsTheNameCentredInLightText)
{
    ScopedDataHome home ("preset-look");
    touch (presetFolder().getChildFile ("Warm Pad 2.vkp"));

    widget_tests::TestWindow window (202, 25);
    ComboboxSubmenu menu;
    window.addAndMakeVisible (menu);
    menu.setBounds (window.getLocalBounds());
    menu.setPresetName (presetFolder().getChildFile ("Warm Pad 2.vkp").getFullPathName(), false, false);
    EXPECT_EQ (menu.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

    for (float scale : { 1.0f, 2.0f })
    {
        const auto image = window.createComponentSnapshot (window.getLocalBounds(), true, scale);
        widget_tests::keepSnapshot (image, "preset-menu-box-" + juce::String (scale, 0) + "x");

        // Light text near the middle, none in the outer quarters.
        auto lightColumns = [&] (int from, int to)
        {
            int count = 0;
            for (int x = from; x < to; ++x)
                for (int y = 0; y < image.getHeight(); ++y)
                    if (image.getPixelAt (x, y).getBrightness() > 0.6f)
                    {
                        ++count;
                        break;
                    }
            return count;
        };
        const int w = image.getWidth();
        EXPECT_GT (lightColumns (w * 3 / 8, w * 5 / 8), w / 8) << scale;
        EXPECT_EQ (lightColumns (0, w / 4), 0) << scale;
        EXPECT_EQ (lightColumns (w * 3 / 4, w), 0) << scale;
    }
}
