/*
 * The plugin's main window, assembled from a shared picture set and kept in step with the
 * processor's parameters. The constructor gets that set from the processor's shared store, either
 * at once or later behind a loading overlay. showPictures then runs buildTopBar before
 * buildMainPanel; that order matters, because the top bar empties the widget lists and puts the
 * power switch first in switchList. buildMainPanel places knobs, switches and selectors from the
 * MainPanelLayout tables and refills knobList, switchList and comboBoxList. Configuration,
 * refresh, randomizing, locks and MIDI learn all walk those lists. The listener callbacks write
 * widget changes to parameters as gestures, and the periodic refresh pulls parameter, engine and
 * learn state back into the widgets and labels.
 */
#include "BrelixPluginWindow.h"

#include "editor/BrelixEditor.h"
#include "editor/MainPanelLayout.h"
#include "editor/PanelControls.h"
#include "editor/RandomSound.h"
#include "editor/SyncedRateDetents.h"
#include "platform/OpenGLSupport.h"
#include "processor/BrelixProcessor.h"
#include "widgets/SharedData.h"

#include <BinaryData.h>
#include <NewsFeedBuildSettings.h>

#include <algorithm>

namespace
{
namespace bp = BrelixParameter;
namespace layout = MainPanelLayout;

// Hover time in milliseconds before a tooltip appears; handed to tooltipWindow in the constructor.
constexpr int tooltipDelayMs = 700;
// Period in milliseconds of the loading overlay's own timer while it is shown.
constexpr int overlayDotsIntervalMs = 350;
// Delay in milliseconds that mouseDown hands to every knob before its open value editor closes.
constexpr int valueEditorCloseDelayMs = 100;

// The rounded boxes behind the selectors.
constexpr juce::uint32 boxOutline = 0xff000000;
constexpr juce::uint32 boxLowerEdge = 0xff333535;
constexpr juce::uint32 boxFill = 0xff18191a;

// The effects' Enable parameters in the order the FX on/off switch remembers them.
constexpr int effectEnables[4] = { bp::FoldEnable, bp::FlangerEnable, bp::EchoEnable, bp::SpringEnable };

// The on-screen keyboard's geometry: key width, scroll buttons, black keys, lowest key shown.
// Its three octaves open from C3 (note 60), so the computer keys' notes (72 to 88) are in view.
constexpr float keyboardKeyWidth = 42.0f;
constexpr int keyboardScrollButtonWidth = 14;
constexpr float keyboardBlackNoteLength = 0.6f;
constexpr int keyboardLowestKey = 60;

// A parameter counts as on from half its normalised range up, so 0.5 is on and 0.49 is off. A null
// parameter counts as off, so a lookup that found nothing can be passed straight in.
bool isOn (const juce::AudioProcessorParameter* parameter) noexcept
{
    return parameter != nullptr && parameter->getValue() >= 0.5f;
}

/** Writes a parameter as one change gesture. */
void writeAsGesture (juce::AudioProcessorParameter* parameter, float value)
{
    // A null parameter is skipped, so page buttons and other widgets without a parameter can pass
    // theirs unchecked.
    if (parameter == nullptr)
        return;
    // Bracketing the write with begin and end lets the host record it as one step rather than as
    // part of a drag.
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (value);
    parameter->endChangeGesture();
}

// A knob row whose picture strip has three or four frames is treated as a selector. placeKnob ties
// its frame to the parameter, and configureWidgets gives it no typed entry and no value bubble.
bool isSelectorKnob (const layout::KnobRow& row) noexcept
{
    return row.frames == 3 || row.frames == 4;
}

// The top bar's text and frames.
constexpr juce::uint32 topBarText = 0xffd2d2d2;
constexpr juce::uint32 topBoxFill = 0xff232323;
constexpr juce::uint32 topBoxOutline = 0xff0a0a0b;
constexpr juce::uint32 topBoxLowerEdge = 0xb2333535;
constexpr juce::uint32 menuIconColour = 0xff202020;

// The preset bar's framed box and the preset menu in it.
constexpr int presetBarWidth = 322;
// Besides sizing the menu, this width sets where the save, delete and randomize buttons start: x2
// is the menu's left edge plus this width.
constexpr int presetMenuWidth = 202;

// The pictures of the eight visible top-bar buttons, off then on, from the previous button on.
struct EmbeddedPicture
{
    // Points into data embedded in the binary; size is its length in bytes, passed on as size_t
    // when decoding.
    const char* data;
    int size;
};

// The array is laid out in pairs, off at index 2n and on at 2n + 1. placeTopBarButton takes n: the
// randomizer's picture 4 reads entries 8 and 9, and the power switch's pair 7 is read directly as
// entries 14 and 15.
const EmbeddedPicture topBarPictureData[16] = {
    { BinaryData::prev_off_2x_png, BinaryData::prev_off_2x_pngSize },       { BinaryData::prev_on_2x_png, BinaryData::prev_on_2x_pngSize },
    { BinaryData::next_off_2x_png, BinaryData::next_off_2x_pngSize },       { BinaryData::next_on_2x_png, BinaryData::next_on_2x_pngSize },
    { BinaryData::save_off_2x_png, BinaryData::save_off_2x_pngSize },       { BinaryData::save_on_2x_png, BinaryData::save_on_2x_pngSize },
    { BinaryData::delete_off_2x_png, BinaryData::delete_off_2x_pngSize },   { BinaryData::delete_on_2x_png, BinaryData::delete_on_2x_pngSize },
    { BinaryData::random_off_2x_png, BinaryData::random_off_2x_pngSize },   { BinaryData::random_on_2x_png, BinaryData::random_on_2x_pngSize },
    { BinaryData::bell_off_2x_png, BinaryData::bell_off_2x_pngSize },       { BinaryData::bell_on_2x_png, BinaryData::bell_on_2x_pngSize },
    { BinaryData::more_off_2x_png, BinaryData::more_off_2x_pngSize },       { BinaryData::more_on_2x_png, BinaryData::more_on_2x_pngSize },
    { BinaryData::bypass_off_2x_png, BinaryData::bypass_off_2x_pngSize },   { BinaryData::bypass_on_2x_png, BinaryData::bypass_on_2x_pngSize },
};

// The icons of the social menu, in the order of the maker's pages.
const EmbeddedPicture socialIcons[6] = {
    { BinaryData::velkmoorlogo_svg, BinaryData::velkmoorlogo_svgSize }, { BinaryData::discord_svg, BinaryData::discord_svgSize },
    { BinaryData::instagram_svg, BinaryData::instagram_svgSize },       { BinaryData::bluesky_svg, BinaryData::bluesky_svgSize },
    { BinaryData::facebook_svg, BinaryData::facebook_svgSize },         { BinaryData::youtube_svg, BinaryData::youtube_svgSize },
};

/** An embedded SVG with its black replaced. */
std::unique_ptr<juce::Drawable> makeIcon (const EmbeddedPicture& svg, juce::Colour colour)
{
    // createFromImageData returns null when the data cannot be parsed. The recolour is then
    // skipped and the null is returned, so callers must check it, as buildTopBar does for the
    // logo.
    auto drawable = juce::Drawable::createFromImageData (svg.data, (size_t) svg.size);
    if (drawable != nullptr)
        drawable->replaceColour (juce::Colours::black, colour);
    return drawable;
}

/** A menu item that carries its action (its id only makes it selectable). */
void addAction (juce::PopupMenu& menu, const juce::String& text, bool ticked, std::function<void()> action)
{
    // The action runs when the item is chosen, so showMenuAsync needs no result callback, and the
    // ticked flag comes from the state read at build time.
    juce::PopupMenu::Item item (text);
    item.itemID = -1;
    item.isTicked = ticked;
    item.action = std::move (action);
    menu.addItem (std::move (item));
}

// The texts of the notification panel's notices.
constexpr const char* newsOffTitle = "Notifications are off";
constexpr const char* newsOffText = "Turn them on again in the options menu.";
constexpr const char* noNewsTitle = "No news";
constexpr const char* noNewsText = "You are up to date.";
} // namespace

// Thirteen steps of five percent from minus to plus thirty. The Brightness and Contrast menus tick
// the step that compares exactly equal to the stored value, so a stored value off this grid, such
// as 0.07, ticks none.
const BrelixPluginWindow::ColourStep BrelixPluginWindow::colourSteps[13] = {
    { "-30%", -0.30f }, { "-25%", -0.25f }, { "-20%", -0.20f }, { "-15%", -0.15f }, { "-10%", -0.10f },
    { "-5%", -0.05f },  { "0%", 0.0f },     { "+5%", 0.05f },   { "+10%", 0.10f },  { "+15%", 0.15f },
    { "+20%", 0.20f },  { "+25%", 0.25f },  { "+30%", 0.30f },
};

// The three entries of the Window Size menu. Each scale is written to processor.windowScale and
// handed to the editor's setScale.
const BrelixPluginWindow::SizeChoice BrelixPluginWindow::sizeChoices[3] = {
    { "75%", 0.75 }, { "100%", 1.0 }, { "125%", 1.25 },
};

// Maps any scale onto a menu index with some slack around 100%: 0.8 gives 0, 1.005 gives 1 and
// 1.25 gives 2. Anything below 0.5 or above 2.0 gives -1, so no size is ticked.
int BrelixPluginWindow::sizeChoiceFor (double windowScale) noexcept
{
    if (windowScale >= 0.5 && windowScale < 0.99)
        return 0;
    if (windowScale >= 0.99 && windowScale <= 1.01)
        return 1;
    if (windowScale > 1.01 && windowScale <= 2.0)
        return 2;
    return -1;
}

// Returns six pages whose order must match socialIcons, because buildSocialMenu pairs them by
// index. The first entry's text is the site address with everything up to and including "://"
// dropped, and its address is the full one.
std::array<BrelixPluginWindow::MakerPage, 6> BrelixPluginWindow::getMakerPages()
{
    const juce::String site (BRELIX_WEBSITE_URL);
    return { {
        { site.fromFirstOccurrenceOf ("://", false, false), site },
        { "Join our Discord server", BRELIX_DISCORD_URL },
        { "Follow us on Instagram", BRELIX_INSTAGRAM_URL },
        { "Follow us on Bluesky", BRELIX_BLUESKY_URL },
        { "Follow us on Facebook", BRELIX_FACEBOOK_URL },
        { "Watch us on Youtube", BRELIX_YOUTUBE_URL },
    } };
}

