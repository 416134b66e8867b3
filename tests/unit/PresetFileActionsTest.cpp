// Saving and deleting presets through the preset bar's actions, with the file chooser and the
// boxes answered by the test: the name the file gets, what is listed and shown afterwards, the
// errors that are shown, which file goes to the trash and which files stay, and answers that
// arrive after the editor has gone. The real boxes are tried once on the virtual display.

#include "MessagePump.h"
#include "ReadOnlyFolder.h"
#include "ScopedDataHome.h"
#include "ScriptedDialogs.h"
#include "XErrorTolerance.h"
#include "editor/PresetFileActions.h"
#include "platform/PlatformTrash.h"
#include "processor/BrelixProcessor.h"
#include "widgets/MarloLookAndFeel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>

using marlo::ComboboxSubmenu;
using marlo::PresetFileActions;
using testing_support::DialogScript;
using testing_support::ScopedDataHome;
using testing_support::ScriptedDialogs;

namespace
{
// The parent folder is created first because replaceWithText needs it. The file is returned so
// callers can keep it, as the refusal test does with its outside file.
juce::File touch (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    EXPECT_TRUE (file.replaceWithText (text)) << file.getFullPathName();
    return file;
}

// Searches recursively and sorts the result, so two snapshots compare equal whatever order the
// listing used.
juce::Array<juce::File> filesIn (const juce::File& folder)
{
    auto files = folder.findChildFiles (juce::File::findFiles, true, "*");
    files.sort();
    return files;
}

// Members are built in declaration order: home comes before processor, so the preset folder the
// processor reports already lies inside the scoped home. actions is declared after menu and
// script, so it is destroyed before them.
class PresetActions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The assertion confirms that every file these tests create or delete lies under the
        // scoped home.
        root = processor.globalSettings.getPresetFolder();
        ASSERT_TRUE (root.isAChildOf (home.folder));
        // Each starting preset holds "old <name>", so a check can tell an untouched file from a
        // saved one, whose XML root is Brelix_SETTINGS.
        for (auto* name : { "Bass.vkp", "Keys.vkp", "Lead.vkp" })
            touch (root.getChildFile (name), juce::String ("old ") + name);
        // Every chooser and box goes through script: tests read script.last() and script.log, then
        // reply with choose or answer.
        actions = std::make_unique<PresetFileActions> (processor, menu, std::make_unique<ScriptedDialogs> (script));
    }

    void show (const char* name) { menu.setPresetName (root.getChildFile (name).getFullPathName(), false, true); }

    bool isListed (const juce::File& file) const { return menu.getPresetFiles().contains (file); }

    // Tests look at two places inside this folder: "files/" for moved contents and "info/" for the
    // .trashinfo records.
    juce::File trash (const juce::String& relative) const { return marlo::PlatformTrash::getTrashFolder().getChildFile (relative); }

    ScopedDataHome home { "preset-actions" };
    BrelixProcessor processor;
    ComboboxSubmenu menu;
    DialogScript script;
    std::unique_ptr<PresetFileActions> actions;
    juce::File root;
};
} // namespace

