/*
 * Paints a grey wash, the label and the dots, then a dashed frame inset by 7 px. Each timer tick
 * grows the dot string and repaints.
 */
#include "LoadingOverlay.h"

namespace marlo
{
LoadingOverlay::LoadingOverlay()
{
    setAlwaysOnTop (true);
}

void LoadingOverlay::timerCallback()
{
    dots << ".";
    if (dots.length() > 3)
        dots.clear();
    repaint();
}

void LoadingOverlay::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.fillAll (juce::Colour (0xffc9c9c9).withAlpha (0.55f));

    g.setFont (50.0f);
    g.setColour (juce::Colour (0xff202020).brighter (0.15f));
    // Both text boxes are 50 px high and centred on h / 2. They meet at w / 2 + 50, so the label
    // stays put as the dots grow.
    g.drawText (labelText, 0, h / 2 - 25, w / 2 + 50, 50, juce::Justification::centredRight, true);
    g.drawText (dots, w / 2 + 50, h / 2 - 25, w / 2, 50, juce::Justification::centredLeft, true);

    const float x0 = 7.0f, y0 = 7.0f, x1 = (float) w - 7.0f, y1 = (float) h - 7.0f;
    const juce::Line<float> sides[] = { { x0, y0, x1, y0 }, { x1, y0, x1, y1 }, { x1, y1, x0, y1 }, { x0, y1, x0, y0 } };
    const float dash[] = { 12.0f, 12.0f };
    for (const auto& side : sides)
        g.drawDashedLine (side, dash, 2, 5.0f);
}
} // namespace marlo