//==================================================================================================
BrelixPluginWindow::BrelixPluginWindow (BrelixProcessor& processorToUse, BrelixEditor& editorToUse)
    : effectOrderStrip (processorToUse),
      tooltipWindow (&editorToUse, tooltipDelayMs),
      settings (processorToUse.globalSettings),
      processor (processorToUse),
      editor (editorToUse),
      keyboard (processorToUse.keyboardState, juce::KeyboardComponentBase::horizontalKeyboard)
{
    // Seeds the generator that randomize hands to RandomSound::draw, so each window draws
    // differently.
    random.setSeedRandomly();
    // The window starts from the state as it stands; later outside changes show by the generation.
    seenStateGeneration = processor.getStateGeneration();

    // Set before any child exists, so every widget added later finds this look and feel.
    setLookAndFeel (processor.lookAndFeel.get());

    // The window is its own renderer, but renderOpenGL draws nothing; the context only takes over
    // drawing the components once it is attached.
    openGLContext.setRenderer (this);
    openGLContext.setMultisamplingEnabled (true);
    // Attached only when the stored switch asks for it; setAcceleratedDrawing still declines if
    // the platform cannot create a context.
    if (settings.readMakerSwitches().accelerateGui)
        setAcceleratedDrawing (true);

    // The window always lays itself out at its base size in the layout's coordinates, whatever
    // size the menu chooses.
    setSize (baseWidth, baseHeight);
    setOpaque (true);

    // Kept as replaceable members; both the social menu and the options menu check them for null
    // before calling.
    openLink = [] (const juce::String& address) { marlo::NotificationWindow::openOrShowAddress (address); };
    findStandaloneHost = &marlo::StandaloneHost::find;
    // presetActions owns the dialog object it is given; setDialogs swaps in a new pair.
    presetActions = std::make_unique<marlo::PresetFileActions> (processor, presetMenu,
                                                                std::make_unique<marlo::SystemEditorDialogs> (this));

    // The pictures show with the colours last asked of the shared store, whoever asked for them.
    // The panel is built at once when the store's pictures for them are ready; otherwise they are
    // made on the store's thread behind the loading overlay, and the panel follows them. They are
    // asked for once the window is in use (a posted call): a window released as soon as it was
    // made, as by a host's probe, sets nothing going.
    takeNewestColours();
    // Must come before showPictures, because buildTopBar reads topBarPictures for every button it
    // places.
    loadButtonImages();
    // When the store already holds pictures in the requested colours, the whole panel is built
    // here and no overlay is shown.
    if (auto set = processor.sharedData->getImagesIfReady())
    {
        showPictures (std::move (*set));
    }
    else
    {
        // Raising the flag makes the posted glyph load below run, and makes the constructor show
        // the overlay once the panels exist.
        recolouring = true;
        // The texts' glyphs are loaded first, which the panel's first drawing would otherwise
        // do; then the pictures are asked for (a window closed meanwhile asks for nothing).
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<BrelixPluginWindow> (this)]
        {
            if (safe != nullptr && safe->isRecolouring())
                marlo::MarloLookAndFeel::loadCommonGlyphs();
        });
        // Posted after the glyph call, so on the message thread the glyphs load first. The
        // callback goes through finishRecolouring, which asks the store for the pictures.
        juce::MessageManager::callAsync (picturesReadyCallback());
    }
    // Built here so it exists from the start; showOptionsMenu builds it again each time it opens.
    buildOptionsMenu();

    // The periodic calls that drive refresh, at the interval the processor sets.
    refreshCalls.start (processor.guiRefreshIntervalMs);

    // The three full-window panels start hidden (addChildComponent) and cover the whole window.
    // The loading overlay comes last so it ends up on top.
    for (auto* panel : std::initializer_list<juce::Component*> { &aboutPanel, &notificationPanel, &loadingOverlay })
    {
        addChildComponent (*panel);
        panel->setBounds (getLocalBounds());
    }
    // Shown only now, after the overlay has become a child, so the window opens behind it until
    // finishRecolouring hides it.
    if (recolouring)
        showLoadingOverlay();
}

// Called before any panel is shown and after each rebuild. toFront (false) raises a panel without
// taking the keyboard focus.
void BrelixPluginWindow::keepPanelsOnTop()
{
    // Widgets that keep themselves on top of their siblings (lock indicators, value bubbles) may
    // join the window after the panels did; the panels go above them again, the overlay last.
    for (auto* panel : std::initializer_list<juce::Component*> { &aboutPanel, &notificationPanel, &loadingOverlay })
        panel->toFront (false);
}

// The order matters: the store forgets this window first, then the preset boxes and the GL context
// go, then the timers stop, so no callback lands in a half-destroyed window.
BrelixPluginWindow::~BrelixPluginWindow()
{
    // Pictures still being made for this window alone are not made for nobody.
    processor.sharedData->withdraw (this);

    // Boxes still open go now and answer nothing.
    presetActions.reset();
    presetMenu.removeChangeListener (this);

    // The context goes before anything it might still draw.
    openGLContext.detach();

    // All three timers stop before the members they touch go.
    refreshCalls.stop();
    stopTimer (storedStateTimer);
    loadingOverlay.stopTimer();

    // The look and feel belongs to the processor; clearing it here and on both menus leaves no
    // component of this window pointing at it.
    setLookAndFeel (nullptr);
    optionsMenu.setLookAndFeel (nullptr);
    socialMenu.setLookAndFeel (nullptr);
    // Any menu still open is closed; its actions check a SafePointer anyway.
    juce::PopupMenu::dismissAllActiveMenus();
}

//==================================================================================================
void BrelixPluginWindow::loadButtonImages()
{
    // Decodes all the top-bar pictures once. A picture that fails to decode stays an invalid
    // image. The loop requires topBarPictures to have no more entries than the sixteen in
    // topBarPictureData.
    for (size_t i = 0; i < topBarPictures.size(); ++i)
        topBarPictures[i] = juce::ImageFileFormat::loadFrom (topBarPictureData[i].data, (size_t) topBarPictureData[i].size);
}

// Nine buttons in all: the invisible logo button, seven picture buttons and the power switch.
std::array<marlo::MarloButton*, BrelixPluginWindow::numTopBarButtons> BrelixPluginWindow::topBarButtons() noexcept
{
    return { &logoButton, &previousPresetButton, &nextPresetButton, &savePresetButton, &deletePresetButton,
             &randomizeButton, &notificationsButton, &optionsButton, &bypassSwitch };
}

// Picture n selects the off and on pair 2n and 2n + 1. This window listens, so buttonClicked runs
// too, and it ignores buttons without a parameter.
void BrelixPluginWindow::placeTopBarButton (marlo::MarloButton& button, int picture, int x, int y, const char* title)
{
    addAndMakeVisible (button);
    button.setImagesAndListener (topBarPictures[(size_t) (2 * picture)], topBarPictures[(size_t) (2 * picture + 1)], x, y, this);
    button.setScale (2);
    button.setTitle (title);
}

// Runs on every showPictures, so each widget is configured again with the current pictures, even
// if it was placed before.
void BrelixPluginWindow::buildTopBar()
{
    // Emptied here rather than in buildMainPanel, so the power switch added below stays first in
    // switchList after the main panel refills it.
    knobList.clear();
    switchList.clear();
    keysAndArpGroup.clear();
    arpGroup.clear();

    constexpr int W = baseWidth;
    auto* lookAndFeel = processor.lookAndFeel.get();

    addAndMakeVisible (topBarBackground);
    // Sent to the back so every widget and tile added later draws over the background.
    topBarBackground.toBack();
    const auto& background = pictures[SharedImageSlot::background];
    // The store supplies a half-size copy of the same background picture alongside the full one.
    topBarBackground.setPictures (background, processor.sharedData->getHalfSizeBackground (background));
    topBarBackground.setBounds (0, 0, W, baseHeight);

    // Recoloured on each build; when the embedded icon cannot be parsed, the top bar simply has no
    // logo.
    logo = makeIcon (socialIcons[0], juce::Colour (topBarText));
    if (logo != nullptr)
    {
        addAndMakeVisible (*logo);
        logo->setTransformToFit ({ 7.0f, 5.0f, 35.0f, 35.0f }, juce::RectanglePlacement::centred);
        logo->setInterceptsMouseClicks (false, false);
    }

    productName.setName ("pluginName");
    addAndMakeVisible (productName);
    productName.setBounds (39, 0, 150, 46);
    productName.setJustificationType (juce::Justification::centredLeft);
    productName.setInterceptsMouseClicks (false, false);
    productName.setText (juce::String (JucePlugin_Name).toUpperCase(), juce::dontSendNotification);
    productName.setColour (juce::Label::textColourId, juce::Colour (topBarText));

    // The invisible button over logo and name opens the social menu when released.
    addAndMakeVisible (logoButton);
    // Removing the listener first keeps it from being registered twice when the top bar is built
    // again.
    logoButton.removeListener (this);
    logoButton.addListener (this);
    logoButton.setTriggeredOnMouseDown (false);
    // Covers the 150-pixel name plus 35 pixels for the logo, so one click area serves both.
    logoButton.setBounds (0, 0, productName.getWidth() + 35, 46);
    logoButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    logoButton.setTitle ("Velkmoor");
    logoButton.onClick = [this] { showSocialMenu(); };

    // The preset bar is centred in the window; its frame starts one pixel left of x0.
    const int x0 = (W - presetBarWidth) / 2;
    auto placeFrame = [this] (marlo::MarloTopBox& box, juce::Rectangle<int> bounds)
    {
        addAndMakeVisible (box);
        box.setBounds (bounds);
        box.setColours (juce::Colour (topBoxOutline), juce::Colour (topBoxLowerEdge), juce::Colour (topBoxFill));
        box.setInterceptsMouseClicks (false, false);
        box.repaint();
    };
    placeFrame (topBoxes[0], { x0 - 1, 8, presetBarWidth, 29 });

    // Previous and next share one column at x0 + 1, stacked at y 9 and y 23.
    placeTopBarButton (previousPresetButton, 0, x0 + 1, 9, "Prev Preset");
    previousPresetButton.onClick = [this] { showPreviousPreset(); };
    placeTopBarButton (nextPresetButton, 1, x0 + 1, 23, "Next Preset");
    nextPresetButton.onClick = [this] { presetMenu.selectNext(); };

    // The preset menu starts at the next button's right edge. The three buttons after it sit 32
    // pixels apart, from x2 + 1.
    const int x1 = nextPresetButton.getRight();
    addAndMakeVisible (presetMenu);
    presetMenu.setBounds (x1, 9, presetMenuWidth, 25);
    presetMenu.addChangeListener (this);
    presetMenu.setPresetName (processor.getCurrentPresetPath(), false, false);
    presetMenu.setTitle ("Preset Box");
    presetMenu.setMenuLookAndFeel (lookAndFeel);

    const int x2 = x1 + presetMenuWidth;
    placeTopBarButton (savePresetButton, 2, x2 + 1, 9, "Save Preset");
    // Both go through presetActions, so setDialogs can change how their dialogs appear without
    // touching these handlers.
    savePresetButton.onClick = [this] { presetActions->savePreset(); };
    placeTopBarButton (deletePresetButton, 3, x2 + 33, 9, "Delete Preset");
    deletePresetButton.onClick = [this] { presetActions->deletePreset(); };
    placeTopBarButton (randomizeButton, 4, x2 + 65, 9, "Randomizer");
    randomizeButton.onClick = [this] { randomize(); };

    placeFrame (topBoxes[1], { 998, 8, 92, 29 });

    // The button toggles on click. refresh later resets its state from whether the notification
    // panel is visible.
    placeTopBarButton (notificationsButton, 5, 1003, 12, "Notifications");
    notificationsButton.setClickingTogglesState (true);
    notificationsButton.onClick = [this] { showNotifications(); };
    addAndMakeVisible (notificationBadge);
    // The badge and the panel's anchor are both derived from the button's bounds, so they follow
    // it if it moves.
    notificationBadge.setBounds (marlo::MarloTopNotificationAmount::boundsForButton (notificationsButton.getBounds()));
    notificationBadge.setAmount (processor.notifications.newItemCount.load());
    notificationPanel.setAnchor (marlo::NotificationWindow::anchorForButton (notificationsButton.getBounds()));

    placeTopBarButton (optionsButton, 6, 1033, 12, "Options");
    optionsButton.onClick = [this] { showOptionsMenu(); };

    // The power switch: first in the switch list, never locked by hand, learnable later.
    addAndMakeVisible (bypassSwitch);
    // Uses pair 7 of the top-bar pictures (entries 14 and 15) and its own position, instead of
    // placeTopBarButton.
    bypassSwitch.attachToParameter (processor.getParameterAt (bp::Bypass), topBarPictures[14], topBarPictures[15], 1063, 12);
    bypassSwitch.addListeners (this, nullptr);
    switchList.add (&bypassSwitch);
    bypassSwitch.lockable = false;
    bypassSwitch.setLocked (true);
    bypassSwitch.setScale (2);
    bypassSwitch.setTitle ("Bypass");
    // Each click on the power switch raises the processor's request to stop every sounding note.
    bypassSwitch.onClick = [this] { processor.allNotesOffRequest = true; };

    buildSocialMenu();
}

