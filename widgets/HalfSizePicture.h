#pragma once

#include <JuceHeader.h>

namespace marlo
{
/**
    A picture made at twice the component's size, drawn stretched to fit as an ImageComponent
    draws it. Given a copy already drawn at half size (SharedData::drawnAtHalfSize), it copies
    that (but for its last column and row) instead wherever the component maps onto whole device pixels at scale 1, which gives the
    same pixels without resampling the big picture at every full repaint; at any other scale or
    offset it draws the big picture as before.
*/
class HalfSizePicture : public juce::Component
{
public:
    HalfSizePicture();

    /** The picture, and its half-size copy (or an invalid image to always draw the picture). */
    void setPictures (const juce::Image& picture, const juce::Image& halfSize);

    const juce::Image& getPicture() const noexcept { return picture; }
    const juce::Image& getHalfSizePicture() const noexcept { return halfSize; }

    /** Whether the last paint copied the half-size picture (for tests). */
    bool didLastPaintCopy() const noexcept { return lastPaintCopied; }

    void paint (juce::Graphics&) override;

private:
    bool mapsOntoWholePixels (juce::Graphics&) const;

    juce::Image picture, halfSize;
    bool lastPaintCopied = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HalfSizePicture)
};
} // namespace marlo
