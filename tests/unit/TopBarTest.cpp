// The editor window's top bar and options menu: where every part of the bar sits (also after a
// recolouring), the preset bar stepping, saving and deleting through the window, the randomizer,
// the power switch, the notifications button with its badge and panel, the social menu, the
// options menu of a plug-in and of the standalone program with each entry's effect on the
// processor and on the settings files, and two instances sharing the interface's colours.

#include "EditorTestSupport.h"
#include "MenuDescription.h"
#include "ReadOnlyFolder.h"
#include "ScriptedDialogs.h"
#include "platform/PlatformLauncher.h"
#include "platform/PlatformTrash.h"
#include "widgets/SharedData.h"

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace testing_support;
namespace bp = BrelixParameter;
using Button = BrelixPluginWindow::TopBarButton;

/** The menu as lines (see MenuDescription.h); an item is its text, with " *" when ticked. */
std::vector<std::string> describe (const juce::PopupMenu& menu, bool deep = false)
{
    return describeMenu (menu, [] (const juce::PopupMenu::Item& item) { return item.text.toStdString() + (item.isTicked ? " *" : ""); },
                         deep);
}

/** The item at a path such as "Appearance > Brightness > +10%", or nullptr. */
const juce::PopupMenu::Item* findItem (const juce::PopupMenu& menu, const juce::String& path)
{
    const auto first = path.upToFirstOccurrenceOf (" > ", false, false);
    const auto rest = path.fromFirstOccurrenceOf (" > ", false, false);
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator || item.text != first)
            continue;
        if (rest.isEmpty())
            return &item;
        return item.subMenu != nullptr ? findItem (*item.subMenu, rest) : nullptr;
    }
    return nullptr;
}

std::unique_ptr<juce::XmlElement> makerSettings()
{
    return juce::parseXML (marlo::GlobalSettings().getMakerSettingsFile());
}

/** The standalone program's side of the options menu, recording what it is asked. */
struct FakeStandaloneHost : marlo::StandaloneHost
{
    void showAudioSettingsDialog() override { calls.add ("audio settings"); }
    void askUserToSaveState() override { calls.add ("save state"); }
    void askUserToLoadState() override { calls.add ("load state"); }
    void resetToDefaultState() override { calls.add ("reset"); }

    juce::StringArray calls;
};

class TopBar : public EditorFixture
{
protected:
    void SetUp() override
    {
        root = processor->globalSettings.getPresetFolder();
        ASSERT_TRUE (root.isAChildOf (home.folder));
    }

    void TearDown() override
    {
        closeEditor();
        processor->sharedData->setBrightnessContrast (0.0f, 0.0f);
    }

    marlo::MarloButton& button (Button which) { return window().getTopBarButton (which); }

    void click (Button which)
    {
        button (which).triggerClick();
        drainMessages();
    }

    /** Builds the options menu afresh and runs the action of the item at a path. */
    void choose (const juce::String& path)
    {
        window().buildOptionsMenu();
        const auto* item = findItem (window().getOptionsMenu(), path);
        ASSERT_NE (item, nullptr) << path;
        ASSERT_TRUE (item->action != nullptr) << path;
        ASSERT_NE (item->itemID, 0) << path << " cannot be chosen";
        item->action();
        drainMessages();
    }

    bool isTicked (const juce::String& path)
    {
        window().buildOptionsMenu();
        const auto* item = findItem (window().getOptionsMenu(), path);
        return item != nullptr && item->isTicked;
    }

    void waitForRecolouring()
    {
        ASSERT_TRUE (pumpUntil ([this] { return ! window().isRecolouring(); }, 20000));
    }

    /** A preset file whose Glide is the value given. */
    juce::File presetWithGlide (const char* name, float glide)
    {
        processor->getParameterAt (bp::Glide)->setValueNotifyingHost (glide);
        const auto file = root.getChildFile (name);
        EXPECT_EQ (processor->savePresetFile (file), juce::String());
        return file;
    }

    float glide() const { return processor->getParameterAt (bp::Glide)->getValue(); }

    juce::File root;
};