// Cleared before filling, so building the top bar again does not duplicate entries. Page i takes
// icon i, and a separator follows the first entry, the site.
void BrelixPluginWindow::buildSocialMenu()
{
    socialMenu.clear();
    socialMenu.setLookAndFeel (processor.lookAndFeel.get());

    const auto pages = getMakerPages();
    for (size_t i = 0; i < pages.size(); ++i)
    {
        juce::PopupMenu::Item item (pages[i].text);
        item.itemID = -1;
        item.image = makeIcon (socialIcons[i], juce::Colour (menuIconColour));
        // The address is captured by value and the window through a SafePointer, so a menu
        // outliving the window does nothing.
        item.action = [safe = juce::Component::SafePointer<BrelixPluginWindow> (this), address = pages[i].address]
        {
            if (safe != nullptr && safe->openLink != nullptr)
                safe->openLink (address);
        };
        socialMenu.addItem (std::move (item));
        if (i == 0)
            socialMenu.addSeparator();
    }
}

// Items are 24 pixels high so the icons fit.
void BrelixPluginWindow::showSocialMenu()
{
    // Opened at the logo, where it was asked for.
    socialMenu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&logoButton).withStandardItemHeight (24));
}

void BrelixPluginWindow::showPreviousPreset()
{
    presetMenu.selectPrevious();
}

void BrelixPluginWindow::showOptionsMenu()
{
    // Rebuilt just before showing, so every tick reflects the current values and settings file.
    buildOptionsMenu();
    optionsMenu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&optionsButton));
}

// The old PresetFileActions, with any box it still has open, is destroyed when the new one is
// assigned.
void BrelixPluginWindow::setDialogs (std::unique_ptr<marlo::EditorDialogs> dialogs)
{
    presetActions = std::make_unique<marlo::PresetFileActions> (processor, presetMenu, std::move (dialogs));
}

//==================================================================================================
void BrelixPluginWindow::buildOptionsMenu()
{
    using Settings = marlo::GlobalSettings;
    // Each action below receives the window through this pointer rather than capturing this.
    const juce::Component::SafePointer<BrelixPluginWindow> safe (this);
    // Every action checks that the window is still there: a menu may outlive it by a moment.
    auto guarded = [safe] (std::function<void (BrelixPluginWindow&)> fn)
    {
        return [safe, fn = std::move (fn)]
        {
            if (auto* w = safe.getComponent())
                fn (*w);
        };
    };

    optionsMenu.clear();
    optionsMenu.setLookAndFeel (processor.lookAndFeel.get());

    // The standalone items appear only when the wrapper is the standalone one and a host object is
    // actually found.
    const bool standalone = processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone
                            && findStandaloneHost != nullptr && findStandaloneHost() != nullptr;
    if (standalone)
    {
        // The host is looked up again when an item is chosen, so a host gone by then makes the
        // item do nothing.
        auto withHost = [guarded] (void (marlo::StandaloneHost::*request)())
        {
            return guarded ([request] (BrelixPluginWindow& w)
            {
                if (auto* host = w.findStandaloneHost())
                    (host->*request)();
            });
        };
        addAction (optionsMenu, "Audio/MIDI Settings...", false, withHost (&marlo::StandaloneHost::showAudioSettingsDialog));

        juce::PopupMenu channels;
        // -1 stands for All, the first entry; 1 to 16 are the channels, and exactly one of these
        // matches the stored value.
        const int channel = processor.midiChannel.load();
        auto setChannel = [guarded] (int newChannel)
        {
            return guarded ([newChannel] (BrelixPluginWindow& w)
            {
                w.processor.midiChannel.store (newChannel);
                // Stored in the processor first, then written out under the channel key.
                w.processor.saveProductSetting (Settings::midiChannelKey);
            });
        };
        addAction (channels, "All", channel == -1, setChannel (-1));
        channels.addSeparator();
        for (int n = 1; n <= 16; ++n)
            addAction (channels, juce::String (n), channel == n, setChannel (n));
        optionsMenu.addSubMenu ("MIDI Input Channel", channels);

        addAction (optionsMenu, marlo::StandaloneHost::saveStateText, false, withHost (&marlo::StandaloneHost::askUserToSaveState));
        addAction (optionsMenu, marlo::StandaloneHost::loadStateText, false, withHost (&marlo::StandaloneHost::askUserToLoadState));
        addAction (optionsMenu, marlo::StandaloneHost::resetStateText, false, withHost (&marlo::StandaloneHost::resetToDefaultState));
        optionsMenu.addSeparator();
    }

    // The action reads the parameter again when chosen, so it flips the current value even if that
    // changed while the menu was open.
    addAction (optionsMenu, "Oversampling", isOn (processor.getParameterAt (bp::Oversampling)), guarded ([] (BrelixPluginWindow& w)
    {
        auto* oversampling = w.processor.getParameterAt (bp::Oversampling);
        writeAsGesture (oversampling, isOn (oversampling) ? 0.0f : 1.0f);
    }));
    optionsMenu.addSeparator();

    juce::PopupMenu clipboard;
    addAction (clipboard, "Copy Preset", false, guarded ([] (BrelixPluginWindow& w) { w.processor.copyStateToClipboard(); }));
    addAction (clipboard, "Paste Preset", false, guarded ([] (BrelixPluginWindow& w) { w.processor.pasteStateFromClipboard(); }));
    optionsMenu.addSubMenu ("Preset Clipboard", clipboard);
    optionsMenu.addSeparator();

    // Read from the file on each build, so ticks follow changes made by other instances.
    settings.loadMakerSettings();
    const bool newsShown = settings.getMakerBool (Settings::newsKey, true);
    // Captures the state seen when the menu was built and writes its opposite. The file is
    // reloaded first, so the save starts from its current contents.
    addAction (optionsMenu, "Show Notifications", newsShown, guarded ([newsShown] (BrelixPluginWindow& w)
    {
        w.settings.loadMakerSettings();
        w.settings.setMakerInt (Settings::newsKey, newsShown ? 0 : 1);
        w.settings.saveMakerSettings();
    }));
    addAction (optionsMenu, "Swap Mouse Buttons", processor.swapMouseButtons, guarded ([] (BrelixPluginWindow& w)
    {
        w.settings.loadMakerSettings();
        w.processor.swapMouseButtons = ! w.processor.swapMouseButtons;
        w.settings.setMakerInt (Settings::leftHandedMouseKey, w.processor.swapMouseButtons ? 1 : 0);
        w.settings.saveMakerSettings();
        w.applySwapMouseButtons();
    }));
    optionsMenu.addSeparator();

    // The flag follows the file, where another instance may have changed it.
    processor.accelerateGui = settings.getMakerBool (Settings::accelerateGuiKey, false);
    addAction (optionsMenu, "Accelerated Drawing (OpenGL)", processor.accelerateGui, guarded ([] (BrelixPluginWindow& w)
    {
        w.processor.accelerateGui = ! w.processor.accelerateGui;
        w.settings.loadMakerSettings();
        w.settings.setMakerInt (Settings::accelerateGuiKey, w.processor.accelerateGui ? 1 : 0);
        w.settings.saveMakerSettings();
        w.setAcceleratedDrawing (w.processor.accelerateGui);
    }));

    // One builder serves both menus: the pointer to member picks brightness or contrast, and key
    // is the setting it is saved under.
    auto colourMenu = [this, guarded] (float MarloProcessor::*value, const char* key)
    {
        juce::PopupMenu menu;
        for (const auto& step : colourSteps)
        {
            addAction (menu, step.text, processor.*value == step.value, guarded ([value, key, v = step.value] (BrelixPluginWindow& w)
            {
                w.processor.*value = v;
                w.processor.saveProductSetting (key);
                // Each choice starts a recolouring, with the loading overlay shown until the new
                // pictures arrive.
                w.applyBrightnessContrast();
            }));
        }
        return menu;
    };
    juce::PopupMenu appearance;
    appearance.addSubMenu ("Brightness", colourMenu (&MarloProcessor::brightness, Settings::brightnessKey));
    appearance.addSubMenu ("Contrast", colourMenu (&MarloProcessor::contrast, Settings::contrastKey));
    appearance.addSeparator();
    // Sets both values to zero, the 0% step, and saves both keys before recolouring.
    addAction (appearance, "Reset", false, guarded ([] (BrelixPluginWindow& w)
    {
        w.processor.brightness = 0.0f;
        w.processor.contrast = 0.0f;
        w.processor.saveProductSetting (Settings::brightnessKey);
        w.processor.saveProductSetting (Settings::contrastKey);
        w.applyBrightnessContrast();
    }));
    optionsMenu.addSubMenu ("Appearance", appearance);

    juce::PopupMenu sizes;
    // -1 when the stored scale falls outside every range, and then no entry is ticked.
    const int ticked = sizeChoiceFor (processor.windowScale);
    for (int i = 0; i < 3; ++i)
    {
        addAction (sizes, sizeChoices[i].text, i == ticked, guarded ([scale = sizeChoices[i].scale] (BrelixPluginWindow& w)
        {
            // The scale is stored, applied to the editor, then saved.
            w.processor.windowScale = scale;
            w.editor.setScale (scale);
            w.processor.saveProductSetting (Settings::windowSizeKey);
        }));
    }
    optionsMenu.addSubMenu ("Window Size", sizes);
    optionsMenu.addSeparator();

    addAction (optionsMenu, "Visit " + getMakerPages()[0].text, false, guarded ([] (BrelixPluginWindow& w)
    {
        if (w.openLink != nullptr)
            w.openLink (getMakerPages()[0].address);
    }));
    addAction (optionsMenu, "About " + juce::String (JucePlugin_Name), false, guarded ([] (BrelixPluginWindow& w)
    {
        // Panels are raised first, because widgets added since the last rebuild may lie above
        // them.
        w.keepPanelsOnTop();
        w.aboutPanel.show();
    }));
}

