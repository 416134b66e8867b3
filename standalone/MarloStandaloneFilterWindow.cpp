/*
 * Builds the main window around the plugin holder. The window creates the holder; a content
 * component then creates the processor's editor and keeps its own size equal to the editor as
 * drawn. A constrainer applies the editor's size limits to the whole window, frame included. The
 * window position and the processor's state live in the shared settings under fixed keys: the
 * position is read at construction and written in the destructor, and the state key is cleared on
 * reset. The Options button opens a menu whose choice is handled after it closes, either
 * forwarding to the holder's dialogs or tearing down the content and processor and rebuilding both
 * in order.
 */
#include "MarloStandaloneFilterWindow.h"

#include "processor/BrelixProcessor.h"

#include <DesktopBinaryData.h>

namespace marlo
{
namespace
{
const char* const windowXKey = "windowX";
const char* const windowYKey = "windowY";
const char* const filterStateKey = "filterState";
// Default returned for a missing position key; startPosition treats it as "never stored".
constexpr int unsetPosition = -100;
} // namespace

//==================================================================================================
/** Holds the editor and keeps its own size equal to the editor's size as drawn (the editor may
    scale itself by a transform); the window follows its content. */
class MarloStandaloneFilterWindow::MainContentComponent : public juce::Component,
                                                         private juce::ComponentListener
{
public:
    // The holder must already hold a processor, since the editor is created from it in the
    // initializer list.
    explicit MainContentComponent (MarloStandaloneFilterWindow& window)
        : owner (window),
          editor (createEditorFor (*window.getPluginHolder()->processor))
    {
        // Listening to the editor lets the content follow any size or transform change the editor
        // makes on its own.
        editor->addComponentListener (this);
        sizeToEditor();
        addAndMakeVisible (editor.get());
    }

    ~MainContentComponent() override
    {
        editor->removeComponentListener (this);

        // The processor is told its editor is going before the editor is destroyed; the null
        // checks cover a holder or processor that no longer exists.
        if (auto* holder = owner.getPluginHolder(); holder != nullptr && holder->processor != nullptr)
            holder->processor->editorBeingDeleted (editor.get());

        editor = nullptr;
    }

    juce::AudioProcessorEditor* getEditor() const noexcept { return editor.get(); }

    void resized() override
    {
        // The content's corner is mapped back through the inverse of the editor's transform, so
        // that after the transform is applied the editor's drawn corner lands on the content's
        // corner.
        const auto topLeft = getLocalBounds().getTopLeft().toFloat().transformedBy (editor->getTransform().inverted()).roundToInt();

        // While the content follows a change the editor made, the editor is only repositioned, so
        // the change is not fed back into it; otherwise the content's area, in the editor's own
        // coordinates, goes through the editor's constraints.
        if (preventResizingEditor)
            editor->setTopLeftPosition (topLeft);
        else
            editor->setBoundsConstrained (editor->getLocalArea (this, getLocalBounds()).withPosition (topLeft));
    }

private:
    static juce::AudioProcessorEditor* createEditorFor (juce::AudioProcessor& processor)
    {
        // A null result from createEditorIfNeeded falls through to the generic parameter editor,
        // as does a processor without an editor.
        if (! showGenericEditor && processor.hasEditor())
            if (auto* own = processor.createEditorIfNeeded())
                return own;

        return new juce::GenericAudioProcessorEditor (processor);
    }

    void componentMovedOrResized (juce::Component&, bool, bool) override
    {
        // The flag, reset when the scope ends, tells resized that this size change came from the
        // editor.
        const juce::ScopedValueSetter<bool> scope (preventResizingEditor, true);
        sizeToEditor();
    }

    void sizeToEditor()
    {
        // The editor's bounds as they appear here, transform included.
        const auto area = getLocalArea (editor.get(), editor->getLocalBounds());
        setSize (area.getWidth(), area.getHeight());
    }

    MarloStandaloneFilterWindow& owner;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    bool preventResizingEditor = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainContentComponent)
};

