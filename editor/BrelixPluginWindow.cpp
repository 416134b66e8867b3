#include "BrelixPluginWindow.h"

#include "editor/BrelixEditor.h"
#include "editor/MainPanelLayout.h"
#include "editor/SyncedRateDetents.h"
#include "platform/OpenGLSupport.h"
#include "processor/BrelixProcessor.h"
#include "widgets/SharedData.h"

#include <algorithm>

namespace
{
namespace bp = BrelixParameter;
namespace layout = MainPanelLayout;

constexpr int tooltipDelayMs = 700;
constexpr int overlayDotsIntervalMs = 350;
constexpr int valueEditorCloseDelayMs = 100;

// The rounded boxes behind the selectors.
constexpr juce::uint32 boxOutline = 0xff000000;
constexpr juce::uint32 boxLowerEdge = 0xff333535;
constexpr juce::uint32 boxFill = 0xff18191a;

// The synced rates' detents, one per division of each parameter's own value-to-division map.
const SyncedRateDetents lfoDetents { 24, &BrelixProcessor::syncedRateIndexFor };
const SyncedRateDetents echoDetents { 21, &BrelixProcessor::echoSyncIndexFor };
const SyncedRateDetents arpeggiatorDetents { 24, &BrelixProcessor::syncedRateIndexFor };

// The effects' Enable parameters in the order the FX on/off switch remembers them.
constexpr int effectEnables[4] = { bp::FoldEnable, bp::FlangerEnable, bp::EchoEnable, bp::SpringEnable };

// The panel picture of each effect's tile, by effect (0 echo, 1 fold, 2 flanger, 3 spring).
constexpr int effectPictures[4] = { SharedImageSlot::echo, SharedImageSlot::wave, SharedImageSlot::flange, SharedImageSlot::spring };

bool isOn (const juce::AudioProcessorParameter* parameter) noexcept
{
    return parameter != nullptr && parameter->getValue() >= 0.5f;
}

/** Writes a parameter as one change gesture. */
void writeAsGesture (juce::AudioProcessorParameter* parameter, float value)
{
    if (parameter == nullptr)
        return;
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (value);
    parameter->endChangeGesture();
}

bool isSelectorKnob (const layout::KnobRow& row) noexcept
{
    return row.frames == 3 || row.frames == 4;
}
} // namespace

//==================================================================================================
BrelixPluginWindow::BrelixPluginWindow (BrelixProcessor& processorToUse, BrelixEditor& editorToUse)
    : tooltipWindow (&editorToUse, tooltipDelayMs),
      processor (processorToUse),
      editor (editorToUse)
{
    random.setSeedRandomly();
    // The window starts from the state as it stands; later outside changes show by the generation.
    seenStateGeneration = processor.getStateGeneration();

    setLookAndFeel (processor.lookAndFeel.get());

    openGLContext.setRenderer (this);
    openGLContext.setMultisamplingEnabled (true);
    if (settings.readMakerSwitches().accelerateGui)
        setAcceleratedDrawing (true);

    setSize (baseWidth, baseHeight);
    setOpaque (true);

    buildTopBar();
    buildMainPanel();

    startTimer (refreshTimer, processor.guiRefreshIntervalMs);

    for (auto* panel : std::initializer_list<juce::Component*> { &aboutPanel, &notificationPanel, &loadingOverlay })
    {
        addChildComponent (*panel);
        panel->setBounds (getLocalBounds());
    }
}

BrelixPluginWindow::~BrelixPluginWindow()
{
    // The context goes before anything it might still draw.
    openGLContext.detach();

    stopTimer (refreshTimer);
    stopTimer (storedStateTimer);
    loadingOverlay.stopTimer();

    setLookAndFeel (nullptr);
    optionsMenu.setLookAndFeel (nullptr);
    socialMenu.setLookAndFeel (nullptr);
    juce::PopupMenu::dismissAllActiveMenus();
}

//==================================================================================================
void BrelixPluginWindow::buildTopBar()
{
    knobList.clear();
    switchList.clear();
    keysAndArpGroup.clear();
    arpGroup.clear();
}

juce::Component& BrelixPluginWindow::placeOf (int place)
{
    if (place == layout::onWindow)
        return *this;
    return getEffectTile (place);
}

