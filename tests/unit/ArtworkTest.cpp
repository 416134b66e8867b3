// The committed interface pictures come from the artwork generator, byte for byte, and have the
// sizes and frame counts that the widgets and the layout rely on.

#include "ArtworkGenerator.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <thread>

namespace
{
// The expected size of a picture. Frames are stacked vertically, so the height equals frames ×
// frameHeight; for example, the blue knob is 129 × 148 = 19092 and the tiny knob is 129 × 54 =
// 6966. The first test checks this for every row of the table.
struct ExpectedPicture
{
    const char* file;
    int width, height, frames, frameWidth, frameHeight;
};

// Sizes the editor's layout is built around (frames stacked vertically).
const ExpectedPicture expectedPictures[] = {
    { "background.png", 2200, 1430, 1, 2200, 1430 },
    { "blue_knob.png", 148, 19092, 129, 148, 148 },
    { "red_knob.png", 148, 19092, 129, 148, 148 },
    { "white_knob.png", 148, 19092, 129, 148, 148 },
    { "yellow_knob.png", 148, 19092, 129, 148, 148 },
    { "green_knob.png", 148, 19092, 129, 148, 148 },
    { "3_step_knob.png", 148, 444, 3, 148, 148 },
    { "3_step_knob_green.png", 148, 444, 3, 148, 148 },
    { "4_step_knob.png", 148, 592, 4, 148, 148 },
    { "screw_knob.png", 148, 19092, 129, 148, 148 },
    { "tiny_knob.png", 50, 6966, 129, 50, 54 },
    { "sync_on.png", 40, 40, 1, 40, 40 },
    { "sync_off.png", 40, 40, 1, 40, 40 },
    { "button_on.png", 44, 48, 1, 44, 48 },
    { "button_off.png", 44, 48, 1, 44, 48 },
    { "bypass_on.png", 40, 40, 1, 40, 40 },
    { "bypass_off.png", 40, 40, 1, 40, 40 },
    { "keys_on.png", 67, 112, 1, 67, 112 },
    { "keys_off.png", 67, 112, 1, 67, 112 },
    { "flange.png", 460, 290, 1, 460, 290 },
    { "echo.png", 460, 290, 1, 460, 290 },
    { "wave.png", 460, 290, 1, 460, 290 },
    { "spring.png", 460, 290, 1, 460, 290 },
    { "flange_knob.png", 92, 12900, 129, 92, 100 },
    { "wave_knob.png", 94, 12642, 129, 94, 98 },
    { "echo_knob.png", 118, 15222, 129, 118, 118 },
    { "spring_knob.png", 90, 11352, 129, 90, 88 },
    { "stomp_on.png", 70, 51, 1, 70, 51 },
    { "stomp_off.png", 70, 51, 1, 70, 51 },
    { "wave_button_on.png", 40, 40, 1, 40, 40 },
    { "wave_button_off.png", 40, 40, 1, 40, 40 },
    { "fx_on.png", 54, 128, 1, 54, 128 },
    { "fx_off.png", 54, 128, 1, 54, 128 },
    { "indent.png", 1864, 358, 1, 1864, 358 },
    { "wheel.png", 58, 30960, 129, 58, 240 },
    { "white_on.png", 110, 182, 1, 110, 182 },
    { "white_off.png", 110, 182, 1, 110, 182 },
    { "yellow_on.png", 110, 182, 1, 110, 182 },
    { "yellow_off.png", 110, 182, 1, 110, 182 },
    { "orange_on.png", 110, 182, 1, 110, 182 },
    { "orange_off.png", 110, 182, 1, 110, 182 },
    { "4way_switch_1.png", 58, 716, 4, 58, 179 },
    { "3way_switch_1.png", 58, 537, 3, 58, 179 },
    { "2way_on1.png", 60, 122, 1, 60, 122 },
    { "2way_off1.png", 60, 122, 1, 60, 122 },
    { "slider_all.png", 144, 37410, 129, 144, 290 },
    { "lock.png", 64, 64, 1, 64, 64 },
    { "prev_off_2x.png", 42, 24, 1, 42, 24 },
    { "prev_on_2x.png", 42, 24, 1, 42, 24 },
    { "next_off_2x.png", 42, 24, 1, 42, 24 },
    { "next_on_2x.png", 42, 24, 1, 42, 24 },
    { "save_off_2x.png", 62, 50, 1, 62, 50 },
    { "save_on_2x.png", 62, 50, 1, 62, 50 },
    { "delete_off_2x.png", 62, 50, 1, 62, 50 },
    { "delete_on_2x.png", 62, 50, 1, 62, 50 },
    { "random_off_2x.png", 62, 50, 1, 62, 50 },
    { "random_on_2x.png", 62, 50, 1, 62, 50 },
    { "bell_off_2x.png", 40, 40, 1, 40, 40 },
    { "bell_on_2x.png", 40, 40, 1, 40, 40 },
    { "more_off_2x.png", 40, 40, 1, 40, 40 },
    { "more_on_2x.png", 40, 40, 1, 40, 40 },
    { "bypass_off_2x.png", 40, 40, 1, 40, 40 },
    { "bypass_on_2x.png", 40, 40, 1, 40, 40 },
};

// Symbol files are listed by the generator and rendered as SVG text rather than decoded as
// pictures. The first test counts them together with the pictures.
const char* expectedSymbols[] = {
    "locksolid.svg", "unlocksolid.svg", "corner.svg", "chevron_left.svg", "chevron_right.svg",
    "velkmoor-logo.svg", "discord.svg", "instagram.svg", "bluesky.svg", "facebook.svg", "youtube.svg",
    "download.svg", "mehblank.svg", "newspaper.svg",
};

juce::File imagesFolder()
{
    // BRELIX_SOURCE_DIR comes from the build; the committed pictures are under resources/images in
    // that tree.
    return juce::File (BRELIX_SOURCE_DIR).getChildFile ("resources/images");
}

int testThreads()
{
    // hardware_concurrency may give 0 when the count is unknown. Clamping to 1 through 8 keeps at
    // least one rendering thread and no more than eight.
    return (int) juce::jlimit (1u, 8u, std::thread::hardware_concurrency());
}

/** The embedded picture of a file, decoded ("3_step_knob.png" is BinaryData::_3_step_knob_png). */
juce::Image embedded (const juce::String& file)
{
    // Builds the resource name: dots become underscores and hyphens are dropped, and a leading
    // digit gets an underscore in front. For example, "3_step_knob.png" becomes "3_step_knob_png"
    // and then "_3_step_knob_png".
    auto identifier = file.replace (".", "_").replace ("-", "");
    if (juce::CharacterFunctions::isDigit (identifier[0]))
        identifier = "_" + identifier;

    int size = 0;
    const char* data = BinaryData::getNamedResource (identifier.toRawUTF8(), size);
    // An unknown name gives an invalid image, which the callers catch with isValid.
    return data != nullptr ? juce::ImageFileFormat::loadFrom (data, (size_t) size) : juce::Image();
}

/** Opaque pixels anywhere in a frame: each frame shows something. */
bool frameHasContent (const juce::Image& image, int frame, int frameHeight)
{
    // The bitmap view covers only this frame's rows, starting at f × frameHeight, so the
    // coordinates inside it are relative to the frame.
    const juce::Image::BitmapData data (image, 0, frame * frameHeight, image.getWidth(), frameHeight);
    for (int y = 0; y < frameHeight; ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (data.getPixelColour (x, y).getAlpha() > 200)
                return true;
    return false;
}

/** The pixels of one frame, for telling frames apart. */
juce::MemoryBlock framePixels (const juce::Image& image, int frame, int frameHeight)
{
    juce::MemoryBlock block;
    const juce::Image::BitmapData data (image, 0, frame * frameHeight, image.getWidth(), frameHeight);
    for (int y = 0; y < frameHeight; ++y)
        block.append (data.getLinePointer (y), (size_t) (image.getWidth() * data.pixelStride));
    return block;
}
} // namespace

TEST (Artwork, GeneratorListsEveryPictureAtItsSizeAndEverySymbol)
{
    juce::StringArray listed;
    // listed keeps the generator's order, so indexOf gives the position in allAssets.
    for (const auto& asset : artwork::allAssets())
        listed.add (asset.fileName);

    for (const auto& e : expectedPictures)
    {
        SCOPED_TRACE (e.file);
        const int index = listed.indexOf (e.file);
        ASSERT_GE (index, 0);
        const auto& asset = artwork::allAssets()[index];
        EXPECT_EQ (asset.width, e.width);
        EXPECT_EQ (asset.height, e.height);
        EXPECT_EQ (asset.frames, e.frames);
        // Checks the table itself: its height must be the frames stacked one above another.
        EXPECT_EQ (e.frames * e.frameHeight, e.height);
    }

    for (auto* file : expectedSymbols)
        EXPECT_GE (listed.indexOf (file), 0) << file;

    // Every expected name was found and the totals are equal, so the generator lists nothing
    // beyond these, with duplicates counted as entries.
    EXPECT_EQ (listed.size(), (int) (std::size (expectedPictures) + std::size (expectedSymbols)));
}

TEST (Artwork, CommittedFilesAreExactlyWhatTheGeneratorMakes)
{
    const auto folder = imagesFolder();
    ASSERT_TRUE (folder.isDirectory()) << folder.getFullPathName();

    // Renders every file on up to testThreads() threads, giving each file name with its bytes.
    const auto generated = artwork::renderAllFiles (testThreads());

    for (const auto& [name, bytes] : generated)
    {
        SCOPED_TRACE (name);
        ASSERT_FALSE (bytes.isEmpty());

        juce::MemoryBlock committed;
        ASSERT_TRUE (folder.getChildFile (name).loadFileAsData (committed)) << "missing: run the artwork tool";
        EXPECT_TRUE (committed == bytes) << "differs from the generator's output: run the artwork tool";
    }

    // Nothing in the folder that the generator does not make.
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false))
        EXPECT_EQ (generated.count (file.getFileName()), 1u) << file.getFileName();
}