void BrelixPluginWindow::applySwapMouseButtons()
{
    // The parameter widgets of the lists, the power switch first among the switches. The wheels,
    // the page buttons, the FX on/off switch and the top bar's other buttons offer no menu and
    // keep the plain left button, so the options menu always opens with it.
    const bool swap = processor.swapMouseButtons;
    for (auto* knob : knobList)
        knob->setSwapMouseButtons (swap);
    for (auto* button : switchList)
        button->setSwapMouseButtons (swap);
    for (auto* box : comboBoxList)
        box->setSwapMouseButtons (swap);
}

// Copies into the processor the colours the store was last asked for, by any window, so menu ticks
// and later requests match the pictures actually shown.
void BrelixPluginWindow::takeNewestColours()
{
    const auto [brightness, contrast] = processor.sharedData->getRequestedBrightnessContrast();
    processor.brightness = brightness;
    processor.contrast = contrast;
}

//==================================================================================================
void BrelixPluginWindow::showNotifications()
{
    // Raised before filling, because widgets that keep themselves on top may have joined after the
    // panel.
    keepPanelsOnTop();
    notificationPanel.clearEntries();
    const auto noticeType = marlo::NotificationList::NotificationEntry::noticeType;

    // With news turned off, only the notice is shown, and the badge count is left as it is.
    if (! settings.readMakerSwitches().news)
    {
        notificationPanel.addEntry (newsOffTitle, newsOffText, "#", noticeType);
        notificationPanel.showPanel();
        return;
    }

    const auto records = processor.notifications.getEntries();
    notificationPanel.addRecords (records);
    // An empty record list still opens the panel, with a single "No news" notice.
    if (records.empty())
        notificationPanel.addEntry (noNewsTitle, noNewsText, "#", noticeType);
    notificationPanel.showPanel();

    // The unread count is cleared only after the records have been shown, both on the badge and in
    // the processor.
    notificationBadge.setAmount (0);
    processor.notifications.newItemCount = 0;
}

// layout::onWindow means the window itself; any other value is taken as an effect tile's number.
juce::Component& BrelixPluginWindow::placeOf (int place)
{
    if (place == layout::onWindow)
        return *this;
    return getEffectTile (place);
}

// A row whose parameter is noParameter gets a null parameter; the wheels are placed this way.
void BrelixPluginWindow::placeKnob (int index)
{
    const auto& row = layout::knobs[index];
    auto& knob = knobs[(size_t) index];
    auto* parameter = row.parameter != layout::noParameter ? processor.getParameterAt (row.parameter) : nullptr;

    placeOf (row.place).addAndMakeVisible (knob);
    // The knob picks its frames from pictures[row.picture], which holds row.frames frames.
    knob.attachToParameter (parameter, pictures[(size_t) row.picture], row.frames, row.x, row.y);
    // A selector also steps its picture frame with the parameter's value.
    if (isSelectorKnob (row))
        knob.setFrameParameter (parameter);
}

void BrelixPluginWindow::placeSwitch (int index)
{
    const auto& row = layout::switches[index];
    auto& button = switches[(size_t) index];
    const auto& normal = pictures[(size_t) row.normalPicture];
    const auto& down = pictures[(size_t) row.downPicture];

    placeOf (row.place).addAndMakeVisible (button);
    // A switch with a parameter is fully set up by attachToParameter, so it returns here.
    if (row.parameter != layout::noParameter)
    {
        button.attachToParameter (processor.getParameterAt (row.parameter), normal, down, row.x, row.y);
        return;
    }

    // The page buttons and the FX on/off switch: no parameter; they act in their click handlers.
    const bool isPageButton = index != layout::fxOnOffSwitch;
    button.setImagesAndListener (normal, down, row.x, row.y, isPageButton ? this : nullptr);
    button.setScale (2);
    button.setClickingTogglesState (true);
}

// The rounded background is added before the box, so the box lies above it.
void BrelixPluginWindow::placeBox (int index)
{
    const auto& row = layout::boxes[index];
    auto& pair = boxPairs[(size_t) index];

    addAndMakeVisible (pair.background);
    pair.background.setBounds (row.x, row.y, row.width, row.height);
    pair.background.setColours (juce::Colour (boxOutline), juce::Colour (boxLowerEdge), juce::Colour (boxFill));
    pair.background.setCornerSize (2);

    auto& box = pair.box;
    addAndMakeVisible (box);
    box.clearItems();
    int id = 1;
    // Items are split on "|"; a "-" becomes a separator and uses no id. "A|B|-|C" gives ids 1, 2
    // and 3, with the separator between B and C.
    for (const auto& item : juce::StringArray::fromTokens (row.items, "|", ""))
    {
        if (item == "-")
            box.addSeparator();
        else
            box.addItemWithImage (item, id++);
    }
    // The box sits one pixel above its background.
    box.attachToParameter (processor.getParameterAt (row.parameter), row.x, row.y - 1, row.width);
    box.addListeners (this, this);
    box.createArrowButtons();
}

void BrelixPluginWindow::buildMainPanel()
{
    comboBoxList.clear();
    knobRings.clear();
    for (auto& labels : labelLists)
        labels.clear();
    // Every build applies the synced steps afresh.
    lfoSyncState = echoSyncState = arpeggiatorSyncState = -1;

    // A grid covering the whole window that takes no clicks.
    addAndMakeVisible (separatorGrid);
    separatorGrid.setBounds (getLocalBounds());
    separatorGrid.setInterceptsMouseClicks (false, false);

    // Rows 1 to 3, the LFO Sync switch beside LFO Speed.
    for (int k = 0; k <= 23; ++k)
    {
        placeKnob (k);
        if (k == layout::lfoSpeedKnob)
            placeSwitch (0);
    }

    // Row 4: the small knobs, the voice switches, the selectors and the bracket over legato and glide.
    for (int k = 24; k <= 28; ++k)
        placeKnob (k);
    for (int s = 1; s <= 4; ++s)
        placeSwitch (s);
    for (int b = 0; b < layout::numBoxes; ++b)
        placeBox (b);
    addAndMakeVisible (link);
    link.setBounds (layout::linkBounds);

    // The page buttons, then the wheel section of the keys and arpeggiator pages.
    for (int s : { (int) layout::keysPageButton, (int) layout::arpPageButton, (int) layout::fxPageButton })
        placeSwitch (s);
    // The handlers are set after placing, since placeSwitch configures the buttons but not their
    // clicks.
    switches[layout::keysPageButton].onClick = [this] { showPage (0); };
    switches[layout::arpPageButton].onClick = [this] { showPage (1); };
    switches[layout::fxPageButton].onClick = [this] { showPage (2); };

    addAndMakeVisible (modLink);
    modLink.setBounds (layout::modLinkBounds);
    // keysAndArpGroup and arpGroup gather what updatePageVisibility shows for pages 0 and 1, or
    // for page 1 alone.
    keysAndArpGroup.addIfNotAlreadyThere (&modLink);
    for (int k : layout::wheelSectionKnobs)
    {
        placeKnob (k);
        keysAndArpGroup.addIfNotAlreadyThere (&knobs[(size_t) k]);
    }

    // The arpeggiator page, then the FX on/off switch.
    addAndMakeVisible (arpeggiatorFrame);
    arpeggiatorFrame.setBounds (layout::arpeggiatorFrameBounds);
    arpGroup.addIfNotAlreadyThere (&arpeggiatorFrame);
    // The arpeggiator's switches and knobs go in this fixed interleaved order, which sets how they
    // stack on the frame.
    for (int s : { 15, 17 })
        placeSwitch (s);
    for (int k : layout::arpKnobs)
        placeKnob (k);
    for (int s : { 16, 19, 18, 20 })
        placeSwitch (s);
    for (int k : layout::arpKnobs)
        arpGroup.addIfNotAlreadyThere (&knobs[(size_t) k]);
    for (int s : layout::arpSwitches)
        arpGroup.addIfNotAlreadyThere (&switches[(size_t) s]);

    placeSwitch (layout::fxOnOffSwitch);
    switches[layout::fxOnOffSwitch].onClick = [this] { switchEffectsOnOrOff(); };

    // The effects page: each effect's Enable switch, knobs and other switches on its tile.
    effectOrderStrip.loadPictures (pictures);
    // Each tile gets its Enable switch first, then its knobs and the rest of its switches.
    placeSwitch (8);
    for (int k : { 31, 32, 33 })
        placeKnob (k);
    placeSwitch (7);
    placeSwitch (6);
    for (int k : { 29, 30 })
        placeKnob (k);
    placeSwitch (5);
    placeSwitch (10);
    for (int k : { 37, 38, 39 })
        placeKnob (k);
    placeSwitch (9);
    for (int k : { 34, 35, 36 })
        placeKnob (k);

    // The indent picture is stretched over the FX panel's bounds and takes no clicks.
    fxPanelPicture.setImage (pictures[SharedImageSlot::indent], juce::RectanglePlacement::stretchToFit);
    fxPanelPicture.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (fxPanelPicture);
    fxPanelPicture.setBounds (layout::fxPanelBounds);
    addAndMakeVisible (effectOrderStrip);
    effectOrderStrip.setBounds (layout::effectOrderStripBounds);

    for (auto* decoration : std::initializer_list<juce::Component*> { &link, &modLink, &arpeggiatorFrame })
        decoration->setInterceptsMouseClicks (false, false);

    // The lists, then every widget's configuration and the synced knobs' detents.
    for (int k : layout::knobList)
        knobList.addIfNotAlreadyThere (&knobs[(size_t) k]);
    for (int s : layout::switchList)
        switchList.addIfNotAlreadyThere (&switches[(size_t) s]);
    for (auto& pair : boxPairs)
        comboBoxList.add (&pair.box);

    // Needs the lists filled, because it walks them to configure each widget.
    configureWidgets();
    applySyncedSteps (true, true, true);

    // Labels come after the widgets, because their bounds are derived from the widgets' positions
    // and bounds.
    buildLabels();
    showEffectsOnOffState();
    // A forced update lights every page's labels, which were just made anew.
    updateTickLabels (true);

    // The due time is kept as well, because timerCallback re-arms the timer if it fires early.
    storedStateDue = juce::Time::getMillisecondCounter() + (juce::uint32) storedStateDelayMs;
    startTimer (storedStateTimer, storedStateDelayMs);

    // The keyboard is added last and opens at C3 with 42-pixel keys.
    addAndMakeVisible (keyboard);
    keyboard.setKeyWidth (keyboardKeyWidth);
    keyboard.setScrollButtonWidth (keyboardScrollButtonWidth);
    keyboard.setBounds (layout::keyboardBounds);
    keyboard.setBlackNoteLengthProportion (keyboardBlackNoteLength);
    keyboard.setLowestVisibleKey (keyboardLowestKey);

    effectOrderStrip.applyProcessorOrder();
    // Run once every part exists, so the page shown hides the others' widgets and labels.
    updatePageVisibility();
    ++numBuilds;
}