//==================================================================================================
void MarloStandaloneFilterWindow::DecoratorConstrainer::checkBounds (juce::Rectangle<int>& bounds,
                                                                     const juce::Rectangle<int>& previousBounds,
                                                                     const juce::Rectangle<int>& limits,
                                                                     bool isStretchingTop, bool isStretchingLeft,
                                                                     bool isStretchingBottom, bool isStretchingRight)
{
    // Without content, an editor or an editor constrainer, the base class's ordinary rules apply.
    auto* editor = contentComponent != nullptr ? contentComponent->getEditor() : nullptr;
    auto* editorConstrainer = editor != nullptr ? editor->getConstrainer() : nullptr;

    if (editorConstrainer == nullptr)
    {
        juce::ComponentBoundsConstrainer::checkBounds (bounds, previousBounds, limits, isStretchingTop,
                                                       isStretchingLeft, isStretchingBottom, isStretchingRight);
        return;
    }

    // The border is the native frame, when the peer reports one, plus the window's border around
    // its content, so the editor's constrainer sees only the editor's area; for example, a
    // 30-pixel top border turns a 400x330 window into a 400x300 editor area.
    juce::BorderSize<int> border;

    if (auto* peer = owner.getPeer())
        if (const auto frame = peer->getFrameSizeIfPresent())
            border = *frame;

    border = border.addedTo (owner.getContentComponentBorder());

    const auto requested = bounds;
    auto reduced = border.subtractedFrom (bounds);
    const auto reducedPrevious = border.subtractedFrom (previousBounds);

    editorConstrainer->checkBounds (reduced, reducedPrevious, limits, isStretchingTop, isStretchingLeft,
                                    isStretchingBottom, isStretchingRight);

    // The border is added back and the requested position restored, since constraining may have
    // moved the reduced rectangle's origin.
    bounds = border.addedTo (reduced).withPosition (requested.getPosition());

    // The edges that are not dragged stay where they were.
    if (isStretchingTop && ! isStretchingBottom)
        bounds.setY (previousBounds.getBottom() - bounds.getHeight());
    else if (isStretchingBottom && ! isStretchingTop)
        bounds.setY (previousBounds.getY());

    // For example, with the previous right edge at 800 and the left edge dragged until the
    // constrained width is 500, x becomes 300.
    if (isStretchingLeft && ! isStretchingRight)
        bounds.setX (previousBounds.getRight() - bounds.getWidth());
    else if (isStretchingRight && ! isStretchingLeft)
        bounds.setX (previousBounds.getX());
}

//==================================================================================================
MarloStandaloneFilterWindow::MarloStandaloneFilterWindow (const juce::String& title, juce::Colour backgroundColour,
                                                          juce::PropertySet* settingsToUse,
                                                          MarloStandalonePluginHolder::DeviceManagerSetup setUpDeviceManager)
    : juce::DocumentWindow (title, backgroundColour, juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton),
      optionsButton ("Options"),
      settings (settingsToUse)
{
    // The native title bar is turned off when the generic editor is forced.
    setUsingNativeTitleBar (! showGenericEditor);
    // With this constrainer installed, every resize of the window passes through checkBounds
    // above.
    setConstrainer (&decoratorConstrainer);
    setTitleBarButtonsRequired (juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, false);

    const auto icon = juce::ImageCache::getFromMemory (DesktopBinaryData::brelix_png, DesktopBinaryData::brelix_pngSize);
    // A missing or undecodable image leaves the window without an icon of its own.
    if (icon.isValid())
        setIcon (icon);

    juce::Component::addAndMakeVisible (optionsButton);
    optionsButton.addListener (this);
    // The menu opens as the button is pressed rather than on release.
    optionsButton.setTriggeredOnMouseDown (true);

    // The holder must exist before showNewContent, whose content builds the editor from the
    // holder's processor.
    pluginHolder = std::make_unique<MarloStandalonePluginHolder> (settings, juce::String(),
                                                                  juce::Array<MarloStandalonePluginHolder::PluginInOuts>(),
                                                                  std::move (setUpDeviceManager));

    showNewContent();

    // The content has already sized the window, so the stored or centred position is computed for
    // the real size and then kept within the constraints.
    setBoundsConstrained (getBounds().withPosition (startPositionFromSettings()));

    // Whether the window can be resized follows the editor that showNewContent just created.
    if (auto* editor = pluginHolder->processor->getActiveEditor())
        setResizable (editor->isResizable(), false);
}

