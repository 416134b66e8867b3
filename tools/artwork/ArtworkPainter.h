#pragma once

#include <JuceHeader.h>

/**
    Drawing helpers and the painters of the artwork's groups of pictures. The light always falls
    from the upper left; shadows go to the lower right.
*/
namespace artwork
{
//==================================================================================================
// Shared materials.

/** A blank picture with an alpha channel (or an opaque one) on the software renderer. */
juce::Image blankPicture (int width, int height, bool withAlpha = true);

/** A circle as a path. */
juce::Path disc (juce::Point<float> centre, float radius);

/** Draws a still layer at full opacity (an image takes the opacity of the current colour). */
void drawLayer (juce::Graphics& g, const juce::Image& layer);

/** A filmstrip of frames stacked vertically: paintFrame (g, frameIndex) draws each frame with
    the origin at its top left and clipped to it. */
template <typename Painter>
juce::Image filmstrip (int width, int frameHeight, int frames, Painter&& paintFrame)
{
    auto strip = blankPicture (width, frameHeight * frames);
    juce::Graphics g (strip);
    for (int i = 0; i < frames; ++i)
    {
        juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (0, i * frameHeight);
        g.reduceClipRegion (0, 0, width, frameHeight);
        paintFrame (g, i);
    }
    return strip;
}

/** A soft shadow of a path, blurred by radius, moved by offset. */
void softShadow (juce::Graphics& g, const juce::Path& path, juce::Colour colour, int radius, juce::Point<int> offset);

/** Fills a path with a vertical gradient from top to bottom colour. */
void fillVertical (juce::Graphics& g, const juce::Path& path, juce::Colour top, juce::Colour bottom);

/** Fills a circle with a lit dome: a radial gradient from a highlight near the upper left. */
void fillDome (juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour base, float highlight, float shade);

/** A glowing lamp (LED) of the given colour, lit or dark. */
void drawLamp (juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour colour, bool lit);

/** Adds fine grain to the pixels inside area: each pixel moves by up to +-amount levels. */
void addGrain (juce::Image& image, juce::Rectangle<int> area, int amount, juce::int64 seed);

/** Adds horizontal brushed-metal streaks of up to +-amount levels. */
void addBrushedStreaks (juce::Image& image, juce::Rectangle<int> area, int amount, juce::int64 seed);

/** The Open Sans bold font embedded in the product (the look-and-feel's own typeface). */
juce::Font boldFont (float height);

/** The outline of a line of text centred in area, with extra space between the letters (in units
    of the font height). Font access is serialised, so painters on several threads may call it. */
juce::Path textOutline (const juce::String& text, const juce::Font& font, juce::Rectangle<float> area, float letterSpacing);

/** A polar point around a centre; angle 0 points right and angles grow clockwise on screen. */
inline juce::Point<float> polar (juce::Point<float> centre, float radius, float angle)
{
    return { centre.x + radius * std::cos (angle), centre.y + radius * std::sin (angle) };
}

//==================================================================================================
// Painters of the groups; each returns the finished picture for one file name, or an invalid image.

juce::Image paintPanelPicture (const juce::String& fileName);
juce::Image paintKnobPicture (const juce::String& fileName);
juce::Image paintSwitchPicture (const juce::String& fileName);
juce::Image paintIconPicture (const juce::String& fileName);

/** The SVG text of a vector file, or an empty string for an unknown name. */
juce::String svgText (const juce::String& fileName);
} // namespace artwork
