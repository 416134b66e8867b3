#pragma once

#include "ParameterWidget.h"

namespace marlo
{
/**
    The image button behind every switch and action button of the editor: one picture for off,
    one for on (there is no hover picture), drawn at 1/scale of its pixel size.

    - Switches (attachToParameter) toggle on click and mirror a parameter through
      updateFromParameter (on from a value of 0.5); their listener (the editor window) writes the
      parameter in buttonClicked. The wheel turns an enabled switch of a parameter on (up) or off
      (down), notifying as a click does.
    - Action buttons (setImagesAndListener) do not toggle: a press shows the down picture until
      80 ms after the release.
    Over any button that is not an enabled switch of a parameter (action buttons, and toggling
    buttons without a parameter such as page buttons) the wheel passes to the parent, so a scroll
    never triggers an action.

    Both act on mouse-down. A right press (or a press with Ctrl) opens the lock and MIDI-learn menu
    when the button offers one and never presses the button; swapMouseButtons exchanges the roles of
    the buttons. Message thread only.
*/
class MarloButton : public juce::ImageButton, public ParameterWidget, private juce::Timer
{
public:
    static constexpr int releaseHoldMilliseconds = 80;

    MarloButton();

    /** An action button at (x, y) with its two pictures; the listener is added once. */
    void setImagesAndListener (const juce::Image& normal, const juce::Image& down, int x, int y,
                               juce::Button::Listener* listener);

    /** A switch at (x, y) bound to a parameter (or to none), then scaled by the current scale. */
    void attachToParameter (juce::AudioProcessorParameter* parameter, const juce::Image& normal,
                            const juce::Image& down, int x, int y);

    /** Size := normal picture size / scale (1 to 3; anything else counts as 1), position kept;
        the lock indicator is placed beside the button. */
    void setScale (int newScale);
    int getScale() const noexcept { return scale; }

    /** Toggle state := parameter value >= 0.5, without notification. */
    void updateFromParameter();

    void addListeners (juce::Button::Listener*, juce::ActionListener*);
    juce::AudioProcessorParameter* getParameter() const noexcept { return parameter; }

    /** A lockable button takes the state and shows or hides its indicator; a button that is not
        lockable always reads as locked and shows no indicator. */
    void setLocked (bool) override;
    void createPopupMenu() override;
    bool offersMenu() const noexcept { return lockable || midiLearnable; }

    /** The down picture while the toggle state is on, otherwise the normal one. */
    juce::Image getCurrentImage() const;

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void visibilityChanged() override;
    void lookAndFeelChanged() override;

private:
    void setPictures (const juce::Image& normal, const juce::Image& down);
    void timerCallback() override;

    int scale = 1;
    int pictureWidth = 1, pictureHeight = 1;
    juce::AudioProcessorParameter* parameter = nullptr;
    bool pressing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarloButton)
};
} // namespace marlo
