#pragma once

#include <JuceHeader.h>

/**
    Images whose pixels live in pages of their own (platform::allocatePages), so that releasing
    the last handle to one gives its memory straight back to the system. The shared image store
    makes its pictures this way: sets of about 140 MB come and go with every recolouring, and an
    allocator that keeps freed blocks for later (glibc's does, in the arenas of the threads that
    made them) would otherwise hold on to several such sets in a long session.

    The pixels are laid out exactly as the framework's software images lay them out (same pixel
    and line strides), and drawing, reading and copying go through the same bitmap data, so an
    image of this type looks and behaves like any other. Small images, where a page of their own
    would waste memory, are the framework's software images.
*/
class MappedImageType : public juce::ImageType
{
public:
    /** Images of at least this many bytes get pages of their own. */
    static constexpr size_t pagesFrom = 256 * 1024;

    juce::ImagePixelData::Ptr create (juce::Image::PixelFormat format, int width, int height, bool clearImage) const override;
    int getTypeID() const override;
};
