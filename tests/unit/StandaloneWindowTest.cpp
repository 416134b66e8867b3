// The standalone program's main window and settings dialog in this process, on a test device:
// it shows the editor, plays what MIDI and the on-screen keyboard send, follows the editor's
// size, writes its keys on closing and restores them at the next start, resets to the default
// state, and finds its start position on the displays. Needs a display (the test script runs
// everything under a virtual one).

#include "DspTestSupport.h"
#include "EditorTestSupport.h"
#include "MessagePump.h"
#include "RecordingAudioDevice.h"
#include "StandaloneTestSupport.h"
#include "X11Session.h"
#include "XErrorTolerance.h"
#include "processor/BrelixProcessor.h"
#include "processor/SafeXml.h"
#include "standalone/MarloAudioDeviceSelectorComponent.h"
#include "standalone/MarloStandaloneFilterApp.h"
#include "standalone/MarloStandaloneFilterWindow.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace bp = BrelixParameter;
using marlo::MarloStandaloneFilterWindow;
using testing_support::pumpMessages;
using testing_support::pumpUntil;
using testing_support::RecordingAudioDeviceType;

namespace
{
bool haveDisplay()
{
    return std::getenv ("DISPLAY") != nullptr;
}

/** The recorder's device type (whose device may refuse to open), and optionally a second type. */
marlo::MarloStandalonePluginHolder::DeviceManagerSetup devices (bool canOpen = true, bool secondType = false)
{
    // The lambda captures canOpen and secondType by value, so it stays valid after devices
    // returns, whenever the holder calls it with its device manager.
    return [=] (juce::AudioDeviceManager& manager)
    {
        manager.addAudioDeviceType (std::make_unique<RecordingAudioDeviceType> (480, canOpen));
        // A second type, named "Other", is added only when asked for; with two types the settings
        // dialog shows its "Audio device type:" label, and with one it does not.
        if (secondType)
            manager.addAudioDeviceType (std::make_unique<RecordingAudioDeviceType> (480, true, "Other"));
    };
}

/** A properties file of the program's own kind, in a fresh folder of its own. */
struct TestSettingsFile
{
    // The options are the program's own, with only the folder changed, so the file is named and
    // laid out as the real program's would be.
    explicit TestSettingsFile (const juce::String& name)
        : folder (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (name))
    {
        folder.deleteRecursively();
        options = marlo::MarloStandaloneFilterApp::propertiesOptions();
        options.folderName = folder.getFullPathName();
        reopen();
    }

    ~TestSettingsFile()
    {
        // The file is reset before the folder is deleted, because a juce::PropertiesFile saves
        // pending changes when it is destroyed; the other order could write the file back into a
        // fresh folder.
        file = nullptr;
        folder.deleteRecursively();
    }

    void reopen()
    {
        // The old file goes first, so its pending changes reach the disk before the new object
        // reads them, as at a real restart.
        file = nullptr;
        file = std::make_unique<juce::PropertiesFile> (options);
    }

    const juce::File folder;
    juce::PropertiesFile::Options options;
    std::unique_ptr<juce::PropertiesFile> file;
};

std::unique_ptr<MarloStandaloneFilterWindow> openWindow (juce::PropertySet* settings,
                                                         marlo::MarloStandalonePluginHolder::DeviceManagerSetup setUp)
{
    // X errors are tolerated before the window creates its peer.
    testing_support::tolerateXErrors();
    auto window = std::make_unique<MarloStandaloneFilterWindow> (
        "Brelix", juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
        settings, std::move (setUp));
    window->setVisible (true);
    // The pump lets the peer appear and the editor lay itself out before anything is measured.
    pumpMessages (150);
    // The editor's panel is built once the image store's pictures arrive.
    if (auto* editor = dynamic_cast<BrelixEditor*> (window->getEditor()))
        testing_support::waitForPictures (editor->getWindow());
    return window;
}

float glideOf (MarloStandaloneFilterWindow& window)
{
    // The processor is read through the holder on each call, so after a reset that replaces the
    // processor this reads the new one; the value is the normalised 0 to 1 one.
    return window.getPluginHolder()->processor->getParameterAt (bp::Glide)->getValue();
}

/** Every descendant of root that is a T and passes the test. */
template <typename T>
std::vector<T*> findAll (juce::Component& root, const std::function<bool (T&)>& test = [] (T&) { return true; })
{
    // The search is depth-first, and a parent comes before its own children. Every child is
    // searched, hidden ones included, so the test alone decides what counts.
    std::vector<T*> found;
    for (auto* child : root.getChildren())
    {
        if (auto* t = dynamic_cast<T*> (child); t != nullptr && test (*t))
            found.push_back (t);
        const auto below = findAll<T> (*child, test);
        found.insert (found.end(), below.begin(), below.end());
    }
    return found;
}

bool showsLabel (juce::Component& root, const juce::String& text)
{
    // Only the label's own visibility is checked, not that of its parents.
    return ! findAll<juce::Label> (root, [&] (juce::Label& l) { return l.isVisible() && l.getText() == text; }).empty();
}

bool showsButton (juce::Component& root, const juce::String& text)
{
    return ! findAll<juce::Button> (root, [&] (juce::Button& b) { return b.isVisible() && b.getButtonText() == text; }).empty();
}

juce::DialogWindow* findDialog (const juce::String& title)
{
    // Only top-level desktop components are looked at; the first dialog with the exact title wins.
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* dialog = dynamic_cast<juce::DialogWindow*> (desktop.getComponent (i)); dialog != nullptr && dialog->getName() == title)
            return dialog;
    return nullptr;
}

