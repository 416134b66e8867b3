#include "BrelixPluginWindow.h"

#include "editor/BrelixEditor.h"
#include "platform/OpenGLSupport.h"
#include "processor/BrelixProcessor.h"
#include "widgets/SharedData.h"

namespace
{
// Main-panel places that the decorations and the page areas take, in window units.
const juce::Rectangle<int> linkBounds { 618, 444, 53, 8 };
const juce::Rectangle<int> modLinkBounds { 77, 538, 80, 166 };
const juce::Rectangle<int> arpeggiatorFrameBounds { 189, 538, 833, 166 };
const juce::Rectangle<int> fxPanelBounds { 116, 533, 932, 178 };
const juce::Rectangle<int> effectOrderStripBounds { 122, 541, 919, 175 };
const juce::Rectangle<int> keyboardBounds { 160, 537, 899, 168 };

constexpr int tooltipDelayMs = 700;
} // namespace

//==================================================================================================
BrelixPluginWindow::BrelixPluginWindow (BrelixProcessor& processorToUse, BrelixEditor& editorToUse)
    : tooltipWindow (&editorToUse, tooltipDelayMs),
      processor (processorToUse),
      editor (editorToUse)
{
    loadingOverlay.setAlwaysOnTop (true);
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

    for (auto* panel : { &aboutPanel, &notificationPanel, &loadingOverlay })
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

void BrelixPluginWindow::buildMainPanel()
{
    comboBoxList.clear();
    knobRings.clear();

    addAndMakeVisible (separatorGrid);
    separatorGrid.setBounds (getLocalBounds());
    separatorGrid.setInterceptsMouseClicks (false, false);

    addAndMakeVisible (link);
    link.setBounds (linkBounds);

    // The wheel section of the keys and arpeggiator pages.
    addAndMakeVisible (modLink);
    modLink.setBounds (modLinkBounds);
    keysAndArpGroup.add (&modLink);

    // The arpeggiator page.
    addAndMakeVisible (arpeggiatorFrame);
    arpeggiatorFrame.setBounds (arpeggiatorFrameBounds);
    arpGroup.add (&arpeggiatorFrame);

    // The effects page: the recessed panel (drawn at half its picture's size), the strip above it.
    fxPanelPicture.setImage (processor.sharedData->getImage (SharedImageSlot::indent), juce::RectanglePlacement::stretchToFit);
    fxPanelPicture.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (fxPanelPicture);
    fxPanelPicture.setBounds (fxPanelBounds);
    addAndMakeVisible (effectOrderStrip);
    effectOrderStrip.setBounds (effectOrderStripBounds);

    for (auto* decoration : std::initializer_list<juce::Component*> { &link, &modLink, &arpeggiatorFrame })
        decoration->setInterceptsMouseClicks (false, false);

    startTimer (storedStateTimer, storedStateDelayMs);

    addAndMakeVisible (keyboard);
    keyboard.setBounds (keyboardBounds);

    updatePageVisibility();
    ++numBuilds;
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
    effectOrderStrip.setVisible (page == 2);
    fxPanelPicture.setVisible (page == 2);

    shownPage = page;
}

void BrelixPluginWindow::showPage (int page)
{
    processor.page.store (juce::jlimit (0, 2, page));
    updatePageVisibility();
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

    // The learned controllers are redrawn only when the map reports a change. The flag is taken
    // before the table is read: a learn that lands meanwhile raises it again and shows at the
    // next refresh.
    if (processor.midiLearn.takeChanged())
        refreshLearnedControllers();
}

void BrelixPluginWindow::refreshLearnedControllers()
{
    // Each widget with a parameter takes learnViewAfterChange of its binding and rebuilds its
    // menu; the widget lists are empty until the panel's widgets are placed.
}

void BrelixPluginWindow::refreshAfterOutsideChange()
{
    updatePageVisibility();
}

void BrelixPluginWindow::applyStoredState()
{
    updatePageVisibility();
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
}

void BrelixPluginWindow::hideLoadingOverlay()
{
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
