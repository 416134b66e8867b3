/*
 * Implements a rotary slider drawn from a filmstrip and bound to a parameter, with a caption,
 * popup or bubble value display and a typed-value editor, chosen by valueLabelMode.
 * setValueLabelMode must come before attachToParameter, which reads the mode to decide locking and
 * typed entry and whether the caption is shown and placed. The mouse handlers record in press
 * whether the press began a drag, so drag and release only reach the slider for presses that did,
 * and dragging makes updateFromParameter ignore refreshes meanwhile. The caption refreshes on a
 * MultiTimer while hovered; the popup, bubble and editor are created on demand in the bubble host.
 */
#include "MarloKnob.h"

namespace marlo
{
namespace
{
// Timer id of the caption refresh, the only id timerCallback acts on.
constexpr int captionTimer = 0;
// Pixel height of the caption row below the scaled filmstrip.
constexpr int captionHeight = 16;

/** Typed text that can mean a value: it holds a digit or names one of the parameter's choices
    (parsers read anything else as 0, which would jump the parameter to its minimum). */
bool textCanSetParameter (const juce::RangedAudioParameter& parameter, const juce::String& text)
{
    return text.containsAnyOf ("0123456789") || parameter.getAllValueStrings().contains (text);
}
} // namespace

MarloKnob::MarloKnob (const juce::String& name)
    : juce::Slider (name), ParameterWidget (*this, MenuLayout::knob, 0)
{
    caption.setFont (juce::Font ("MarloKnob", "Regular", 14.0f));
    caption.setJustificationType (juce::Justification::centred);
}

MarloKnob::~MarloKnob()
{
    // The knob detaches from the caption first, then the editor, popup and bubble are reset
    // explicitly, as they may be children of the bubble host.
    caption.removeListener (this);
    caption.removeMouseListener (this);
    valueEditor.reset();
    popup.reset();
    bubble.reset();
}

//==================================================================================================
void MarloKnob::attachToParameter (juce::RangedAudioParameter* newParameter, const juce::Image& newFilmstrip,
                                   int newFrameCount, int x, int y)
{
    parameter = newParameter;
    captionText = parameter != nullptr ? parameter->getName (50) : juce::String();

    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);

    // The Alt-press reset is the knob's own (mouseDown), so the slider gets no modifier for it.
    if (parameter != nullptr)
    {
        const int steps = parameter->getNumSteps();
        // A parameter reporting steps gives the slider an interval of 1/steps; zero steps leave it
        // continuous.
        setRange (0.0, 1.0, steps > 0 ? 1.0 / (double) steps : 0.0);
        setValue (parameter->getValue(), juce::dontSendNotification);
        updateValueLabel();
        setDoubleClickReturnValue (true, parameter->getDefaultValue(), juce::ModifierKeys());
        // Mode noValueLabel turns off both locking and typed entry; every other mode grants both.
        const bool grants = valueLabelMode != noValueLabel;
        lockable = grants;
        typedEntry = grants;
        setTitle (parameter->getName (50));
    }
    else
    {
        // Without a parameter the knob is a plain 0 to 1 slider starting and resetting at 0.5,
        // neither lockable nor editable.
        setRange (0.0, 1.0, 0.001);
        setValue (0.5, juce::dontSendNotification);
        setDoubleClickReturnValue (true, 0.5, juce::ModifierKeys());
        lockable = false;
        typedEntry = false;
    }

    filmstrip = newFilmstrip;
    frameCount = juce::jmax (1, newFrameCount);
    frameWidth = filmstrip.getWidth();
    // Frames are stacked vertically: a 64x6400 strip with 100 frames gives 64x64 frames.
    frameHeight = filmstrip.getHeight() / frameCount;

    // Removed first so a repeated attach does not register the knob twice on the caption.
    caption.removeListener (this);
    caption.removeMouseListener (this);
    if (valueLabelMode == captionLabel)
    {
        caption.setText (captionText, juce::dontSendNotification);
        // The caption opens for typing on double-click, and losing focus keeps the typed text.
        caption.setEditable (false, true, false);
        caption.addListener (this);
        caption.addMouseListener (this, false);
        addAndMakeVisible (caption);
    }
    else
    {
        caption.setVisible (false);
    }

    // The 10-pixel gap between filmstrip and caption is used only in caption mode.
    setKnobBounds (x, y, 0, 0, valueLabelMode == captionLabel ? 10 : 0);
    updateLockIndicator();
}