void BrelixPluginWindow::placeKnob (int index)
{
    const auto& row = layout::knobs[index];
    auto& knob = knobs[(size_t) index];
    auto* parameter = row.parameter != layout::noParameter ? processor.getParameterAt (row.parameter) : nullptr;

    placeOf (row.place).addAndMakeVisible (knob);
    knob.attachToParameter (parameter, processor.sharedData->getImage (row.picture), row.frames, row.x, row.y);
    if (isSelectorKnob (row))
        knob.setFrameParameter (parameter);
}

void BrelixPluginWindow::placeSwitch (int index)
{
    const auto& row = layout::switches[index];
    auto& button = switches[(size_t) index];
    const auto normal = processor.sharedData->getImage (row.normalPicture);
    const auto down = processor.sharedData->getImage (row.downPicture);

    placeOf (row.place).addAndMakeVisible (button);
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
    for (const auto& item : juce::StringArray::fromTokens (row.items, "|", ""))
    {
        if (item == "-")
            box.addSeparator();
        else
            box.addItemWithImage (item, id++);
    }
    box.attachToParameter (processor.getParameterAt (row.parameter), row.x, row.y - 1, row.width);
    box.addListeners (this, this);
    box.createArrowButtons();
}

void BrelixPluginWindow::placeEffectTiles()
{
    // The tiles stand in the processor's order; an order that does not name each effect once
    // shows them in their own order.
    std::array<int, 4> order {};
    for (size_t slot = 0; slot < 4; ++slot)
        order[slot] = processor.moduleOrder.storedOrder[slot].load();
    auto sorted = order;
    std::sort (sorted.begin(), sorted.end());
    if (sorted != std::array<int, 4> { 0, 1, 2, 3 })
        order = { 0, 1, 2, 3 };

    for (int slot = 0; slot < 4; ++slot)
    {
        const int effect = order[(size_t) slot];
        auto& tile = effectTiles[(size_t) effect];
        effectOrderStrip.addAndMakeVisible (tile);
        tile.setBounds (layout::effectTileBounds (slot));
        tile.setInterceptsMouseClicks (false, true);

        const auto picture = processor.sharedData->getImage (effectPictures[effect]);
        tile.addAndMakeVisible (tile.picture);
        tile.picture.toBack();
        tile.picture.setImage (picture, juce::RectanglePlacement::stretchToFit);
        tile.picture.setBounds (0, 0, picture.getWidth() / 2, picture.getHeight() / 2);
        tile.picture.setInterceptsMouseClicks (false, false);
    }
}

void BrelixPluginWindow::buildMainPanel()
{
    comboBoxList.clear();
    knobRings.clear();
    for (auto& labels : labelLists)
        labels.clear();
    // Every build applies the synced steps afresh.
    lfoSyncState = echoSyncState = arpeggiatorSyncState = -1;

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
    switches[layout::keysPageButton].onClick = [this] { showPage (0); };
    switches[layout::arpPageButton].onClick = [this] { showPage (1); };
    switches[layout::fxPageButton].onClick = [this] { showPage (2); };

    addAndMakeVisible (modLink);
    modLink.setBounds (layout::modLinkBounds);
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
    placeEffectTiles();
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

    fxPanelPicture.setImage (processor.sharedData->getImage (SharedImageSlot::indent), juce::RectanglePlacement::stretchToFit);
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

    configureWidgets();
    applySyncedSteps (true, true, true);

    storedStateDue = juce::Time::getMillisecondCounter() + (juce::uint32) storedStateDelayMs;
    startTimer (storedStateTimer, storedStateDelayMs);

    addAndMakeVisible (keyboard);
    keyboard.setBounds (layout::keyboardBounds);

    updatePageVisibility();
    ++numBuilds;
}

void BrelixPluginWindow::configureWidgets()
{
    const auto locked = processor.getLockedParameters();
    const bool swap = processor.swapMouseButtons;

    for (auto* knob : knobList)
    {
        const auto& row = layout::knobs[(size_t) (knob - knobs.data())];
        const bool onTile = row.place != layout::onWindow;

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
        knob->setBubbleOffset (1.0f, (float) (-row.bubbleRise - knob->getHeight()));
        knob->setSwapMouseButtons (swap);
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
        wheel.setSwapMouseButtons (swap);
    }
    knobs[layout::pitchWheel].setTooltip ("Pitch Wheel");
    knobs[layout::modWheel].setTooltip ("Mod Wheel");
    // A wheel step could only jolt the bend: the pitch wheel leaves the mouse wheel to its parent.
    knobs[layout::pitchWheel].setScrollWheelEnabled (false);

    for (auto* button : switchList)
    {
        button->addListeners (this, this);
        button->setScale (2);
        button->setSwapMouseButtons (swap);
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
        box->setSwapMouseButtons (swap);
        if (auto* parameter = box->getParameter())
            box->setLocked (locked.contains (parameter->getName (50)));
    }
}