/** Writes a snapshot into $BRELIX_SNAPSHOT_DIR when it is set (for a person to look at) and
    tells whether it shows more than one colour. */
bool snapshotShowsSomething (juce::Component& component, const juce::String& name)
{
    const auto image = component.createComponentSnapshot (component.getLocalBounds());

    if (const char* folder = std::getenv ("BRELIX_SNAPSHOT_DIR"))
    {
        juce::File file (juce::File (juce::String::fromUTF8 (folder)).getChildFile (name + ".png"));
        file.getParentDirectory().createDirectory();
        // The old file is deleted first because a juce::FileOutputStream on an existing file
        // writes at its end, which would append a second image.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    const auto first = image.getPixelAt (0, 0);
    // Every third pixel in each direction is compared with the top-left one, so a 430 by 428
    // snapshot is checked at 144 by 143 points. A single-coloured image gives false.
    for (int y = 0; y < image.getHeight(); y += 3)
        for (int x = 0; x < image.getWidth(); x += 3)
            if (image.getPixelAt (x, y) != first)
                return true;
    return false;
}

/** The pitch of a recording in Hz (after its first tenth of a second). */
double pitchOf (const std::vector<float>& recording, double sampleRate)
{
    constexpr size_t n = 32768;
    // The first 4800 samples are skipped and 32768 are analysed, so a recording shorter than 37568
    // samples yields 0.0; log2 of that makes the cents check fail.
    if (recording.size() < n + 4800)
        return 0.0;
    const auto spectrum = dsp_test::amplitudeSpectrum (recording, 4800, n);
    // The peak comes back as a fraction of the sample rate, so multiplying by the rate gives Hz.
    return dsp_test::peakFrequency (spectrum, 20, 4000, n) * sampleRate;
}
} // namespace

