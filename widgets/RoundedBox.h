#pragma once

#include <JuceHeader.h>

namespace marlo
{
/**
    A rounded panel: filled, outlined, with a one-pixel lower edge in its own colour along the
    bottom. It takes no mouse clicks (nor do its children).
*/
class RoundedPanel : public juce::Component
{
public:
    RoundedPanel();

    void setCornerSize (int);
    void setColours (juce::Colour outline, juce::Colour lowerEdge, juce::Colour fill);

    int getCornerSize() const noexcept { return cornerSize; }
    juce::Colour getFillColour() const noexcept { return fillColour; }
    juce::Colour getOutlineColour() const noexcept { return outlineColour; }
    juce::Colour getLowerEdgeColour() const noexcept { return lowerEdgeColour; }

    void paint (juce::Graphics&) override;

private:
    int cornerSize = 3;
    juce::Colour fillColour { 0xff1f2020 };
    juce::Colour outlineColour { 0xff000000 };
    juce::Colour lowerEdgeColour { 0xff1f2122 };
};

/** The panel behind a selector; buffered to an image, with an animator for its owner's use. */
class RoundedBox : public RoundedPanel
{
public:
    RoundedBox();

    juce::ComponentAnimator animator;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoundedBox)
};

/** The framed boxes of the top bar. */
class MarloTopBox : public RoundedPanel
{
public:
    MarloTopBox() = default;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarloTopBox)
};
} // namespace marlo