// Requires the lists to be filled. Locks come from the processor's list, matched by parameter name
// cut to 50 characters.
void BrelixPluginWindow::configureWidgets()
{
    const auto locked = processor.getLockedParameters();

    for (auto* knob : knobList)
    {
        // The row is found from the knob's position in the knobs array, which holds because
        // knobList only points into that array: &knobs[12] reads row 12.
        const auto& row = layout::knobs[(size_t) (knob - knobs.data())];
        const bool onTile = row.place != layout::onWindow;

        // Selectors show no bubble and take no typed entry. Other knobs show a value bubble on
        // their own tile or on the window.
        if (isSelectorKnob (row))
            knob->setValueLabelMode (marlo::MarloKnob::noTypedEntry, this);
        else
            knob->setValueLabelMode (marlo::MarloKnob::valueBubble, &placeOf (row.place));
        if (onTile)
            knob->setMenuInParent();

        knob->addListeners (this, this);
        knob->setPopupStyle (2);
        knob->setBubbleOpacity (0.95f);
        knob->useHalfScale();
        // The bubble rises above the knob by its own height plus the row's bubbleRise.
        knob->setBubbleOffset (1.0f, (float) (-row.bubbleRise - knob->getHeight()));
        knob->enableMidiLearn();
        if (auto* parameter = knob->getParameter())
            knob->setLocked (locked.contains (parameter->getName (50)));
    }

    // The wheels: no parameter, no menu; their values go to the engine.
    for (int k : { (int) layout::pitchWheel, (int) layout::modWheel })
    {
        auto& wheel = knobs[(size_t) k];
        wheel.useHalfScale();
        wheel.addListeners (this, this);
        wheel.setValueLabelMode (marlo::MarloKnob::noTypedEntry, this);
    }
    knobs[layout::pitchWheel].setTooltip ("Pitch Wheel");
    knobs[layout::modWheel].setTooltip ("Mod Wheel");

    for (auto* button : switchList)
    {
        button->addListeners (this, this);
        button->setScale (2);
        button->enableMidiLearn();
        if (auto* parameter = button->getParameter())
            button->setLocked (locked.contains (parameter->getName (50)));

        // The menus of a tile's controls open over the strip, not squeezed into the tile.
        if (button->getParentComponent() != this)
            button->setMenuInParent();
    }

    for (auto* box : comboBoxList)
    {
        box->enableMidiLearn();
        if (auto* parameter = box->getParameter())
            box->setLocked (locked.contains (parameter->getName (50)));
    }

    applySwapMouseButtons();
}

//==================================================================================================
// Labels

juce::Component& BrelixPluginWindow::controlComponent (PanelLabels::ControlRef control)
{
    switch (control.kind)
    {
        case PanelControls::Kind::knob: return knobs[(size_t) juce::jlimit (0, layout::numKnobs - 1, control.number)];
        case PanelControls::Kind::toggle: return switches[(size_t) juce::jlimit (0, layout::numSwitches - 1, control.number)];
        case PanelControls::Kind::box: break;
    }
    // A selector's labels are placed from its rounded box.
    return boxPairs[(size_t) juce::jlimit (0, layout::numBoxes - 1, control.number)].background;
}

// Each tile list's labels live on that tile; anything else goes on the window.
juce::Component& BrelixPluginWindow::labelParent (PanelLabels::Parent parent)
{
    switch (parent)
    {
        case PanelLabels::Parent::window: break;
        case PanelLabels::Parent::echoTile: return getEffectTile (layout::echoTile);
        case PanelLabels::Parent::foldTile: return getEffectTile (layout::foldTile);
        case PanelLabels::Parent::flangerTile: return getEffectTile (layout::flangerTile);
        case PanelLabels::Parent::springTile: return getEffectTile (layout::springTile);
    }
    return *this;
}

// The new label is owned by its list's OwnedArray and placed on the parent its list's style names.
// The reference stays valid until that list is cleared.
MarloLabel& BrelixPluginWindow::addLabel (PanelLabels::List list, const juce::String& text, juce::Rectangle<int> bounds)
{
    auto* label = labelLists[(size_t) list].add (PanelLabels::makeLabel (list, text, bounds).release());
    labelParent (PanelLabels::styleOf (list).parent).addAndMakeVisible (*label);
    return *label;
}

// nameSets[i] pairs with nameSetLabels[i]; the loop stops at the shorter of the two and returns
// null when no set names the control.
const PanelLabels::NameSetLabels* BrelixPluginWindow::getNameSet (PanelLabels::ControlRef control) const
{
    for (size_t i = 0; i < PanelLabels::nameSets.size() && i < nameSetLabels.size(); ++i)
        if (PanelLabels::nameSets[i].control == control)
            return &nameSetLabels[i];
    return nullptr;
}

// n labels are spread round the knob by index, and the knob then gets a kind-0 ring of n ticks.
void BrelixPluginWindow::addTickLabels (int knob, PanelLabels::TickSet& set, const std::vector<const char*>& texts)
{
    const int n = (int) texts.size();
    set.labels.clear();
    for (int i = 0; i < n; ++i)
    {
        auto& label = addLabel (PanelLabels::List::scale, texts[(size_t) i],
                                PanelLabels::scaleLabelBounds (knobs[(size_t) knob].getPosition(), i, n));
        label.setInterceptsMouseClicks (false, false);
        set.labels.add (&label);
    }
    // Kind 0 marks a scale's ring, which is why buildLabels skips kind-0 rings.
    addKnobIncrements (knob, n, 0);
}

void BrelixPluginWindow::addKnobIncrements (int knob, int count, int kind)
{
    auto& k = knobs[(size_t) knob];
    // The ring is owned by knobRings and sized from the knob's bounds.
    auto* ring = knobRings.add (PanelLabels::makeRing ({ knob, count, kind }, k.getBounds()).release());
    addAndMakeVisible (*ring);
    // The knob lies above its ring.
    k.toFront (false);
}

// Each name, when its control has a parameter, becomes clickable and writes that name's value to
// the parameter.
void BrelixPluginWindow::addNameSet (const PanelLabels::NameSet& set, PanelLabels::NameSetLabels& labels)
{
    const auto control = controlComponent (set.control).getBounds();
    const auto parameterIndex = PanelControls::parameterOf (set.control);
    auto* parameter = processor.getParameterAt (parameterIndex);

    labels.labels.clear();
    for (int i = 0; i < (int) set.texts.size(); ++i)
    {
        auto& label = addLabel (set.list, set.texts[(size_t) i], PanelLabels::nameBounds (set, i, control));
        if (parameter != nullptr)
            PanelLabels::makeClickable (label, *parameter, PanelLabels::nameValue (set, i));
        labels.labels.add (&label);
    }

    // The rate numbers are a scale of their own: lit as the value passes them.
    if (set.selection == PanelLabels::NameSet::Selection::crossFade && set.control.kind == PanelControls::Kind::knob)
        tickSets[(size_t) set.control.number].labels = labels.labels;
}

