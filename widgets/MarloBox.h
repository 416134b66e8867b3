#pragma once

#include "ParameterWidget.h"

namespace marlo
{
/**
    The drop-down selector of a choice parameter: the selected item's index is the parameter's
    choice index (items are numbered from 1 by id, so index = id - 1).

    The binding is one way: updateFromParameter selects the parameter's choice, and the
    combo-box listener (the editor window) writes getSelectedItemValue back when the selection
    changes. A change made here must not be undone by a refresh that runs before the window has
    written it, so refreshes are ignored while the item list is open and for 50 ms after it
    closes, for 1000 ms after a step with the arrows or the wheel, and while an arrow flashes.

    With createArrowButtons the outer fifths of the box step back and forward, wrapping around and
    skipping disabled items; a step within 100 ms of the last one is deferred until those 100 ms are
    over (later steps replace it), so fast clicking moves at most one item per 100 ms. The arrows
    fade in while the mouse is over the box. The wheel steps through the items without wrapping.
    A right press (or Ctrl) opens the lock and MIDI-learn menu; swapMouseButtons exchanges the
    buttons. Message thread only.
*/
class MarloBox : public juce::ComboBox, public ParameterWidget, public juce::MultiTimer
{
public:
    enum TimerId
    {
        arrowFlashTimer = 0,
        listGuardTimer = 1,
        refreshGuardTimer = 2,
        stepRateTimer = 10,
        deferredStepTimer = 11
    };

    static constexpr float arrowHoverAlpha = 0.42f;
    static constexpr float arrowFlashAlpha = 0.9f;

    MarloBox();
    ~MarloBox() override;

    /** Binds the box to a parameter and places it at (x, y), width wide and 22 high. */
    void attachToParameter (juce::RangedAudioParameter*, int x, int y, int width);

    /** Adds an item when the text is not empty and the id not 0 (a valid picture is shown). */
    void addItemWithImage (const juce::String& text, int itemId, const juce::Image& picture = {});
    void clearItems();

    void addListeners (juce::ComboBox::Listener*, juce::ActionListener*);
    juce::RangedAudioParameter* getParameter() const noexcept { return parameter; }

    /** Selects the parameter's choice (no notification) unless a guard is running. */
    void updateFromParameter();

    /** The normalised parameter value of the selected item (0 without a parameter). */
    float getSelectedItemValue() const;

    void createArrowButtons();
    void selectPrevious();
    void selectNext();

    /** Whether a refresh would be ignored now. */
    bool isRefreshGuarded() const;

    /** A lockable box takes the state and shows or hides its indicator. */
    void setLocked (bool) override;
    void createPopupMenu() override;

    juce::Drawable* getPreviousArrow() const noexcept { return previousArrow.get(); }
    juce::Drawable* getNextArrow() const noexcept { return nextArrow.get(); }

    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void visibilityChanged() override;
    juce::MouseCursor getMouseCursor() override;
    void resized() override;
    void lookAndFeelChanged() override;

    void timerCallback (int timerId) override;

private:
    void step (int direction);
    void fadeArrows (float alpha);
    void placeArrows();

    juce::RangedAudioParameter* parameter = nullptr;
    int pendingItem = 0;
    int lastAppliedId = -1;
    std::unique_ptr<juce::Drawable> previousArrow, nextArrow;
    bool arrowsEnabled = false;
    juce::ComponentAnimator animator;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarloBox)
};
} // namespace marlo