//==================================================================================================
TEST_F (TopBar, EveryPartInItsPlaceAlsoAfterARecolouring)
{
    openEditor();

    struct Place
    {
        Button button;
        juce::Rectangle<int> bounds;
        const char* title;
    };
    const Place places[] = {
        { Button::logoButtonId, { 0, 0, 185, 46 }, "Velkmoor" },
        { Button::previousButtonId, { 390, 9, 21, 12 }, "Prev Preset" },
        { Button::nextButtonId, { 390, 23, 21, 12 }, "Next Preset" },
        { Button::saveButtonId, { 614, 9, 31, 25 }, "Save Preset" },
        { Button::deleteButtonId, { 646, 9, 31, 25 }, "Delete Preset" },
        { Button::randomizerButtonId, { 678, 9, 31, 25 }, "Randomizer" },
        { Button::notificationsButtonId, { 1003, 12, 20, 20 }, "Notifications" },
        { Button::optionsButtonId, { 1033, 12, 20, 20 }, "Options" },
        { Button::bypassButtonId, { 1063, 12, 20, 20 }, "Bypass" },
    };

    auto expectPlaces = [&] (const char* when)
    {
        for (const auto& p : places)
        {
            auto& b = button (p.button);
            EXPECT_EQ (b.getParentComponent(), &window()) << p.title << " " << when;
            EXPECT_TRUE (b.isVisible()) << p.title << " " << when;
            EXPECT_EQ (b.getBounds(), p.bounds) << p.title << " " << when;
            EXPECT_EQ (b.getTitle(), p.title) << when;
        }
        EXPECT_EQ (window().getPresetMenu().getBounds(), juce::Rectangle<int> (411, 9, 202, 25)) << when;
        EXPECT_EQ (window().getPresetMenu().getTitle(), "Preset Box") << when;
        EXPECT_EQ (window().getNotificationBadge().getBounds(), juce::Rectangle<int> (1015, 9, 11, 16)) << when;

        const auto& name = window().getProductNameLabel();
        EXPECT_EQ (name.getName(), "pluginName");
        EXPECT_EQ (name.getText(), "BRELIX");
        EXPECT_EQ (name.getBounds(), juce::Rectangle<int> (39, 0, 150, 46));

        // Only the power switch is bound, it is the first switch and it never reads unlocked.
        EXPECT_EQ (window().getSwitchList().getFirst(), &button (Button::bypassButtonId)) << when;
        EXPECT_EQ (button (Button::bypassButtonId).getParameter(), processor->getParameterAt (bp::Bypass));
        EXPECT_FALSE (button (Button::bypassButtonId).lockable);
        EXPECT_TRUE (button (Button::bypassButtonId).locked);
        EXPECT_TRUE (button (Button::bypassButtonId).midiLearnable);
        EXPECT_EQ (button (Button::saveButtonId).getParameter(), nullptr);
    };

    expectPlaces ("as opened");
    const int children = window().getNumChildComponents();

    // The notification panel hangs under the bell, its corner at (722, 39).
    window().showNotifications();
    EXPECT_EQ (window().getNotificationPanel().getPanelBounds().getPosition(), juce::Point<int> (722, 39));
    EXPECT_EQ (window().getNotificationPanel().getBounds(), window().getLocalBounds());

    processor->brightness = 0.1f;
    window().applyBrightnessContrast();
    waitForRecolouring();
    expectPlaces ("after a recolouring");
    EXPECT_EQ (window().getNumChildComponents(), children) << "nothing added twice";
}

TEST_F (TopBar, PresetBarStepsThroughTheFolderAndLoadsEachPreset)
{
    presetWithGlide ("A.vkp", 0.2f);
    presetWithGlide ("B.vkp", 0.4f);
    presetWithGlide ("C.vkp", 0.6f);
    processor->setCurrentPresetPath ("Init");
    openEditor();
    auto& menu = window().getPresetMenu();
    EXPECT_EQ (menu.getShownName(), "Init");

    struct Step
    {
        Button button;
        const char* shown;
        float glide;
    };
    // From "Init" (id 1) the next preset is id 2; both ends wrap.
    const Step steps[] = {
        { Button::nextButtonId, "B", 0.4f },
        { Button::nextButtonId, "C", 0.6f },
        { Button::nextButtonId, "A", 0.2f },
        { Button::previousButtonId, "C", 0.6f },
        { Button::previousButtonId, "B", 0.4f },
    };
    for (const auto& step : steps)
    {
        click (step.button);
        EXPECT_EQ (menu.getShownName(), step.shown);
        EXPECT_NEAR (glide(), step.glide, 1.0e-6) << step.shown;
        EXPECT_EQ (processor->getCurrentPresetPath(), root.getChildFile (juce::String (step.shown) + ".vkp").getFullPathName());
        // The knob shows the loaded value at once.
        EXPECT_NEAR (window().getKnob (16).getValue(), step.glide, 1.0e-6);
    }

    // A step is loaded at once: the window's refresh, which names the processor's preset,
    // cannot come between the step and its load and take it back.
    menu.selectNext();
    menu.setPresetName (processor->getCurrentPresetPath(), false, false);
    drainMessages();
    EXPECT_EQ (menu.getShownName(), "C");
    EXPECT_NEAR (glide(), 0.6f, 1.0e-6);

    // From "Init" the previous preset is the last one.
    menu.setPresetName ("Init", false, false);
    click (Button::previousButtonId);
    EXPECT_EQ (menu.getShownName(), "C");
}

TEST_F (TopBar, SaveAndDeleteGoThroughTheWindowsDialogs)
{
    presetWithGlide ("Keys.vkp", 0.3f);
    openEditor();
    DialogScript script;
    window().setDialogs (std::make_unique<ScriptedDialogs> (script));

    // Save: the chooser starts in the presets folder; the extension is added and the file listed.
    processor->getParameterAt (bp::Glide)->setValueNotifyingHost (0.8f);
    click (Button::saveButtonId);
    EXPECT_EQ (script.last(), "choose Save Preset | " + root.getFullPathName() + " | *.vkp");
    script.choose (root.getChildFile ("Pad"));
    const auto saved = root.getChildFile ("Pad.vkp");
    ASSERT_TRUE (saved.existsAsFile());
    EXPECT_EQ (window().getPresetMenu().getShownName(), "Pad");
    EXPECT_TRUE (window().getPresetMenu().getPresetFiles().contains (saved));
    EXPECT_EQ (processor->getCurrentPresetPath(), saved.getFullPathName());

    // Delete asks about the shown preset; Cancel keeps it, OK moves exactly it to the trash.
    click (Button::deleteButtonId);
    EXPECT_EQ (script.last(), "ask Delete Preset | Are you sure you want to delete Pad?");
    script.answer (false);
    EXPECT_TRUE (saved.existsAsFile());

    click (Button::deleteButtonId);
    script.answer (true);
    EXPECT_FALSE (saved.exists());
    EXPECT_TRUE (root.getChildFile ("Keys.vkp").existsAsFile());
    EXPECT_TRUE (marlo::PlatformTrash::getTrashFolder().getChildFile ("files/Pad.vkp").existsAsFile());
    EXPECT_TRUE (marlo::PlatformTrash::getTrashFolder().getChildFile ("info/Pad.vkp.trashinfo").existsAsFile());
    EXPECT_FALSE (window().getPresetMenu().getPresetFiles().contains (saved)) << "listed no more at once";

    // "Init" is never deleted.
    window().getPresetMenu().setPresetName ("Init", false, false);
    click (Button::deleteButtonId);
    EXPECT_EQ (script.last(), "message Delete Preset | The Init preset cannot be deleted.");
    EXPECT_EQ (script.question, nullptr);

    // An answer that arrives after the editor closed does nothing.
    window().getPresetMenu().setPresetName (root.getChildFile ("Keys.vkp").getFullPathName(), false, true);
    click (Button::deleteButtonId);
    closeEditor();
    script.answer (true);
    EXPECT_TRUE (root.getChildFile ("Keys.vkp").existsAsFile());
}