// The order is needed: tick sets are cleared before the scales fill them, and the name sets come
// after, because a cross-fading name set replaces its knob's tick labels.
void BrelixPluginWindow::buildLabels()
{
    using PanelLabels::List;

    for (const auto& title : PanelLabels::sectionTitles)
        addLabel (List::sectionTitles, title.text, title.bounds);

    for (const auto& caption : PanelLabels::captions)
        addLabel (caption.list, caption.text, caption.placement.apply (controlComponent (caption.control).getBounds()));

    for (auto& set : tickSets)
        set.labels.clear();
    for (const auto& scale : PanelLabels::scales)
        addTickLabels (scale.knob, tickSets[(size_t) scale.knob], scale.texts);

    // Sized to match nameSets, so getNameSet and lightNames can pair them by index.
    nameSetLabels.resize (PanelLabels::nameSets.size());
    for (size_t i = 0; i < PanelLabels::nameSets.size(); ++i)
        addNameSet (PanelLabels::nameSets[i], nameSetLabels[i]);

    for (const auto& ring : PanelLabels::rings)
        if (ring.kind != 0) // the scales' rings came with their labels
            addKnobIncrements (ring.knob, ring.ticks, ring.kind);

    // The rings brought their knobs to the front; the names that overlap a knob's corners stay
    // above it, so a click on a name's text always reaches the name ("white", between "off" and
    // "pink" over the noise knob's ring, too). They are not kept on top of everything: the
    // full-window panels lie above them.
    for (auto& names : nameSetLabels)
        for (auto* label : names.labels)
            label->toFront (false);

    for (int shape = 0; shape < 3; ++shape)
    {
        auto& icon = waveformIcons[(size_t) shape];
        addAndMakeVisible (icon);
        icon.setShape (shape);
        // The three icons are placed from knob 8's position.
        icon.setBounds (PanelLabels::waveformIconBounds (knobs[8].getPosition(), shape));
        // Shapes 0, 1 and 2 write 0, 0.5 and 1.0. updateTickLabels reads them back through
        // roundToInt (value * 2), so 0.5 gives shape 1.
        icon.onClick = [this, shape] { PanelLabels::writeInGesture (*processor.getParameterAt (bp::Waveform), (float) shape * 0.5f); };
    }

    for (const auto& page : PanelLabels::pageLabels)
    {
        const auto bounds = PanelLabels::pageLabelBounds (controlComponent (page.button).getBounds());
        auto& label = addLabel (List::pageLabels, page.text, bounds);
        label.setInterceptsMouseClicks (false, false);
        // The transform is derived from the same bounds as the label.
        label.setTransform (PanelLabels::pageLabelTransform (bounds));
    }

    // Only the clickable names take the mouse.
    for (auto list : { List::captions, List::sectionTitles, List::wheelCaptions, List::arpeggiatorTitles, List::fxLabels,
                       List::echoLabels, List::foldLabels, List::flangerLabels, List::springLabels })
        for (auto* label : labelLists[(size_t) list])
            label->setInterceptsMouseClicks (false, false);

    // Titles and captions read on the pictures as they are recoloured now.
    const float brightness = processor.sharedData->getAppliedBrightness();
    const float contrast = processor.sharedData->getAppliedContrast();
    for (int i = 0; i < PanelLabels::numLists; ++i)
    {
        const auto list = (List) i;
        if (! PanelLabels::keepsItsColour (list))
            continue;
        const auto& surface = PanelLabels::styleOf (list).surface;
        for (auto* label : labelLists[(size_t) i])
            label->setColour (juce::Label::textColourId,
                              PanelLabels::legibleColour (label->findColour (juce::Label::textColourId), surface, brightness, contrast));
    }
}

// Page 0 is the keys page, 1 the arpeggiator and 2 the effects, as the page buttons' handlers set
// them.
void BrelixPluginWindow::showLabelsOfPage (int page)
{
    using PanelLabels::List;
    auto show = [this] (List list, bool visible)
    {
        for (auto* label : labelLists[(size_t) list])
            label->setVisible (visible);
    };
    show (List::wheelCaptions, page == 0 || page == 1);
    show (List::arpeggiatorTitles, page == 1);
    show (List::arpeggiatorNames, page == 1);
    show (List::fxLabels, page == 2);
}

// Returns what the shared PanelLabels routine returns.
bool BrelixPluginWindow::highlightTickLabels (PanelLabels::TickSet& set, float value, bool force)
{
    return PanelLabels::highlightTickLabels (set, value, force);
}

// Until buildLabels has made the page labels, this returns at once, so a refresh before the first
// build touches nothing.
void BrelixPluginWindow::updateTickLabels (bool force)
{
    using PanelLabels::List;
    const auto& pageLabels = labelLists[(size_t) List::pageLabels];
    if (pageLabels.isEmpty())
        return;

    auto valueOf = [this] (bp::Index index) { return processor.getParameterAt (index)->getValue(); };
    auto lightNames = [this, force] (PanelLabels::ControlRef control, bool dimmed)
    {
        for (size_t i = 0; i < PanelLabels::nameSets.size() && i < nameSetLabels.size(); ++i)
        {
            const auto& set = PanelLabels::nameSets[i];
            if (! (set.control == control))
                continue;
            if (auto* parameter = processor.getParameterAt (PanelControls::parameterOf (control)))
                PanelLabels::highlightName (nameSetLabels[i], PanelLabels::selectedName (set, *parameter), dimmed, force);
        }
    };

    // The page is clamped to 0–2 even if the processor holds another value.
    const int page = juce::jlimit (0, 2, processor.page.load());
    // Page labels are recoloured only when the page changes or a forced update runs.
    if (force || page != shownLabelPage)
    {
        shownLabelPage = page;
        for (int i = 0; i < pageLabels.size() && i < (int) PanelLabels::pageLabels.size(); ++i)
            pageLabels[i]->setColour (juce::Label::textColourId,
                                      PanelLabels::nameColour (PanelLabels::pageLabels[(size_t) i].page == page, false));
    }

    // Between builds only the page shown follows its values; a build's forced update lights the
    // labels of every page, which it has just made anew.
    if (force || page == 1)
    {
        // Knobs 46, 45 and 47 light their arpeggiator names on page 1.
        for (int k : { 46, 45, 47 })
            lightNames (PanelControls::knob (k), false);
        // Under Chord the note order does not apply: its names are shown dimmed.
        lightNames (PanelControls::toggle (layout::arpeggiatorNoteOrderSwitch), valueOf (bp::ArpeggiatorChord) >= 0.5f);
        lightNames (PanelControls::toggle (19), false);
        highlightTickLabels (tickSets[layout::arpeggiatorRateKnob], valueOf (bp::ArpeggiatorRate), force);
    }
    if (force || page == 2)
    {
        // shownFxOn caches the switch, so the "ON" labels are recoloured only when it flips.
        const int fxOn = switches[layout::fxOnOffSwitch].getToggleState() ? 1 : 0;
        if (force || fxOn != shownFxOn)
        {
            shownFxOn = fxOn;
            for (auto* label : labelLists[(size_t) List::fxLabels])
                if (label->getText() == "ON")
                    label->setColour (juce::Label::textColourId, PanelLabels::nameColour (fxOn == 1, false));
        }
    }

    // The scales are lit on every update, whatever page is shown.
    for (int k : PanelLabels::scaleUpdateOrder)
        if (auto* parameter = processor.getParameterAt (PanelControls::parameterOf (PanelControls::knob (k))))
            highlightTickLabels (tickSets[(size_t) k], parameter->getValue(), force);

    lightNames (PanelControls::knob (1), false);
    lightNames (PanelControls::knob (17), false);

    // The normalised value is rounded to one of three shapes: 0.3 times 2 is 0.6, which rounds to
    // shape 1.
    const int waveform = juce::roundToInt (processor.getParameterAt (bp::Waveform)->getValue() * 2.0f);
    if (force || waveform != shownWaveform)
    {
        shownWaveform = waveform;
        for (int shape = 0; shape < 3; ++shape)
        {
            waveformIcons[(size_t) shape].setSelected (shape == waveform);
            waveformIcons[(size_t) shape].repaint();
        }
    }
}

//==================================================================================================
void BrelixPluginWindow::randomize()
{
    // The widgets first show what the parameters hold, so that every value drawn below differs
    // from what its widget shows only where the parameter changes too, and so reaches it.
    refreshWidgetsFromParameters();

    // Locked parameters are gathered by name and handed to the draw.
    juce::StringArray lockedNames;
    forEachParameterWidget ([&lockedNames] (marlo::ParameterWidget& widget, juce::AudioProcessorParameter& parameter)
                            {
                                if (widget.locked)
                                    lockedNames.addIfNotAlreadyThere (parameter.getName (50));
                            });

    const auto sound = RandomSound::draw (processor, lockedNames, random);

    // The power switch is never randomized, nor is any locked switch.
    auto* power = processor.getParameterAt (bp::Bypass);
    for (const auto& setting : sound.switches)
    {
        auto* parameter = processor.getParameterAt (setting.parameter);
        for (auto* button : switchList)
        {
            if (button->getParameter() != parameter || parameter == power || button->locked)
                continue;
            // A synchronous notification makes the listener's buttonClicked write the parameter,
            // but only if the state actually changes.
            button->setToggleState (setting.value >= 0.5f, juce::sendNotificationSync);
            // A switch already showing the state sends nothing, while its parameter may still
            // hold another value: the listener then writes it as a click would.
            if (parameter->getValue() != setting.value)
                buttonClicked (button);
        }
    }

    // The synced knobs take the steps of their sync switches' new states before they move.
    applySyncedSteps (true, true, true);

    for (const auto& setting : sound.knobs)
    {
        auto* parameter = processor.getParameterAt (setting.parameter);
        for (auto* knob : knobList)
        {
            if (knob->getParameter() != parameter || knob->locked)
                continue;
            // The synchronous notification runs sliderValueChanged, which writes the parameter,
            // whenever the knob moves.
            knob->setValue ((double) setting.value, juce::sendNotificationSync);
            // A knob shows a synced parameter on its division's detent: when it showed the new
            // value already, setting it sent nothing, and the listener writes it here.
            if (parameter->getValue() != (float) knob->getValue())
                sliderValueChanged (knob);
            if (! knob->isBeingDragged())
                knob->updateValueLabel();
        }
    }

    // The draw's remaining choices are written to the processor directly, so the widgets are
    // refreshed again afterwards.
    sound.applyChoices (processor);
    refreshWidgetsFromParameters();
    updateTickLabels (false);
}

//==================================================================================================
void BrelixPluginWindow::applySyncedSteps (bool lfo, bool echo, bool arpeggiator)
{
    const bool wanted[] = { lfo, echo, arpeggiator };
    int* cachedStates[] = { &lfoSyncState, &echoSyncState, &arpeggiatorSyncState };

    for (size_t i = 0; i < PanelControls::syncedKnobs.size(); ++i)
    {
        if (! wanted[i])
            continue;

        const auto& synced = PanelControls::syncedKnobs[i];
        const int state = isOn (processor.getParameterAt (synced.syncParameter)) ? 1 : 0;
        if (state == *cachedStates[i])
            continue;
        *cachedStates[i] = state;

        auto& knob = knobs[(size_t) synced.knob];
        if (state == 1)
        {
            // Synced: the knob moves over the division detents the table gives.
            knob.setRange (synced.detents.createRange());
        }
        else
        {
            // Free: the normalised range with one interval per parameter step, e.g. 4 steps give
            // 0.25; with no steps the knob moves smoothly.
            const int steps = knob.getParameter() != nullptr ? knob.getParameter()->getNumSteps() : 0;
            knob.setRange (0.0, 1.0, steps > 0 ? 1.0 / (double) steps : 0.0);
        }
        // The slider kept its old value on the new grid: take the parameter's again.
        knob.updateFromParameter();
    }
}

