#pragma once

#include "MarloBubbleKnob.h"
#include "ParameterWidget.h"

namespace marlo
{
/**
    The rotary control of the editor: a slider drawn from a filmstrip (one frame per position),
    bound to one parameter, with a value display while it turns, a value editor for typed values,
    a lock indicator and the lock and MIDI-learn menu.

    The knob never writes its parameter while it turns: its slider listener (the editor window)
    does, inside the drag-start and drag-end notifications of the slider. A double-click or
    Alt-press reset and each mouse-wheel change come as one drag-start, value, drag-end sequence
    each. Only a typed value is written by the knob itself, inside one change gesture. Values come
    back only through updateFromParameter, which the window calls from its refresh timer; while the
    knob is being dragged it ignores them.

    Mouse: left drag turns; double-click or Alt-press resets to the parameter's default; Shift-press
    opens the value editor (when typed entry is on); a right press opens the menu (nothing happens
    on a knob that offers no menu). With swapMouseButtons the two buttons change roles. The wheel
    steps discrete parameters by one choice, wrapping at the ends; continuous ones move as the
    framework slider moves them. Over a knob without a parameter, a disabled one or one with
    setScrollWheelEnabled (false) the wheel passes to the parent.

    Message thread only.
*/
class MarloKnob : public juce::Slider,
                  public ParameterWidget,
                  public juce::Label::Listener,
                  public juce::MultiTimer
{
public:
    enum ValueLabelMode
    {
        captionLabel = 0,  ///< caption under the knob, showing the value while hovered
        valuePopup = 1,    ///< framework-style popup with an arrow
        valueBubble = 2,   ///< value bubble above the knob
        noValueLabel = 3,  ///< nothing shown
        noTypedEntry = 4   ///< nothing shown, no value editor
    };

    explicit MarloKnob (const juce::String& name);
    ~MarloKnob() override;

    //==============================================================================================
    /** Binds the knob to a parameter (or to none: the wheels), takes the filmstrip with its frame
        count and places the knob at (x, y). */
    void attachToParameter (juce::RangedAudioParameter* parameter, const juce::Image& filmstrip, int frameCount,
                            int x, int y);

    /** The slider's range (the window changes a knob's step for tempo-synced rates). */
    void setRange (double minimum, double maximum, double interval);

    /** A range with its own snapping (detents that are not evenly spaced); its interval is the
        smallest step a mouse-wheel turn makes. Refreshes from the parameter snap the same way. */
    void setRange (const juce::NormalisableRange<double>& range);

    /** A choice parameter whose index selects the frame. */
    void setFrameParameter (juce::RangedAudioParameter*);

    /** Draws the filmstrip at half its pixel size, re-applies the bounds and places the lock
        indicator beside the knob in its parent. */
    void useHalfScale();

    void setKnobBounds (int x, int y, int extraWidth, int labelX, int labelGap);

    /** Mode (ValueLabelMode) and the component that receives the bubbles (modes 1 and 2). */
    void setValueLabelMode (int mode, juce::Component* bubbleParent);
    int getValueLabelMode() const noexcept { return valueLabelMode; }

    /** The bubble's offset from its place under the knob; the x offset is always 1. */
    void setBubbleOffset (float ignored, float y);
    juce::Point<float> getBubbleOffset() const noexcept { return bubbleOffset; }

    /** Placement flags (BubbleComponent::BubblePlacement) of the value popup. */
    void setPopupStyle (int placementFlags) noexcept { popupPlacement = placementFlags; }
    void setBubbleOpacity (float) noexcept;
    float getBubbleOpacity() const noexcept { return bubbleOpacity; }

    void addListeners (juce::Slider::Listener*, juce::ActionListener*);

    juce::RangedAudioParameter* getParameter() const noexcept { return parameter; }

    /** Takes the parameter's value unless the knob is being dragged (no notification). */
    void updateFromParameter();

    /** The caption label shows the current value text. */
    void updateValueLabel();

    /** The parameter's text for a normalised value; "na" without a parameter. */
    juce::String getTextFromValue (double value) override;

    bool isBeingDragged() const noexcept { return dragging; }

    /** The filmstrip frame that paint draws for the current value. */
    int getFrameIndex() const;

    //==============================================================================================
    /** The knob offers "Edit Value" (and Shift-press opens the value editor). */
    bool typedEntry = false;

    void setLocked (bool) override;
    void createPopupMenu() override;

    /** Whether a right press opens a menu (typed entry, locking or MIDI learn). */
    bool offersMenu() const noexcept { return typedEntry || lockable || midiLearnable; }

    //==============================================================================================
    /** Opens the value editor with the parameter's text, all selected and focused. */
    void showValueEditor();

    /** Applies a typed text to the parameter in one change gesture. A text that holds no digit and
        names none of the parameter's choices changes nothing; returns whether it was applied. */
    bool applyTypedText (const juce::String&);

    /** The value editor hides after the given time (the window closes every open editor when
        its background is clicked); nothing when the editor was never created. */
    void hideValueEditorAfter (int milliseconds);

    MarloBubbleKnob* getValueBubble() const noexcept { return bubble.get(); }
    PopupDisplayComponent* getValuePopup() const noexcept { return popup.get(); }
    MarloBubbleEditValueKnob* getValueEditor() const noexcept { return valueEditor.get(); }
    juce::Label& getCaptionLabel() noexcept { return caption; }

    /** The knob's bounds in the coordinates of a component (its bubble parent). */
    juce::Rectangle<int> getBoundsIn (const juce::Component&) const;

    /** Deletes the value popup (its own timer asks for it). */
    void deleteValuePopup();

    int getPopupDistance() const noexcept { return popupDistance; }
    int getPopupArrowSize() const noexcept { return popupArrowSize; }

    //==============================================================================================
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void visibilityChanged() override;
    void lookAndFeelChanged() override;
    void paint (juce::Graphics&) override;

    void labelTextChanged (juce::Label*) override;
    void editorShown (juce::Label*, juce::TextEditor&) override;
    void editorHidden (juce::Label*, juce::TextEditor&) override;

    void timerCallback (int timerId) override;

private:
    enum class Press
    {
        none,
        drag,
        other
    };

    void editValue() override;
    bool resetToDefault();
    juce::Component* getBubbleHost() const;
    MarloBubbleKnob& getOrCreateBubble();
    void showValueDisplay (bool fadeInBubble);
    void updateOrCreatePopup();
    void placeCaption (int x);

    juce::RangedAudioParameter* parameter = nullptr;
    juce::RangedAudioParameter* frameParameter = nullptr;
    juce::String captionText;

    juce::NormalisableRange<double> range { 0.0, 1.0 };

    juce::Image filmstrip;
    int frameCount = 1, frameWidth = 0, frameHeight = 0;
    double rangeWidth = 1.0;
    int scale = 1;
    int boundsExtraWidth = 0, labelX = 0, labelGap = 0;

    int valueLabelMode = valuePopup;
    juce::Component::SafePointer<juce::Component> bubbleParent;
    float bubbleOpacity = 0.95f;
    int popupDistance = 10, popupArrowSize = 15, popupPlacement = 15;
    juce::Point<float> bubbleOffset;

    bool dragging = false;
    Press press = Press::none;

    std::unique_ptr<MarloBubbleKnob> bubble;
    std::unique_ptr<PopupDisplayComponent> popup;
    std::unique_ptr<MarloBubbleEditValueKnob> valueEditor;
    juce::Label caption;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarloKnob)
};
} // namespace marlo