//==================================================================================================
TEST (StandaloneWindow, ShowsTheEditorPlaysAndKeepsItsStateAcrossStarts)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs a display";

    // The folder sits under the home directory, and the constructor wipes it first, so keys left
    // over from an earlier run cannot show up in the key list checked after the window closes.
    TestSettingsFile settings ("brelix-window-test");
    {
        auto window = openWindow (settings.file.get(), devices());
        auto* holder = window->getPluginHolder();
        auto* editor = window->getEditor();
        ASSERT_NE (editor, nullptr);
        // The editor must belong to the holder's processor, the one the audio path plays.
        EXPECT_EQ (editor->getAudioProcessor(), holder->processor.get());
        if (MarloStandaloneFilterWindow::showGenericEditor)
            EXPECT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (editor), nullptr);
        EXPECT_TRUE (window->isShowing());
        // This is how the editor's options menu finds the window that serves its standalone
        // entries.
        EXPECT_EQ (marlo::StandaloneHost::find(), window.get());
        EXPECT_TRUE (snapshotShowsSomething (*window, "standalone-window"));

        // The content, and with it the window, follows the editor's size as drawn (an editor
        // may scale itself by a transform).
        editor->setSize (editor->getWidth() + 90, editor->getHeight() - 100);
        pumpMessages (50);
        auto* content = window->getContentComponent();
        // Mapping the editor's bounds through getLocalArea takes in any transform, so the content
        // must match the drawn size and not the editor's logical size.
        const auto drawn = content->getLocalArea (editor, editor->getLocalBounds());
        EXPECT_EQ (content->getLocalBounds(), drawn.withZeroOrigin());
        // The window's height is the title bar, the top and bottom borders and the content,
        // nothing more.
        EXPECT_EQ (window->getHeight() - window->getTitleBarHeight() - window->getBorderThickness().getTopAndBottom(),
                   content->getHeight());
        EXPECT_EQ (window->optionsButton.getHeight() > 0, MarloStandaloneFilterWindow::showGenericEditor)
            << "the options button can be reached while the generic editor shows";

        // The window's own options menu opens from its button.
        if (MarloStandaloneFilterWindow::showGenericEditor)
        {
            auto& desktop = juce::Desktop::getInstance();
            // The menu is counted as a new top-level desktop component; it is the last one in the
            // list.
            const int before = desktop.getNumComponents();
            window->optionsButton.triggerClick();
            ASSERT_TRUE (pumpUntil ([&] { return desktop.getNumComponents() > before; }, 5000));
            pumpMessages (100);
            EXPECT_TRUE (snapshotShowsSomething (*desktop.getComponent (desktop.getNumComponents() - 1), "standalone-options-menu"));
            juce::PopupMenu::dismissAllActiveMenus();
            // Waiting for the count to drop back keeps the open menu from leaking into the
            // following steps.
            EXPECT_TRUE (pumpUntil ([&] { return desktop.getNumComponents() == before; }, 5000));
        }

        // A note from a MIDI input and one from the on-screen keyboard's state both sound, at pitch.
        auto* device = testing_support::openRecorder (holder->deviceManager);
        ASSERT_NE (device, nullptr);
        const double rate = device->getCurrentSampleRate();

        // Note 69 is A at 440 Hz by the MIDI standard. 1200·log2(f/440) is the error in cents,
        // with 10 allowed; 442 Hz, for example, gives about 7.9.
        testing_support::sendAsMidiInput (holder->player, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100));
        device->deliverAndRecord (480, 100);
        EXPECT_NEAR (1200.0 * std::log2 (pitchOf (device->recording, rate) / 440.0), 0.0, 10.0);
        testing_support::sendAsMidiInput (holder->player, juce::MidiMessage::noteOff (1, 69));
        device->deliverAndRecord (480, 200);

        // The second note is measured on a recording cleared after the first note's off message
        // and further blocks.
        device->recording.clear();
        // The processor's keyboard state is the one the on-screen keyboard drives. Note 57 is an
        // octave below 69, hence 220 Hz.
        holder->processor->keyboardState.noteOn (1, 57, 1.0f);
        device->deliverAndRecord (480, 100);
        EXPECT_NEAR (1200.0 * std::log2 (pitchOf (device->recording, rate) / 220.0), 0.0, 10.0);

        // Both the value and the position are set here, before closing, and checked after the
        // reopen.
        holder->processor->getParameterAt (bp::Glide)->setValueNotifyingHost (0.7f);
        window->setTopLeftPosition (120, 90);
        pumpMessages (50);

        // What the close button does before it quits the program.
        holder->savePluginState();
    }
    // The window is already destroyed here, at the end of its scope. saveIfNeeded writes what it
    // stored, and the assertion fails if the write fails.
    ASSERT_TRUE (settings.file->saveIfNeeded());

    // The exact list, in order, also proves that nothing else was written.
    EXPECT_EQ (testing_support::keysOf (settings.options.getDefaultFile()), juce::StringArray ({ "filterState", "windowX", "windowY", "audioSetup", "shouldMuteInput" }));

    settings.reopen();
    auto window = openWindow (settings.file.get(), devices());
    EXPECT_FLOAT_EQ (glideOf (*window), 0.7f);
    EXPECT_EQ (window->getPosition(), juce::Point<int> (120, 90));
}