//==================================================================================================
void BrelixPluginWindow::updatePageVisibility()
{
    // Page 0 shows the wheel section and the keyboard, page 1 the wheel section and the
    // arpeggiator, page 2 the effects strip, its panel and the FX switch.
    const int page = juce::jlimit (0, 2, processor.page.load());

    for (auto* c : keysAndArpGroup)
        c->setVisible (page == 0 || page == 1);
    keyboard.setVisible (page == 0);
    for (auto* c : arpGroup)
        c->setVisible (page == 1);
    for (auto* c : std::initializer_list<juce::Component*> { &effectOrderStrip, &fxPanelPicture, &switches[layout::fxOnOffSwitch] })
        c->setVisible (page == 2);
    showLabelsOfPage (page);

    // No notification, so setting the buttons does not call their onClick and re-enter showPage.
    switches[layout::keysPageButton].setToggleState (page == 0, juce::dontSendNotification);
    switches[layout::arpPageButton].setToggleState (page == 1, juce::dontSendNotification);
    switches[layout::fxPageButton].setToggleState (page == 2, juce::dontSendNotification);

    // refresh reads shownPage to decide which page-specific parts to update.
    shownPage = page;
    updateTickLabels (false);
}

void BrelixPluginWindow::showPage (int page)
{
    // Stored in the processor, clamped to 0–2, so the page outlives this window.
    processor.page.store (juce::jlimit (0, 2, page));
    updatePageVisibility();
}

void BrelixPluginWindow::showEffectsOnOffState()
{
    // The FX switch shows on when at least one of the four effects is enabled.
    const bool anyEffectOn = std::any_of (std::begin (effectEnables), std::end (effectEnables),
                                          [this] (int index) { return isOn (processor.getParameterAt (index)); });
    switches[layout::fxOnOffSwitch].setToggleState (anyEffectOn, juce::dontSendNotification);
}

// Runs after the click has already flipped the switch, so a false state means the user just turned
// the effects off. Restoring remembered states {on, off, on, off} re-enables Fold and Echo only.
void BrelixPluginWindow::switchEffectsOnOrOff()
{
    auto& remembered = processor.rememberedEffectSwitches;
    auto enable = [this] (size_t i) { return processor.getParameterAt (effectEnables[i]); };

    if (! switches[layout::fxOnOffSwitch].getToggleState())
    {
        for (size_t i = 0; i < 4; ++i)
            remembered[i] = isOn (enable (i));
        for (size_t i = 0; i < 4; ++i)
            writeAsGesture (enable (i), 0.0f);
    }
    else if (std::any_of (remembered.begin(), remembered.end(), [] (bool on) { return on; }))
    {
        for (size_t i = 0; i < 4; ++i)
            writeAsGesture (enable (i), remembered[i] ? 1.0f : 0.0f);
    }
    else
    {
        for (size_t i = 0; i < 4; ++i)
            writeAsGesture (enable (i), 1.0f);
        remembered.fill (true);
    }
}

//==================================================================================================
void BrelixPluginWindow::timerCallback (int timerID)
{
    if (timerID == storedStateTimer)
    {
        // The framework's timers may fire early: the stored state waits its full time.
        const auto now = juce::Time::getMillisecondCounter();
        // Fired early, the timer is re-armed for the remainder: due in 40 ms, it restarts with 40.
        if (now < storedStateDue)
        {
            startTimer (storedStateTimer, (int) (storedStateDue - now));
            return;
        }
        applyStoredState();
        // Stopped after one application; the stored state is applied once per build.
        stopTimer (storedStateTimer);
    }
}

void BrelixPluginWindow::refresh()
{
    const auto generation = processor.getStateGeneration();
    // A changed generation means the state was changed from outside, so the preset name, locks,
    // page and effect order are brought in too.
    if (generation != seenStateGeneration)
    {
        seenStateGeneration = generation;
        refreshAfterOutsideChange();
    }

    refreshWidgetsFromParameters();

    // The wheels exist only on pages 0 and 1, and the arpeggiator and echo sync checks run only on
    // their pages; the LFO's runs every time.
    if (shownPage == 0 || shownPage == 1)
        refreshWheels();

    if (shownPage == 1)
    {
        applySyncedSteps (false, false, true);
        // Under Chord the note order switch is disabled.
        switches[layout::arpeggiatorNoteOrderSwitch].setEnabled (! isOn (processor.getParameterAt (bp::ArpeggiatorChord)));
    }
    else if (shownPage == 2)
    {
        showEffectsOnOffState();
        applySyncedSteps (false, true, false);
    }

    applySyncedSteps (true, false, false);

    // The learned controllers are redrawn only when the map reports a change. The flag is taken
    // before the table is read: a learn that lands meanwhile raises it again and shows at the
    // next refresh.
    if (processor.midiLearn.takeChanged())
        refreshLearnedControllers();
    // Runs on every tick, so an armed widget returns to its binding once learning ends elsewhere.
    settleArmedWidget();

    // The panel can close itself, so the bell's state follows its visibility.
    notificationsButton.setToggleState (notificationPanel.isVisible(), juce::dontSendNotification);
    effectOrderStrip.updateModuleStates();
    updateTickLabels (false);
}

void BrelixPluginWindow::refreshWidgetsFromParameters()
{
    for (auto* knob : knobList)
        knob->updateFromParameter();
    for (auto* button : switchList)
        button->updateFromParameter();
    for (auto* box : comboBoxList)
        box->updateFromParameter();
}

// The wheels follow the engine, not a parameter. Pitch bend -1 to 1 maps to 0 to 1: -1 gives 0 and
// centre gives 0.5.
void BrelixPluginWindow::refreshWheels()
{
    // A wheel in the user's hand is not pulled back to the engine.
    auto follow = [] (marlo::MarloKnob& wheel, float value)
    {
        if (wheel.isBeingDragged())
            return;
        // No notification, so showing the engine's value does not write it back through
        // sliderValueChanged.
        wheel.setValue (juce::jlimit (0.0, 1.0, (double) value), juce::dontSendNotification);
        wheel.updateValueLabel();
    };

    follow (knobs[layout::pitchWheel], (processor.engine.pitchBend.load() + 1.0f) * 0.5f);
    follow (knobs[layout::modWheel], processor.engine.modWheel.load());
}

// Reached from refresh when the state generation changed.
void BrelixPluginWindow::refreshAfterOutsideChange()
{
    // A restored state brings its preset's name.
    presetMenu.setPresetName (processor.getCurrentPresetPath(), false, false);
    refreshWidgetsFromParameters();
    applyLocksFromProcessor();
    updatePageVisibility();
    effectOrderStrip.syncWithProcessor();
}

// Applied once by the stored-state timer after a build.
void BrelixPluginWindow::applyStoredState()
{
    applyLocksFromProcessor();
    effectOrderStrip.applyProcessorOrder();
    updatePageVisibility();
}

// Called when the preset menu announces a change. The processor loads the file first, then the
// widgets and the effect order follow it.
void BrelixPluginWindow::loadPreset (const juce::String& path)
{
    processor.loadPresetFile (path);
    refreshWidgetsFromParameters();
    effectOrderStrip.syncWithProcessor();
}

//==================================================================================================
void BrelixPluginWindow::forEachParameterWidget (
    const std::function<void (marlo::ParameterWidget&, juce::AudioProcessorParameter&)>& fn)
{
    for (auto* knob : knobList)
        if (auto* parameter = knob->getParameter())
            fn (*knob, *parameter);
    for (auto* button : switchList)
        if (auto* parameter = button->getParameter())
            fn (*button, *parameter);
    for (auto* box : comboBoxList)
        if (auto* parameter = box->getParameter())
            fn (*box, *parameter);
}

// Locks are matched by parameter name cut to 50 characters.
void BrelixPluginWindow::applyLocksFromProcessor()
{
    // Set and cleared: a restored state can unlock as well as lock.
    const auto locked = processor.getLockedParameters();
    forEachParameterWidget ([&locked] (marlo::ParameterWidget& widget, juce::AudioProcessorParameter& parameter)
                            { widget.setLocked (locked.contains (parameter.getName (50))); });
}

// The processor's list is rewritten straight after, so the change persists.
void BrelixPluginWindow::setAllLocks (bool shouldBeLocked)
{
    forEachParameterWidget ([shouldBeLocked] (marlo::ParameterWidget& widget, juce::AudioProcessorParameter&)
                            { widget.setLocked (shouldBeLocked); });
    updateLockedParameterList();
}

// Collects the names of every locked widget, without duplicates, and hands the whole list to the
// processor.
void BrelixPluginWindow::updateLockedParameterList()
{
    juce::StringArray names;
    forEachParameterWidget ([&names] (marlo::ParameterWidget& widget, juce::AudioProcessorParameter& parameter)
                            {
                                if (widget.locked)
                                    names.addIfNotAlreadyThere (parameter.getName (50));
                            });
    processor.setLockedParameters (names);
}

//==================================================================================================
int BrelixPluginWindow::parameterIndexOf (const juce::AudioProcessorParameter* parameter) const
{
    if (parameter == nullptr)
        return -1;
    const int index = parameter->getParameterIndex();
    return processor.getParameters()[index] == parameter ? index : -1;
}

// The new view replaces the widget's controller and learn state, then the widget rebuilds its menu
// to match.
void BrelixPluginWindow::settleLearnView (marlo::ParameterWidget& widget, const juce::AudioProcessorParameter& parameter,
                                          bool isLearnTarget)
{
    const LearnView current { widget.learnedController, widget.learnState };
    const auto view = learnViewAfterChange (current, processor.midiLearn.getControllerForParameter (&parameter), isLearnTarget);
    widget.learnedController = view.controller;
    widget.learnState = view.state;
    widget.createPopupMenu();
}

// Only the widget whose parameter is the current learn target may stay learning.
void BrelixPluginWindow::refreshLearnedControllers()
{
    const int target = processor.midiLearn.getLearnTarget();
    forEachParameterWidget ([this, target] (marlo::ParameterWidget& widget, juce::AudioProcessorParameter& parameter)
                            { settleLearnView (widget, parameter, target >= 0 && parameterIndexOf (&parameter) == target); });
}