//==================================================================================================
TEST_F (PresetActions, SaveAddsTheExtensionWritesThePresetAndShowsIt)
{
    // listedId is the menu id expected after the save, and 0 means the file is not listed.
    struct Row { juce::File chosen; juce::File written; int listedId; };
    // Cases: the extension is added when missing, added after another dot ("Pad.v2.vkp"), and not
    // added when it is already there in upper case. A missing subfolder is created, and a save
    // outside the presets folder is allowed but gets id 0.
    const Row rows[] = {
        { root.getChildFile ("Warm"), root.getChildFile ("Warm.vkp"), 4 },              // Bass Keys Lead Warm
        { root.getChildFile ("Pad.v2"), root.getChildFile ("Pad.v2.vkp"), 4 },
        { root.getChildFile ("Loud.VKP"), root.getChildFile ("Loud.VKP"), 4 },
        { root.getChildFile ("New/Sub"), root.getChildFile ("New/Sub.vkp"), 1 },        // its folder is made
        { home.folder.getChildFile ("Elsewhere/Out"), home.folder.getChildFile ("Elsewhere/Out.vkp"), 0 },   // allowed, not listed
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.chosen.getFullPathName());
        actions->savePreset();
        // The chooser must open at the presets folder with the *.vkp filter, and this is checked
        // before it is answered.
        EXPECT_EQ (script.last(), "choose Save Preset | " + root.getFullPathName() + " | *.vkp");
        script.choose (row.chosen);

        ASSERT_TRUE (row.written.existsAsFile());
        const auto saved = juce::parseXML (row.written);
        ASSERT_NE (saved, nullptr);
        EXPECT_EQ (saved->getTagName(), "Brelix_SETTINGS");
        // When the extension was added, no file with the bare chosen name may appear next to the
        // written one.
        EXPECT_FALSE (row.chosen != row.written && row.chosen.exists());

        EXPECT_EQ (menu.getShownName(), ComboboxSubmenu::displayNameOf (row.written.getFullPathName()));
        EXPECT_EQ (menu.getCurrentId(), row.listedId);
        EXPECT_EQ (isListed (row.written), row.listedId > 0);
        EXPECT_EQ (processor.getCurrentPresetPath(), row.written.getFullPathName());
        // Removing the written file puts the folder back to its three starting presets, so each
        // row's expected id counts from the same set.
        ASSERT_TRUE (row.written.deleteFile());
    }

    // Nothing but the chooser was ever shown.
    for (const auto& entry : script.log)
        EXPECT_TRUE (entry.startsWith ("choose ")) << entry;
}

TEST_F (PresetActions, ANameThatGainsTheExtensionAsksBeforeReplacingAFile)
{
    show ("Keys.vkp");
    const auto lead = root.getChildFile ("Lead.vkp");

    // Cancel: the file is kept as it was.
    actions->savePreset();
    // "Lead" becomes "Lead.vkp", a file that exists. The chooser only saw "Lead", so the actions
    // ask before replacing.
    script.choose (root.getChildFile ("Lead"));
    EXPECT_EQ (script.last(), "ask Save Preset | \"Lead.vkp\" already exists. Do you want to replace it?");
    // Declining keeps the file's old text, and the menu still shows Keys.
    script.answer (false);
    EXPECT_EQ (lead.loadFileAsString(), "old Lead.vkp");
    EXPECT_EQ (menu.getShownName(), "Keys");

    // OK: replaced.
    actions->savePreset();
    script.choose (root.getChildFile ("Lead"));
    script.answer (true);
    EXPECT_TRUE (lead.loadFileAsString().contains ("Brelix_SETTINGS"));
    EXPECT_EQ (menu.getShownName(), "Lead");
    EXPECT_EQ (processor.getCurrentPresetPath(), lead.getFullPathName());

    // A name the chooser returned with its extension was asked about by the chooser itself.
    const auto before = script.log.size();
    actions->savePreset();
    script.choose (root.getChildFile ("Bass.vkp"));
    EXPECT_EQ (script.log.size(), before + 1);
    EXPECT_TRUE (root.getChildFile ("Bass.vkp").loadFileAsString().contains ("Brelix_SETTINGS"));
}

TEST_F (PresetActions, AFailedSaveShowsTheErrorAndChangesNothing)
{
    show ("Keys.vkp");
    // Both the menu and the processor point at Keys, so after the failure each can be checked for
    // being unchanged.
    processor.setCurrentPresetPath (root.getChildFile ("Keys.vkp").getFullPathName());
    const auto filesBefore = filesIn (root);

    {
        // The save runs while the folder is read-only. The test is skipped where this user can
        // still write there.
        testing_support::ScopedReadOnlyFolder readOnly (root);
        if (! readOnly.isEffective)
            GTEST_SKIP() << "this user can write into a read-only folder";

        actions->savePreset();
        script.choose (root.getChildFile ("Locked"));
    }

    // The shown error is the processor's presetSaveError. No file appears, and the shown name and
    // current path stay on Keys.
    EXPECT_EQ (script.last(), juce::String ("message Save Preset | ") + BrelixProcessor::presetSaveError);
    EXPECT_EQ (filesIn (root), filesBefore);
    EXPECT_EQ (menu.getShownName(), "Keys");
    EXPECT_EQ (processor.getCurrentPresetPath(), root.getChildFile ("Keys.vkp").getFullPathName());
}