//==================================================================================================
void BrelixPluginWindow::applySyncedSteps (bool lfo, bool echo, bool arpeggiator)
{
    struct SyncedKnob
    {
        bool wanted;
        int knob;
        int syncParameter;
        int& cachedState;
        const SyncedRateDetents& detents;
    };

    const SyncedKnob synced[] = {
        { lfo, layout::lfoSpeedKnob, bp::LfoSync, lfoSyncState, lfoDetents },
        { echo, layout::echoRateKnob, bp::EchoSync, echoSyncState, echoDetents },
        { arpeggiator, layout::arpeggiatorRateKnob, bp::ArpeggiatorSync, arpeggiatorSyncState, arpeggiatorDetents },
    };

    for (const auto& s : synced)
    {
        if (! s.wanted)
            continue;

        const int state = isOn (processor.getParameterAt (s.syncParameter)) ? 1 : 0;
        if (state == s.cachedState)
            continue;
        s.cachedState = state;

        auto& knob = knobs[(size_t) s.knob];
        if (state == 1)
        {
            knob.setRange (s.detents.createRange());
        }
        else
        {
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
    const int page = juce::jlimit (0, 2, processor.page.load());

    for (auto* c : keysAndArpGroup)
        c->setVisible (page == 0 || page == 1);
    keyboard.setVisible (page == 0);
    for (auto* c : arpGroup)
        c->setVisible (page == 1);
    for (auto* c : std::initializer_list<juce::Component*> { &effectOrderStrip, &fxPanelPicture, &switches[layout::fxOnOffSwitch] })
        c->setVisible (page == 2);

    switches[layout::keysPageButton].setToggleState (page == 0, juce::dontSendNotification);
    switches[layout::arpPageButton].setToggleState (page == 1, juce::dontSendNotification);
    switches[layout::fxPageButton].setToggleState (page == 2, juce::dontSendNotification);

    shownPage = page;
}

void BrelixPluginWindow::showPage (int page)
{
    processor.page.store (juce::jlimit (0, 2, page));
    updatePageVisibility();
}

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
    if (timerID == refreshTimer)
    {
        refresh();
    }
    else if (timerID == storedStateTimer)
    {
        // The framework's timers may fire early: the stored state waits its full time.
        const auto now = juce::Time::getMillisecondCounter();
        if (now < storedStateDue)
        {
            startTimer (storedStateTimer, (int) (storedStateDue - now));
            return;
        }
        applyStoredState();
        stopTimer (storedStateTimer);
    }
}

void BrelixPluginWindow::refresh()
{
    const auto generation = processor.getStateGeneration();
    if (generation != seenStateGeneration)
    {
        seenStateGeneration = generation;
        refreshAfterOutsideChange();
    }

    refreshWidgetsFromParameters();

    if (shownPage == 0 || shownPage == 1)
        refreshWheels();

    if (shownPage == 1)
    {
        applySyncedSteps (false, false, true);
        switches[layout::arpeggiatorNoteOrderSwitch].setEnabled (! isOn (processor.getParameterAt (bp::ArpeggiatorChord)));
    }
    else if (shownPage == 2)
    {
        const bool anyEffectOn = std::any_of (std::begin (effectEnables), std::end (effectEnables),
                                              [this] (int index) { return isOn (processor.getParameterAt (index)); });
        switches[layout::fxOnOffSwitch].setToggleState (anyEffectOn, juce::dontSendNotification);
        applySyncedSteps (false, true, false);
    }

    applySyncedSteps (true, false, false);

    // The learned controllers are redrawn only when the map reports a change. The flag is taken
    // before the table is read: a learn that lands meanwhile raises it again and shows at the
    // next refresh.
    if (processor.midiLearn.takeChanged())
        refreshLearnedControllers();
    settleArmedWidget();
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

void BrelixPluginWindow::refreshWheels()
{
    // A wheel in the user's hand is not pulled back to the engine.
    auto follow = [] (marlo::MarloKnob& wheel, float value)
    {
        if (wheel.isBeingDragged())
            return;
        wheel.setValue (juce::jlimit (0.0, 1.0, (double) value), juce::dontSendNotification);
        wheel.updateValueLabel();
    };

    follow (knobs[layout::pitchWheel], (processor.engine.pitchBend.load() + 1.0f) * 0.5f);
    follow (knobs[layout::modWheel], processor.engine.modWheel.load());
}

void BrelixPluginWindow::refreshAfterOutsideChange()
{
    refreshWidgetsFromParameters();
    applyLocksFromProcessor();
    updatePageVisibility();
}

void BrelixPluginWindow::applyStoredState()
{
    applyLocksFromProcessor();
    updatePageVisibility();
}

void BrelixPluginWindow::loadPreset (const juce::String& path)
{
    processor.loadPresetFile (path);
    refreshWidgetsFromParameters();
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

void BrelixPluginWindow::applyLocksFromProcessor()
{
    // Set and cleared: a restored state can unlock as well as lock.
    const auto locked = processor.getLockedParameters();
    forEachParameterWidget ([&locked] (marlo::ParameterWidget& widget, juce::AudioProcessorParameter& parameter)
                            { widget.setLocked (locked.contains (parameter.getName (50))); });
}

void BrelixPluginWindow::setAllLocks (bool shouldBeLocked)
{
    forEachParameterWidget ([shouldBeLocked] (marlo::ParameterWidget& widget, juce::AudioProcessorParameter&)
                            { widget.setLocked (shouldBeLocked); });
    updateLockedParameterList();
}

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

void BrelixPluginWindow::settleLearnView (marlo::ParameterWidget& widget, const juce::AudioProcessorParameter& parameter,
                                          bool isLearnTarget)
{
    const LearnView current { widget.learnedController, widget.learnState };
    const auto view = learnViewAfterChange (current, processor.midiLearn.getControllerForParameter (&parameter), isLearnTarget);
    widget.learnedController = view.controller;
    widget.learnState = view.state;
    widget.createPopupMenu();
}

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
    processor.midiLearn.armLearning (parameterIndexOf (chosenParameter));
}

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
        slider->setValue (0.5, juce::dontSendNotification);
        return;
    }

    if (auto* knob = dynamic_cast<marlo::MarloKnob*> (slider))
        if (auto* parameter = knob->getParameter())
            parameter->endChangeGesture();
}