TEST_F (TopBar, DeletingTheShownPresetShowsNoPresetAndStepsFromThoseThatRemain)
{
    for (const char* name : { "Bass 1.vkp", "Bass 2.vkp", "Bass 3.vkp" })
        presetWithGlide (name, 0.5f);
    openEditor();
    auto& menu = window().getPresetMenu();
    const auto noPreset = menu.getShownName();   // what the bar shows before any load
    DialogScript script;
    window().setDialogs (std::make_unique<ScriptedDialogs> (script));

    click (Button::nextButtonId);
    click (Button::nextButtonId);
    ASSERT_EQ (menu.getShownName(), "Bass 2");
    click (Button::deleteButtonId);
    script.answer (true);
    ASSERT_FALSE (root.getChildFile ("Bass 2.vkp").exists());

    EXPECT_EQ (menu.getShownName(), noPreset);
    EXPECT_EQ (menu.getCurrentId(), 0);
    EXPECT_EQ (menu.getCurrentPresetPath(), juce::String());
    EXPECT_EQ (processor->getCurrentPresetPath(), BrelixProcessor::noPresetPath);

    // The host state no longer names the file, so a new window shows no preset either.
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    EXPECT_EQ (juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize())->getStringAttribute ("Preset"),
               BrelixProcessor::noPresetPath);
    closeEditor();
    openEditor();
    window().setDialogs (std::make_unique<ScriptedDialogs> (script));
    EXPECT_EQ (window().getPresetMenu().getShownName(), noPreset);

    // Stepping starts from the presets that remain: back to the last, on to the first.
    click (Button::previousButtonId);
    EXPECT_EQ (window().getPresetMenu().getShownName(), "Bass 3");
    window().getPresetMenu().setPresetName (BrelixProcessor::noPresetPath, false, true);
    click (Button::nextButtonId);
    EXPECT_EQ (window().getPresetMenu().getShownName(), "Bass 1");
}

TEST_F (TopBar, ClosingTheEditorWithTheRealQuestionOpenKeepsTheFile)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    const auto keys = presetWithGlide ("Keys.vkp", 0.3f);
    processor->setCurrentPresetPath (keys.getFullPathName());
    openEditor();
    showEditorOnDesktop();

    click (Button::deleteButtonId);
    auto* box = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getName(), "Delete Preset");

    closeEditor();
    drainMessages();
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    EXPECT_TRUE (keys.existsAsFile());
}

TEST_F (TopBar, RandomizerMovesTheFreeControlsOnly)
{
    openEditor();
    // Glide locked; Tune, the drop-down selectors and the power switch never move.
    window().getKnob (16).setLocked (true);
    window().updateLockedParameterList();

    auto values = [this]
    {
        std::vector<float> v;
        for (auto* p : processor->getParameters())
            v.push_back (p->getValue());
        return v;
    };

    const auto before = values();
    for (int round = 0; round < 3; ++round)
    {
        click (Button::randomizerButtonId);
        const auto after = values();
        int moved = 0;
        for (size_t i = 0; i < after.size(); ++i)
            moved += after[i] != before[i] ? 1 : 0;
        EXPECT_GT (moved, 25) << "round " << round;

        for (int fixed : { (int) bp::Glide, (int) bp::Tune, (int) bp::Bypass, (int) bp::PitchBendRange, (int) bp::KeyPriority })
            EXPECT_EQ (after[(size_t) fixed], before[(size_t) fixed]) << processor->getParameterAt (fixed)->getName (50);

        const float volume = processor->getParameterAt (bp::OutputVolume)->getValue();
        EXPECT_GE (volume, 0.5f);
        EXPECT_LE (volume, 0.95f);
    }
}

TEST_F (TopBar, PowerSwitchWritesBypassAndSilencesHeldNotes)
{
    openEditor();
    // The parameter is the power: on (1) plays, off silences.
    auto* power = processor->getParameterAt (bp::Bypass);
    ASSERT_GE (power->getValue(), 0.5f);
    EXPECT_TRUE (button (Button::bypassButtonId).getToggleState());

    button (Button::bypassButtonId).setToggleState (false, juce::sendNotificationSync);
    EXPECT_LT (power->getValue(), 0.5f);
    EXPECT_TRUE (processor->allNotesOffRequest.load());

    // The host's change shows at the next refresh.
    power->setValueNotifyingHost (1.0f);
    window().refresh();
    EXPECT_TRUE (button (Button::bypassButtonId).getToggleState());
}