TEST (Artwork, RenderingIsRepeatable)
{
    // The same picture twice, on different threads, gives the same bytes.
    juce::MemoryBlock a, b;
    // The same file rendered at the same moment on two threads must come out byte-equal.
    std::thread other ([&a] { a = artwork::renderFile ("spring.png"); });
    b = artwork::renderFile ("spring.png");
    other.join();
    EXPECT_FALSE (a.isEmpty());
    EXPECT_TRUE (a == b);
}

TEST (Artwork, EmbeddedPicturesDecodeAtTheirSizes)
{
    for (const auto& e : expectedPictures)
    {
        SCOPED_TRACE (e.file);
        const auto image = embedded (e.file);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), e.width);
        EXPECT_EQ (image.getHeight(), e.height);
    }
}

TEST (Artwork, EveryFrameOfAFilmstripShowsADifferentPicture)
{
    for (const auto& e : expectedPictures)
    {
        // Single-frame pictures have nothing to compare and are skipped.
        if (e.frames < 2)
            continue;

        SCOPED_TRACE (e.file);
        const auto image = embedded (e.file);
        ASSERT_TRUE (image.isValid());

        juce::MemoryBlock previous;
        // The first frame is compared with an empty block. Only neighbouring frames are compared,
        // so two equal frames that are not next to each other pass.
        for (int f = 0; f < e.frames; ++f)
        {
            EXPECT_TRUE (frameHasContent (image, f, e.frameHeight)) << "frame " << f;
            auto pixels = framePixels (image, f, e.frameHeight);
            EXPECT_FALSE (pixels == previous) << "frame " << f << " repeats the one before";
            previous = std::move (pixels);
        }
    }
}

