/*
 * Fades bubbles with a ComponentAnimator. fadeIn raises alpha to the stored opacity, and fadeOut
 * fades a snapshot while hiding the component. finishFade jumps any running fade to its end, so
 * the alpha tests that follow see settled values. MarloBubble adds font, text and hide-on-click,
 * and reports each show and each real hide as a change message.
 */
#include "MarloBubble.h"

namespace marlo
{
FadingBubble::FadingBubble (float opacityWhenShown) : opacity (opacityWhenShown)
{
    setAlpha (0.0f);
    setVisible (false);
}

FadingBubble::~FadingBubble()
{
    animator.cancelAllAnimations (false);
}

void FadingBubble::fadeIn()
{
    // Completing a running fade first keeps the alpha test below from reading a value midway.
    finishFade();
    if (getAlpha() > 0.0f)
        return;

    setVisible (true);
    // The bounds are unchanged and no proxy is used, so the component itself fades.
    animator.animateComponent (this, getBounds(), opacity, fadeMilliseconds, false, 1.0, 1.0);
}

void FadingBubble::fadeOut()
{
    finishFade();
    // The snapshot that fades needs a parent to live in; without one the bubble just goes.
    if (isVisible() && getAlpha() > 0.0f && getParentComponent() != nullptr)
        animator.animateComponent (this, getBounds(), 0.0f, fadeMilliseconds, true, 1.0, 1.0);
    else
        setAlpha (0.0f);
    setVisible (false);
}

void FadingBubble::finishFade()
{
    // true moves the component to the animation's end state.
    animator.cancelAnimation (this, true);
}

void FadingBubble::paintPanel (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize)
{
    g.setColour (findColour (juce::BubbleComponent::backgroundColourId));
    g.fillRoundedRectangle (area, cornerSize);
    g.setColour (findColour (juce::BubbleComponent::outlineColourId));
    g.drawRoundedRectangle (area, cornerSize, 1.0f);
}

//==================================================================================================
MarloBubble::MarloBubble (float opacityWhenShown) : FadingBubble (opacityWhenShown)
{
    setAlwaysOnTop (true);
}

void MarloBubble::setFont (const juce::Font& newFont)
{
    font = newFont;
    repaint();
}

void MarloBubble::setText (const juce::String& newText)
{
    text = newText;
    repaint();
}

void MarloBubble::show()
{
    fadeIn();
    // Sent on every show, even when fadeIn left an already shown bubble as it was.
    sendChangeMessage();
}

void MarloBubble::hide()
{
    finishFade();
    if (getAlpha() == 0.0f)
        return;

    fadeOut();
    sendChangeMessage();
}

void MarloBubble::mouseDown (const juce::MouseEvent&)
{
    hide();
}

void MarloBubble::paint (juce::Graphics& g)
{
    // Inset by half a pixel so the 1 px outline stays within the bounds.
    paintPanel (g, getLocalBounds().toFloat().reduced (0.5f), 4.0f);
    g.setFont (font);
    g.setColour (findColour (juce::TooltipWindow::textColourId));
    g.drawFittedText (text, getLocalBounds(), juce::Justification::centred, 1);
}
} // namespace marlo