void MarloKnob::setRange (double minimum, double maximum, double interval)
{
    setRange (juce::NormalisableRange<double> (minimum, maximum, interval));
}

void MarloKnob::setRange (const juce::NormalisableRange<double>& newRange)
{
    range = newRange;
    juce::Slider::setNormalisableRange (newRange);
    // Kept for getFrameIndex, which maps the slider value across the frames by this width.
    rangeWidth = newRange.end - newRange.start;
}

void MarloKnob::setFrameParameter (juce::RangedAudioParameter* newFrameParameter)
{
    frameParameter = newFrameParameter;
    repaint();
}

void MarloKnob::useHalfScale()
{
    scale = 2;
    // Reapplies the stored layout at the new scale, keeping the position.
    setKnobBounds (getX(), getY(), boundsExtraWidth, labelX, labelGap);
    lockIndicator.placeBeside (*this);
    lockIndicator.setAlwaysOnTop (true);
    updateLockIndicator();
}

void MarloKnob::setKnobBounds (int x, int y, int extraWidth, int newLabelX, int newLabelGap)
{
    boundsExtraWidth = extraWidth;
    labelX = newLabelX;
    labelGap = newLabelGap;

    if (valueLabelMode != captionLabel)
    {
        // Without a caption the bounds are the frame size over the scale, rounded: a 65x65 frame
        // at scale 2 gives 33x33.
        setBounds (x, y, juce::roundToInt ((double) frameWidth / scale), juce::roundToInt ((double) frameHeight / scale));
        return;
    }

    // With a caption, a 64x64 frame, gap 10 and no extra width at scale 2 give 32 wide and (10 +
    // 64) / 2 + 16 = 53 high.
    setBounds (x, y, (extraWidth + frameWidth) / scale, (labelGap + frameHeight) / scale + captionHeight);
    placeCaption (labelX);
}

void MarloKnob::placeCaption (int x)
{
    // The caption sits 6 scaled pixels below the frame and is as wide as the knob.
    caption.setBounds (x, (frameHeight + 6) / scale, getWidth(), captionHeight);
}

void MarloKnob::setValueLabelMode (int mode, juce::Component* newBubbleParent)
{
    // Out-of-range modes are clamped, so 7 becomes noTypedEntry; only the popup and bubble modes
    // keep a bubble parent.
    valueLabelMode = juce::jlimit ((int) captionLabel, (int) noTypedEntry, mode);
    bubbleParent = (valueLabelMode == valuePopup || valueLabelMode == valueBubble) ? newBubbleParent : nullptr;
    if (valueLabelMode == noTypedEntry)
        typedEntry = false;
    if (valueLabelMode != captionLabel)
        caption.setVisible (false);
}

void MarloKnob::setBubbleOffset (float, float y)
{
    // The x offset is fixed at 1 whatever is passed.
    bubbleOffset = { 1.0f, y };
}

void MarloKnob::setBubbleOpacity (float newOpacity) noexcept
{
    bubbleOpacity = newOpacity;
}

void MarloKnob::addListeners (juce::Slider::Listener* sliderListener, juce::ActionListener* actionListener)
{
    if (sliderListener != nullptr)
        addListener (sliderListener);
    if (actionListener != nullptr)
        addActionListener (actionListener);
}

void MarloKnob::updateFromParameter()
{
    // A refresh during a drag would fight the mouse, so it is dropped until mouseUp clears
    // dragging.
    if (parameter == nullptr || dragging)
        return;

    // Compared on the slider's own grid, so a value the slider cannot hold exactly does not set
    // (and repaint) the knob at every refresh.
    const double value = range.snapToLegalValue (juce::jlimit (range.start, range.end, (double) parameter->getValue()));
    if (value != getValue())
    {
        setValue (value, juce::dontSendNotification);
        updateValueLabel();
    }
}

void MarloKnob::updateValueLabel()
{
    caption.setText (getTextFromValue (getValue()), juce::dontSendNotification);
}

juce::String MarloKnob::getTextFromValue (double value)
{
    if (parameter == nullptr)
        return "na";
    // 4 is the maximum text length asked of the parameter.
    return parameter->getText ((float) value, 4);
}

