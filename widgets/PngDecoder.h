#pragma once

#include <JuceHeader.h>

#include <functional>

/**
    Decodes the embedded interface pictures (PNG) straight into their images, row by row, with the
    pixels the framework's own PNG loader gives (the same libpng transforms, alpha premultiplied
    the same way), so that nothing but the way there differs:

    - no second whole-picture buffer: each row is read into its line of the image;
    - the checksums of the compressed data are not recomputed (the data is compiled into the
      program, not read from a file);
    - a decoding that is no longer wanted stops between two rows (shouldStop is asked every few
      rows) and gives an invalid image.

    A picture that this path does not read (interlaced, or not a PNG) goes through the framework's
    loader whole. Any thread; nothing is shared between calls.
*/
struct PngDecoder
{
    /** The decoded picture, as an image of the given type, or an invalid image for data that
        cannot be decoded or when shouldStop (which may be empty) said so. */
    static juce::Image decode (const void* data, size_t size, const std::function<bool()>& shouldStop = {},
                               const juce::ImageType& type = juce::NativeImageType());

    /** Rows decoded between two questions to shouldStop. */
    static constexpr int rowsPerStopCheck = 32;
};
