/*
 * Implements an image button that works either as a switch bound to a parameter or as a momentary
 * action button, with the lock and MIDI-learn menu from ParameterWidget. Both setup calls set
 * bounds and pictures before anything else, and setScale sizes the button from the normal picture,
 * so setPictures must run before any rescale. The pressing flag records whether the current press
 * reached the base class; a menu press leaves it false, so its drag and release are not passed on.
 * For buttons that do not toggle, mouseDown shows the down state itself and the timer clears it
 * releaseHoldMilliseconds after the release.
 */
#include "MarloButton.h"

namespace marlo
{
MarloButton::MarloButton() : juce::ImageButton (juce::String()), ParameterWidget (*this, MenuLayout::switchOrBox, 0)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void MarloButton::setPictures (const juce::Image& normal, const juce::Image& down)
{
    // Only the normal and down pictures are given; no hover picture is set, so hovering shows the
    // normal one.
    setImages (true, true, true,
               normal, 1.0f, juce::Colours::transparentBlack,
               {}, 1.0f, juce::Colours::transparentBlack,
               down, 1.0f, juce::Colours::transparentBlack,
               0.0f);
    // Clamped to at least 1 so an invalid picture still leaves setScale a non-zero size to divide.
    pictureWidth = juce::jmax (1, normal.getWidth());
    pictureHeight = juce::jmax (1, normal.getHeight());
}

void MarloButton::setImagesAndListener (const juce::Image& normal, const juce::Image& down, int x, int y,
                                        juce::Button::Listener* listener)
{
    setBounds (x, y, 50, 50);
    setPictures (normal, down);
    if (listener != nullptr)
        addListener (listener);
    // Action buttons do not toggle on click; mouseDown and the release timer drive their down
    // picture instead.
    setClickingTogglesState (false);
    setTriggeredOnMouseDown (true);
}

void MarloButton::attachToParameter (juce::AudioProcessorParameter* newParameter, const juce::Image& normal,
                                     const juce::Image& down, int x, int y)
{
    setBounds (x, y, 50, 50);
    setPictures (normal, down);
    setClickingTogglesState (true);
    setTriggeredOnMouseDown (true);

    parameter = newParameter;
    if (parameter != nullptr)
    {
        // Only a button with a parameter can be locked; setLocked treats every other button as
        // locked.
        lockable = true;
        updateFromParameter();
        setTitle (parameter->getName (50));
    }
    // Reapplies the current scale so the size follows the new picture and the lock indicator moves
    // beside the new bounds.
    setScale (scale);
    followLookAndFeel();
}

void MarloButton::setScale (int newScale)
{
    // Integer division: a 100x60 picture at scale 2 gives 50x30; a scale of 0 or 4 falls back to
    // 1.
    scale = (newScale >= 1 && newScale <= 3) ? newScale : 1;
    setSize (pictureWidth / scale, pictureHeight / scale);
    lockIndicator.placeBeside (*this);
    updateLockIndicator();
}

void MarloButton::updateFromParameter()
{
    // "On" is a value of at least 0.5, as the parameter and the sound engine read it.
    if (parameter != nullptr)
        setToggleState (parameter->getValue() >= 0.5f, juce::dontSendNotification);
}

void MarloButton::addListeners (juce::Button::Listener* buttonListener, juce::ActionListener* actionListener)
{
    if (buttonListener != nullptr)
        addListener (buttonListener);
    if (actionListener != nullptr)
        addActionListener (actionListener);
}

void MarloButton::setLocked (bool shouldBeLocked)
{
    // A button that is not lockable is forced to read as locked and leaves its indicator
    // untouched.
    if (! lockable)
    {
        locked = true;
        return;
    }

    locked = shouldBeLocked;
    lockIndicator.toFront (false);
    updateLockIndicator();
}

void MarloButton::createPopupMenu()
{
    // false: a button offers no typed value entry in its menu.
    buildMenu (false);
}

juce::Image MarloButton::getCurrentImage() const
{
    return getToggleState() ? getDownImage() : getNormalImage();
}

void MarloButton::paintButton (juce::Graphics& g, bool, bool)
{
    auto picture = getCurrentImage();
    if (! picture.isValid())
        return;

    // The picture is scaled to fit the bounds with its aspect ratio kept and then centred, which
    // is how it appears at 1/scale of its pixel size.
    const auto area = juce::RectanglePlacement (juce::RectanglePlacement::centred)
                          .appliedTo (picture.getBounds(), getLocalBounds())
                          .toNearestInt();
    getLookAndFeel().drawImageButton (g, &picture, area.getX(), area.getY(),
                                      area.getWidth(), area.getHeight(), juce::Colours::transparentBlack, 1.0f, *this);
}

//==================================================================================================
void MarloButton::mouseDown (const juce::MouseEvent& e)
{
    // Cleared first so a menu press leaves it false and the drag and release that follow are not
    // passed to the base class.
    pressing = false;
    if (isMenuPress (e, true))
    {
        if (offersMenu())
        {
            createPopupMenu();
            showMenu (e, 24);
        }
        return;
    }

    pressing = true;
    // An action button shows its down picture at once; the timer started in mouseUp clears it
    // again.
    if (! getClickingTogglesState())
        setToggleState (true, juce::dontSendNotification);
    juce::ImageButton::mouseDown (e);
}

void MarloButton::mouseDrag (const juce::MouseEvent& e)
{
    if (pressing)
        juce::ImageButton::mouseDrag (e);
}

void MarloButton::mouseUp (const juce::MouseEvent& e)
{
    // Only a real press of an action button starts the hold; a switch keeps the state the base
    // class toggled.
    if (pressing && ! getClickingTogglesState())
        startTimer (releaseHoldMilliseconds);
    pressing = false;
    juce::ImageButton::mouseUp (e);
}

void MarloButton::timerCallback()
{
    // Stopped at once so the state is cleared one time per release.
    stopTimer();
    setToggleState (false, juce::dontSendNotification);
}

void MarloButton::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Only an enabled switch of a parameter takes the wheel; over any other button (an action, a
    // page button, a switch that stands for several parameters, a greyed switch) it scrolls the
    // parent, so a scroll never triggers an action or changes what cannot be clicked.
    if (parameter == nullptr || ! isEnabled() || ! getClickingTogglesState())
    {
        juce::ImageButton::mouseWheelMove (e, wheel);
        return;
    }

    // Up or left turns the switch on, down or right turns it off; movements of 0.01 or less do
    // nothing. Listeners are notified as for a click.
    const double dx = wheel.deltaX, dy = wheel.deltaY;
    if (dy > 0.01 || dx < -0.01)
        setToggleState (true, juce::sendNotification);
    else if (dy < -0.01 || dx > 0.01)
        setToggleState (false, juce::sendNotification);
}

void MarloButton::visibilityChanged()
{
    juce::ImageButton::visibilityChanged();
    // The lock indicator is refreshed whenever the button is shown or hidden.
    updateLockIndicator();
}

void MarloButton::lookAndFeelChanged()
{
    juce::ImageButton::lookAndFeelChanged();
    followLookAndFeel();
}
} // namespace marlo
