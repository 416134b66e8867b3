// The pictures' own PNG path: the framework loader's pixels for every embedded picture, a stop
// between rows, and bad data.

#include "Snapshots.h"
#include "widgets/PngDecoder.h"
#include "widgets/SharedData.h"

#include <BinaryData.h>

#include <gtest/gtest.h>


namespace
{
// The validity check on the decoded image comes first, so a decode that fails can never match,
// even where the framework loader failed on the same bytes.
bool samePixelsAndFormat (const juce::Image& a, const juce::Image& b)
{
    return a.isValid() && testing_support::samePixels (a, b);
}

/** Every PNG compiled into the program. */
std::vector<std::pair<juce::String, juce::MemoryBlock>> embeddedPngs()
{
    // Each entry owns a copy of the resource bytes, so later tests do not depend on the resource
    // pointers.
    std::vector<std::pair<juce::String, juce::MemoryBlock>> found;
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const juce::String name (BinaryData::namedResourceList[i]);
        int size = 0;
        const auto* data = BinaryData::getNamedResource (name.toRawUTF8(), size);
        // Only resources whose names end in "_png" are kept, and a lookup that returns no data is
        // skipped rather than copied.
        if (name.endsWith ("_png") && data != nullptr)
            found.emplace_back (name, juce::MemoryBlock (data, (size_t) size));
    }
    return found;
}

// Writes through the framework's PNG writer into memory, so the round-trip test feeds both loaders
// bytes that came from a known image.
juce::MemoryBlock encode (const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}
} // namespace

TEST (PngDecoder, GivesTheFrameworkLoadersPixelsForEveryEmbeddedPicture)
{
    const auto pngs = embeddedPngs();
    // There must be at least as many pictures as the store has slots, so a short or empty resource
    // list fails here instead of letting the loop pass with nothing checked.
    ASSERT_GE (pngs.size(), (size_t) SharedData::numSlots);

    for (const auto& [name, bytes] : pngs)
    {
        // The framework loader is the reference, and the streamed name shows which picture
        // differs.
        const auto expected = juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize());
        const auto decoded = PngDecoder::decode (bytes.getData(), bytes.getSize());
        EXPECT_TRUE (samePixelsAndFormat (decoded, expected)) << name;
    }

    // The store's slots come this way.
    EXPECT_TRUE (samePixelsAndFormat (SharedData::decodeSlot (SharedImageSlot::background),
                                      juce::ImageFileFormat::loadFrom (BinaryData::background_png, (size_t) BinaryData::background_pngSize)));
}

TEST (PngDecoder, PremultipliesLikeTheFrameworkAndKeepsOpaquePicturesWithoutAlpha)
{
    // Every alpha with several levels, and an opaque picture, through a round trip.
    juce::Image translucent (juce::Image::ARGB, 256, 8, true);
    // Alpha is x, so all 256 alpha levels appear. Red is y * 37 and blue is x * 3, and the uint8
    // casts wrap them: at y = 7, red is 259, which becomes 3.
    for (int x = 0; x < 256; ++x)
        for (int y = 0; y < 8; ++y)
            translucent.setPixelAt (x, y, juce::Colour ((juce::uint8) (y * 37), (juce::uint8) (255 - x), (juce::uint8) (x * 3), (juce::uint8) x));
    // Only row 2 is painted. The other rows keep the cleared pixels that the true flag asked for,
    // and x * 7 reaches only 224, so nothing wraps.
    juce::Image opaque (juce::Image::RGB, 33, 5, true);
    for (int x = 0; x < 33; ++x)
        opaque.setPixelAt (x, 2, juce::Colour ((juce::uint8) (x * 7), (juce::uint8) 200, (juce::uint8) x));

    for (const auto& source : { translucent, opaque })
    {
        const auto bytes = encode (source);
        const auto decoded = PngDecoder::decode (bytes.getData(), bytes.getSize());
        EXPECT_TRUE (samePixelsAndFormat (decoded, juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize())))
            << (int) source.getFormat();
        // The format must survive as well: an opaque RGB picture must not come back with an alpha
        // channel, and an ARGB one must keep its alpha.
        EXPECT_EQ (decoded.getFormat(), source.getFormat());
    }
}

TEST (PngDecoder, StopsBetweenRowsWhenAsked)
{
    int asked = 0;
    // Asks to stop on the third call, so decode must give an invalid image and must not ask a
    // fourth time.
    const auto stopAtThird = [&asked] { return ++asked >= 3; };
    const auto stopped = PngDecoder::decode (BinaryData::red_knob_png, (size_t) BinaryData::red_knob_pngSize, stopAtThird);
    EXPECT_FALSE (stopped.isValid());
    EXPECT_EQ (asked, 3) << "the decoding went on after it was told to stop";

    // Asked all the way through, it finishes: 19092 rows, one question every few rows.
    asked = 0;
    const auto whole = PngDecoder::decode (BinaryData::red_knob_png, (size_t) BinaryData::red_knob_pngSize, [&asked] { ++asked; return false; });
    ASSERT_TRUE (whole.isValid());
    // The expected count is 19092 rows divided by rowsPerStopCheck, rounded up. Were it 64, (19092
    // + 63) / 64 gives 299.
    EXPECT_EQ (asked, (19092 + PngDecoder::rowsPerStopCheck - 1) / PngDecoder::rowsPerStopCheck);
}

TEST (PngDecoder, BadDataGivesAnInvalidImage)
{
    const juce::MemoryBlock knob (BinaryData::tiny_knob_png, (size_t) BinaryData::tiny_knob_pngSize);

    struct Case { const char* what; juce::MemoryBlock bytes; };
    juce::MemoryBlock corrupted (knob);
    // XORs every 97th byte with 0x5a, starting at offset 200, so the first 200 bytes stay intact
    // and the damage lies in the data after them.
    for (size_t i = 200; i < corrupted.getSize(); i += 97)
        static_cast<char*> (corrupted.getData())[i] ^= 0x5a;
    // Every case must give an invalid image: no bytes, the first 8 bytes only, the first 60 bytes
    // only, half the file, scattered damage, and plain text.
    const Case cases[] = {
        { "empty", {} },
        { "the signature alone", juce::MemoryBlock (knob.getData(), 8) },
        { "cut after the header", juce::MemoryBlock (knob.getData(), 60) },
        { "cut in the middle", juce::MemoryBlock (knob.getData(), knob.getSize() / 2) },
        { "corrupted data", corrupted },
        { "not a picture", juce::MemoryBlock ("not a picture at all", 20) },
    };
    for (const auto& c : cases)
        EXPECT_FALSE (PngDecoder::decode (c.bytes.getData(), c.bytes.getSize()).isValid()) << c.what;

    // Other formats go through the framework's loaders.
    juce::Image small (juce::Image::RGB, 4, 4, true);
    // A small JPEG from the framework's writer must still come back valid through
    // PngDecoder::decode, so input that is not PNG is not simply rejected.
    juce::MemoryOutputStream jpeg;
    juce::JPEGImageFormat().writeImageToStream (small, jpeg);
    EXPECT_TRUE (PngDecoder::decode (jpeg.getData(), jpeg.getDataSize()).isValid());
}