TEST_F (TopBar, NotificationsButtonFillsThePanelAndClearsTheCount)
{
    // A cached feed that announces a newer version.
    const auto feed = marlo::NewsFeedSettings::fromBuild();
    const auto cache = marlo::GlobalSettings().getNewsCacheFile();
    ASSERT_TRUE (cache.replaceWithText ("<" + feed.feedTag + " " + feed.versionAttribute + "=\"9.9.9\" " + feed.typeAttribute
                                        + "=\"" + feed.updateMarker + "\"/>"));

    struct Case
    {
        const char* what;
        bool withFeed;
        bool newsOn;
        const char* firstTitleStart;
        int badgeAfter;
    };
    const Case cases[] = {
        { "a newer version", true, true, "New Version Available", 0 },
        { "no news", false, true, "No news", 0 },
        { "news switched off", true, false, "Notifications are off", 1 },
    };

    for (const auto& c : cases)
    {
        marlo::GlobalSettings maker;
        maker.loadMakerSettings();
        maker.setMakerInt (marlo::GlobalSettings::newsKey, c.newsOn ? 1 : 0);
        ASSERT_TRUE (maker.saveMakerSettings());

        processor = std::make_unique<BrelixProcessor>();
        processor->notifications.parseCachedFeed();
        if (! c.withFeed)
        {
            cache.moveFileTo (cache.getSiblingFile ("kept"));
            processor->notifications.parseCachedFeed();
            cache.getSiblingFile ("kept").moveFileTo (cache);
        }
        processor->notifications.newItemCount = 1;

        openEditor();
        EXPECT_EQ (window().getNotificationBadge().getAmount(), 1) << c.what;

        click (Button::notificationsButtonId);
        auto& panel = window().getNotificationPanel();
        EXPECT_TRUE (panel.isVisible()) << c.what;
        ASSERT_EQ (panel.getList().getNumEntries(), 1) << c.what;
        EXPECT_TRUE (panel.getList().getEntry (0)->content.getText().startsWith (c.firstTitleStart))
            << c.what << ": " << panel.getList().getEntry (0)->content.getText();
        EXPECT_EQ (window().getNotificationBadge().getAmount(), c.badgeAfter) << c.what;
        EXPECT_EQ (processor->notifications.newItemCount.load(), c.badgeAfter) << c.what;

        // The button shows on while the panel is open.
        window().refresh();
        EXPECT_TRUE (button (Button::notificationsButtonId).getToggleState()) << c.what;
        panel.setVisible (false);
        window().refresh();
        EXPECT_FALSE (button (Button::notificationsButtonId).getToggleState()) << c.what;

        // Pressing again shows the panel with the same entries, not twice as many.
        click (Button::notificationsButtonId);
        EXPECT_EQ (panel.getList().getNumEntries(), 1) << c.what;
        closeEditor();
    }
}

TEST_F (TopBar, SocialMenuOpensTheMakersPages)
{
    openEditor();
    juce::StringArray opened;
    window().openLink = [&opened] (const juce::String& address) { opened.add (address); };

    const auto pages = BrelixPluginWindow::getMakerPages();
    const auto& menu = window().getSocialMenu();
    EXPECT_EQ (describe (menu), (std::vector<std::string> { pages[0].text.toStdString(), "---", "Join our Discord server",
                                                             "Follow us on Instagram", "Follow us on Bluesky",
                                                             "Follow us on Facebook", "Watch us on Youtube" }));
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            continue;
        EXPECT_NE (item.image, nullptr) << item.text;
        EXPECT_NE (item.itemID, 0) << item.text;
        item.action();
    }

    juce::StringArray expected;
    for (const auto& page : pages)
    {
        expected.add (page.address);
        EXPECT_TRUE (marlo::PlatformLauncher::isOpenableWebAddress (page.address)) << page.address;
    }
    EXPECT_EQ (opened, expected);
}

