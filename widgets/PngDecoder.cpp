#include "PngDecoder.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <limits>

namespace
{
/** One libpng reader over bytes in memory. libpng reports errors by jumping back to the last
    setjmp of the function that called it, so each such function keeps only plain locals. */
struct Reader
{
    const juce::uint8* data = nullptr;
    size_t size = 0, position = 0;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::jmp_buf jump {};

    Reader (const void* bytes, size_t length)
        : data (static_cast<const juce::uint8*> (bytes)), size (length)
    {
        png = png_create_read_struct (PNG_LIBPNG_VER_STRING, this, onError, onWarning);
        if (png != nullptr)
            info = png_create_info_struct (png);
    }

    ~Reader()
    {
        if (png != nullptr)
            png_destroy_read_struct (&png, info != nullptr ? &info : nullptr, nullptr);
    }

    static void onError (png_structp p, png_const_charp)
    {
        std::longjmp (static_cast<Reader*> (png_get_error_ptr (p))->jump, 1);
    }

    static void onWarning (png_structp, png_const_charp) {}

    static void onRead (png_structp p, png_bytep out, png_size_t length)
    {
        auto& r = *static_cast<Reader*> (png_get_io_ptr (p));
        if (length > r.size - r.position)
            png_error (p, "truncated");
        std::memcpy (out, r.data + r.position, length);
        r.position += length;
    }

    JUCE_DECLARE_NON_COPYABLE (Reader)
};

struct Header
{
    png_uint_32 width = 0, height = 0;
    bool hasAlpha = false;
    bool interlaced = false;
};

/** Reads the header and sets the framework loader's transforms, with the bytes in the image's
    own order (blue first); false on any error. */
bool readHeader (Reader& r, Header& h)
{
    if (setjmp (r.jump) != 0)
        return false;

    png_set_read_fn (r.png, &r, Reader::onRead);
   #if defined (PNG_IGNORE_ADLER32)
    png_set_option (r.png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
   #endif
    png_set_crc_action (r.png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    png_read_info (r.png, r.info);

    int bitDepth = 0, colourType = 0, interlace = 0;
    png_get_IHDR (r.png, r.info, &h.width, &h.height, &bitDepth, &colourType, &interlace, nullptr, nullptr);

    if (bitDepth == 16)
        png_set_strip_16 (r.png);
    if (colourType == PNG_COLOR_TYPE_PALETTE || bitDepth < 8)
        png_set_expand (r.png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb (r.png);

    png_bytep transAlpha = nullptr;
    png_color_16p transColour = nullptr;
    int numTrans = 0;
    png_get_tRNS (r.png, r.info, &transAlpha, &numTrans, &transColour);
    if (png_get_valid (r.png, r.info, PNG_INFO_tRNS) != 0)
        png_set_expand (r.png);

    h.hasAlpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || numTrans != 0;
    h.interlaced = interlace != PNG_INTERLACE_NONE;

    // An opaque picture is read as three bytes a pixel, as its image keeps it; one with alpha
    // as four. Either way blue comes first, as in the image's pixels.
    if (h.hasAlpha)
        png_set_add_alpha (r.png, 0xff, PNG_FILLER_AFTER);
    png_set_bgr (r.png);
    png_read_update_info (r.png, r.info);

    const auto channels = png_get_channels (r.png, r.info);
    return h.width > 0 && h.height > 0 && png_get_bit_depth (r.png, r.info) == 8 && channels == (h.hasAlpha ? 4 : 3);
}

/** Reads rows [first, first + count) into their lines; false on any error. */
bool readRows (Reader& r, juce::uint8* const* lines, int count)
{
    if (setjmp (r.jump) != 0)
        return false;

    for (int i = 0; i < count; ++i)
        png_read_row (r.png, lines[i], nullptr);
    return true;
}

bool readEnd (Reader& r)
{
    if (setjmp (r.jump) != 0)
        return false;
    png_read_end (r.png, nullptr);
    return true;
}
} // namespace

juce::Image PngDecoder::decode (const void* data, size_t size, const std::function<bool()>& shouldStop,
                               const juce::ImageType& type)
{
    if (data == nullptr || size < 8 || png_sig_cmp (static_cast<png_const_bytep> (data), 0, 8) != 0)
        return juce::ImageFileFormat::loadFrom (data, size);

    Reader reader (data, size);
    if (reader.png == nullptr || reader.info == nullptr)
        return {};

    Header header;
    if (! readHeader (reader, header))
        return {};
    if (header.interlaced || header.width > (png_uint_32) std::numeric_limits<int>::max() / 4
        || header.height > (png_uint_32) std::numeric_limits<int>::max())
        return juce::ImageFileFormat::loadFrom (data, size);

    const int width = (int) header.width, height = (int) header.height;
    juce::Image image (header.hasAlpha ? juce::Image::ARGB : juce::Image::RGB, width, height, false, type);
    image.getProperties()->set ("originalImageHadAlpha", image.hasAlphaChannel());
    if (image.hasAlphaChannel() != header.hasAlpha)
        return juce::ImageFileFormat::loadFrom (data, size); // an image type with other pixels

    const juce::Image::BitmapData lines (image, juce::Image::BitmapData::writeOnly);
    juce::uint8* rows[rowsPerStopCheck];

    for (int y = 0; y < height; y += rowsPerStopCheck)
    {
        if (shouldStop && shouldStop())
            return {};

        const int count = juce::jmin (rowsPerStopCheck, height - y);
        for (int i = 0; i < count; ++i)
            rows[i] = lines.getLinePointer (y + i);
        if (! readRows (reader, rows, count))
            return {};

        if (header.hasAlpha)
        {
            for (int i = 0; i < count; ++i)
            {
                auto* p = reinterpret_cast<juce::PixelARGB*> (rows[i]);
                for (int x = 0; x < width; ++x)
                    p[x].premultiply();
            }
        }
    }

    readEnd (reader);
    return image;
}