TEST_F (PresetActions, CancelChangesNothing)
{
    show ("Keys.vkp");
    const auto filesBefore = filesIn (home.folder);

    actions->savePreset();
    // Choosing no file cancels the save without another box. Declining the delete then leaves the
    // log with exactly these two entries.
    script.choose ({});
    actions->deletePreset();
    EXPECT_EQ (script.last(), "ask Delete Preset | Are you sure you want to delete Keys?");
    script.answer (false);

    EXPECT_EQ (script.log.size(), 2);
    EXPECT_EQ (filesIn (home.folder), filesBefore);
    EXPECT_EQ (menu.getShownName(), "Keys");
    EXPECT_EQ (menu.getCurrentPresetPath(), root.getChildFile ("Keys.vkp").getFullPathName());
}

TEST_F (PresetActions, DeleteTrashesExactlyTheFileItAskedAbout)
{
    show ("Keys.vkp");
    const auto keys = root.getChildFile ("Keys.vkp");

    actions->deletePreset();
    EXPECT_EQ (script.last(), "ask Delete Preset | Are you sure you want to delete Keys?");

    // The user steps on while the question is open: the file asked about is still the one.
    menu.selectNext();
    ASSERT_EQ (menu.getShownName(), "Lead");
    script.answer (true);

    EXPECT_FALSE (keys.exists());
    EXPECT_EQ (filesIn (root), (juce::Array<juce::File> { root.getChildFile ("Bass.vkp"), root.getChildFile ("Lead.vkp") }));
    // The trash keeps the moved contents under files/. The record under info/ must hold "Path=",
    // the escaped full path, and a newline.
    EXPECT_EQ (trash ("files/Keys.vkp").loadFileAsString(), "old Keys.vkp");
    EXPECT_TRUE (trash ("info/Keys.vkp.trashinfo").loadFileAsString()
                     .contains ("Path=" + marlo::PlatformTrash::escapePath (keys.getFullPathName()) + "\n"));

    // The menu has read the folder again: Next never reaches a path that is gone.
    EXPECT_FALSE (isListed (keys));
    // After re-reading the folder, Bass and Lead remain. Lead, now shown, has id 2.
    EXPECT_EQ (menu.getNextId(), 3);
    EXPECT_EQ (menu.getCurrentId(), 2);
    EXPECT_EQ (menu.getCurrentPresetPath(), root.getChildFile ("Lead.vkp").getFullPathName());
    // A successful delete shows no message, so the log holds only the question.
    EXPECT_EQ (script.log.size(), 1);

    // Deleting the shown preset shows no preset.
    actions->deletePreset();
    script.answer (true);
    // Deleting the shown preset leaves noPresetPath with id 0, and the next selection starts again
    // at Bass.
    EXPECT_EQ (menu.getShownName(), BrelixProcessor::noPresetPath);
    EXPECT_EQ (menu.getCurrentId(), 0);
    EXPECT_TRUE (trash ("files/Lead.vkp").existsAsFile());
    menu.selectNext();
    EXPECT_EQ (menu.getShownName(), "Bass");
}