TEST (StandaloneWindow, SettingsDialogShowsTheDevicesAndTheMidiInputsAndSaysWhenNoneIsOpen)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs a display";

    struct Case
    {
        const char* what;
        bool canOpen, twoTypes;
    };

    for (const auto& c : { Case { "one device type", true, false }, Case { "two device types", true, true },
                           Case { "no device opens", false, false } })
    {
        SCOPED_TRACE (c.what);
        // An in-memory property set keeps each case off the disk and independent of the others.
        juce::PropertySet settings;
        auto window = openWindow (&settings, devices (c.canOpen, c.twoTypes));
        window->showAudioSettingsDialog();
        ASSERT_TRUE (pumpUntil ([] { return findDialog ("Audio/MIDI Settings") != nullptr; }, 5000));
        pumpMessages (100);

        auto* dialog = findDialog ("Audio/MIDI Settings");
        ASSERT_NE (dialog, nullptr);
        auto* content = dialog->getContentComponent();
        ASSERT_NE (content, nullptr);
        // The dialog keeps the plain look, not the program's own look-and-feel.
        EXPECT_EQ (dynamic_cast<marlo::MarloLookAndFeel*> (&content->getLookAndFeel()), nullptr) << "the plain look";

        EXPECT_EQ (showsLabel (*dialog, "Audio device type:"), c.twoTypes);
        EXPECT_TRUE (showsLabel (*dialog, "Active MIDI inputs:"));
        // This expectation follows the machine: the no-inputs text must show exactly when the
        // system lists no MIDI inputs.
        EXPECT_EQ (showsLabel (*dialog, marlo::MarloAudioDeviceSelectorComponent::noMidiInputsText()),
                   juce::MidiInput::getAvailableDevices().isEmpty());
        EXPECT_EQ (showsLabel (*dialog, marlo::MarloAudioDeviceSelectorComponent::noDeviceText), ! c.canOpen);
        EXPECT_EQ (showsLabel (*dialog, "Active output channels:"), c.canOpen);
        EXPECT_EQ (showsLabel (*dialog, "Sample rate:"), c.canOpen);
        EXPECT_EQ (showsLabel (*dialog, "Audio buffer size:"), c.canOpen);
        EXPECT_FALSE (showsLabel (*dialog, "Input:")) << "the instrument has no audio input";
        EXPECT_FALSE (showsButton (*dialog, "Control Panel"));
        EXPECT_FALSE (showsButton (*dialog, "Reset Device"));

        const auto outputCombos = findAll<juce::ComboBox> (*dialog, [] (juce::ComboBox& box)
        {
            // The output device box is recognised by its last item starting with "<<", as the "<<
            // none >>" entry does; exactly one visible box may match.
            return box.isVisible() && box.getNumItems() > 0 && box.getItemText (box.getNumItems() - 1).startsWith ("<<");
        });
        ASSERT_EQ (outputCombos.size(), 1u);
        EXPECT_EQ (outputCombos[0]->getText(), c.canOpen ? juce::String ("Recorder") : juce::String ("<< none >>"));
        EXPECT_TRUE (snapshotShowsSomething (*dialog, juce::String ("standalone-settings-") + juce::String (c.what).replace (" ", "-")));

        // The dialog is closed and its disappearance awaited, so the next case's findDialog cannot
        // see a stale dialog.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        EXPECT_TRUE (pumpUntil ([] { return findDialog ("Audio/MIDI Settings") == nullptr; }, 5000));
    }
}

TEST (StandaloneWindow, ResetToTheDefaultStateForgetsTheStoredStateAndShowsANewEditor)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs a display";

    juce::PropertySet settings;
    // The state goes under "filterState", the key the window loads its state from at start.
    settings.setValue ("filterState", testing_support::stateTextWithGlide (0.9f));

    auto window = openWindow (&settings, devices());
    ASSERT_FLOAT_EQ (glideOf (*window), 0.9f);

    // Asked from the editor, the reset waits for the message loop: the editor is still there.
    window->resetToDefaultState();
    // The reset is posted to the message loop rather than done at once, so the old value still
    // reads here.
    EXPECT_FLOAT_EQ (glideOf (*window), 0.9f);
    ASSERT_TRUE (pumpUntil ([&] { return glideOf (*window) != 0.9f; }, 10000));

    EXPECT_FLOAT_EQ (glideOf (*window), testing_support::defaultGlide());
    // The reset also removes the stored state, so the next start begins from the defaults too.
    EXPECT_FALSE (settings.containsKey ("filterState"));
    ASSERT_NE (window->getEditor(), nullptr);
    EXPECT_EQ (window->getEditor()->getAudioProcessor(), window->getPluginHolder()->processor.get());

    // The new processor plays.
    auto* holder = window->getPluginHolder();
    auto* device = testing_support::openRecorder (holder->deviceManager);
    ASSERT_NE (device, nullptr);
    testing_support::sendAsMidiInput (holder->player, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    device->deliverAndRecord (480, 20);
    // Any sample above 0.01 counts as sound from the new processor.
    EXPECT_GT (*std::max_element (device->recording.begin(), device->recording.end()), 0.01f);
}

