#pragma once

#include <JuceHeader.h>

#include "editor/SeparatorGrid.h"
#include "processor/GlobalSettings.h"

#include <array>
#include <atomic>

class BrelixEditor;
class BrelixProcessor;

namespace marlo
{
class MarloKnob;
class MarloButton;
class MarloBox;
} // namespace marlo

/**
    The instrument's whole interface: one component of 1100 x 715 units that the editor scales to
    its own size. It owns every widget; nothing is pushed to it from the processor.

    Threads: everything runs on the message thread. Two timers poll the processor:
    - timer 0 (the processor's refresh interval, 55 ms), from construction to destruction: when
      the processor's state generation moved (a host restore, a paste, a preset load) it first
      refreshes as after a preset load (controls, locks both ways, page, effect order), so no
      stale widget state is ever written back; then the widgets follow their parameters, and the
      MIDI-learn map's changed flag is taken before the learned controllers are read, so no learn
      goes unshown.
    - timer 1, once 1000 ms after every build of the main panel: applies the processor's locks
      (setting and clearing them), effect order and page.

    Recolouring runs on the image store's thread; its completion is posted to the message thread
    for this window only and dropped when the window is gone, so the worker never takes the
    message-manager lock and closing the editor during a pass touches nothing dead.

    OpenGL is optional: the context is attached to this window when the maker-wide switch asks for
    it and the display can give a context, and it is detached first at destruction. Otherwise the
    window draws through the normal renderer.
*/
class BrelixPluginWindow : public juce::Component,
                           public juce::MultiTimer,
                           public juce::OpenGLRenderer
{
public:
    BrelixPluginWindow (BrelixProcessor& processorToUse, BrelixEditor& editorToUse);
    ~BrelixPluginWindow() override;

    static constexpr int baseWidth = 1100;
    static constexpr int baseHeight = 715;
    static constexpr juce::uint32 backgroundColour = 0xff2c2c2d;

    enum TimerId
    {
        refreshTimer = 0,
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
    /** Timer 1's work: locks, effect order and page from the processor. */
    void applyStoredState();

    /** Attaches or detaches the OpenGL context; attaching does nothing when the display cannot
        give a context. */
    void setAcceleratedDrawing (bool shouldUseOpenGL);
    bool isAcceleratedDrawingAttached() const noexcept { return openGLContext.isAttached(); }
    /** True once the context has started rendering for this window. */
    bool hasOpenGLStarted() const noexcept { return openGLStarted.load(); }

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
    void timerCallback (int timerID) override;

    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;

private:
    void refreshAfterOutsideChange();
    void refreshLearnedControllers();
    void finishRecolouring();
    void showLoadingOverlay();
    void hideLoadingOverlay();

    //==============================================================================================
    // Members in the order of their construction; they are destroyed in the reverse order.

    // Full-window panels, added last so they lie above everything and hidden until shown. The
    // overlay is a plain component that blocks the mouse until the widget kit's LoadingOverlay
    // takes its place (showLoadingOverlay and hideLoadingOverlay are where it is driven); the
    // about and notification panels are stand-ins until their own classes take their places.
    juce::Component loadingOverlay;
    juce::Component aboutPanel;
    juce::Component notificationPanel;

    // Top bar: the members of JUCE types are here; the preset menu, the two top boxes, the count
    // badge and the nine buttons join them with their classes.
    juce::ImageComponent topBarBackground;
    juce::PopupMenu optionsMenu;
    juce::PopupMenu socialMenu;
    juce::Label productName;
    std::unique_ptr<juce::Drawable> logo;

    // Main panel. The knob list holds the panel's knobs other than the two wheels, the switch
    // list the top bar's power switch first and then the panel's parameter switches; the 48
    // knobs, 21 switches and four box pairs join with the widget kit.
    juce::Array<marlo::MarloKnob*> knobList;
    juce::Array<marlo::MarloButton*> switchList;
    juce::Array<juce::Component*> keysAndArpGroup;
    juce::Array<juce::Component*> arpGroup;
    juce::ImageComponent fxPanelPicture;
    juce::Component effectOrderStrip;  // a stand-in until the effect-order strip takes its place
    SeparatorGrid separatorGrid;
    int lfoSyncState = -1, echoSyncState = -1, arpeggiatorSyncState = -1;
    Link link;
    ModLink modLink;
    RoundedRectangleArp arpeggiatorFrame;
    juce::Array<marlo::MarloBox*> comboBoxList;
    // The twelve label lists and the tick-label sets join with the panel labels.
    std::array<WaveformIcon, 3> waveformIcons;
    juce::OwnedArray<KnobIncrements> knobRings;

    // A child of the editor, so no top-level window of its own ever appears in a host.
    juce::TooltipWindow tooltipWindow;
    juce::Random random;
    marlo::GlobalSettings settings;
    BrelixProcessor& processor;
    BrelixEditor& editor;
    juce::OpenGLContext openGLContext;
    juce::Component keyboard;  // a stand-in until the on-screen keyboard takes its place

    // Bookkeeping of the timers and the builds.
    juce::uint32 seenStateGeneration = 0;
    int shownPage = -1;
    int numBuilds = 0;
    bool recolouring = false;
    std::atomic<bool> openGLStarted { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrelixPluginWindow)
};