int MarloKnob::getFrameIndex() const
{
    // A frame parameter's plain value is the frame itself; otherwise the value maps linearly and
    // truncates, so value 0.5 of 0 to 1 with 101 frames gives frame 50. The result is clamped to
    // the strip.
    const int lastFrame = frameCount - 1;
    int index = 0;
    if (frameParameter != nullptr)
        index = juce::roundToInt (frameParameter->convertFrom0to1 (frameParameter->getValue()));
    else if (rangeWidth > 0.0)
        index = (int) ((getValue() - getMinimum()) / rangeWidth * lastFrame);
    return juce::jlimit (0, lastFrame, index);
}

//==================================================================================================
void MarloKnob::setLocked (bool shouldBeLocked)
{
    // A knob that is not lockable keeps its lock state; its indicator is refreshed either way.
    if (lockable)
        locked = shouldBeLocked;
    updateLockIndicator();
}

void MarloKnob::createPopupMenu()
{
    buildMenu (typedEntry);
}

void MarloKnob::editValue()
{
    showValueEditor();
}

juce::Component* MarloKnob::getBubbleHost() const
{
    // A bubble parent that has been deleted reads as null here, so the knob falls back to its own
    // parent.
    if (bubbleParent != nullptr)
        return bubbleParent.getComponent();
    return getParentComponent();
}

juce::Rectangle<int> MarloKnob::getBoundsIn (const juce::Component& other) const
{
    return other.getLocalArea (this, getLocalBounds());
}

void MarloKnob::showValueEditor()
{
    if (parameter == nullptr)
        return;
    auto* host = getBubbleHost();
    if (host == nullptr)
        return;

    // Created once and kept; it is only re-added when it is not already a child of the current
    // host.
    if (valueEditor == nullptr)
        valueEditor = std::make_unique<MarloBubbleEditValueKnob> (*this);
    if (valueEditor->getParentComponent() != host)
        host->addChildComponent (*valueEditor);

    // The editor starts with the parameter's text, up to 12 characters long.
    valueEditor->setText (parameter->getText (parameter->getValue(), 12));
    valueEditor->open();
}

bool MarloKnob::applyTypedText (const juce::String& text)
{
    // Text that cannot mean a value is refused so it cannot jump the parameter to its minimum.
    if (parameter == nullptr || ! textCanSetParameter (*parameter, text))
        return false;

    const float value = parameter->getValueForText (text);
    // Begin and end around the single write so the host records one change.
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (value);
    parameter->endChangeGesture();
    return true;
}

void MarloKnob::hideValueEditorAfter (int milliseconds)
{
    if (valueEditor != nullptr)
        valueEditor->hideAfter (milliseconds);
}

MarloBubbleKnob& MarloKnob::getOrCreateBubble()
{
    if (bubble == nullptr)
        bubble = std::make_unique<MarloBubbleKnob> (*this);
    // Opacity is reapplied on each call so a changed setting reaches an existing bubble.
    bubble->setOpacity (bubbleOpacity);
    if (auto* host = getBubbleHost(); host != nullptr && bubble->getParentComponent() != host)
        host->addChildComponent (*bubble);
    return *bubble;
}

void MarloKnob::deleteValuePopup()
{
    popup.reset();
}

void MarloKnob::updateOrCreatePopup()
{
    auto* host = getBubbleHost();
    if (host == nullptr)
        return;
    if (popup == nullptr)
        popup = std::make_unique<PopupDisplayComponent> (*this, popupPlacement);
    if (popup->getParentComponent() != host)
        host->addAndMakeVisible (*popup);
    popup->setText (getTextFromValue (getValue()));
}

/** Bubble (mode 2) or popup (mode 1) with the current value; the bubble fades in unless it
    already shows. */
void MarloKnob::showValueDisplay (bool fadeInBubble)
{
    if (valueLabelMode == valueBubble && getBubbleHost() != nullptr)
    {
        auto& b = getOrCreateBubble();
        b.setText (getTextFromValue (getValue()));
        // Fades in only while below the target opacity, so repeated calls during a drag do not
        // restart the fade.
        if (fadeInBubble && b.getAlpha() < bubbleOpacity)
            b.show();
    }
    else if (valueLabelMode == valuePopup)
    {
        updateOrCreatePopup();
    }
}

