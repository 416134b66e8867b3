#pragma once

// Drawings that tests render and read back; set BRELIX_SNAPSHOT_DIR to also keep them as PNG
// files to look at.

#include <JuceHeader.h>

#include <cstdlib>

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
} // namespace testing_support