//==================================================================================================
TEST_F (TopBar, OptionsMenuOfAPlugInAndOfTheStandaloneProgram)
{
    const std::vector<std::string> pluginEntries {
        "Oversampling", "---", "Preset Clipboard/", "---", "Show Notifications *", "Swap Mouse Buttons", "---",
        "Accelerated Drawing (OpenGL)", "Appearance/", "Window Size/", "---",
        "Visit " + BrelixPluginWindow::getMakerPages()[0].text.toStdString(), "About Brelix",
    };
    std::vector<std::string> standaloneEntries {
        "Audio/MIDI Settings...", "MIDI Input Channel/", "Save current state...", "Load a saved state...", "Reset to default state", "---",
    };
    standaloneEntries.insert (standaloneEntries.end(), pluginEntries.begin(), pluginEntries.end());

    FakeStandaloneHost host;
    auto makeProcessor = [] (bool standalone)
    {
        if (standalone)
            juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
        auto p = std::make_unique<BrelixProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        return p;
    };

    struct Case
    {
        const char* what;
        bool standalone;
        bool withHost;
        const std::vector<std::string>& entries;
    };
    const Case cases[] = {
        { "plug-in", false, false, pluginEntries },
        { "plug-in with a host window on the desktop", false, true, pluginEntries },
        { "standalone type without its window", true, false, pluginEntries },
        { "standalone program", true, true, standaloneEntries },
    };
    for (const auto& c : cases)
    {
        closeEditor();
        processor = makeProcessor (c.standalone);
        openEditor();
        window().findStandaloneHost = [&host, &c]() -> marlo::StandaloneHost* { return c.withHost ? &host : nullptr; };
        window().buildOptionsMenu();
        EXPECT_EQ (describe (window().getOptionsMenu()), c.entries) << c.what;
    }

    // The standalone entries reach the program's window.
    for (const char* path : { "Audio/MIDI Settings...", "Save current state...", "Load a saved state...", "Reset to default state" })
        choose (path);
    EXPECT_EQ (host.calls, juce::StringArray ({ "audio settings", "save state", "load state", "reset" }));

    // The MIDI channel: "All", then one to sixteen; each choice stores its own key only.
    window().buildOptionsMenu();
    const auto* channels = findItem (window().getOptionsMenu(), "MIDI Input Channel");
    ASSERT_NE (channels, nullptr);
    auto channelLines = describe (*channels->subMenu);
    ASSERT_EQ (channelLines.size(), 18u);
    EXPECT_EQ (channelLines[0], "All *");
    EXPECT_EQ (channelLines[1], "---");
    EXPECT_EQ (channelLines[17], "16");

    marlo::GlobalSettings other;
    other.loadProductSettings();
    other.setProductDouble (marlo::GlobalSettings::brightnessKey, 0.25);
    ASSERT_TRUE (other.saveProductSettings());

    choose ("MIDI Input Channel > 5");
    EXPECT_EQ (processor->midiChannel.load(), 5);
    EXPECT_TRUE (isTicked ("MIDI Input Channel > 5"));
    EXPECT_EQ (productSettings()->getIntAttribute ("MIDIchannel"), 5);
    EXPECT_DOUBLE_EQ (productSettings()->getDoubleAttribute ("Brightness"), 0.25) << "another instance's choice stays";
    choose ("MIDI Input Channel > All");
    EXPECT_EQ (processor->midiChannel.load(), -1);
    EXPECT_EQ (productSettings()->getIntAttribute ("MIDIchannel"), -1);
}

TEST_F (TopBar, AWindowOpenedDuringAPassTakesTheNewestColoursAndIsBuiltWhenTheyArePublished)
{
    auto store = processor->sharedData;
    openEditor();
    choose ("Appearance > Brightness > +30%");

    // Other instances keep asking for colours of their own, so that a pass is certainly running
    // when the window opens again.
    std::atomic<bool> othersAsking { true };
    std::thread others ([&]
    {
        for (int i = 0; othersAsking; ++i)
        {
            store->setBrightnessContrast (i % 2 == 0 ? 0.25f : 0.2f, 0.0f, nullptr, [] {});
            juce::Thread::sleep (2);
        }
    });

    // Closed and opened again at once: the window waits behind the overlay, its panel not built
    // with pictures of values older than the newest.
    closeEditor();
    editor = std::make_unique<BrelixEditor> (*processor);
    EXPECT_TRUE (window().isRecolouring());
    EXPECT_TRUE (window().getLoadingOverlay().isVisible());
    EXPECT_EQ (window().getNumBuilds(), 0);
    EXPECT_NE (processor->brightness, 0.0f) << "the newest values, not the ones shown before the pass";

    othersAsking = false;
    others.join();
    // The last word is this instance's choice, the one its settings file holds.
    store->setBrightnessContrast (0.3f, 0.0f, nullptr, [] {});
    store->waitUntilIdle();
    waitForRecolouring();
    drainMessages();

    EXPECT_EQ (window().getNumBuilds(), 1);
    EXPECT_FALSE (window().getLoadingOverlay().isVisible());
    EXPECT_FLOAT_EQ (processor->brightness, 0.3f);
    EXPECT_NEAR (productSettings()->getDoubleAttribute ("Brightness"), 0.3, 1.0e-6);
    EXPECT_TRUE (isTicked ("Appearance > Brightness > +30%"));
    EXPECT_TRUE (isTicked ("Appearance > Contrast > 0%"));

    // The window shows the published pictures (the background is drawn at half size).
    const auto shown = editor->createComponentSnapshot ({ 300, 40, 1, 1 }, true, 1.0f).getPixelAt (0, 0);
    const auto published = store->getImage (SharedImageSlot::background).getPixelAt (600, 80);
    EXPECT_NEAR (shown.getRed(), published.getRed(), 3);
    EXPECT_NEAR (shown.getBlue(), published.getBlue(), 3);

    // The next change recolours from these values.
    choose ("Appearance > Contrast > +10%");
    waitForRecolouring();
    EXPECT_FLOAT_EQ (store->getAppliedBrightness(), 0.3f);
    EXPECT_FLOAT_EQ (store->getAppliedContrast(), 0.1f);
}

TEST_F (TopBar, TheFirstWindowShowsAndTicksTheStoredColours)
{
    marlo::GlobalSettings stored;
    stored.loadProductSettings();
    stored.setProductDouble (marlo::GlobalSettings::brightnessKey, -0.25);
    stored.setProductDouble (marlo::GlobalSettings::contrastKey, 0.15);
    ASSERT_TRUE (stored.saveProductSettings());

    // The new processor leaves the pass to the first window's pictures.
    processor = std::make_unique<BrelixProcessor>();
    openEditor();
    EXPECT_FLOAT_EQ (processor->brightness, -0.25f);
    EXPECT_FLOAT_EQ (processor->contrast, 0.15f);
    EXPECT_FLOAT_EQ (processor->sharedData->getAppliedBrightness(), -0.25f);
    EXPECT_TRUE (isTicked ("Appearance > Brightness > -25%"));
    EXPECT_TRUE (isTicked ("Appearance > Contrast > +15%"));
}

