#include "RoundedBox.h"

namespace marlo
{
RoundedPanel::RoundedPanel()
{
    setInterceptsMouseClicks (false, false);
}

void RoundedPanel::setCornerSize (int newCornerSize)
{
    cornerSize = newCornerSize;
    repaint();
}

void RoundedPanel::setColours (juce::Colour outline, juce::Colour lowerEdge, juce::Colour fill)
{
    outlineColour = outline;
    lowerEdgeColour = lowerEdge;
    fillColour = fill;
    repaint();
}

void RoundedPanel::paint (juce::Graphics& g)
{
    // The outline is drawn last, one pixel shorter than the lower edge, so the lower-edge colour
    // shows only as a line along the bottom.
    const float w = (float) getWidth(), h = (float) getHeight(), corner = (float) cornerSize;
    g.setColour (fillColour);
    g.fillRoundedRectangle (1.0f, 1.0f, w - 2.0f, h - 3.0f, corner);
    g.setColour (lowerEdgeColour);
    g.drawRoundedRectangle (1.0f, 1.0f, w - 2.0f, h - 2.0f, corner, 1.0f);
    g.setColour (outlineColour);
    g.drawRoundedRectangle (1.0f, 1.0f, w - 2.0f, h - 3.0f, corner, 1.0f);
}

RoundedBox::RoundedBox()
{
    setBufferedToImage (true);
}
} // namespace marlo
