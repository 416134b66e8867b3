/*
 * Implements the choice box. updateFromParameter copies the parameter's index into the selection
 * unless the open list or a guard timer blocks it, and user actions start those timers. All five
 * MultiTimer ids share timerCallback. arrowFlashTimer returns a flashed arrow to hover alpha, and
 * listGuardTimer polls for the list closing, then hands over to refreshGuardTimer. stepRateTimer
 * and deferredStepTimer space the arrow steps. The arrows are drawable children, faded by the
 * component animator.
 */
#include "MarloBox.h"

namespace marlo
{
namespace
{
constexpr int arrowFadeMilliseconds = 70;

// Returns the first Label child, which ComboBox makes for its text, or nullptr.
juce::Label* findTextLabel (juce::ComboBox& box)
{
    for (auto* child : box.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
    return nullptr;
}
} // namespace

MarloBox::MarloBox() : ParameterWidget (*this, MenuLayout::switchOrBox, 4)
{
    lockIndicator.placeInside (*this);
    lockIndicator.setAlwaysOnTop (true);
    // The base constructor cannot reach this override, so the label it made is adjusted here.
    lookAndFeelChanged();
}

MarloBox::~MarloBox()
{
    // Stops any running fade while the arrows still exist.
    animator.cancelAllAnimations (false);
}

void MarloBox::attachToParameter (juce::RangedAudioParameter* newParameter, int x, int y, int width)
{
    parameter = newParameter;
    setBounds (x, y, width, 22);
    setJustificationType (juce::Justification::centred);
    setScrollWheelEnabled (true);
    // -1 matches no id, so the next updateFromParameter is not skipped as already applied.
    lastAppliedId = -1;
    updateFromParameter();
    // Only a box with a parameter takes setLocked or opens its menu on a menu press.
    lockable = parameter != nullptr;
    followLookAndFeel();
}

void MarloBox::addItemWithImage (const juce::String& text, int itemId, const juce::Image& picture)
{
    // Id 0 is the framework's "nothing selected", so such items are dropped.
    if (text.isEmpty() || itemId == 0)
        return;
    if (picture.isValid())
        getRootMenu()->addItem (itemId, text, true, false, picture);
    else
        addItem (text, itemId);
}

void MarloBox::clearItems()
{
    // Emptying the list sends no change message.
    clear (juce::dontSendNotification);
}

void MarloBox::addListeners (juce::ComboBox::Listener* boxListener, juce::ActionListener* actionListener)
{
    if (boxListener != nullptr)
        addListener (boxListener);
    if (actionListener != nullptr)
        addActionListener (actionListener);
}

bool MarloBox::isRefreshGuarded() const
{
    return isTimerRunning (arrowFlashTimer) || isTimerRunning (listGuardTimer) || isTimerRunning (refreshGuardTimer)
           || isPopupActive();
}

void MarloBox::updateFromParameter()
{
    if (parameter == nullptr || isRefreshGuarded())
        return;

    // Example: a parameter with three choices at normalised 0.5 converts to 1.0, giving index 1
    // and id 2.
    const int index = juce::roundToInt (parameter->convertFrom0to1 (parameter->getValue()));
    const int id = index + 1;
    // The update is skipped only when both the shown id and the last applied id match. A selection
    // the user changed since then is still corrected.
    if (getSelectedId() == id && lastAppliedId == id)
        return;

    lastAppliedId = id;
    setSelectedId (id, juce::dontSendNotification);
    repaint();
}

float MarloBox::getSelectedItemValue() const
{
    if (parameter == nullptr)
        return 0.0f;
    const auto& range = parameter->getNormalisableRange();
    // This reverses updateFromParameter: id 2 gives 1, which is snapped and normalised, so with
    // choices 0..2 that is 0.5. With no selection, id 0 gives -1, which snapping pulls to the
    // range start.
    return range.convertTo0to1 (range.snapToLegalValue ((float) (getSelectedId() - 1)));
}

//==================================================================================================
void MarloBox::createArrowButtons()
{
    const auto colour = findColour (juce::ComboBox::arrowColourId);
    // Each arrow is recoloured from black to the arrow colour and lets clicks through to the box.
    // It starts hidden at alpha 0.
    auto makeArrow = [this, colour] (const char* data, int size) {
        auto arrow = juce::Drawable::createFromImageData (data, (size_t) size);
        // A drawable that fails to load comes back null, and the arrows are then disabled.
        if (arrow == nullptr)
            return arrow;
        arrow->replaceColour (juce::Colours::black, colour);
        arrow->setInterceptsMouseClicks (false, false);
        arrow->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        arrow->setAlpha (0.0f);
        addChildComponent (*arrow);
        return arrow;
    };

    // Fades on the old arrows are cancelled before the assignments below destroy them.
    animator.cancelAllAnimations (false);
    previousArrow = makeArrow (BinaryData::chevron_left_svg, BinaryData::chevron_left_svgSize);
    nextArrow = makeArrow (BinaryData::chevron_right_svg, BinaryData::chevron_right_svgSize);
    arrowsEnabled = previousArrow != nullptr && nextArrow != nullptr;
    placeArrows();
}

void MarloBox::placeArrows()
{
    if (! arrowsEnabled)
        return;
    // Example: at height 22 the arrows are 14 x 14, placed 4 px from the top and flush with the
    // left and right edges.
    const float s = (float) (getHeight() - 8);
    previousArrow->setTransformToFit ({ 0.0f, 4.0f, s, s }, juce::RectanglePlacement::centred);
    nextArrow->setTransformToFit ({ (float) getWidth() - s, 4.0f, s, s }, juce::RectanglePlacement::centred);
}

void MarloBox::selectPrevious()
{
    step (-1);
}

void MarloBox::selectNext()
{
    step (1);
}

void MarloBox::step (int direction)
{
    // The guard starts before the empty-list check, so even a step that moves nothing holds off
    // refreshes.
    startTimer (refreshGuardTimer, 1000);

    const int count = getNumItems();
    if (count == 0)
        return;

    // Example: with 4 items, index -1 wraps to 3 and index 4 wraps to 0.
    auto wrap = [count] (int index) { return index < 0 ? count - 1 : (index >= count ? 0 : index); };
    auto enabled = [this] (int index) { return isItemEnabled (getItemId (index)); };

    // Counted from the item actually selected, not from a step still pending.
    int target = wrap (getSelectedItemIndex() + direction);
    // 2 * count tries visit every item. If all of them are disabled the loop ends, and the check
    // below gives up.
    if (count > 1)
        for (int tries = 0; tries < 2 * count && ! enabled (target); ++tries)
            target = wrap (target + direction);
    if (! enabled (target))
        return;

    pendingItem = target;
    // The first step in a 100 ms window applies at once. A later one only replaces pendingItem and
    // restarts deferredStepTimer, so the last target wins.
    if (! isTimerRunning (stepRateTimer))
    {
        setSelectedId (getItemId (target), juce::sendNotificationAsync);
        startTimer (stepRateTimer, 100);
    }
    else
    {
        startTimer (deferredStepTimer, 100);
    }

    if (arrowsEnabled)
    {
        (direction < 0 ? previousArrow : nextArrow)->setAlpha (arrowFlashAlpha);
        repaint();
        startTimer (arrowFlashTimer, 250);
    }
}

void MarloBox::timerCallback (int timerId)
{
    switch (timerId)
    {
        case arrowFlashTimer:
            for (auto* arrow : { previousArrow.get(), nextArrow.get() })
                if (arrow != nullptr && arrow->isVisible() && arrow->getAlpha() != arrowHoverAlpha)
                    arrow->setAlpha (arrowHoverAlpha);
            stopTimer (arrowFlashTimer);
            break;
        case listGuardTimer:
            // Checked every 100 ms for as long as the list stays open.
            if (! isPopupActive())
            {
                startTimer (refreshGuardTimer, 50);
                stopTimer (listGuardTimer);
            }
            break;
        case refreshGuardTimer:
        case stepRateTimer:
            stopTimer (timerId);
            break;
        case deferredStepTimer:
            // Applies only the latest pending step, then starts the 100 ms spacing again.
            setSelectedItemIndex (pendingItem, juce::sendNotificationAsync);
            startTimer (stepRateTimer, 100);
            stopTimer (deferredStepTimer);
            break;
        default:
            break;
    }
}

//==================================================================================================
void MarloBox::setLocked (bool shouldBeLocked)
{
    if (! lockable)
        return;
    locked = shouldBeLocked;
    updateLockIndicator();
}

void MarloBox::createPopupMenu()
{
    buildMenu (false);
}

void MarloBox::fadeArrows (float alpha)
{
    // The bounds stay the same, so only alpha changes. Speeds of 1.0 give an even rate.
    for (auto* arrow : { previousArrow.get(), nextArrow.get() })
        animator.animateComponent (arrow, arrow->getBounds(), alpha, arrowFadeMilliseconds, true, 1.0, 1.0);
}

void MarloBox::mouseMove (const juce::MouseEvent&)
{
    // Fades in only while the arrows are hidden and no fade is running, so moving within the box
    // does not restart the fade.
    if (arrowsEnabled && ! previousArrow->isVisible() && ! animator.isAnimating())
        fadeArrows (arrowHoverAlpha);
}

void MarloBox::mouseEnter (const juce::MouseEvent& e)
{
    mouseMove (e);
}

void MarloBox::mouseExit (const juce::MouseEvent& e)
{
    // Moving onto the box's own text label is not leaving the box.
    if (! arrowsEnabled || getLocalBounds().contains (e.getEventRelativeTo (this).getPosition()))
        return;
    fadeArrows (0.0f);
}

void MarloBox::mouseDown (const juce::MouseEvent& e)
{
    // A menu press on an unlockable box is swallowed without a menu.
    if (isMenuPress (e, true))
    {
        if (lockable)
        {
            createPopupMenu();
            showMenu (e, 0);
        }
        return;
    }

    if (arrowsEnabled)
    {
        // Example: at width 100, fifth is 20, so x >= 80 steps forward, x <= 20 steps back, and
        // the middle opens the list.
        const int fifth = getWidth() / 5;
        const int x = e.getEventRelativeTo (this).getPosition().x;
        if (x >= 4 * fifth)
        {
            selectNext();
            return;
        }
        if (x <= fifth)
        {
            selectPrevious();
            return;
        }
    }

    // Started before the base class opens the list.
    startTimer (listGuardTimer, 100);
    juce::ComboBox::mouseDown (asLeftPress (e));
}

void MarloBox::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const int before = getSelectedItemIndex();
    juce::ComboBox::mouseWheelMove (e, wheel);
    // Only a real change starts the guard. Wheel steps at either end, which do not wrap, leave
    // refreshes alone.
    if (getSelectedItemIndex() != before)
        startTimer (refreshGuardTimer, 1000);
}

void MarloBox::visibilityChanged()
{
    juce::ComboBox::visibilityChanged();
    updateLockIndicator();
}

juce::MouseCursor MarloBox::getMouseCursor()
{
    return juce::MouseCursor::PointingHandCursor;
}

void MarloBox::resized()
{
    juce::ComboBox::resized();
    // Keeps the arrows matched to the new size.
    placeArrows();
}

void MarloBox::lookAndFeelChanged()
{
    // The framework makes a new text label here; it shows the box's cursor and stays behind the
    // arrows and the lock indicator.
    juce::ComboBox::lookAndFeelChanged();
    if (auto* label = findTextLabel (*this))
    {
        label->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        label->toBack();
    }
    followLookAndFeel();
}
} // namespace marlo