bool MarloKnob::resetToDefault()
{
    // Refused when disabled, when double-click return is off, or when the default lies outside the
    // slider's range.
    if (! isEnabled() || ! isDoubleClickReturnEnabled())
        return false;

    const double target = getDoubleClickReturnValue();
    if (target < getMinimum() || target > getMaximum())
        return false;

    // The scoped notification sends drag start before and drag end after the value, so listeners
    // take the reset as one gesture.
    juce::Slider::ScopedDragNotification gesture (*this);
    setValue (target, juce::sendNotificationSync);
    return true;
}

//==================================================================================================
void MarloKnob::mouseDown (const juce::MouseEvent& e)
{
    // Starts at none so a menu press on a knob without a menu leaves its drag and release ignored.
    press = Press::none;
    const bool menuPress = isMenuPress (e, false);
    if (menuPress && ! offersMenu())
        return;

    press = Press::other;
    // Alt is checked before Shift and the menu, so an Alt press only resets, even as a menu press.
    if (e.mods.isAltDown())
    {
        resetToDefault();
        return;
    }
    if (e.mods.isShiftDown() && typedEntry)
    {
        showValueEditor();
        return;
    }
    if (menuPress)
    {
        createPopupMenu();
        showMenu (e, 0);
        return;
    }

    // A plain press closes an open editor, later in bubble mode (250 ms) than otherwise (150 ms).
    if (valueEditor != nullptr && valueEditor->isVisible())
        valueEditor->hideAfter (valueLabelMode == valueBubble ? 250 : 150);

    // Every press starts a drag, also the second of a quick pair: the framework sends the
    // double-click after that press's release (and only when it did not move), so the reset that
    // follows is a gesture of its own after the drag's.
    press = Press::drag;
    dragging = true;
    showValueDisplay (true);
    juce::Slider::mouseDown (e);
}

void MarloKnob::mouseDrag (const juce::MouseEvent& e)
{
    if (press != Press::drag)
        return;

    dragging = true;
    // A disabled knob still refreshes its value display but does not move.
    if (isEnabled())
        juce::Slider::mouseDrag (e);

    if (valueLabelMode == valueBubble && ! e.mods.isShiftDown())
        showValueDisplay (true);
    else if (valueLabelMode == valuePopup)
        updateOrCreatePopup();
    else if (valueLabelMode == captionLabel)
        updateValueLabel();

    // Turning fades out an open value editor.
    if (typedEntry && valueEditor != nullptr && valueEditor->isVisible())
        valueEditor->fadeOut();
}

void MarloKnob::mouseUp (const juce::MouseEvent& e)
{
    // Read before press is cleared; only a press that began a drag hands the release to the
    // slider, which ends its drag gesture.
    const bool wasDrag = press == Press::drag;
    press = Press::none;
    dragging = false;

    // The bubble or popup stays 500 ms after the release.
    if (valueLabelMode == valueBubble && bubble != nullptr)
        bubble->hideAfter (500);
    else if (valueLabelMode == valuePopup && popup != nullptr)
        popup->deleteAfter (500);

    if (wasDrag)
        juce::Slider::mouseUp (e);
}

void MarloKnob::mouseDoubleClick (const juce::MouseEvent& e)
{
    // Only double-clicks on the knob itself reset; those from the caption, which the knob also
    // listens to, open the caption's editor instead.
    if (e.eventComponent != this || ! isEnabled() || isMenuPress (e, false))
        return;

    resetToDefault();
    if (valueLabelMode == valueBubble && getBubbleHost() != nullptr)
    {
        showValueDisplay (true);
        // The bubble shows the reset value for 600 ms.
        bubble->hideAfter (600);
    }
}