void BrelixPluginWindow::buttonClicked (juce::Button* button)
{
    if (auto* marloButton = dynamic_cast<marlo::MarloButton*> (button))
        writeAsGesture (marloButton->getParameter(), marloButton->getToggleState() ? 1.0f : 0.0f);
}

void BrelixPluginWindow::comboBoxChanged (juce::ComboBox* comboBox)
{
    if (auto* box = dynamic_cast<marlo::MarloBox*> (comboBox); box != nullptr && box->getParameter() != nullptr)
    {
        if (box->getSelectedId() == 0)
            return;
        writeAsGesture (box->getParameter(), box->getSelectedItemValue());
    }

    for (auto* b : comboBoxList)
        b->updateFromParameter();
}

void BrelixPluginWindow::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Only the preset menu announces anything here (its path goes to loadPreset); until it is
    // part of the top bar, no other source loads a preset.
}

void BrelixPluginWindow::actionListenerCallback (const juce::String& message)
{
    namespace action = marlo::WidgetAction;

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
    recolouring = true;
    showLoadingOverlay();

    processor.sharedData->setBrightnessContrast (processor.brightness, processor.contrast, this,
                                                 [safe = juce::Component::SafePointer<BrelixPluginWindow> (this)]
                                                 {
                                                     if (safe != nullptr)
                                                         safe->finishRecolouring();
                                                 });
}

void BrelixPluginWindow::finishRecolouring()
{
    buildTopBar();
    buildMainPanel();
    hideLoadingOverlay();
    recolouring = false;
}

void BrelixPluginWindow::showLoadingOverlay()
{
    loadingOverlay.setVisible (true);
    loadingOverlay.toFront (false);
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
    if (shouldUseOpenGL && marlo::platform::canCreateOpenGLContext())
        openGLContext.attachTo (*this);
    else
        openGLContext.detach();
}

void BrelixPluginWindow::newOpenGLContextCreated()
{
    openGLStarted.store (true);
}

void BrelixPluginWindow::renderOpenGL() {}
void BrelixPluginWindow::openGLContextClosing() {}

//==================================================================================================
void BrelixPluginWindow::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (backgroundColour));
}
