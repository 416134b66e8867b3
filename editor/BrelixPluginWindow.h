#pragma once

#include <JuceHeader.h>

#include "editor/AboutWindow.h"
#include "editor/EditorDialogs.h"
#include "editor/MarloTopNotificationAmount.h"
#include "editor/NotificationWindow.h"
#include "editor/PresetFileActions.h"
#include "editor/PanelLabels.h"
#include "editor/RoutingWindow.h"
#include "editor/SeparatorGrid.h"
#include "editor/StandaloneHost.h"
#include "widgets/ComboboxSubmenu.h"
#include "processor/GlobalSettings.h"
#include "widgets/HalfSizePicture.h"
#include "widgets/LoadingOverlay.h"
#include "widgets/MarloBox.h"
#include "widgets/MarloButton.h"
#include "widgets/MarloKnob.h"
#include "widgets/MarloLabel.h"
#include "widgets/MarloMidiKeyboardComponent.h"
#include "widgets/PacedCalls.h"
#include "widgets/RoundedBox.h"
#include "widgets/SharedData.h"

#include <array>
#include <atomic>
#include <functional>
#include <utility>

class BrelixEditor;
class BrelixProcessor;

/**
    The instrument's whole interface: one component of 1100 x 715 units that the editor scales to
    its own size. It owns every widget and is the listener of every one of them: widgets never
    write a parameter themselves, the callbacks here do.

    Gestures: a knob drag is one change gesture from its start to its end with the values in
    between; a double-click reset and each mouse-wheel step of a knob are one gesture each (the
    knob brackets them with drag start and end); a switch click and a selector change are one
    gesture each. The two wheels write the engine's pitch bend and modulation directly; the pitch
    wheel springs back to the centre when released.

    Threads: everything runs on the message thread. Two timers poll the processor:
    - timer 0 (the processor's refresh interval, 55 ms), from construction to destruction, paced
      by the window's vertical blanks while it is on screen (PacedCalls: no wake-up of its own,
      and what it changes shows in the same frame as from a plain timer): when
      the processor's state generation moved (a host restore, a paste, a preset load) it first
      refreshes as after a preset load (controls, locks set and cleared, page), so no stale
      widget state is ever written back; then every widget follows its parameter, the wheels
      follow the engine unless they are being dragged, the synced knobs follow their sync
      switches, and the MIDI-learn map's changed flag is taken before the learned controllers
      are read, so no learn goes unshown.
    - timer 1, once 1000 ms after every build of the main panel: applies the processor's locks
      (setting and clearing them) and page.

    Locks: knobs, switches and selectors all lock; the processor's locked-parameter list is
    rebuilt from the widgets whenever one changes, and Lock All / Unlock All reach all three.

    MIDI learn: one widget at a time is armed; arming another disarms the first (its menu shows
    its binding again). A widget still "Learning..." whose parameter is no longer the learn
    target takes its state from its controller. The editor cancels learning when it closes.

    Recolouring runs on the image store's thread; its completion is posted to the message thread
    for this window only and dropped when the window is gone, so the worker never takes the
    message-manager lock and closing the editor during a pass touches nothing dead. The loading
    overlay covers the window meanwhile; the top bar and the main panel are then built again.

    OpenGL is optional: the context is attached to this window when the maker-wide switch asks for
    it and the display can give a context, and it is detached first at destruction. Otherwise the
    window draws through the normal renderer.

    The top bar (buildTopBar): the maker's logo and the product name (a click opens the social
    menu), the preset bar (previous, next, the preset menu, save, delete, randomizer) and, on the
    right, the notifications button with its count badge, the options button and the power
    switch, which comes first in the switch list, never locks (it reads as locked, so neither the
    randomizer nor Lock All moves it) and is made MIDI-learnable with the other switches.

    Dialogs and links go through seams: the preset bar's file chooser and boxes through
    setDialogs (by default the system's, owned by this window, so a box still open when the host
    closes the editor goes with it and answers nothing), the maker's pages through openLink, the
    standalone program through findStandaloneHost.

    The options menu (buildOptionsMenu, rebuilt before each showing) writes only the setting it
    changes, each to its own key, so two instances never undo each other's choices. The window
    takes the brightness and contrast last asked of the shared image store when it is built and
    after every recolouring; one built while a pass runs waits behind the overlay and is built
    again when the pass has published.

    The effect-order strip follows the processor's order when the panel is built, after every
    outside change of the state (the generation) and from timer 1; each tile shows its effect's
    Enable on the refresh. The on-screen keyboard plays into the processor's keyboard state.

    Labels: every build creates the captions, tick scales, clickable names, waveform symbols and
    knob rings afresh and lights those of every page from the current values; between builds the
    refresh lights what changed on the page shown (updateTickLabels). Titles and captions take
    colours that read on the pictures as the store has recoloured them (PanelLabels::
    legibleColour). Clicking a name or a waveform symbol writes its value as one change gesture.
*/
class BrelixPluginWindow : public juce::Component,
                           public juce::MultiTimer,
                           public juce::Slider::Listener,
                           public juce::Button::Listener,
                           public juce::ComboBox::Listener,
                           public juce::ChangeListener,
                           public juce::ActionListener,
                           public juce::OpenGLRenderer
{
public:
    BrelixPluginWindow (BrelixProcessor& processorToUse, BrelixEditor& editorToUse);
    ~BrelixPluginWindow() override;

    static constexpr int baseWidth = 1100;
    static constexpr int baseHeight = 715;
    // The store draws the half-size background over this same fill.
    static constexpr juce::uint32 backgroundColour = SharedData::backgroundBackdrop;

    enum TimerId
    {
        storedStateTimer = 1
    };
    static constexpr int storedStateDelayMs = 1000;

    //==============================================================================================
    /** Recolours the interface with the processor's brightness and contrast behind the loading
        overlay, then rebuilds the top bar and the main panel. */
    void applyBrightnessContrast();
    bool isRecolouring() const noexcept { return recolouring; }

    /** Empties the widget lists and the page groups, then builds the top bar. */
    void buildTopBar();
    /** Fills the options menu from the state as it is now. */
    void buildOptionsMenu();
    /** The notifications button's work: fills and shows the panel, then clears the count. */
    void showNotifications();
    /** Places and binds the main panel, then starts timer 1. */
    void buildMainPanel();
    /** How many times the main panel has been built (once by the constructor, once per
        recolouring). */
    int getNumBuilds() const noexcept { return numBuilds; }

    /** Shows the widgets of the processor's page. */
    void updatePageVisibility();
    /** Stores a page in the processor and shows it (the page buttons' action). */
    void showPage (int page);
    /** The page shown since the last updatePageVisibility, or -1 before the first. */
    int getShownPage() const noexcept { return shownPage; }

    /** Timer 0's work. */
    void refresh();
    /** What makes the refresh calls. */
    const marlo::PacedCalls& getRefreshCalls() const noexcept { return refreshCalls; }
    /** The background behind everything. */
    marlo::HalfSizePicture& getBackgroundPicture() noexcept { return topBarBackground; }
    /** Timer 1's work: locks and page from the processor. */
    void applyStoredState();

    /** Loads a preset file through the processor (locked parameters stay) and shows it at once,
        the effect tiles included. */
    void loadPreset (const juce::String& path);

    /** A new random sound in one step: every value is drawn first (RandomSound), then each
        control is set once through its widget with synchronous notification, so the listeners
        here write the parameters before anything else can run; the switches go first, so the
        synced knobs take their steps from the sync switches' new states. The six choice
        parameters are set through the host inside a gesture. Locked controls, Tune, the wheels
        and the drop-down selectors never move. */
    void randomize();
    /** The randomizer's generator, seeded randomly when the window is built. */
    juce::Random& getRandom() noexcept { return random; }

    /** Recolours the page labels, the name sets, the waveform symbols and the scales from the
        parameters; unless forced only what changed since it last showed. */
    void updateTickLabels (bool force);
    /** Recolours one scale for a normalised value (see PanelLabels::highlightTickLabels). */
    static bool highlightTickLabels (PanelLabels::TickSet& set, float value, bool force);

    /** Rebuilds the processor's locked-parameter list from the widgets' lock states. */
    void updateLockedParameterList();

    /** Attaches or detaches the OpenGL context; attaching does nothing when the display cannot
        give a context. */
    void setAcceleratedDrawing (bool shouldUseOpenGL);
    bool isAcceleratedDrawingAttached() const noexcept { return openGLContext.isAttached(); }
    /** True once the context has started rendering for this window. */
    bool hasOpenGLStarted() const noexcept { return openGLStarted.load(); }

    //==============================================================================================
    // The widgets, by their numbers on the panel (K0..K47, S0..S20, B0..B3).

    marlo::MarloKnob& getKnob (int index) { return knobs[(size_t) index]; }
    marlo::MarloButton& getSwitch (int index) { return switches[(size_t) index]; }
    marlo::MarloBox& getBox (int index) { return boxPairs[(size_t) index].box; }
    marlo::RoundedBox& getBoxBackground (int index) { return boxPairs[(size_t) index].background; }

    const juce::Array<marlo::MarloKnob*>& getKnobList() const noexcept { return knobList; }
    const juce::Array<marlo::MarloButton*>& getSwitchList() const noexcept { return switchList; }
    const juce::Array<marlo::MarloBox*>& getComboBoxList() const noexcept { return comboBoxList; }

    /** The tile of an effect (0 echo, 1 fold, 2 flanger, 3 spring) that carries its controls. */
    Module& getEffectTile (int effect) { return effectOrderStrip.getModule (effect); }
    RoutingWindow& getEffectOrderStrip() noexcept { return effectOrderStrip; }
    juce::Component& getFxPanelPicture() noexcept { return fxPanelPicture; }
    marlo::MarloMidiKeyboardComponent& getKeyboard() noexcept { return keyboard; }

    /** The nine buttons of the top bar, in their order. */
    enum TopBarButton
    {
        logoButtonId,
        previousButtonId,
        nextButtonId,
        saveButtonId,
        deleteButtonId,
        randomizerButtonId,
        notificationsButtonId,
        optionsButtonId,
        bypassButtonId,
        numTopBarButtons
    };
    marlo::MarloButton& getTopBarButton (TopBarButton which) noexcept { return *topBarButtons()[(size_t) which]; }
    marlo::ComboboxSubmenu& getPresetMenu() noexcept { return presetMenu; }
    marlo::PresetFileActions& getPresetActions() noexcept { return *presetActions; }
    marlo::MarloTopNotificationAmount& getNotificationBadge() noexcept { return notificationBadge; }
    marlo::NotificationWindow& getNotificationPanel() noexcept { return notificationPanel; }
    AboutWindow& getAboutPanel() noexcept { return aboutPanel; }
    const juce::PopupMenu& getOptionsMenu() const noexcept { return optionsMenu; }
    const juce::PopupMenu& getSocialMenu() const noexcept { return socialMenu; }
    const juce::Label& getProductNameLabel() const noexcept { return productName; }

    /** Replaces the preset bar's file chooser and boxes (tests answer them without a dialog). */
    void setDialogs (std::unique_ptr<marlo::EditorDialogs> dialogs);

    /** Opens one of the maker's pages: by default through the platform launcher, with a box
        showing the address when nothing can be started. */
    std::function<void (const juce::String&)> openLink;

    /** The standalone program's window, or nullptr (always in a plug-in). Asked each time the
        options menu is built, since the program may rebuild its window's content. */
    std::function<marlo::StandaloneHost*()> findStandaloneHost;

    /** The maker's pages of the social menu and of the options menu (settings of the build). */
    struct MakerPage
    {
        juce::String text;
        juce::String address;
    };
    /** The web site first, then the five services. */
    static std::array<MakerPage, 6> getMakerPages();

    /** The brightness and contrast steps of the appearance menu. */
    struct ColourStep
    {
        const char* text;
        float value;
    };
    static const ColourStep colourSteps[13];

    /** The window sizes of the options menu: the scale chosen and the range that ticks it. */
    struct SizeChoice
    {
        const char* text;
        double scale;
    };
    static const SizeChoice sizeChoices[3];
    /** The choice that a window scale ticks (0, 1, 2), or -1 for none. */
    static int sizeChoiceFor (double windowScale) noexcept;

    /** The labels of one of the twelve lists, in creation order. */
    const juce::OwnedArray<MarloLabel>& getLabels (PanelLabels::List list) const { return labelLists[(size_t) list]; }
    /** The scale of a knob (empty for a knob without one). */
    const PanelLabels::TickSet& getTickSet (int knob) const { return tickSets[(size_t) juce::jlimit (0, 47, knob)]; }
    /** The clickable names of a control, or nullptr. */
    const PanelLabels::NameSetLabels* getNameSet (PanelLabels::ControlRef control) const;
    WaveformIcon& getWaveformIcon (int shape) { return waveformIcons[(size_t) juce::jlimit (0, 2, shape)]; }
    const juce::OwnedArray<KnobIncrements>& getKnobRings() const noexcept { return knobRings; }
    marlo::LoadingOverlay& getLoadingOverlay() noexcept { return loadingOverlay; }

    //==============================================================================================
    /** What a widget shows of its MIDI-learn binding: the controller (-1 none) and the learn
        state (0 unbound, 1 learning, 2 bound). */
    struct LearnView
    {
        int controller = -1;
        int state = 0;

        bool operator== (const LearnView& other) const noexcept { return controller == other.controller && state == other.state; }
    };

    /** The view a widget takes after the map changed, given the controller the map now binds to
        its parameter and whether that parameter is still the learn target. A widget still
        learning for the target keeps learning; one whose parameter is no longer the target (its
        controller arrived, or another widget was armed) takes its state from its controller. */
    static LearnView learnViewAfterChange (LearnView current, int mappedController, bool isLearnTarget) noexcept;

    //==============================================================================================
    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void timerCallback (int timerID) override;

    void sliderValueChanged (juce::Slider* slider) override;
    void sliderDragStarted (juce::Slider* slider) override;
    void sliderDragEnded (juce::Slider* slider) override;
    void buttonClicked (juce::Button* button) override;
    void buttonStateChanged (juce::Button*) override {}
    void comboBoxChanged (juce::ComboBox* box) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void actionListenerCallback (const juce::String& message) override;

    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;

private:
    struct BoxPair
    {
        marlo::MarloBox box;
        marlo::RoundedBox background;
    };

    template <size_t... Index>
    static std::array<marlo::MarloKnob, sizeof...(Index)> makeKnobs (std::index_sequence<Index...>)
    {
        return { { marlo::MarloKnob ("K" + juce::String ((int) Index))... } };
    }

    void placeKnob (int index);
    void placeSwitch (int index);
    void placeBox (int index);
    juce::Component& controlComponent (PanelLabels::ControlRef control);
    juce::Component& labelParent (PanelLabels::Parent parent);
    MarloLabel& addLabel (PanelLabels::List list, const juce::String& text, juce::Rectangle<int> bounds);
    void buildLabels();
    void addTickLabels (int knob, PanelLabels::TickSet& set, const std::vector<const char*>& texts);
    void addKnobIncrements (int knob, int count, int kind);
    void addNameSet (const PanelLabels::NameSet& set, PanelLabels::NameSetLabels& labels);
    void showLabelsOfPage (int page);
    void configureWidgets();
    juce::Component& placeOf (int place);

    void applySyncedSteps (bool lfo, bool echo, bool arpeggiator);
    void applyLocksFromProcessor();
    void setAllLocks (bool shouldBeLocked);
    void switchEffectsOnOrOff();
    /** The FX on/off switch shows on exactly while an effect is on. */
    void showEffectsOnOffState();

    void armLearning();
    void removeLearnedControllers();
    void settleLearnView (marlo::ParameterWidget& widget, const juce::AudioProcessorParameter& parameter, bool isLearnTarget);
    void settleArmedWidget();
    int parameterIndexOf (const juce::AudioProcessorParameter* parameter) const;

    /** Calls fn (widget, parameter) for every knob, then every switch, then every selector of
        the lists that has a parameter. */
    void forEachParameterWidget (const std::function<void (marlo::ParameterWidget&, juce::AudioProcessorParameter&)>& fn);

    void refreshWidgetsFromParameters();
    void refreshWheels();
    void refreshAfterOutsideChange();
    void refreshLearnedControllers();
    void finishRecolouring();
    std::function<void()> picturesReadyCallback();
    void showPictures (SharedData::ImageSet set);
    void loadButtonImages();
    void placeTopBarButton (marlo::MarloButton& button, int picture, int x, int y, const char* title);
    void buildSocialMenu();
    void showPreviousPreset();
    void showOptionsMenu();
    void showSocialMenu();
    /** Takes the colours of the store's newest request into the processor (what the options
        menu ticks, and what the pictures show once the store hands them out). */
    void takeNewestColours();
    /** The swap-mouse-buttons setting onto the knob, switch and selector lists: at every build and
        when the option is chosen. */
    void applySwapMouseButtons();
    std::array<marlo::MarloButton*, numTopBarButtons> topBarButtons() noexcept;
    void showLoadingOverlay();
    void hideLoadingOverlay();
    /** Puts the about panel, the notification panel and the loading overlay (topmost) above
        every other child. */
    void keepPanelsOnTop();

    //==============================================================================================
    // Members in the order of their construction; they are destroyed in the reverse order.

    // The shared store's pictures of the last build (all invalid until they first arrive).
    SharedData::ImageSet pictures;

    // Full-window panels, added last so they lie above everything and hidden until shown.
    marlo::LoadingOverlay loadingOverlay;
    AboutWindow aboutPanel;
    marlo::NotificationWindow notificationPanel;

    // Top bar (filled by buildTopBar once it exists): background, the two menus, the pictures of
    // the eight visible buttons (off and on), the product name, the logo, the two framed boxes,
    // the count badge, the preset menu and the nine buttons (logo, previous, next, save, delete,
    // randomizer, notifications, options, bypass).
    marlo::HalfSizePicture topBarBackground;
    juce::PopupMenu optionsMenu;
    juce::PopupMenu socialMenu;
    std::array<juce::Image, 16> topBarPictures;
    juce::Label productName;
    std::unique_ptr<juce::Drawable> logo;
    std::array<marlo::MarloTopBox, 2> topBoxes;
    marlo::MarloTopNotificationAmount notificationBadge;
    marlo::ComboboxSubmenu presetMenu;
    marlo::MarloButton logoButton, previousPresetButton, nextPresetButton, savePresetButton, deletePresetButton,
        randomizeButton, notificationsButton, optionsButton, bypassSwitch;

    // Main panel. The knob list holds the panel's knobs other than the two wheels, the switch
    // list the top bar's power switch first and then the panel's parameter switches.
    juce::Array<marlo::MarloKnob*> knobList;
    std::array<marlo::MarloKnob, 48> knobs = makeKnobs (std::make_index_sequence<48>());
    juce::Array<marlo::MarloButton*> switchList;
    std::array<marlo::MarloButton, 21> switches;
    juce::Array<juce::Component*> keysAndArpGroup;
    juce::Array<juce::Component*> arpGroup;
    juce::ImageComponent fxPanelPicture;
    // The effect-order strip with its four tiles, which carry the effects' controls.
    RoutingWindow effectOrderStrip;
    SeparatorGrid separatorGrid;
    std::array<BoxPair, 4> boxPairs;
    int lfoSyncState = -1, echoSyncState = -1, arpeggiatorSyncState = -1;
    Link link;
    ModLink modLink;
    RoundedRectangleArp arpeggiatorFrame;
    juce::Array<marlo::MarloBox*> comboBoxList;
    // Captions, tick labels and selector labels; each knob's scale and each control's names (by
    // their place in PanelLabels::nameSets) point into the lists. The values they last showed
    // outlive a build, which recolours everything anyway.
    std::array<juce::OwnedArray<MarloLabel>, PanelLabels::numLists> labelLists;
    std::array<WaveformIcon, 3> waveformIcons;
    juce::OwnedArray<KnobIncrements> knobRings;
    std::array<PanelLabels::TickSet, 48> tickSets;
    std::vector<PanelLabels::NameSetLabels> nameSetLabels;
    int shownLabelPage = -1, shownFxOn = -1, shownWaveform = -1;

    // A child of the editor, so no top-level window of its own ever appears in a host.
    juce::TooltipWindow tooltipWindow;
    juce::Random random;
    /** The processor's: a switch whose save failed stays there for the next save, also when
        the window has gone. */
    marlo::GlobalSettings& settings;
    BrelixProcessor& processor;
    BrelixEditor& editor;
    juce::OpenGLContext openGLContext;
    marlo::MarloMidiKeyboardComponent keyboard;

    // Bookkeeping of the timers, the builds and MIDI learn.
    juce::uint32 seenStateGeneration = 0;
    juce::uint32 storedStateDue = 0;
    int shownPage = -1;
    int numBuilds = 0;
    bool recolouring = false;
    marlo::ParameterWidget* armedWidget = nullptr;
    juce::AudioProcessorParameter* armedParameter = nullptr;
    std::atomic<bool> openGLStarted { false };

    // Timer 0: the refresh, on the window's vertical blanks while it is on screen.
    marlo::PacedCalls refreshCalls { *this, [this] { refresh(); } };

    // The preset bar's save and delete, with the dialogs they ask through; they go first.
    std::unique_ptr<marlo::PresetFileActions> presetActions;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrelixPluginWindow)
};