void BrelixPluginWindow::armLearning()
{
    // The widget armed just now is the one learning that is not the one armed before; when two
    // were armed before their messages arrived, the later one in the lists wins.
    marlo::ParameterWidget* chosen = nullptr;
    juce::AudioProcessorParameter* chosenParameter = nullptr;
    bool previousStillLearning = false;

    forEachParameterWidget ([&] (marlo::ParameterWidget& widget, juce::AudioProcessorParameter& parameter)
                            {
                                if (widget.learnState != marlo::ParameterWidget::learning)
                                    return;
                                if (&widget == armedWidget)
                                {
                                    previousStillLearning = true;
                                    return;
                                }
                                chosen = &widget;
                                chosenParameter = &parameter;
                            });

    // No newly armed widget: the one armed before is re-armed if it is still learning; otherwise
    // nothing changes.
    if (chosen == nullptr)
    {
        // The message of the widget armed already: it stays the target.
        if (previousStillLearning)
            processor.midiLearn.armLearning (parameterIndexOf (armedParameter));
        return;
    }

    // Every other widget stops learning and shows its binding again.
    forEachParameterWidget ([this, chosen] (marlo::ParameterWidget& widget, juce::AudioProcessorParameter& parameter)
                            {
                                if (&widget != chosen && widget.learnState == marlo::ParameterWidget::learning)
                                    settleLearnView (widget, parameter, false);
                            });

    armedWidget = chosen;
    armedParameter = chosenParameter;
    chosen->createPopupMenu();
    // The processor learns for the chosen parameter's index, and the widget rebuilds its menu
    // first.
    processor.midiLearn.armLearning (parameterIndexOf (chosenParameter));
}

// Does nothing while the armed widget is still learning and is still the target.
void BrelixPluginWindow::settleArmedWidget()
{
    if (armedWidget == nullptr)
        return;

    // Learned, cancelled or re-armed elsewhere: the widget shows its binding again.
    const int target = processor.midiLearn.getLearnTarget();
    const bool isTarget = target >= 0 && parameterIndexOf (armedParameter) == target;
    if (armedWidget->learnState == marlo::ParameterWidget::learning && isTarget)
        return;

    if (armedWidget->learnState == marlo::ParameterWidget::learning)
        settleLearnView (*armedWidget, *armedParameter, false);
    armedWidget = nullptr;
    armedParameter = nullptr;
}

// Only widgets that asked for removal are cleared, in the map and in their own view, with their
// menus rebuilt.
void BrelixPluginWindow::removeLearnedControllers()
{
    forEachParameterWidget ([this] (marlo::ParameterWidget& widget, juce::AudioProcessorParameter& parameter)
                            {
                                if (! widget.removeRequested)
                                    return;
                                processor.midiLearn.clearParameter (&parameter);
                                widget.removeRequested = false;
                                widget.learnedController = -1;
                                widget.learnState = marlo::ParameterWidget::notLearned;
                                widget.createPopupMenu();
                            });
}

// A widget in state 1 that is still the target keeps its view. Otherwise a mapped controller from
// 0 to 127 gives state 2 (74 gives {74, 2}), and anything else, such as -1 or 128, gives {-1, 0}.
BrelixPluginWindow::LearnView BrelixPluginWindow::learnViewAfterChange (LearnView current, int mappedController,
                                                                         bool isLearnTarget) noexcept
{
    if (current.state == 1 && isLearnTarget)
        return current;

    const int controller = juce::isPositiveAndBelow (mappedController, 128) ? mappedController : -1;
    return { controller, controller >= 0 ? 2 : 0 };
}

//==================================================================================================
// Listener callbacks

void BrelixPluginWindow::sliderValueChanged (juce::Slider* slider)
{
    // The pitch wheel maps 0 to 1 onto bend -1 to 1, so 0.75 gives 0.5. The mod wheel is stored as
    // it is, and other knobs write their parameters without a gesture, which the drag callbacks
    // supply.
    const auto value = (float) slider->getValue();

    if (slider == &knobs[layout::pitchWheel])
        processor.engine.pitchBend.store (juce::jlimit (-1.0f, 1.0f, value * 2.0f - 1.0f));
    else if (slider == &knobs[layout::modWheel])
        processor.engine.modWheel.store (juce::jlimit (0.0f, 1.0f, value));
    else if (auto* knob = dynamic_cast<marlo::MarloKnob*> (slider))
        if (auto* parameter = knob->getParameter())
            parameter->setValueNotifyingHost (value);
}

void BrelixPluginWindow::sliderDragStarted (juce::Slider* slider)
{
    // The wheels have no parameter, so they open no gesture.
    if (auto* knob = dynamic_cast<marlo::MarloKnob*> (slider))
        if (auto* parameter = knob->getParameter())
            parameter->beginChangeGesture();
}

void BrelixPluginWindow::sliderDragEnded (juce::Slider* slider)
{
    if (slider == &knobs[layout::pitchWheel])
    {
        // The pitch wheel springs back as soon as it is let go.
        processor.engine.pitchBend.store (0.0f);
        // Set back to the middle without notification, so sliderValueChanged does not run again.
        slider->setValue (0.5, juce::dontSendNotification);
        return;
    }

    if (auto* knob = dynamic_cast<marlo::MarloKnob*> (slider))
        if (auto* parameter = knob->getParameter())
            parameter->endChangeGesture();
}

void BrelixPluginWindow::buttonClicked (juce::Button* button)
{
    // The toggle has already flipped when this runs, so its new state is written: on as 1, off as
    // 0.
    if (auto* marloButton = dynamic_cast<marlo::MarloButton*> (button))
        writeAsGesture (marloButton->getParameter(), marloButton->getToggleState() ? 1.0f : 0.0f);
}

void BrelixPluginWindow::comboBoxChanged (juce::ComboBox* comboBox)
{
    if (auto* box = dynamic_cast<marlo::MarloBox*> (comboBox); box != nullptr && box->getParameter() != nullptr)
    {
        // Id 0 means no item is selected, so nothing is written.
        if (box->getSelectedId() == 0)
            return;
        writeAsGesture (box->getParameter(), box->getSelectedItemValue());
    }

    // Every box, not only this one, is set from its parameter again.
    for (auto* b : comboBoxList)
        b->updateFromParameter();
}

void BrelixPluginWindow::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // Only the preset menu's announcements load anything.
    if (source == &presetMenu)
        loadPreset (presetMenu.getCurrentPresetPath());
}

void BrelixPluginWindow::actionListenerCallback (const juce::String& message)
{
    namespace action = marlo::WidgetAction;

    // Messages come from the widgets' menus; anything unmatched is ignored.
    if (message == action::lockParameterUpdate)
        updateLockedParameterList();
    else if (message == action::lockParameterAll)
        setAllLocks (true);
    else if (message == action::unlockParameterAll)
        setAllLocks (false);
    else if (message == action::midiLearning)
        armLearning();
    else if (message == action::midiLearnCancel)
    {
        // Cancelling forgets the armed widget as well, so settleArmedWidget has nothing left to
        // settle.
        processor.midiLearn.cancelLearning();
        armedWidget = nullptr;
        armedParameter = nullptr;
    }
    else if (message == action::removeMidiLearned)
        removeLearnedControllers();
}

void BrelixPluginWindow::mouseDown (const juce::MouseEvent&)
{
    // A click on the background closes every open value editor a moment later.
    for (auto* knob : knobList)
        knob->hideValueEditorAfter (valueEditorCloseDelayMs);
}

//==================================================================================================
void BrelixPluginWindow::applyBrightnessContrast()
{
    // The overlay goes up at once; the store builds pictures for these values and calls back
    // through finishRecolouring.
    recolouring = true;
    showLoadingOverlay();

    processor.sharedData->setBrightnessContrast (processor.brightness, processor.contrast, this, picturesReadyCallback());
}

std::function<void()> BrelixPluginWindow::picturesReadyCallback()
{
    // The SafePointer lets the store call this after the window has gone; it then does nothing.
    return [safe = juce::Component::SafePointer<BrelixPluginWindow> (this)]
    {
        if (safe != nullptr)
            safe->finishRecolouring();
    };
}

void BrelixPluginWindow::finishRecolouring()
{
    // Newer values asked for meanwhile (by another window, or a processor built with stored
    // ones) are made on the store's thread too: the overlay stays until their set is ready.
    auto set = processor.sharedData->requestImages (this, picturesReadyCallback());
    // Without a set the overlay stays up, and the callback just handed in brings the window back
    // here.
    if (! set.has_value())
        return;

    showPictures (std::move (*set));
    keepPanelsOnTop();
    hideLoadingOverlay();
    recolouring = false;
}

void BrelixPluginWindow::showPictures (SharedData::ImageSet set)
{
    // Another window may have asked for other colours meanwhile: the newest are the ones shown
    // (the store hands out a set only once it is theirs).
    pictures = std::move (set);
    // Taken after the set is adopted, so the processor's values match the pictures now held.
    takeNewestColours();

    // On screen, each move of a shown widget asks the window system whether the window is
    // minimised (on X11 a round trip to the server), so a build of some hundred widgets waits
    // for the server for tens of milliseconds. Hidden meanwhile, the window builds without
    // asking and shows again within the same message: nothing is drawn in between, and what is
    // drawn afterwards is the same. Not while a widget in it has the keyboard focus (hiding
    // would take it away) nor while OpenGL draws it (hiding would stop the context).
    const bool hideWhileBuilding = isShowing() && ! hasKeyboardFocus (true) && ! openGLContext.isAttached();
    // The window is shown again within the same call, after both builds.
    if (hideWhileBuilding)
        setVisible (false);
    buildTopBar();
    buildMainPanel();
    if (hideWhileBuilding)
        setVisible (true);
}

void BrelixPluginWindow::showLoadingOverlay()
{
    keepPanelsOnTop();
    loadingOverlay.setVisible (true);
    // The overlay's timer runs only while it is visible; hideLoadingOverlay stops it first.
    loadingOverlay.startTimer (overlayDotsIntervalMs);
}

void BrelixPluginWindow::hideLoadingOverlay()
{
    loadingOverlay.stopTimer();
    loadingOverlay.setVisible (false);
}

//==================================================================================================
void BrelixPluginWindow::setAcceleratedDrawing (bool shouldUseOpenGL)
{
    // Falls back to normal drawing when the platform cannot create a context; detaching an
    // unattached context is part of the same path.
    if (shouldUseOpenGL && marlo::platform::canCreateOpenGLContext())
        openGLContext.attachTo (*this);
    else
        openGLContext.detach();
}

void BrelixPluginWindow::newOpenGLContextCreated()
{
    // Only records that a context started; the flag is atomic because the context calls this on
    // its own thread.
    openGLStarted.store (true);
}

// Nothing is drawn here; the attached context paints the components itself.
void BrelixPluginWindow::renderOpenGL() {}
void BrelixPluginWindow::openGLContextClosing() {}

//==================================================================================================
void BrelixPluginWindow::paint (juce::Graphics& g)
{
    // The window is opaque, so every pixel is filled first with one solid colour.
    g.fillAll (juce::Colour (backgroundColour));
}