MarloStandaloneFilterWindow::~MarloStandaloneFilterWindow()
{
    if (settings != nullptr)
    {
        settings->setValue (windowXKey, getX());
        settings->setValue (windowYKey, getY());
    }

    // Audio stops first. The constrainer then forgets the content, and the content and its editor
    // are deleted while the holder and processor still exist. Only then is the holder released.
    pluginHolder->stopPlaying();
    decoratorConstrainer.setMainContentComponent (nullptr);
    clearContentComponent();
    pluginHolder = nullptr;
}

juce::AudioProcessorEditor* MarloStandaloneFilterWindow::getEditor() const
{
    // Null when the content has been cleared or is of another type.
    if (auto* content = dynamic_cast<MainContentComponent*> (getContentComponent()))
        return content->getEditor();

    return nullptr;
}

void MarloStandaloneFilterWindow::showNewContent()
{
    auto* content = new MainContentComponent (*this);
    // The constrainer is pointed at the content before the window takes it, so any resize that
    // setContentOwned triggers already sees the editor's limits; true makes the window follow the
    // content's size.
    decoratorConstrainer.setMainContentComponent (content);
    setContentOwned (content, true);
}

//==================================================================================================
juce::Point<int> MarloStandaloneFilterWindow::startPosition (juce::Point<int> stored, juce::Point<int> size,
                                                             const juce::Array<DisplayArea>& displays)
{
    // With no display reported the window goes to the origin.
    if (displays.isEmpty())
        return { 0, 0 };

    // Both coordinates must have been stored; if either is missing, the window is centred as on a
    // first start.
    if (stored.x != unsetPosition && stored.y != unsetPosition)
    {
        const juce::Rectangle<int> window (stored.x, stored.y, size.x, size.y);
        int chosen = 0;
        juce::int64 largestOverlap = -1;

        for (int i = 0; i < displays.size(); ++i)
        {
            const auto overlap = displays.getReference (i).totalArea.getIntersection (window);
            // The product is taken in 64 bits so very large rectangles cannot overflow.
            const auto amount = (juce::int64) overlap.getWidth() * overlap.getHeight();

            // The >= lets a later display win a tie, and the start at -1 means even a zero overlap
            // selects a display: the last one when none overlaps.
            if (amount >= largestOverlap)
            {
                chosen = i;
                largestOverlap = amount;
            }
        }

        const auto area = displays.getReference (chosen).userArea;
        // jmax keeps the upper bound no lower than the lower one, so a window larger than the area
        // is pinned to its top-left; for example, an area spanning x 0 to 1920, width 600 and
        // stored x 1500 give x 1320.
        return { juce::jlimit (area.getX(), juce::jmax (area.getX(), area.getRight() - size.x), stored.x),
                 juce::jlimit (area.getY(), juce::jmax (area.getY(), area.getBottom() - size.y), stored.y) };
    }

    // Without a stored position the window is centred on the main display's user area, or on the
    // first display's if none is marked main; for example, area 0,0 1920x1080 and size 600x400
    // give (660, 340).
    auto area = displays.getReference (0).userArea;

    for (const auto& display : displays)
    {
        if (display.isMain)
        {
            area = display.userArea;
            break;
        }
    }

    return { area.getX() + area.getWidth() / 2 - size.x / 2, area.getY() + area.getHeight() / 2 - size.y / 2 };
}