TEST_F (PresetActions, RefusalsSayWhyAndRemoveNothing)
{
    touch (root.getChildFile ("Init.vkp"), "init");
    touch (root.getChildFile ("notes.txt"), "text");
    root.getChildFile ("Folder.vkp").createDirectory();
    const auto outside = touch (home.folder.getChildFile ("Elsewhere/Out.vkp"), "out");

    // The rule, for every kind of file.
    struct Rule { juce::File file; juce::String shown; juce::String reason; };
    // An empty reason allows the delete. A shown name of "Init" is refused even when the file is
    // Keys.vkp. The presets folder itself is refused as not .vkp, and Folder.vkp, a directory,
    // counts as gone.
    const Rule rules[] = {
        { root.getChildFile ("Keys.vkp"), "Keys", {} },
        { root.getChildFile ("Keys.vkp"), "Init", "The Init preset cannot be deleted." },
        { root.getChildFile ("Init.vkp"), "Init", "The Init preset cannot be deleted." },
        { {}, "Keys", "No preset file is selected." },
        { root.getChildFile ("notes.txt"), "notes", "Only preset files (.vkp) can be deleted." },
        { outside, "Out", "Only presets in the presets folder can be deleted." },
        { root, "Brelix", "Only preset files (.vkp) can be deleted." },
        { root.getChildFile ("Folder.vkp"), "Folder", "The preset file no longer exists." },
        { root.getChildFile ("Gone.vkp"), "Gone", "The preset file no longer exists." },
    };
    for (const auto& rule : rules)
        EXPECT_EQ (actions->reasonNotToDelete (rule.file, rule.shown), rule.reason) << rule.file.getFullPathName();

    // Through the button: what the menu shows decides.
    const auto filesBefore = filesIn (home.folder);
    struct Row { juce::String shown; juce::String reason; };
    // Through the button the shown name picks the file. "Init" and the full path of Init.vkp are
    // both refused as Init. Paths the menu does not list, including one in another system's form,
    // count as no selection.
    const Row rows[] = {
        { "Init", "The Init preset cannot be deleted." },                                           // Init, id 1
        { root.getChildFile ("Init.vkp").getFullPathName(), "The Init preset cannot be deleted." },  // the file Init.vkp
        { outside.getFullPathName(), "No preset file is selected." },                                // not listed
        { "C:\\Presets\\Brelix\\Keys.vkp", "No preset file is selected." },                          // stored on another system
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.shown);
        menu.setPresetName (row.shown, false, true);
        actions->deletePreset();
        EXPECT_EQ (script.last(), "message Delete Preset | " + row.reason);
        // Each refusal is a message, never a question, and nothing reaches the trash.
        EXPECT_EQ (script.question, nullptr);
    }
    EXPECT_EQ (filesIn (home.folder), filesBefore);
    EXPECT_FALSE (trash ("files").exists());
}

TEST_F (PresetActions, AFailedDeleteIsShownAndKeepsTheFile)
{
    const auto keys = root.getChildFile ("Keys.vkp");

    // The trash cannot be made: a file stands in its place.
    touch (marlo::PlatformTrash::getTrashFolder(), "not a folder");
    show ("Keys.vkp");
    actions->deletePreset();
    script.answer (true);
    EXPECT_TRUE (script.last().startsWith ("message Delete Preset | The preset could not be moved to the trash. ")) << script.last();
    EXPECT_EQ (keys.loadFileAsString(), "old Keys.vkp");
    EXPECT_TRUE (isListed (keys));
    EXPECT_EQ (menu.getCurrentPresetPath(), keys.getFullPathName());
    ASSERT_TRUE (marlo::PlatformTrash::getTrashFolder().deleteFile());

    // The file was replaced by a folder of that name after the question.
    actions->deletePreset();
    // Keys.vkp is swapped for a directory between the question and the answer. The answer then
    // refuses with "no longer exists" and leaves the directory alone.
    ASSERT_TRUE (keys.deleteFile());
    ASSERT_TRUE (keys.createDirectory());
    script.answer (true);
    EXPECT_EQ (script.last(), "message Delete Preset | The preset file no longer exists.");
    EXPECT_TRUE (keys.isDirectory());
    EXPECT_FALSE (trash ("files").exists());
}