TEST_F (TopBar, WindowSizeTicksAndChoices)
{
    struct Tick
    {
        double scale;
        int choice;
    };
    const Tick ticks[] = { { 0.4, -1 }, { 0.5, 0 }, { 0.75, 0 }, { 0.989, 0 }, { 0.99, 1 }, { 1.0, 1 }, { 1.01, 1 },
                           { 1.0100001, 2 }, { 1.25, 2 }, { 2.0, 2 }, { 2.01, -1 } };
    for (const auto& t : ticks)
        EXPECT_EQ (BrelixPluginWindow::sizeChoiceFor (t.scale), t.choice) << t.scale;

    openEditor();
    processor->windowScale = 0.99;
    EXPECT_TRUE (isTicked ("Window Size > 100%"));
    EXPECT_FALSE (isTicked ("Window Size > 75%"));

    struct Choice
    {
        const char* item;
        int width, height;
        double scale;
    };
    const Choice choices[] = { { "125%", 1375, 893, 1.25 }, { "75%", 825, 536, 0.75 }, { "100%", 1100, 715, 1.0 } };
    for (const auto& c : choices)
    {
        choose (juce::String ("Window Size > ") + c.item);
        EXPECT_EQ (editor->getWidth(), c.width) << c.item;
        EXPECT_EQ (editor->getHeight(), c.height) << c.item;
        EXPECT_DOUBLE_EQ (processor->windowScale, c.scale) << c.item;
        EXPECT_DOUBLE_EQ (productSettings()->getDoubleAttribute ("WindowSize"), c.scale) << c.item;
        EXPECT_TRUE (isTicked (juce::String ("Window Size > ") + c.item));
    }
}