juce::Point<int> MarloStandaloneFilterWindow::startPositionFromSettings() const
{
    // Without a settings store both coordinates stay unset, so the window is centred.
    juce::Point<int> stored { unsetPosition, unsetPosition };

    if (settings != nullptr)
        stored = { settings->getIntValue (windowXKey, unsetPosition), settings->getIntValue (windowYKey, unsetPosition) };

    juce::Array<DisplayArea> displays;

    // The desktop's displays are copied into plain areas so that startPosition depends only on its
    // arguments.
    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        displays.add ({ display.totalArea, display.userArea, display.isMain });

    return startPosition (stored, { getWidth(), getHeight() }, displays);
}

//==================================================================================================
void MarloStandaloneFilterWindow::resized()
{
    juce::DocumentWindow::resized();
    // The height is clamped at zero for a title bar shorter than 8 pixels.
    optionsButton.setBounds (8, 6, 60, juce::jmax (0, getTitleBarHeight() - 8));
}

void MarloStandaloneFilterWindow::closeButtonPressed()
{
    // The state is saved here because quitting from the close button does not pass through
    // systemRequestedQuit; shutdown then saves it once more.
    pluginHolder->savePluginState();
    juce::JUCEApplicationBase::quit();
}

void MarloStandaloneFilterWindow::buttonClicked (juce::Button*)
{
    juce::PopupMenu menu;
    menu.addItem (audioSettingsItem, TRANS ("Audio/MIDI Settings..."));
    menu.addSeparator();
    menu.addItem (saveStateItem, TRANS (saveStateText));
    menu.addItem (loadStateItem, TRANS (loadStateText));
    menu.addSeparator();
    menu.addItem (resetStateItem, TRANS (resetStateText));

    // The menu is asynchronous; the SafePointer drops the result if the window was deleted while
    // the menu was open.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&optionsButton),
                        [safe = juce::Component::SafePointer<MarloStandaloneFilterWindow> (this)] (int result)
                        {
                            if (safe != nullptr)
                                safe->handleMenuResult (result);
                        });
}

void MarloStandaloneFilterWindow::handleMenuResult (int result)
{
    switch (result)
    {
        case audioSettingsItem: showAudioSettingsDialog(); break;
        case saveStateItem:     askUserToSaveState(); break;
        case loadStateItem:     askUserToLoadState(); break;
        // The menu's reset runs at once because the menu, not the editor, is the caller;
        // resetToDefaultState defers for callers inside the editor.
        case resetStateItem:    resetToDefaultStateNow(); break;
        // Dismissing the menu gives 0, which does nothing.
        default: break;
    }
}

//==================================================================================================
void MarloStandaloneFilterWindow::showAudioSettingsDialog()
{
    pluginHolder->showAudioSettingsDialog();
}

void MarloStandaloneFilterWindow::askUserToSaveState()
{
    pluginHolder->askUserToSaveState();
}

void MarloStandaloneFilterWindow::askUserToLoadState()
{
    pluginHolder->askUserToLoadState();
}

void MarloStandaloneFilterWindow::resetToDefaultState()
{
    // The caller may be the editor that the reset deletes: the reset waits for the message loop.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MarloStandaloneFilterWindow> (this)]
                                     {
                                         if (safe != nullptr)
                                             safe->resetToDefaultStateNow();
                                     });
}

void MarloStandaloneFilterWindow::resetToDefaultStateNow()
{
    // The teardown keeps the destructor's order, so the editor is deleted while its processor
    // still exists.
    pluginHolder->stopPlaying();
    decoratorConstrainer.setMainContentComponent (nullptr);
    clearContentComponent();
    pluginHolder->deletePlugin();

    // The stored state is removed before createPlugin, so the new processor finds nothing under
    // that key.
    if (settings != nullptr)
        settings->removeValue (filterStateKey);

    pluginHolder->createPlugin();
    // The new content builds a fresh editor for the new processor and re-points the constrainer;
    // audio resumes last.
    showNewContent();
    pluginHolder->startPlaying();
}
} // namespace marlo
