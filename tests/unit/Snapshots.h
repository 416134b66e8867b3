#pragma once

// Drawings that tests render and read back; set BRELIX_SNAPSHOT_DIR to also keep them as PNG
// files to look at.

#include <JuceHeader.h>

#include <cstdlib>
#include <cstring>

namespace testing_support
{
inline void keepSnapshot (const juce::Image& image, const juce::String& name)
{
    if (auto* dir = std::getenv ("BRELIX_SNAPSHOT_DIR"))
    {
        const auto file = juce::File (juce::String::fromUTF8 (dir)).getChildFile (name + ".png");
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
}

/** Whether two pictures have the same format, size and pixel bytes (two invalid ones count as the
    same). */
inline bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.isValid() != b.isValid())
        return false;
    if (! a.isValid())
        return true;
    if (a.getFormat() != b.getFormat() || a.getBounds() != b.getBounds())
        return false;

    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y), (size_t) (a.getWidth() * da.pixelStride)) != 0)
            return false;
    return true;
}
} // namespace testing_support
