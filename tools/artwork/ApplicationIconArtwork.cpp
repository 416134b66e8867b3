// The standalone program's icon: a dark, rounded panel with an amber saw wave above one lit
// knob, readable from 16 to 256 pixels.

#include "ArtworkGenerator.h"
#include "ArtworkPainter.h"

namespace artwork
{
// Clamps the size, so a request for 8 yields a 16-pixel icon. Every length is a fraction of s, so
// the picture scales, and layers go back to front: panel shadow, panel, rim, wave, knob, pointer,
// arc. Blur and offset sizes use jmax(1, …) so the smallest icon still gets one pixel. At 256 the
// panel shadow has radius 6 and offset 4.
juce::Image renderApplicationIcon (int size)
{
    size = juce::jlimit (16, 1024, size);
    auto image = blankPicture (size, size);
    juce::Graphics g (image);

    const float s = (float) size;
    const auto panelArea = juce::Rectangle<float> (s, s).reduced (s * 0.04f);
    juce::Path panel;
    panel.addRoundedRectangle (panelArea, s * 0.18f);

    softShadow (g, panel, juce::Colours::black.withAlpha (0.55f), juce::jmax (1, size / 40), { 0, juce::jmax (1, size / 64) });
    fillVertical (g, panel, juce::Colour (0xff3a3c41), juce::Colour (0xff17181b));
    g.setColour (juce::Colours::white.withAlpha (0.10f));
    g.strokePath (panel, juce::PathStrokeType (juce::jmax (1.0f, s / 128.0f)));

    // Two periods of a saw wave across the upper third.
    const auto amber = juce::Colour (0xffffac5c);
    // At 256 the wave runs from x 46.08 to 209.92 and from y 40.96 up to 92.16, so period is
    // 81.92.
    const float left = panelArea.getX() + s * 0.14f, right = panelArea.getRight() - s * 0.14f;
    const float top = s * 0.16f, bottom = s * 0.36f;
    const float period = (right - left) * 0.5f;
    juce::Path wave;
    wave.startNewSubPath (left, bottom);
    for (int i = 0; i < 2; ++i)
    {
        const float x = left + (float) i * period;
        wave.lineTo (x + period, top);
        if (i == 0)
            wave.lineTo (x + period, bottom);
    }
    wave.lineTo (right, bottom);
    // Mitered joins keep the teeth sharp, and rounded caps soften the two ends.
    const juce::PathStrokeType waveStroke (s * 0.035f, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded);
    juce::Path waveShape;
    // The stroke becomes a filled shape so that the glow and the fill share one outline.
    waveStroke.createStrokedPath (waveShape, wave);
    softShadow (g, waveShape, amber.withAlpha (0.6f), juce::jmax (1, size / 32), {});
    g.setColour (amber);
    g.fillPath (waveShape);

    // The knob: a dark skirt, a lit cap and a pointer at two o'clock.
    const juce::Point<float> centre (s * 0.5f, s * 0.66f);
    const float radius = s * 0.22f;
    softShadow (g, disc (centre, radius), juce::Colours::black.withAlpha (0.7f), juce::jmax (1, size / 32), { 0, juce::jmax (1, size / 48) });
    fillDome (g, centre, radius, juce::Colour (0xff2a2b2f), 0.6f, 0.8f);
    fillDome (g, centre, radius * 0.74f, juce::Colour (0xffc9cbd0), 0.5f, 0.9f);

    const float angle = juce::MathConstants<float>::pi * 1.70f;
    juce::Path pointer;
    pointer.startNewSubPath (polar (centre, radius * 0.18f, angle));
    pointer.lineTo (polar (centre, radius * 0.66f, angle));
    g.setColour (juce::Colour (0xff1c1d20));
    g.strokePath (pointer, juce::PathStrokeType (s * 0.03f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // The value arc around the knob, lit up to the pointer.
    juce::Path arc;
    const float startAngle = juce::MathConstants<float>::pi * 0.75f;
    // Both ends are shifted by halfPi, so the arc spans 0.95π between the start angle and the
    // pointer's angle.
    arc.addCentredArc (centre.x, centre.y, radius * 1.18f, radius * 1.18f, 0.0f,
                       startAngle + juce::MathConstants<float>::halfPi, angle + juce::MathConstants<float>::halfPi, true);
    g.setColour (amber);
    g.strokePath (arc, juce::PathStrokeType (s * 0.025f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    return image;
}

// Returns an empty block when PNG encoding fails. Flushing trims the block to the bytes actually
// written before it is returned.
juce::MemoryBlock renderApplicationIconFile()
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    juce::PNGImageFormat png;
    if (! png.writeImageToStream (renderApplicationIcon (applicationIconSize), out))
        block.reset();
    out.flush();
    return block;
}
} // namespace artwork