TEST (Artwork, OnAndOffPicturesDiffer)
{
    const char* pairs[][2] = {
        { "sync_on.png", "sync_off.png" }, { "button_on.png", "button_off.png" }, { "bypass_on.png", "bypass_off.png" },
        { "keys_on.png", "keys_off.png" }, { "stomp_on.png", "stomp_off.png" }, { "wave_button_on.png", "wave_button_off.png" },
        { "fx_on.png", "fx_off.png" }, { "white_on.png", "white_off.png" }, { "yellow_on.png", "yellow_off.png" },
        { "orange_on.png", "orange_off.png" }, { "2way_on1.png", "2way_off1.png" }, { "prev_on_2x.png", "prev_off_2x.png" },
        { "next_on_2x.png", "next_off_2x.png" }, { "save_on_2x.png", "save_off_2x.png" }, { "delete_on_2x.png", "delete_off_2x.png" },
        { "random_on_2x.png", "random_off_2x.png" }, { "bell_on_2x.png", "bell_off_2x.png" }, { "more_on_2x.png", "more_off_2x.png" },
        { "bypass_on_2x.png", "bypass_off_2x.png" },
    };

    for (auto& pair : pairs)
        EXPECT_FALSE (artwork::renderFile (pair[0]) == artwork::renderFile (pair[1])) << pair[0];
}