TEST_F (TopBar, EachOptionReachesItsSettingAndWritesOnlyItsKey)
{
    openEditor();
    auto* oversampling = processor->getParameterAt (bp::Oversampling);

    // Another instance saved these; no choice below may undo them.
    marlo::GlobalSettings other;
    other.loadProductSettings();
    other.setProductDouble (marlo::GlobalSettings::contrastKey, -0.1);
    other.setProductInt (marlo::GlobalSettings::midiChannelKey, 7);
    ASSERT_TRUE (other.saveProductSettings());

    // Oversampling: one gesture each way.
    const float start = oversampling->getValue();
    choose ("Oversampling");
    EXPECT_NE (oversampling->getValue() >= 0.5f, start >= 0.5f);
    EXPECT_EQ (isTicked ("Oversampling"), oversampling->getValue() >= 0.5f);
    choose ("Oversampling");
    EXPECT_EQ (oversampling->getValue() >= 0.5f, start >= 0.5f);

    // The maker-wide switches, each under its own key.
    choose ("Show Notifications");
    EXPECT_EQ (makerSettings()->getIntAttribute ("VK-pn1", -1), 0);
    EXPECT_FALSE (isTicked ("Show Notifications"));
    choose ("Show Notifications");
    EXPECT_EQ (makerSettings()->getIntAttribute ("VK-pn1", -1), 1);

    choose ("Swap Mouse Buttons");
    EXPECT_TRUE (processor->swapMouseButtons);
    EXPECT_EQ (makerSettings()->getIntAttribute ("VK-LHMouse", -1), 1);
    EXPECT_TRUE (isTicked ("Swap Mouse Buttons"));
    // At once, on the widgets of the knob, switch and selector lists (the power switch among the
    // switches); the wheels, the page buttons, the FX on/off switch and the top bar's other
    // buttons keep the plain left button.
    auto listed = [] (const auto& list, const void* widget) { return std::find (list.begin(), list.end(), widget) != list.end(); };
    for (int k = 0; k < 48; ++k)
        EXPECT_EQ (window().getKnob (k).swapMouseButtons, listed (window().getKnobList(), &window().getKnob (k))) << "K" << k;
    for (int s = 0; s < 21; ++s)
        EXPECT_EQ (window().getSwitch (s).swapMouseButtons, listed (window().getSwitchList(), &window().getSwitch (s))) << "S" << s;
    for (int b = 0; b < 4; ++b)
        EXPECT_TRUE (window().getBox (b).swapMouseButtons) << "B" << b;
    for (int t = 0; t < BrelixPluginWindow::numTopBarButtons; ++t)
        EXPECT_EQ (window().getTopBarButton ((Button) t).swapMouseButtons, t == BrelixPluginWindow::bypassButtonId) << "top bar " << t;
    choose ("Swap Mouse Buttons");
    EXPECT_FALSE (window().getKnob (3).swapMouseButtons);
    EXPECT_EQ (makerSettings()->getIntAttribute ("VK-LHMouse", -1), 0);

    choose ("Accelerated Drawing (OpenGL)");
    EXPECT_TRUE (processor->accelerateGui);
    EXPECT_EQ (makerSettings()->getIntAttribute ("VK-AccelerateGUI", -1), 1);
    choose ("Accelerated Drawing (OpenGL)");
    EXPECT_FALSE (processor->accelerateGui);
    EXPECT_FALSE (window().isAcceleratedDrawingAttached());
    EXPECT_EQ (makerSettings()->getIntAttribute ("VK-AccelerateGUI", -1), 0);

    // The tick follows the file when another instance switched it.
    marlo::GlobalSettings maker;
    maker.loadMakerSettings();
    maker.setMakerInt (marlo::GlobalSettings::accelerateGuiKey, 1);
    ASSERT_TRUE (maker.saveMakerSettings());
    EXPECT_TRUE (isTicked ("Accelerated Drawing (OpenGL)"));
    EXPECT_TRUE (processor->accelerateGui);
    maker.loadMakerSettings();
    maker.setMakerInt (marlo::GlobalSettings::accelerateGuiKey, 0);
    ASSERT_TRUE (maker.saveMakerSettings());

    // Brightness: stored, applied through the image store, ticked.
    choose ("Appearance > Brightness > +10%");
    waitForRecolouring();
    EXPECT_FLOAT_EQ (processor->brightness, 0.1f);
    EXPECT_FLOAT_EQ (processor->sharedData->getAppliedBrightness(), 0.1f);
    EXPECT_NEAR (productSettings()->getDoubleAttribute ("Brightness"), 0.1, 1.0e-6);
    EXPECT_TRUE (isTicked ("Appearance > Brightness > +10%"));
    EXPECT_FALSE (isTicked ("Appearance > Brightness > 0%"));
    EXPECT_TRUE (isTicked ("Appearance > Contrast > 0%")) << "the processor's own contrast";

    // Reset: both back to 0 and both "0%" ticked.
    choose ("Appearance > Reset");
    waitForRecolouring();
    EXPECT_EQ (processor->brightness, 0.0f);
    EXPECT_EQ (processor->contrast, 0.0f);
    EXPECT_TRUE (isTicked ("Appearance > Brightness > 0%"));
    EXPECT_TRUE (isTicked ("Appearance > Contrast > 0%"));
    EXPECT_DOUBLE_EQ (productSettings()->getDoubleAttribute ("Brightness", 1.0), 0.0);
    EXPECT_DOUBLE_EQ (productSettings()->getDoubleAttribute ("Contrast", 1.0), 0.0);

    // None of these touched the MIDI channel that the other instance stored.
    EXPECT_EQ (productSettings()->getIntAttribute ("MIDIchannel"), 7);

    // The clipboard: copy, change, paste back.
    juce::String clipboard;
    processor->clipboard.write = [&clipboard] (const juce::String& text) { clipboard = text; };
    processor->clipboard.read = [&clipboard] { return clipboard; };
    processor->getParameterAt (bp::Glide)->setValueNotifyingHost (0.3f);
    choose ("Preset Clipboard > Copy Preset");
    EXPECT_TRUE (clipboard.contains ("Glide")) << clipboard;
    processor->getParameterAt (bp::Glide)->setValueNotifyingHost (0.9f);
    choose ("Preset Clipboard > Paste Preset");
    EXPECT_NEAR (processor->getParameterAt (bp::Glide)->getValue(), 0.3f, 1.0e-6);

    // The web page goes through the link seam, About shows the card in the middle.
    juce::StringArray opened;
    window().openLink = [&opened] (const juce::String& address) { opened.add (address); };
    choose ("Visit " + BrelixPluginWindow::getMakerPages()[0].text);
    EXPECT_EQ (opened, juce::StringArray (BrelixPluginWindow::getMakerPages()[0].address));

    auto& about = window().getAboutPanel();
    EXPECT_FALSE (about.isVisible());
    choose ("About Brelix");
    EXPECT_TRUE (about.isVisible());
    EXPECT_EQ (about.getBounds(), window().getLocalBounds());
    EXPECT_EQ (about.getPanelBounds().getPosition(), juce::Point<int> (430, 177));
}

// A choice made while the settings folder cannot be written used to be dropped: the next save of
// another key wrote the file without it, and the menu showed the file's value again. The running
// instance keeps it, and the next save that succeeds writes it.
TEST_F (TopBar, ChoicesMadeWhileTheSettingsCannotBeWrittenReachThemLater)
{
    openEditor();
    const auto folder = processor->globalSettings.getSettingsFolder();

    {
        testing_support::ScopedReadOnlyFolder readOnly (folder);
        ASSERT_TRUE (readOnly.isEffective) << "the settings folder could not be made read-only";

        choose ("Show Notifications");
        choose ("Accelerated Drawing (OpenGL)");
        choose ("Window Size > 75%");
        choose ("Appearance > Contrast > +10%");
        waitForRecolouring();

        EXPECT_FALSE (isTicked ("Show Notifications"));
        EXPECT_TRUE (isTicked ("Accelerated Drawing (OpenGL)"));
        EXPECT_TRUE (isTicked ("Window Size > 75%"));
        EXPECT_TRUE (isTicked ("Appearance > Contrast > +10%"));

        // The editor's own size, saved at closing.
        editor->setSize (1650, 1073);
        closeEditor();
        EXPECT_DOUBLE_EQ (processor->windowScale, 1.5);
        EXPECT_FALSE (productSettings() != nullptr && productSettings()->hasAttribute ("Contrast"));
        EXPECT_FALSE (makerSettings() != nullptr && makerSettings()->hasAttribute ("VK-AccelerateGUI"));
    }

    // The next change to each file writes the earlier ones with it.
    openEditor();
    EXPECT_FALSE (isTicked ("Show Notifications")) << "a new window shows the instance's choice";
    choose ("Appearance > Brightness > +5%");
    waitForRecolouring();
    auto product = productSettings();
    ASSERT_NE (product, nullptr);
    EXPECT_DOUBLE_EQ (product->getDoubleAttribute ("WindowSize"), 1.5);
    EXPECT_NEAR (product->getDoubleAttribute ("Contrast"), 0.1, 1.0e-6);
    EXPECT_NEAR (product->getDoubleAttribute ("Brightness"), 0.05, 1.0e-6);

    choose ("Swap Mouse Buttons");
    auto maker = makerSettings();
    ASSERT_NE (maker, nullptr);
    EXPECT_EQ (maker->getIntAttribute ("VK-pn1", -1), 0);
    EXPECT_EQ (maker->getIntAttribute ("VK-AccelerateGUI", -1), 1);
    EXPECT_EQ (maker->getIntAttribute ("VK-LHMouse", -1), 1);
    choose ("Accelerated Drawing (OpenGL)");
    EXPECT_EQ (makerSettings()->getIntAttribute ("VK-AccelerateGUI", -1), 0);
}