TEST_F (PresetActions, AnswersAfterTheEditorHasGoneDoNothing)
{
    show ("Keys.vkp");
    const auto filesBefore = filesIn (home.folder);

    actions->deletePreset();
    // The actions are destroyed while the question is open. The later answer must change no file
    // and show nothing more.
    actions.reset();
    script.answer (true);

    actions = std::make_unique<PresetFileActions> (processor, menu, std::make_unique<ScriptedDialogs> (script));
    actions->savePreset();
    actions.reset();
    script.choose (root.getChildFile ("Late"));

    EXPECT_EQ (filesIn (home.folder), filesBefore);
    // Both dialogs are logged, and neither late answer did anything.
    EXPECT_EQ (script.log.size(), 2);
    EXPECT_EQ (menu.getShownName(), "Keys");

    // The preset menu may go first as well.
    auto shortLived = std::make_unique<ComboboxSubmenu>();
    shortLived->setPresetName (root.getChildFile ("Keys.vkp").getFullPathName(), false, true);
    actions = std::make_unique<PresetFileActions> (processor, *shortLived, std::make_unique<ScriptedDialogs> (script));
    actions->savePreset();
    // The menu is destroyed while the chooser is open. The save still writes Saved.vkp and sets
    // the processor's current path, and a later delete opens no question.
    shortLived.reset();
    script.choose (root.getChildFile ("Saved"));
    EXPECT_TRUE (root.getChildFile ("Saved.vkp").existsAsFile());
    EXPECT_EQ (processor.getCurrentPresetPath(), root.getChildFile ("Saved.vkp").getFullPathName());
    actions->deletePreset();
    EXPECT_EQ (script.question, nullptr);
}

//==================================================================================================
TEST_F (PresetActions, TheRealQuestionBoxAnswersAndClosesWithItsOwner)
{
    // The real boxes need an X display. Tolerating X errors keeps display errors from ending the
    // run.
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    testing_support::tolerateXErrors();

    marlo::MarloLookAndFeel lookAndFeel;
    juce::Component window;
    window.setLookAndFeel (&lookAndFeel);
    window.setSize (1100, 715);

    auto makeActions = [&]
    {
        // Each call replaces actions with ones that own real dialogs on the window. The returned
        // pointer counts open boxes and is valid only while those actions live.
        auto dialogs = std::make_unique<marlo::SystemEditorDialogs> (&window);
        auto* raw = dialogs.get();
        actions = std::make_unique<PresetFileActions> (processor, menu, std::move (dialogs));
        return raw;
    };

    auto openQuestion = [&]
    {
        // The open box is found as the currently modal component.
        auto* box = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        return box;
    };

    // Return answers OK: the file goes.
    show ("Keys.vkp");
    auto* dialogs = makeActions();
    actions->deletePreset();
    auto* box = openQuestion();
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (dialogs->getNumOpenBoxes(), 1);
    EXPECT_EQ (box->getName(), "Delete Preset");
    EXPECT_EQ (box->getNumButtons(), 2);
    juce::Button* ok = nullptr;
    // Finds OK by its text and clicks it. The deletion is then waited for with pumpUntil, and
    // afterwards the box count must be zero.
    for (auto* child : box->getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == "OK")
            ok = button;
    ASSERT_NE (ok, nullptr);
    ok->triggerClick();
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return ! root.getChildFile ("Keys.vkp").exists(); }, 5000));
    testing_support::drainMessages();
    EXPECT_EQ (dialogs->getNumOpenBoxes(), 0);
    EXPECT_FALSE (isListed (root.getChildFile ("Keys.vkp")));

    // The editor closes with the question open: the box goes with it and the file stays.
    show ("Lead.vkp");
    makeActions();
    actions->deletePreset();
    ASSERT_NE (openQuestion(), nullptr);
    // Destroying the actions while the question is open must close the box and leave Lead.vkp in
    // place.
    actions.reset();
    testing_support::drainMessages();
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    EXPECT_TRUE (root.getChildFile ("Lead.vkp").existsAsFile());

    // A message box goes the same way.
    menu.setPresetName ("Init", false, false);
    dialogs = makeActions();
    actions->deletePreset();
    box = openQuestion();
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getNumButtons(), 1);
    actions.reset();
    testing_support::drainMessages();
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);

    // Clears the window's look and feel so it no longer refers to lookAndFeel.
    window.setLookAndFeel (nullptr);
}