TEST (StandaloneWindow, EditorsOptionsMenuAsksForStateFilesWithTheProgramsTexts)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs a display";

    struct RecordingDialogs : marlo::StandaloneDialogs
    {
        // The title is recorded and done gets an empty file, so nothing is saved or loaded.
        void chooseFile (const juce::String& title, const juce::File&, bool, std::function<void (const juce::File&)> done) override
        {
            titles.add (title);
            done ({});
        }
        void showWarning (const juce::String&, const juce::String&) override {}
        juce::StringArray titles;
    };

    juce::PropertySet settings;
    auto window = openWindow (&settings, devices());
    auto dialogs = std::make_unique<RecordingDialogs>();
    // The reference is taken before the unique_ptr moves into the holder, which then owns the
    // object for the window's life.
    auto& recorded = *dialogs;
    window->getPluginHolder()->setDialogs (std::move (dialogs));
    auto* editor = dynamic_cast<BrelixEditor*> (window->getEditor());
    ASSERT_NE (editor, nullptr);
    auto& panel = editor->getWindow();

    // The editor's options button, clicked; then the entry below the MIDI channel submenu, and
    // the one after it, chosen with the keys.
    auto choose = [&] (int downPresses)
    {
        testing_support::PeerMouse mouse (*window);
        mouse.click (panel.getTopBarButton (BrelixPluginWindow::optionsButtonId));
        ASSERT_TRUE (pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }, 5000));
        // The first down press highlights entry 0 (Audio/MIDI Settings...), so three presses reach
        // entry 2 (Save current state...) and four reach entry 3 (Load a saved state...), the
        // indices checked below.
        for (int i = 0; i < downPresses; ++i)
            window->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::downKey));
        window->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
        ASSERT_TRUE (pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }, 5000));
        // Draining lets the chosen entry's posted work finish before the next click opens the menu
        // again.
        testing_support::drainMessages();
    };
    choose (3);
    choose (4);
    EXPECT_EQ (recorded.titles, juce::StringArray ({ "Save current state", "Load a saved state" }));

    juce::StringArray entries;
    // The iterator walks only the top-level items, so submenu entries do not shift the indices
    // below.
    for (juce::PopupMenu::MenuItemIterator it (panel.getOptionsMenu()); it.next();)
        entries.add (it.getItem().text);
    EXPECT_EQ (entries[2], "Save current state...");
    EXPECT_EQ (entries[3], "Load a saved state...");
    EXPECT_EQ (entries[4], "Reset to default state");
}

TEST (StandaloneWindow, StartPositionIsClampedIntoTheDisplayItOverlapsMost)
{
    using Area = MarloStandaloneFilterWindow::DisplayArea;
    // Each area is the full bounds, the usable bounds and whether it is the main display. Centring
    // uses the usable area: (1920 − 430) / 2 = 745 and (1040 − 428) / 2 = 306.
    const juce::Array<Area> twoDisplays { Area { { 0, 0, 1920, 1080 }, { 0, 0, 1920, 1040 }, true },
                                          Area { { 1920, 0, 1280, 1024 }, { 1920, 0, 1280, 1024 }, false } };
    const juce::Array<Area> sideBySide { Area { { 0, 0, 1000, 1000 }, { 0, 0, 1000, 1000 }, true },
                                         Area { { 1000, 0, 1000, 1000 }, { 1000, 0, 1000, 1000 }, false } };

    struct Case
    {
        const char* what;
        juce::Point<int> stored, size, expected;
        const juce::Array<Area>& displays;
    };

    // A stored coordinate of −100 counts as unset. Worked example for the "second display" case:
    // the rectangle from (1800, 900) to (2230, 1328) overlaps the first display by 120 × 180 =
    // 21600 and the second by 310 × 124 = 38440. So it is clamped into the second: x becomes
    // max(1920, min(1800, 3200 − 430)) = 1920 and y becomes min(900, 1024 − 428) = 596.
    const Case cases[] = {
        { "x unset: centred on the main display", { -100, 250 }, { 430, 428 }, { 745, 306 }, twoDisplays },
        { "y unset: centred", { 250, -100 }, { 430, 428 }, { 745, 306 }, twoDisplays },
        { "inside: kept", { 100, 120 }, { 430, 428 }, { 100, 120 }, twoDisplays },
        { "mostly on the second display: clamped into it", { 1800, 900 }, { 430, 428 }, { 1920, 596 }, twoDisplays },
        { "on no display: the last one", { 5000, 5000 }, { 430, 428 }, { 2770, 596 }, twoDisplays },
        { "wider than the display: its left edge", { 100, 100 }, { 2000, 500 }, { 0, 100 }, twoDisplays },
        { "equal overlaps: the later display", { 900, 0 }, { 200, 100 }, { 1000, 0 }, sideBySide },
    };

    // The function is static and works on the given areas alone, so these cases need no display.
    for (const auto& c : cases)
        EXPECT_EQ (MarloStandaloneFilterWindow::startPosition (c.stored, c.size, c.displays), c.expected) << c.what;
}