void MarloKnob::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // The wheel moves parameters only: over a knob without one (the wheels) it scrolls the parent.
    if (parameter == nullptr)
    {
        // The base component passes the wheel on to the parent.
        juce::Component::mouseWheelMove (e, wheel);
        return;
    }

    if (valueLabelMode == captionLabel)
        updateValueLabel();

    bool turned = false;
    // Discrete parameters step by hand rather than through the slider's wheel handling.
    if (parameter->isDiscrete() && parameter->getNumSteps() > 1)
    {
        if (isEnabled() && isScrollWheelEnabled() && wheel.deltaY != 0.0f)
        {
            // With 5 steps the step is 0.25; from 0.75 a turn up rounds to 1.0, and the next turn
            // up passes the maximum and wraps to the minimum.
            const double step = 1.0 / (parameter->getNumSteps() - 1);
            const double direction = (wheel.deltaY > 0.0f ? 1.0 : -1.0) * (wheel.isReversed ? -1.0 : 1.0);
            double target = std::round ((getValue() + direction * step) / step) * step;
            if (target > getMaximum())
                target = getMinimum();
            else if (target < getMinimum())
                target = getMaximum();

            juce::Slider::ScopedDragNotification gesture (*this);
            setValue (target, juce::sendNotificationSync);
            turned = true;
        }
        else
        {
            // A disabled knob, a turned-off wheel or a purely sideways scroll goes to the parent.
            juce::Component::mouseWheelMove (e, wheel);
        }
    }
    else
    {
        // Continuous parameters use the slider's wheel handling; turned only records whether it
        // could move the knob.
        turned = isEnabled() && isScrollWheelEnabled();
        juce::Slider::mouseWheelMove (e, wheel);
    }

    if (! turned)
        return;

    if (valueLabelMode == valueBubble && getBubbleHost() != nullptr)
    {
        if (valueEditor != nullptr && valueEditor->isVisible())
            valueEditor->hideAfter (150);
        showValueDisplay (true);
        bubble->hideAfter (600);
    }
    else if (valueLabelMode == valuePopup)
    {
        updateOrCreatePopup();
        if (popup != nullptr)
            popup->deleteAfter (500);
    }
}

void MarloKnob::mouseEnter (const juce::MouseEvent&)
{
    // Hovering starts refreshing the caption every 200 ms.
    if (valueLabelMode == captionLabel)
        startTimer (captionTimer, 200);
}

void MarloKnob::mouseExit (const juce::MouseEvent&)
{
    // Leaving lets the bubble or popup go after 500 ms; in caption mode the refresh slows to 450
    // ms and timerCallback stops it once neither knob nor caption is hovered.
    if (valueLabelMode == valueBubble && bubble != nullptr)
        bubble->hideAfter (500);
    else if (valueLabelMode == valuePopup && popup != nullptr)
        popup->deleteAfter (500);
    else if (valueLabelMode == captionLabel && ! caption.isBeingEdited())
        startTimer (captionTimer, 450);
}

void MarloKnob::visibilityChanged()
{
    juce::Slider::visibilityChanged();
    updateLockIndicator();
}

void MarloKnob::lookAndFeelChanged()
{
    juce::Slider::lookAndFeelChanged();
    followLookAndFeel();
}

void MarloKnob::paint (juce::Graphics& g)
{
    if (! filmstrip.isValid())
        return;

    // Only the scaled frame area is drawn, clipped so the caption below stays clear; the source
    // rectangle is one unscaled frame, chosen by index times frame height.
    const int w = frameWidth / scale, h = frameHeight / scale;
    g.reduceClipRegion (0, 0, w, h);
    if (g.isClipEmpty())
        return;

    g.drawImage (filmstrip, 0, 0, w, h, 0, getFrameIndex() * frameHeight, frameWidth, frameHeight);
}

//==================================================================================================
void MarloKnob::labelTextChanged (juce::Label* label)
{
    if (label != &caption)
        return;

    const auto text = caption.getText();
    // Without a parameter any text sets the slider to 0; rejected text only restores the caption.
    if (parameter == nullptr || textCanSetParameter (*parameter, text))
    {
        juce::Slider::ScopedDragNotification gesture (*this);
        setValue (parameter != nullptr ? parameter->getValueForText (text) : 0.0, juce::sendNotificationSync);
    }
    // The caption is rewritten with the formatted value, replacing what was typed.
    updateValueLabel();
}

void MarloKnob::editorShown (juce::Label* label, juce::TextEditor&)
{
    // While typing, the caption starts 35 pixels left of the knob's centre, shifted by labelX.
    if (label == &caption)
        placeCaption (getWidth() / 2 - 35 + labelX);
}

void MarloKnob::editorHidden (juce::Label* label, juce::TextEditor&)
{
    if (label != &caption)
        return;
    placeCaption (labelX);
    // A 50 ms timer refreshes the caption soon after editing ends.
    startTimer (captionTimer, 50);
}

void MarloKnob::timerCallback (int timerId)
{
    if (timerId != captionTimer)
        return;

    // The refresh stops while the caption is being edited or when neither knob nor caption is
    // under the mouse; hovering starts it again.
    if (caption.isBeingEdited() || ! (isMouseOver (false) || caption.isMouseOver (false)))
    {
        stopTimer (captionTimer);
        return;
    }
    updateValueLabel();
}
} // namespace marlo
