/*
 * Implements a knob's three value displays, each taking its font, opacity and placement values
 * from the knob. The bubble and the editor size themselves in setText from the knob's bounds in
 * their parent, and they hide through their own timer and fadeOut. The popup leaves placement to
 * BubbleComponent::setPosition, and on its timer it asks the knob to delete it. The editor hands
 * typed text to knob.applyTypedText, then shows the parameter's own text for the result.
 */
#include "MarloBubbleKnob.h"

#include "MarloKnob.h"

namespace marlo
{
namespace
{
juce::Font sliderPopupFont (MarloKnob& knob)
{
    // Taken from the knob's look-and-feel, so every display shares the knob's popup font.
    return knob.getLookAndFeel().getSliderPopupFont (knob);
}

/** The knob's bounds in the parent of a value display (or its own bounds without one). */
juce::Rectangle<int> knobBoundsFor (const juce::Component& display, const MarloKnob& knob)
{
    // A display with no parent yet uses the knob's bounds within the knob's own parent.
    if (auto* parent = display.getParentComponent())
        return knob.getBoundsIn (*parent);
    return knob.getBounds();
}
} // namespace

MarloBubbleKnob::MarloBubbleKnob (MarloKnob& owner) : FadingBubble (owner.getBubbleOpacity()), knob (owner)
{
    setAlwaysOnTop (true);
    // Clicks pass through to whatever lies below.
    setInterceptsMouseClicks (false, false);
}

juce::Font MarloBubbleKnob::getFont() const
{
    return sliderPopupFont (knob);
}

void MarloBubbleKnob::setText (const juce::String& newText)
{
    // A running fade is completed first, so the animator does not carry the bubble back to its old
    // bounds.
    finishFade();
    text = newText;

    const auto font = getFont();
    const int textWidth = (int) std::ceil (font.getStringWidthFloat (text));
    const auto knobBounds = knobBoundsFor (*this, knob);
    const auto offset = knob.getBubbleOffset();
    // Example: a 40 px text on a knob at x 100, width 60, with offset 0 gives x = 100 + (60 - 40 -
    // 20) / 2 = 100 and width 61, centred 5 px under the knob.
    setBounds (knobBounds.getX() + (knobBounds.getWidth() - textWidth - 20) / 2 + (int) offset.x,
               knobBounds.getY() + (int) offset.y + knobBounds.getHeight() + 5,
               textWidth + 21,
               3 + (int) (1.6f * font.getHeight()));
    repaint();
}

void MarloBubbleKnob::show()
{
    // Cancels an earlier hideAfter, so the bubble stays up.
    stopTimer();
    fadeIn();
}

void MarloBubbleKnob::timerCallback()
{
    stopTimer();
    fadeOut();
}

void MarloBubbleKnob::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat().reduced (1.0f);
    paintPanel (g, area, 9.0f);
    g.setFont (getFont());
    g.setColour (findColour (juce::TooltipWindow::textColourId));
    g.drawFittedText (text, getLocalBounds(), juce::Justification::centred, 1);
}

//==================================================================================================
PopupDisplayComponent::PopupDisplayComponent (MarloKnob& owner, int placementFlags) : knob (owner)
{
    setAllowedPlacement (placementFlags);
    setAlpha (knob.getBubbleOpacity());
    setAlwaysOnTop (true);
    setInterceptsMouseClicks (false, false);
}

juce::Font PopupDisplayComponent::getFont() const
{
    return sliderPopupFont (knob);
}

void PopupDisplayComponent::setText (const juce::String& newText)
{
    text = newText;
    // Placed again on every text change, because the content size follows the text.
    setPosition (&knob, knob.getPopupDistance(), knob.getPopupArrowSize());
    repaint();
}

void PopupDisplayComponent::getContentSize (int& width, int& height)
{
    const auto font = getFont();
    // 18 px of margin in total across the text. The height is 1.6 times the font height.
    width = (int) std::ceil (font.getStringWidthFloat (text)) + 18;
    height = (int) (font.getHeight() * 1.6f);
}

void PopupDisplayComponent::paintContent (juce::Graphics& g, int width, int height)
{
    g.setFont (getFont());
    g.setColour (findColour (juce::TooltipWindow::textColourId));
    g.drawFittedText (text, 0, 0, width, height, juce::Justification::centred, 1);
}

void PopupDisplayComponent::timerCallback()
{
    stopTimer();
    knob.deleteValuePopup(); // deletes this object: nothing may follow
}

//==================================================================================================
MarloBubbleEditValueKnob::MarloBubbleEditValueKnob (MarloKnob& owner)
    : FadingBubble (owner.getBubbleOpacity()), knob (owner)
{
    setAlwaysOnTop (true);

    editor.setJustification (juce::Justification::centred);
    editor.setFont (juce::Font (14.0f));
    editor.setColour (juce::TextEditor::textColourId, juce::Colour (0xff202020));
    editor.setText ("0", juce::dontSendNotification);
    editor.addListener (this);
    addAndMakeVisible (editor);
}

MarloBubbleEditValueKnob::~MarloBubbleEditValueKnob()
{
    editor.removeListener (this);
}

void MarloBubbleEditValueKnob::setText (const juce::String& newText)
{
    const auto knobBounds = knobBoundsFor (*this, knob);
    const auto offset = knob.getBubbleOffset();
    // Example: a 40 px knob gets a 50 px bubble shifted left by 5 to stay centred. An 80 px knob
    // gets an 80 px bubble.
    const int width = juce::jmax (50, knobBounds.getWidth());
    setBounds (knobBounds.getX() + (int) offset.x - (width - knobBounds.getWidth()) / 2,
               knobBounds.getY() + (int) offset.y + knobBounds.getHeight() + 5,
               width, 28);
    // The field sits 2 px above the panel's top and is as tall as the bubble.
    editor.setBounds (0, -2, width, 28);
    editor.setText (newText, juce::dontSendNotification);
    repaint();
}

void MarloBubbleEditValueKnob::open()
{
    // Cancels a hide still pending from an earlier Escape or focus loss, so reopening does not
    // vanish.
    stopTimer();
    fadeIn();
    editor.selectAll();
    editor.grabKeyboardFocus();
}

void MarloBubbleEditValueKnob::timerCallback()
{
    stopTimer();
    fadeOut();
}

void MarloBubbleEditValueKnob::paint (juce::Graphics& g)
{
    paintPanel (g, getLocalBounds().toFloat().reduced (1.0f), 9.0f);
}

void MarloBubbleEditValueKnob::textEditorReturnKeyPressed (juce::TextEditor&)
{
    // The field then shows the parameter's own text (at most 12 characters), which may differ from
    // what was typed.
    knob.applyTypedText (editor.getText());
    if (auto* parameter = knob.getParameter())
        editor.setText (parameter->getText (parameter->getValue(), 12), juce::dontSendNotification);
    // Selected and focused again so the next value can be typed at once.
    editor.selectAll();
    editor.grabKeyboardFocus();
}

void MarloBubbleEditValueKnob::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    hideAfter (250);
}

void MarloBubbleEditValueKnob::textEditorFocusLost (juce::TextEditor&)
{
    // Losing focus hides more slowly than Escape.
    hideAfter (500);
}
} // namespace marlo