TEST_F (TopBar, TwoInstancesShareTheColoursWithoutUndoingEachOther)
{
    // B exists before A changes the brightness, so it still holds the old value.
    auto b = std::make_unique<BrelixProcessor>();
    EXPECT_EQ (b->brightness, 0.0f);

    openEditor();
    choose ("Appearance > Brightness > +10%");
    waitForRecolouring();
    EXPECT_NEAR (productSettings()->getDoubleAttribute ("Brightness"), 0.1, 1.0e-6);

    // B's editor shows the pictures as the store holds them, and says so in its menu.
    {
        BrelixEditor editorB (*b);
        auto& windowB = editorB.getWindow();
        EXPECT_FLOAT_EQ (b->brightness, 0.1f);
        windowB.buildOptionsMenu();
        const auto* step = findItem (windowB.getOptionsMenu(), "Appearance > Brightness > +10%");
        ASSERT_NE (step, nullptr);
        EXPECT_TRUE (step->isTicked);

        // B changes the contrast: A's brightness stays applied and stored.
        const auto* contrast = findItem (windowB.getOptionsMenu(), "Appearance > Contrast > +5%");
        ASSERT_NE (contrast, nullptr);
        contrast->action();
        ASSERT_TRUE (pumpUntil ([&windowB] { return ! windowB.isRecolouring(); }, 20000));
        EXPECT_FLOAT_EQ (processor->sharedData->getAppliedBrightness(), 0.1f);
        EXPECT_FLOAT_EQ (processor->sharedData->getAppliedContrast(), 0.05f);
    }

    auto file = productSettings();
    EXPECT_NEAR (file->getDoubleAttribute ("Brightness"), 0.1, 1.0e-6);
    EXPECT_NEAR (file->getDoubleAttribute ("Contrast"), 0.05, 1.0e-6);
    b.reset();
    EXPECT_NEAR (productSettings()->getDoubleAttribute ("Brightness"), 0.1, 1.0e-6) << "B's end writes nothing";
}

//==================================================================================================
TEST_F (TopBar, SnapshotsOfTheBarThePanelsAndTheMenu)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    const juce::File folder (BRELIX_SNAPSHOT_DIR);
    folder.createDirectory();
    auto keep = [&folder] (const juce::Image& image, const juce::String& name)
    {
        juce::FileOutputStream out (folder.getChildFile (name + ".png"));
        out.setPosition (0);
        out.truncate();
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out)) << name;
    };

    processor->notifications.newItemCount = 1;
    openEditor();
    showEditorOnDesktop();

    for (const auto scale : { 0.5, 1.0, 2.0 })
    {
        editor->setScale (scale);
        pumpFor (30);
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        keep (image, "topbar-" + juce::String (image.getWidth()) + "x" + juce::String (image.getHeight()));

        // The product name's light letters and the badge's red show where they belong.
        auto at = [&] (int x, int y) { return image.getPixelAt ((int) (x * scale), (int) (y * scale)); };
        int light = 0;
        for (int x = 40; x < 140; ++x)
            for (int y = 14; y < 32; ++y)
                light += at (x, y).getBrightness() > 0.6f ? 1 : 0;
        EXPECT_GT (light, 20) << scale;
        EXPECT_GT (at (1020, 16).getRed(), 180) << scale;
    }

    editor->setScale (1.0);
    click (Button::notificationsButtonId);
    pumpFor (100);
    keep (editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f), "topbar-notifications");
    window().getNotificationPanel().setVisible (false);

    window().getAboutPanel().show();
    pumpFor (100);
    keep (editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f), "topbar-about");
    window().getAboutPanel().setVisible (false);

    // The options menu opens inside the window, below its button.
    button (Button::optionsButtonId).triggerClick();
    juce::Component::SafePointer<juce::Component> menuWindow;
    ASSERT_TRUE (pumpUntil ([&]
    {
        menuWindow = juce::Component::getCurrentlyModalComponent();
        return menuWindow != nullptr;
    }, 5000));
    EXPECT_EQ (menuWindow->getParentComponent(), &window());
    EXPECT_GT (menuWindow->getHeight(), 200);
    EXPECT_GT (menuWindow->getY(), button (Button::optionsButtonId).getY());
    keep (editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f), "topbar-options-menu");
    juce::PopupMenu::dismissAllActiveMenus();
    pumpFor (50);
}
} // namespace
