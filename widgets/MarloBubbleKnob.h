#pragma once

#include "MarloBubble.h"

/**
    The knob's value displays: the value bubble (MarloBubbleKnob), the framework-style value popup
    (PopupDisplayComponent) and the small value editor (MarloBubbleEditValueKnob). Each is owned
    by its knob and lives as a child of the knob's bubble parent, placed from the knob's bounds
    converted into that parent and the knob's bubble offset. Message thread only.
*/
namespace marlo
{
class MarloKnob;

/** The value bubble shown while a knob turns; its timer hides it. */
class MarloBubbleKnob : public FadingBubble, private juce::Timer
{
public:
    explicit MarloBubbleKnob (MarloKnob&);

    /** Stops a running fade (moving it to its end), sets the text and sizes the bubble to it. */
    void setText (const juce::String&);
    const juce::String& getText() const noexcept { return text; }
    juce::Font getFont() const;

    /** Stops a pending hide and fades in when fully transparent. */
    void show();

    /** Hides after the given time (a later call replaces an earlier one). */
    void hideAfter (int milliseconds) { startTimer (milliseconds); }
    bool isHidePending() const noexcept { return isTimerRunning(); }

    void paint (juce::Graphics&) override;

private:
    void timerCallback() override;

    MarloKnob& knob;
    juce::String text;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarloBubbleKnob)
};

//==================================================================================================
/** The framework-style value popup (a bubble with an arrow pointing at the knob). */
class PopupDisplayComponent : public juce::BubbleComponent, private juce::Timer
{
public:
    PopupDisplayComponent (MarloKnob&, int placementFlags);

    /** Sets the text and places the popup beside the knob. */
    void setText (const juce::String&);
    const juce::String& getText() const noexcept { return text; }

    /** Asks the knob to delete this popup after the given time. */
    void deleteAfter (int milliseconds) { startTimer (milliseconds); }

    void getContentSize (int& width, int& height) override;
    void paintContent (juce::Graphics&, int width, int height) override;

private:
    void timerCallback() override;
    juce::Font getFont() const;

    MarloKnob& knob;
    juce::String text;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PopupDisplayComponent)
};

//==================================================================================================
/**
    The value editor of a knob: a text field in a bubble under the knob's value position. Return
    hands the text to the knob (which writes its parameter) and shows the parameter's text for the
    result; the editor stays open. Escape hides it after 250 ms, losing the focus after 500 ms.
*/
class MarloBubbleEditValueKnob : public FadingBubble, private juce::Timer, private juce::TextEditor::Listener
{
public:
    explicit MarloBubbleEditValueKnob (MarloKnob&);
    ~MarloBubbleEditValueKnob() override;

    /** Places the bubble for the knob and puts the text in the field. */
    void setText (const juce::String&);

    /** Fades in (when transparent), selects all and takes the keyboard focus. */
    void open();

    /** Hides after the given time (a later call replaces an earlier one). */
    void hideAfter (int milliseconds) { startTimer (milliseconds); }
    bool isHidePending() const noexcept { return isTimerRunning(); }

    juce::TextEditor& getTextEditor() noexcept { return editor; }

    void paint (juce::Graphics&) override;

private:
    void timerCallback() override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void textEditorFocusLost (juce::TextEditor&) override;

    MarloKnob& knob;
    juce::TextEditor editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarloBubbleEditValueKnob)
};
} // namespace marlo
