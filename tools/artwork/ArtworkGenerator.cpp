/*
 * Holds the fixed table of artwork files and turns a file name into bytes. SVG names take their
 * text from svgText. PNG names go to each painter in turn until one returns a valid image, which
 * is then PNG-encoded. renderAllFiles sorts the work by pixel area, and worker threads claim
 * indices from a shared atomic counter. Each result lands in a slot of its own, so the results
 * need no lock. An empty block means an unknown name or a failed encoding throughout, and
 * writeAllFiles stops at the first one.
 */
#include "ArtworkGenerator.h"

#include "ArtworkPainter.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace artwork
{
namespace
{
// A single frame whose height is the whole picture.
AssetInfo picture (const char* name, int width, int height)
{
    return { name, width, height, 1 };
}

/** A filmstrip of frames stacked vertically, each frameHeight high. */
AssetInfo strip (const char* name, int width, int frameHeight, int frames)
{
    // The height counts every frame: blue_knob.png is 148 × 129 = 19,092 pixels tall.
    return { name, width, frameHeight * frames, frames };
}

AssetInfo vector (const char* name)
{
    // A size of 0 × 0 gives SVG entries zero area, so renderAllFiles sorts them last.
    return { name, 0, 0, 1 };
}

// Indices into allAssets follow this order. A repeated name would collapse into one entry of
// renderAllFiles' map, with the later entry winning.
juce::Array<AssetInfo> makeAssetList()
{
    return {
        // The shared image slots, in slot order.
        picture ("background.png", 2200, 1430),
        strip ("blue_knob.png", 148, 148, 129),
        strip ("red_knob.png", 148, 148, 129),
        strip ("white_knob.png", 148, 148, 129),
        strip ("yellow_knob.png", 148, 148, 129),
        strip ("green_knob.png", 148, 148, 129),
        strip ("3_step_knob.png", 148, 148, 3),
        strip ("3_step_knob_green.png", 148, 148, 3),
        strip ("4_step_knob.png", 148, 148, 4),
        strip ("screw_knob.png", 148, 148, 129),
        strip ("tiny_knob.png", 50, 54, 129),
        picture ("sync_on.png", 40, 40),
        picture ("sync_off.png", 40, 40),
        picture ("button_on.png", 44, 48),
        picture ("button_off.png", 44, 48),
        picture ("bypass_on.png", 40, 40),
        picture ("bypass_off.png", 40, 40),
        picture ("keys_on.png", 67, 112),
        picture ("keys_off.png", 67, 112),
        picture ("flange.png", 460, 290),
        picture ("echo.png", 460, 290),
        picture ("wave.png", 460, 290),
        picture ("spring.png", 460, 290),
        strip ("flange_knob.png", 92, 100, 129),
        strip ("wave_knob.png", 94, 98, 129),
        strip ("echo_knob.png", 118, 118, 129),
        strip ("spring_knob.png", 90, 88, 129),
        picture ("stomp_on.png", 70, 51),
        picture ("stomp_off.png", 70, 51),
        picture ("wave_button_on.png", 40, 40),
        picture ("wave_button_off.png", 40, 40),
        picture ("fx_on.png", 54, 128),
        picture ("fx_off.png", 54, 128),
        picture ("indent.png", 1864, 358),
        strip ("wheel.png", 58, 240, 129),
        picture ("white_on.png", 110, 182),
        picture ("white_off.png", 110, 182),
        picture ("yellow_on.png", 110, 182),
        picture ("yellow_off.png", 110, 182),
        picture ("orange_on.png", 110, 182),
        picture ("orange_off.png", 110, 182),
        strip ("4way_switch_1.png", 58, 179, 4),
        strip ("3way_switch_1.png", 58, 179, 3),
        picture ("2way_on1.png", 60, 122),
        picture ("2way_off1.png", 60, 122),
        strip ("slider_all.png", 144, 290, 129),

        // The lock indicator of the widgets.
        picture ("lock.png", 64, 64),

        // The top bar's buttons, an off and an on picture each.
        picture ("prev_off_2x.png", 42, 24),
        picture ("prev_on_2x.png", 42, 24),
        picture ("next_off_2x.png", 42, 24),
        picture ("next_on_2x.png", 42, 24),
        picture ("save_off_2x.png", 62, 50),
        picture ("save_on_2x.png", 62, 50),
        picture ("delete_off_2x.png", 62, 50),
        picture ("delete_on_2x.png", 62, 50),
        picture ("random_off_2x.png", 62, 50),
        picture ("random_on_2x.png", 62, 50),
        picture ("bell_off_2x.png", 40, 40),
        picture ("bell_on_2x.png", 40, 40),
        picture ("more_off_2x.png", 40, 40),
        picture ("more_on_2x.png", 40, 40),
        picture ("bypass_off_2x.png", 40, 40),
        picture ("bypass_on_2x.png", 40, 40),

        // Vector symbols, drawn in black so that the code can recolour them.
        vector ("locksolid.svg"),
        vector ("unlocksolid.svg"),
        vector ("corner.svg"),
        vector ("chevron_left.svg"),
        vector ("chevron_right.svg"),
        vector ("velkmoor-logo.svg"),
        vector ("discord.svg"),
        vector ("instagram.svg"),
        vector ("bluesky.svg"),
        vector ("facebook.svg"),
        vector ("youtube.svg"),
        vector ("download.svg"),
        vector ("mehblank.svg"),
        vector ("newspaper.svg"),
    };
}

bool isVector (const juce::String& fileName)
{
    // The match ignores case, so ".SVG" also counts as vector.
    return fileName.endsWithIgnoreCase (".svg");
}
} // namespace

const juce::Array<AssetInfo>& allAssets()
{
    // Built once, on the first call; C++ guarantees that a function-local static is initialised
    // only once, even with concurrent first calls.
    static const juce::Array<AssetInfo> assets = makeAssetList();
    return assets;
}

juce::Image renderPicture (const juce::String& fileName)
{
    if (isVector (fileName))
        return {};

    // The first painter that returns a valid image wins. A painter returning an invalid image
    // passes the name on, and a name no painter knows ends as an invalid image.
    for (auto* painter : { &paintPanelPicture, &paintKnobPicture, &paintSwitchPicture, &paintIconPicture })
    {
        auto image = (*painter) (fileName);
        if (image.isValid())
            return image;
    }
    return {};
}

juce::MemoryBlock renderFile (const juce::String& fileName)
{
    juce::MemoryBlock block;

    if (isVector (fileName))
    {
        const auto text = svgText (fileName);
        if (text.isNotEmpty())
            block.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
        return block;
    }

    const auto image = renderPicture (fileName);
    if (! image.isValid())
        return block;

    juce::MemoryOutputStream out (block, false);
    juce::PNGImageFormat png;
    // A failed encoding empties the block; the flush trims it to the written size.
    if (! png.writeImageToStream (image, out))
        block.reset();
    out.flush();
    return block;
}

std::map<juce::String, juce::MemoryBlock> renderAllFiles (int numThreads)
{
    const auto& assets = allAssets();

    // Biggest pictures first, so the threads finish together.
    std::vector<int> order;
    for (int i = 0; i < assets.size(); ++i)
        order.push_back (i);
    // Sorts by width × height in 64 bits, largest first: background.png, at 3,146,000 pixels,
    // comes before a 148 × 19,092 knob strip, at 2,825,616. The sort is stable, so equal areas
    // keep table order.
    std::stable_sort (order.begin(), order.end(), [&assets] (int a, int b)
    {
        return (juce::int64) assets[a].width * assets[a].height > (juce::int64) assets[b].width * assets[b].height;
    });

    std::vector<juce::MemoryBlock> results ((size_t) assets.size());
    std::atomic<size_t> next { 0 };

    // The font is made once before the threads start.
    boldFont (10.0f);

    // Each next++ hands out a distinct index atomically. A thread stops once its index passes the
    // end, and each results slot is written by exactly one thread.
    auto work = [&]
    {
        for (auto i = next++; i < order.size(); i = next++)
            results[(size_t) order[i]] = renderFile (assets[order[i]].fileName);
    };

    std::vector<std::thread> threads;
    // The count is clamped to 1..64, and the calling thread is one of the workers. A count of 4
    // starts three extra threads; 0 or 1 starts none.
    const int count = juce::jlimit (1, 64, numThreads);
    for (int t = 1; t < count; ++t)
        threads.emplace_back (work);
    work();
    for (auto& t : threads)
        t.join();

    std::map<juce::String, juce::MemoryBlock> files;
    // Results go back under their file names; the map orders them by name.
    for (int i = 0; i < assets.size(); ++i)
        files[assets[i].fileName] = std::move (results[(size_t) i]);
    return files;
}

// Renders everything before writing anything. The first empty block or failed write returns false
// and leaves the files already written in place.
bool writeAllFiles (const juce::File& folder, int numThreads)
{
    if (! folder.createDirectory())
        return false;

    for (auto& [name, bytes] : renderAllFiles (numThreads))
    {
        if (bytes.isEmpty())
            return false;

        auto file = folder.getChildFile (name);
        if (! file.replaceWithData (bytes.getData(), bytes.getSize()))
            return false;
    }
    return true;
}
} // namespace artwork
