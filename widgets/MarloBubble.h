#pragma once

#include <JuceHeader.h>

namespace marlo
{
/**
    A component that fades in to its opacity and out to transparent (both over 300 ms). It starts
    hidden and fully transparent. The fade out runs on a snapshot of the component while the
    component itself is hidden at once, so it stops taking clicks as soon as it is asked to go.
*/
class FadingBubble : public juce::Component
{
public:
    static constexpr int fadeMilliseconds = 300;

    explicit FadingBubble (float opacityWhenShown);
    ~FadingBubble() override;

    /** From fully transparent: made visible and faded in to the opacity. A bubble that is showing
        or fading in is left as it is. */
    void fadeIn();

    /** A visible, not transparent bubble fades out; in every case it is hidden at once. */
    void fadeOut();

    /** Moves a running fade to its end. */
    void finishFade();

    float getOpacity() const noexcept { return opacity; }
    void setOpacity (float newOpacity) noexcept { opacity = newOpacity; }

    /** The rounded, outlined panel of the bubbles, in the component's bubble colours. */
    void paintPanel (juce::Graphics&, juce::Rectangle<float> area, float cornerSize);

protected:
    juce::ComponentAnimator animator;

private:
    float opacity;

    JUCE_DECLARE_NON_COPYABLE (FadingBubble)
};

//==================================================================================================
/**
    A message bubble that hides itself when clicked. Its owner places it, sets its font and text
    and shows it; hiding sends a change message (asynchronously) to its change listeners.
*/
class MarloBubble : public FadingBubble, public juce::ChangeBroadcaster
{
public:
    explicit MarloBubble (float opacity);

    void setFont (const juce::Font& newFont);
    const juce::Font& getFont() const noexcept { return font; }

    /** Stores the text and repaints; the bounds stay as they are. */
    void setText (const juce::String& newText);
    const juce::String& getText() const noexcept { return text; }

    /** Fades in and sends a change message. */
    void show();

    /** A bubble that is already fully transparent does nothing; otherwise it fades out, is hidden
        at once and sends a change message. */
    void hide();

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    juce::Font font;
    juce::String text;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarloBubble)
};
} // namespace marlo