TEST (Artwork, SymbolsParseAndAreDrawnInBlackOnly)
{
    for (auto* file : expectedSymbols)
    {
        SCOPED_TRACE (file);
        const auto bytes = artwork::renderFile (file);
        ASSERT_FALSE (bytes.isEmpty());

        auto drawable = juce::Drawable::createFromImageData (bytes.getData(), bytes.getSize());
        ASSERT_NE (drawable, nullptr);
        EXPECT_FALSE (drawable->getDrawableBounds().isEmpty());

        // Recolouring black leaves no black behind: the code relies on black being the only colour.
        drawable->replaceColour (juce::Colours::black, juce::Colours::red);
        juce::Image image (juce::Image::ARGB, 64, 64, true);
        {
            juce::Graphics g (image);
            drawable->drawWithin (g, { 0.0f, 0.0f, 64.0f, 64.0f }, juce::RectanglePlacement::centred, 1.0f);
        }

        int red = 0, other = 0;
        for (int y = 0; y < 64; ++y)
        {
            for (int x = 0; x < 64; ++x)
            {
                const auto c = image.getPixelAt (x, y);
                // Pixels with alpha below 250 are skipped, so antialiased edges do not count;
                // every opaque pixel must be pure red.
                if (c.getAlpha() < 250)
                    continue;
                (c.getRed() > 250 && c.getGreen() < 5 && c.getBlue() < 5 ? red : other)++;
            }
        }
        // More than 40 opaque red pixels means the symbol draws something visible at 64 by 64.
        EXPECT_GT (red, 40);
        EXPECT_EQ (other, 0);
    }
}

TEST (Artwork, SymbolsHaveTheirViewBoxes)
{
    const struct { const char* file; const char* viewBox; } cases[] = {
        { "chevron_left.svg", "0 0 320 512" },
        { "chevron_right.svg", "0 0 320 512" },
        { "corner.svg", "0 0 512 512" },
    };

    for (auto& c : cases)
    {
        const auto bytes = artwork::renderFile (c.file);
        // Parses the rendered SVG text and reads the viewBox attribute of its root element.
        const auto xml = juce::parseXML (bytes.toString());
        ASSERT_NE (xml, nullptr) << c.file;
        EXPECT_EQ (xml->getStringAttribute ("viewBox"), c.viewBox) << c.file;
    }
}

TEST (Artwork, UnknownNamesGiveNothing)
{
    EXPECT_TRUE (artwork::renderFile ("nothing.png").isEmpty());
    EXPECT_TRUE (artwork::renderFile ("nothing.svg").isEmpty());
    // renderPicture gives no valid image for a symbol's name.
    EXPECT_FALSE (artwork::renderPicture ("corner.svg").isValid());
}

TEST (Artwork, ApplicationIconIsWhatTheGeneratorMakes)
{
    // The icon in resources/desktop must equal the generator's rendering byte for byte.
    const auto file = juce::File (BRELIX_SOURCE_DIR).getChildFile ("resources/desktop").getChildFile (artwork::applicationIconFileName);
    juce::MemoryBlock committed;
    ASSERT_TRUE (file.loadFileAsData (committed)) << "missing: run the artwork tool";
    EXPECT_TRUE (committed == artwork::renderApplicationIconFile()) << "differs from the generator's output: run the artwork tool";

    // A square picture that fills its middle and leaves its corners clear (a rounded tile), also small.
    for (const int size : { artwork::applicationIconSize, 32, 16 })
    {
        SCOPED_TRACE (size);
        const auto icon = artwork::renderApplicationIcon (size);
        ASSERT_EQ (icon.getWidth(), size);
        ASSERT_EQ (icon.getHeight(), size);
        // A nearly clear corner (alpha below 16) and a fully opaque centre, at the generator's
        // size and at 32 and 16.
        EXPECT_LT (icon.getPixelAt (0, 0).getAlpha(), 16);
        EXPECT_EQ (icon.getPixelAt (size / 2, size / 2).getAlpha(), 255);
    }
}
