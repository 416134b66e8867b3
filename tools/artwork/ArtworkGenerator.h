#pragma once

#include <JuceHeader.h>

#include <functional>
#include <map>

/**
    The generator of the instrument's own artwork.

    Every picture of the interface is drawn here with JUCE's software renderer, from fixed seeds
    and nothing else (no clock, no files), so the same build always produces the same bytes. The
    pictures are written as PNG files and the vector symbols as SVG text; both are committed in
    resources/images and embedded by the binary-data target. The file names are chosen so that
    the binary-data tool's identifiers are the ones the code uses ("3_step_knob.png" becomes
    BinaryData::_3_step_knob_png).

    The pictures are made at twice the editor's 1100 x 715 size; filmstrips stack their frames
    vertically, each frame as wide as the picture.
*/
namespace artwork
{
/** One file that the generator makes. */
struct AssetInfo
{
    juce::String fileName;
    int width = 0;   ///< pixel width (0 for SVG files)
    int height = 0;  ///< pixel height of the whole picture (all frames)
    int frames = 1;  ///< frames stacked vertically
};

/** Every file the generator makes, in a fixed order. */
const juce::Array<AssetInfo>& allAssets();

/** The picture of a PNG asset, before encoding (an invalid image for SVG or unknown names). */
juce::Image renderPicture (const juce::String& fileName);

/** The bytes of one file: encoded PNG or SVG text; empty for an unknown name. */
juce::MemoryBlock renderFile (const juce::String& fileName);

/** Renders every asset on up to numThreads threads (at least one) and returns name -> bytes. */
std::map<juce::String, juce::MemoryBlock> renderAllFiles (int numThreads);

/** Writes every asset into the folder (created when missing); false when a file cannot be written. */
bool writeAllFiles (const juce::File& folder, int numThreads);

/** The standalone program's icon (its desktop entry and its window), made apart from the
    interface pictures: it lives in resources/desktop and only the program embeds it. */
constexpr int applicationIconSize = 256;
constexpr const char* applicationIconFileName = "brelix.png";

/** The icon at size x size pixels (16..1024). */
juce::Image renderApplicationIcon (int size);

/** The icon at applicationIconSize as PNG bytes. */
juce::MemoryBlock renderApplicationIconFile();
} // namespace artwork
