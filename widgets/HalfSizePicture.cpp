#include "HalfSizePicture.h"

#include <cmath>

namespace marlo
{
HalfSizePicture::HalfSizePicture()
{
    setInterceptsMouseClicks (false, false);
}

void HalfSizePicture::setPictures (const juce::Image& newPicture, const juce::Image& newHalfSize)
{
    picture = newPicture;
    halfSize = newHalfSize;
    repaint();
}

bool HalfSizePicture::mapsOntoWholePixels (juce::Graphics& g) const
{
    if (g.getInternalContext().getPhysicalPixelScaleFactor() != 1.0f)
        return false;

    // Component positions are whole units; only a transform on the way up can shift by a part.
    for (auto* c = static_cast<const juce::Component*> (this); c != nullptr; c = c->getParentComponent())
    {
        if (! c->isTransformed())
            continue;
        const auto t = c->getTransform();
        if (! t.isOnlyTranslation() || t.getTranslationX() != std::floor (t.getTranslationX())
            || t.getTranslationY() != std::floor (t.getTranslationY()))
            return false;
    }
    return true;
}

void HalfSizePicture::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    lastPaintCopied = picture.isValid() && halfSize.getBounds() == getLocalBounds() && picture.getWidth() == 2 * w
                      && picture.getHeight() == 2 * h && w > 1 && h > 1 && mapsOntoWholePixels (g);
    g.setOpacity (1.0f);
    if (lastPaintCopied)
    {
        const juce::Rectangle<int> inside (0, 0, w - 1, h - 1);
        {
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (inside);
            g.drawImageAt (halfSize, 0, 0);
        }
        // The last column and row as the big picture draws them: there the resampler blends in
        // what lies beyond the picture according to where the drawing surface itself ends.
        g.excludeClipRegion (inside);
    }

    // As juce::ImageComponent paints a picture stretched to fit.
    g.drawImage (picture, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
}
} // namespace marlo
