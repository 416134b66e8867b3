/*
 * Backs large images with pages from platform::allocatePages. create takes that path once the
 * pixel buffer reaches pagesFrom bytes, and MappedPixelData keeps the framework's software layout
 * over those pages. Its destructor hands the pages back with releasePages. Drawing uses a software
 * renderer over the same pixels, and clone copies into a new image of this type, so a large copy
 * also gets pages of its own.
 */
#include "MappedImageType.h"

#include "platform/PlatformMemory.h"

#include <cstring>

namespace
{
int pixelStrideOf (juce::Image::PixelFormat format) noexcept
{
    // RGB takes 3 bytes, ARGB 4, and any other format 1.
    return format == juce::Image::RGB ? 3 : (format == juce::Image::ARGB ? 4 : 1);
}

// Example: RGB at width 5 gives 15 + 3 = 18, and & ~3 makes 16; ARGB at width 5 gives 20, already
// aligned. A width of 0 counts as 1.
int lineStrideOf (juce::Image::PixelFormat format, int width) noexcept
{
    // As the framework's software images: whole pixels, each line a multiple of four bytes.
    return (pixelStrideOf (format) * juce::jmax (1, width) + 3) & ~3;
}

class MappedPixelData : public juce::ImagePixelData
{
public:
    MappedPixelData (juce::Image::PixelFormat formatToUse, int w, int h, juce::uint8* pagesToUse, size_t bytes)
        : juce::ImagePixelData (formatToUse, w, h),
          pixelStride (pixelStrideOf (formatToUse)),
          lineStride (lineStrideOf (formatToUse, w)),
          pixels (pagesToUse),
          size (bytes)
    {
    }

    ~MappedPixelData() override
    {
        // Listeners hear of the deletion while the pixels still exist.
        listeners.call ([this] (Listener& l) { l.imageDataBeingDeleted (this); });
        listeners.clear();
        // The byte count handed back is the one the pages were allocated with in tryCreate.
        marlo::platform::releasePages (pixels, size);
    }

    /** New pages for an image of this size, or nullptr when the system refuses them. */
    static MappedPixelData* tryCreate (juce::Image::PixelFormat format, int w, int h)
    {
        // This is the same size formula as create, so the threshold test and the allocation agree.
        const auto bytes = (size_t) lineStrideOf (format, w) * (size_t) juce::jmax (1, h);
        auto* pages = static_cast<juce::uint8*> (marlo::platform::allocatePages (bytes));
        // On a refused allocation create falls back to a software image.
        return pages == nullptr ? nullptr : new MappedPixelData (format, w, h, pages, bytes);
    }

    std::unique_ptr<juce::LowLevelGraphicsContext> createLowLevelContext() override
    {
        // Listeners hear of a change before drawing starts, since the context may write any pixel.
        sendDataChangeMessage();
        // The renderer draws through an Image handle on this same pixel data, reaching the pixels
        // through initialiseBitmapData.
        return std::make_unique<juce::LowLevelGraphicsSoftwareRenderer> (juce::Image (*this));
    }

    void initialiseBitmapData (juce::Image::BitmapData& bitmap, int x, int y, juce::Image::BitmapData::ReadWriteMode mode) override
    {
        // Example: ARGB at width 100 has a lineStride of 400, so (x 2, y 3) starts at 8 + 1200 =
        // 1208 bytes in.
        const auto offset = (size_t) x * (size_t) pixelStride + (size_t) y * (size_t) lineStride;
        bitmap.data = pixels + offset;
        // The size runs from that byte to the end of the whole buffer, not just to the requested
        // area.
        bitmap.size = (size_t) height * (size_t) lineStride - offset;
        bitmap.pixelFormat = pixelFormat;
        bitmap.lineStride = lineStride;
        bitmap.pixelStride = pixelStride;

        // Only a writable mapping counts as a change.
        if (mode != juce::Image::BitmapData::readOnly)
            sendDataChangeMessage();
    }

    juce::ImagePixelData::Ptr clone() override
    {
        // clearImage is false because every row is overwritten below.
        auto copy = MappedImageType().create (pixelFormat, width, height, false);
        juce::Image image (copy);
        const juce::Image::BitmapData destination (image, juce::Image::BitmapData::writeOnly);
        // Copying row by row through getLinePointer moves width * pixelStride bytes per row, so
        // the padding at the line ends is never relied on.
        for (int row = 0; row < height; ++row)
            std::memcpy (destination.getLinePointer (row), pixels + (size_t) row * (size_t) lineStride,
                         (size_t) (width * pixelStride));
        return copy;
    }

    std::unique_ptr<juce::ImageType> createType() const override { return std::make_unique<MappedImageType>(); }

private:
    const int pixelStride, lineStride;
    juce::uint8* const pixels;
    const size_t size;

    JUCE_DECLARE_NON_COPYABLE (MappedPixelData)
};
} // namespace

juce::ImagePixelData::Ptr MappedImageType::create (juce::Image::PixelFormat format, int width, int height, bool clearImage) const
{
    // Fresh pages are zero-filled: cleared whether asked or not.
    const auto bytes = (size_t) lineStrideOf (format, width) * (size_t) juce::jmax (1, height);
    // Example: a 256 x 256 ARGB image is 262144 bytes, exactly pagesFrom, and gets pages. A 255 x
    // 255 image is 1020 * 255 = 260100 bytes and stays a software image.
    if (bytes >= pagesFrom)
        if (auto* mapped = MappedPixelData::tryCreate (format, width, height))
            return *mapped;

    // This path serves small images and refused pages, and it is the only place where clearImage
    // is honoured.
    return juce::SoftwareImageType().create (format, width, height, clearImage);
}

int MappedImageType::getTypeID() const
{
    return 0x4d617070; // any number of its own, unlike the framework's types
}
