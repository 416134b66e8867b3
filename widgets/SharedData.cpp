#include "SharedData.h"

#include <BinaryData.h>

#include "platform/PlatformMemory.h"
#include "platform/ProcessUsage.h"
#include "widgets/MappedImageType.h"
#include "widgets/PngDecoder.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <system_error>
#include <thread>

namespace
{
struct Resource
{
    const char* data;
    int size;
};

const std::array<Resource, SharedData::numSlots>& resources()
{
    using namespace BinaryData;
    static const std::array<Resource, SharedData::numSlots> table { {
        { background_png, background_pngSize },
        { blue_knob_png, blue_knob_pngSize },
        { red_knob_png, red_knob_pngSize },
        { white_knob_png, white_knob_pngSize },
        { yellow_knob_png, yellow_knob_pngSize },
        { green_knob_png, green_knob_pngSize },
        { _3_step_knob_png, _3_step_knob_pngSize },
        { _3_step_knob_green_png, _3_step_knob_green_pngSize },
        { _4_step_knob_png, _4_step_knob_pngSize },
        { screw_knob_png, screw_knob_pngSize },
        { tiny_knob_png, tiny_knob_pngSize },
        { sync_on_png, sync_on_pngSize },
        { sync_off_png, sync_off_pngSize },
        { button_on_png, button_on_pngSize },
        { button_off_png, button_off_pngSize },
        { bypass_on_png, bypass_on_pngSize },
        { bypass_off_png, bypass_off_pngSize },
        { keys_on_png, keys_on_pngSize },
        { keys_off_png, keys_off_pngSize },
        { flange_png, flange_pngSize },
        { echo_png, echo_pngSize },
        { wave_png, wave_pngSize },
        { spring_png, spring_pngSize },
        { flange_knob_png, flange_knob_pngSize },
        { wave_knob_png, wave_knob_pngSize },
        { echo_knob_png, echo_knob_pngSize },
        { spring_knob_png, spring_knob_pngSize },
        { stomp_on_png, stomp_on_pngSize },
        { stomp_off_png, stomp_off_pngSize },
        { wave_button_on_png, wave_button_on_pngSize },
        { wave_button_off_png, wave_button_off_pngSize },
        { fx_on_png, fx_on_pngSize },
        { fx_off_png, fx_off_pngSize },
        { indent_png, indent_pngSize },
        { wheel_png, wheel_pngSize },
        { white_on_png, white_on_pngSize },
        { white_off_png, white_off_pngSize },
        { yellow_on_png, yellow_on_pngSize },
        { yellow_off_png, yellow_off_pngSize },
        { orange_on_png, orange_on_pngSize },
        { orange_off_png, orange_off_pngSize },
        { _4way_switch_1_png, _4way_switch_1_pngSize },
        { _3way_switch_1_png, _3way_switch_1_pngSize },
        { _2way_on1_png, _2way_on1_pngSize },
        { _2way_off1_png, _2way_off1_pngSize },
        { slider_all_png, slider_all_pngSize },
    } };
    return table;
}

/** The slots, biggest resource first, so that parallel work finishes evenly. */
const std::array<int, SharedData::numSlots>& slotsBySize()
{
    static const auto order = []
    {
        std::array<int, SharedData::numSlots> o {};
        for (int i = 0; i < SharedData::numSlots; ++i)
            o[(size_t) i] = i;
        std::stable_sort (o.begin(), o.end(), [] (int a, int b)
        {
            return resources()[(size_t) a].size > resources()[(size_t) b].size;
        });
        return o;
    }();
    return order;
}

/** Runs task (slot) for every slot on as many threads as the process may run on (up to eight);
    a task returning false stops the rest. More threads than processors would only take the
    message thread's share while a window waits for its pictures. */
template <typename Task>
bool forEachSlot (Task&& task)
{
    std::atomic<int> next { 0 };
    std::atomic<bool> stopped { false };

    auto work = [&]
    {
        for (int i = next++; i < SharedData::numSlots && ! stopped.load(); i = next++)
            if (! task (slotsBySize()[(size_t) i]))
                stopped = true;
    };

    const int helpers = juce::jlimit (0, 7, marlo::platform::ProcessUsage::availableProcessors() - 1);
    std::vector<std::thread> threads;
    threads.reserve ((size_t) helpers);
    for (int t = 0; t < helpers; ++t)
    {
        // A helper that cannot be started leaves its share to the others and to this thread.
        try
        {
            threads.emplace_back (work);
        }
        catch (const std::system_error&)
        {
            break;
        }
    }
    work();
    for (auto& t : threads)
        t.join();

    return ! stopped.load();
}

/** Every image of a set recoloured into out, several at a time; false when shouldStop() said so
    before an image. */
template <typename StopCheck>
bool recolourSet (const SharedData::ImageSet& originals, float brightness, float contrast,
                  SharedData::ImageSet& out, StopCheck&& shouldStop)
{
    return forEachSlot ([&] (int slot)
    {
        if (shouldStop())
            return false;

        out[(size_t) slot] = SharedData::recolour (originals[(size_t) slot], brightness, contrast);
        return true;
    });
}

/** Rows recoloured between two looks at whether the pass should stop. */
constexpr int stopCheckRows = 256;

/** The result of the per-pixel rule for every level of one channel. */
std::array<juce::uint8, 256> levelTable (float brightness, float contrast)
{
    const float factor = (contrast * 100.0f + 255.0f) * 259.0f / ((259.0f - contrast * 100.0f) * 255.0f);
    const float offset = brightness * 128.0f;

    std::array<juce::uint8, 256> table {};
    for (int c = 0; c < 256; ++c)
    {
        const float v = (float) (c - 128) * factor + 128.0f + offset;
        table[(size_t) c] = ! (v > 0.0f) ? (juce::uint8) 0
                          : v > 255.0f   ? (juce::uint8) 255
                                         : (juce::uint8) v;
    }
    return table;
}
} // namespace

//==================================================================================================
SharedData::SharedData()
    : juce::Thread ("BrelixGraphicUpdate")
{
}

SharedData::~SharedData()
{
    signalThreadShouldExit();
    {
        std::lock_guard<std::mutex> guard (stateLock);
        stateChanged.notify_all();
    }
    waitForThreadToExit (-1);
}

std::shared_ptr<SharedData> SharedData::getSharedInstance()
{
    static std::mutex creationLock;
    static std::weak_ptr<SharedData> instance;

    std::lock_guard<std::mutex> guard (creationLock);
    auto shared = instance.lock();
    if (shared == nullptr)
    {
        shared = std::make_shared<SharedData>();
        instance = shared;
    }
    return shared;
}

//==================================================================================================
juce::Image SharedData::getImage (int slot) const
{
    if (! juce::isPositiveAndBelow (slot, numSlots))
        return {};

    // Decoding on first read fills what the store holds for everyone; no store is a const object.
    const_cast<SharedData*> (this)->prepareForReading();
    std::lock_guard<std::mutex> guard (imagesLock);
    return images[(size_t) slot];
}

SharedData::ImageSet SharedData::getImages() const
{
    const_cast<SharedData*> (this)->prepareForReading();
    std::lock_guard<std::mutex> guard (imagesLock);
    return images;
}

float SharedData::getAppliedBrightness() const
{
    std::lock_guard<std::mutex> guard (imagesLock);
    return appliedBrightness;
}

float SharedData::getAppliedContrast() const
{
    std::lock_guard<std::mutex> guard (imagesLock);
    return appliedContrast;
}

std::pair<float, float> SharedData::getRequestedBrightnessContrast() const
{
    std::lock_guard<std::mutex> guard (stateLock);
    return { requestedBrightness, requestedContrast };
}

void SharedData::prepareForReading()
{
    if (upToDate.load())
        return;

    std::vector<Completion> done;
    {
        std::unique_lock<std::mutex> lock (stateLock);
        while (! threadShouldExit())
        {
            if (passRunning)
            {
                // Readers of an existing set keep it while the pass works on the next one; the
                // first readers wait for the one decoding under way.
                if (published)
                    break;
                ++waitingReaders;
                abandoned = false;
                stateChanged.wait (lock);
                --waitingReaders;
                continue;
            }

            // A worker about to start picks the values up itself.
            if (published && (appliedGeneration == requestedGeneration || workerActive))
                break;

            auto more = drivePasses (lock, false);
            std::move (more.begin(), more.end(), std::back_inserter (done));
        }
    }
    postCompletions (std::move (done));
}

//==================================================================================================
void SharedData::requestValues (float brightness, float contrast)
{
    requestedBrightness = brightness;
    requestedContrast = contrast;
    ++requestedGeneration;
    deferred = false;
    upToDate = false;
}

void SharedData::setBrightnessContrast (float brightness, float contrast)
{
    std::vector<Completion> done;
    {
        std::unique_lock<std::mutex> lock (stateLock);
        requestValues (brightness, contrast);
        const auto mine = requestedGeneration;

        // A running pass picks these values up before it finishes; otherwise run it here.
        ++waitingReaders;
        abandoned = false;
        stateChanged.wait (lock, [this] { return ! passRunning; });
        if (appliedGeneration < requestedGeneration)
            drivePasses (lock, false).swap (done);

        stateChanged.wait (lock, [this, mine] { return (appliedGeneration >= mine && ! passRunning) || threadShouldExit(); });
        --waitingReaders;
    }
    postCompletions (std::move (done));
}

void SharedData::deferBrightnessContrast (float brightness, float contrast)
{
    std::lock_guard<std::mutex> guard (stateLock);
    // Values already asked for (applied, running or waiting) need nothing more.
    if (brightness == requestedBrightness && contrast == requestedContrast)
        return;

    requestValues (brightness, contrast);
    deferred = true;
}

void SharedData::setBrightnessContrast (float brightness, float contrast, juce::Component* requester,
                                        std::function<void()> completion)
{
    if (! completion)
    {
        setBrightnessContrast (brightness, contrast);
        return;
    }

    bool start = false;
    {
        std::lock_guard<std::mutex> guard (stateLock);
        requestValues (brightness, contrast);
        start = addCompletion (requester, std::move (completion));
    }

    if (start)
        startWorker();
}

std::optional<SharedData::ImageSet> SharedData::readySetLocked() const
{
    if (! published || appliedGeneration != requestedGeneration)
        return std::nullopt;
    std::lock_guard<std::mutex> imagesGuard (imagesLock);
    return images;
}

std::optional<SharedData::ImageSet> SharedData::getImagesIfReady() const
{
    std::lock_guard<std::mutex> guard (stateLock);
    return readySetLocked();
}

std::optional<SharedData::ImageSet> SharedData::requestImages (juce::Component* requester, std::function<void()> completion)
{
    bool start = false;
    {
        std::lock_guard<std::mutex> guard (stateLock);
        if (auto ready = readySetLocked())
            return ready;
        start = addCompletion (requester, std::move (completion));
    }

    if (start)
        startWorker();
    return std::nullopt;
}

void SharedData::withdraw (juce::Component* requester)
{
    std::lock_guard<std::mutex> guard (stateLock);
    completions.erase (std::remove_if (completions.begin(), completions.end(),
                                       [requester] (const Completion& c) { return c.key == requester; }),
                       completions.end());
    if (completions.empty() && waitingReaders == 0)
        abandoned = true;
}

bool SharedData::addCompletion (juce::Component* requester, std::function<void()> completion)
{
    // A requester's new completion replaces its previous one.
    Completion entry { requester, requester != nullptr, requester, std::move (completion) };
    auto same = std::find_if (completions.begin(), completions.end(),
                              [requester] (const Completion& c) { return c.key == requester; });
    if (same != completions.end())
        *same = std::move (entry);
    else
        completions.push_back (std::move (entry));
    abandoned = false;
    if (workerActive)
        return false;
    workerActive = true;
    return true;
}

void SharedData::startWorker()
{
    // A worker that has just finished may still be leaving run(); starting it again before it is
    // gone would do nothing. Without a thread to be had the pass runs here, so the request is
    // never left marked busy.
    waitForThreadToExit (-1);
    if (! startThread())
        run();
}

void SharedData::waitUntilIdle()
{
    std::unique_lock<std::mutex> lock (stateLock);
    stateChanged.wait (lock, [this]
    {
        return ! passRunning && ! workerActive && (appliedGeneration == requestedGeneration || deferred);
    });
}

//==================================================================================================
void SharedData::run()
{
    std::vector<Completion> done;
    {
        std::unique_lock<std::mutex> lock (stateLock);
        stateChanged.wait (lock, [this] { return ! passRunning || threadShouldExit(); });

        if (! threadShouldExit())
            drivePasses (lock, true).swap (done);

        workerActive = false;
        stateChanged.notify_all();
    }
    postCompletions (std::move (done));
}

std::vector<SharedData::Completion> SharedData::drivePasses (std::unique_lock<std::mutex>& lock, bool onWorker)
{
    while ((! published || appliedGeneration < requestedGeneration) && ! threadShouldExit())
    {
        // Nobody is left to finish for: the values wait for the next read.
        if (onWorker && abandoned)
        {
            deferred = true;
            break;
        }

        const auto generation = requestedGeneration;
        const auto brightness = requestedBrightness;
        const auto contrast = requestedContrast;
        deferred = false;
        passRunning = true;
        lock.unlock();

        bool complete = false;
        {
            ImageSet set;
            complete = buildSet (brightness, contrast, set, onWorker);
            if (complete)
                publish (std::move (set), brightness, contrast);
        }
        // What a stopped pass had made is gone by now; its memory goes back as after a publication.
        if (! complete)
            marlo::platform::returnFreedMemoryToSystem();

        lock.lock();
        passRunning = false;
        if (complete)
        {
            appliedGeneration = generation;
            published = true;
        }
        stateChanged.notify_all();

        if (! complete)
        {
            if (threadShouldExit())
                break;
            // Abandoned; unless it was asked for again before it had stopped, the values wait
            // for the next read (at the top of the loop).
            continue;
        }
    }

    upToDate = published && appliedGeneration == requestedGeneration;

    std::vector<Completion> done;
    if (published && appliedGeneration == requestedGeneration)
        done.swap (completions);
    return done;
}

bool SharedData::buildSet (float brightness, float contrast, ImageSet& out, bool onWorker)
{
    // The decoded pictures are at hand only while they are the published set; otherwise every
    // picture is decoded again, one at a time, and recoloured at once, so that no second whole
    // set is ever held beside the recoloured one.
    ImageSet decoded;
    bool haveDecoded = false;
    {
        std::lock_guard<std::mutex> guard (imagesLock);
        if (publishedIsDecoded)
        {
            decoded = images;
            haveDecoded = true;
        }
    }

    const bool recolouring = needsRecolouring (brightness, contrast);
    if (! recolouring && haveDecoded)
    {
        out = decoded;
        return true;
    }

    // A store going away, or a pass on the worker that nobody waits for any more, stops a big
    // picture part-way instead of finishing it for nobody.
    // Once told to stop, the pass stays stopped: a picture cut short must never count as made,
    // even if the pass is asked for again a moment later (the next pass starts afresh).
    std::atomic<bool> stopped { false };
    const std::function<bool()> shouldStop = [this, onWorker, &stopped]
    {
        if (! stopped && (threadShouldExit() || (onWorker && abandoned.load())))
            stopped = true;
        return stopped.load();
    };

    return forEachSlot ([&] (int slot)
    {
        if (shouldStop())
            return false;

        auto picture = haveDecoded ? decoded[(size_t) slot] : decodeCounted (slot, shouldStop);
        if (shouldStop())
            return false;
        if (! recolouring)
        {
            out[(size_t) slot] = picture;
            return true;
        }

        out[(size_t) slot] = recolourUnlessStopped (picture, brightness, contrast, shouldStop);
        return ! shouldStop();
    });
}

void SharedData::publish (ImageSet&& set, float brightness, float contrast)
{
    {
        auto halfSize = drawnAtHalfSize (set[SharedImageSlot::background], juce::Colour (backgroundBackdrop));
        ImageSet previous = std::move (set);
        {
            std::lock_guard<std::mutex> guard (imagesLock);
            std::swap (images, previous);
            std::swap (halfSizeBackground, halfSize);
            appliedBrightness = brightness;
            appliedContrast = contrast;
            publishedIsDecoded = ! needsRecolouring (brightness, contrast);
        }
        // The previous set is released here, outside the lock.
    }

    // The decoders' working buffers and the previous set, freed on several threads, would
    // otherwise stay resident in the allocator's thread arenas.
    marlo::platform::returnFreedMemoryToSystem();
}

juce::Image SharedData::getHalfSizeBackground (const juce::Image& background) const
{
    std::lock_guard<std::mutex> guard (imagesLock);
    if (background.isValid() && background.getPixelData() == images[SharedImageSlot::background].getPixelData())
        return halfSizeBackground;
    return {};
}

juce::Image SharedData::drawnAtHalfSize (const juce::Image& picture, juce::Colour backdrop)
{
    if (! picture.isValid() || picture.getWidth() < 2 || picture.getHeight() < 2)
        return {};

    // As an ImageComponent of half the size paints it, stretched to fit, over the backdrop (the
    // resampling blends into what lies under it).
    juce::Image half (juce::Image::ARGB, picture.getWidth() / 2, picture.getHeight() / 2, false);
    juce::Graphics g (half);
    g.fillAll (backdrop);
    g.setOpacity (1.0f);
    g.drawImage (picture, half.getBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
    return half;
}

void SharedData::postCompletions (std::vector<Completion>&& done)
{
    for (auto& c : done)
    {
        juce::MessageManager::callAsync ([target = std::move (c.target), guarded = c.guarded, function = std::move (c.function)]
        {
            if (! guarded || target != nullptr)
                function();
        });
    }
}

juce::Image SharedData::decodeCounted (int slot, const std::function<bool()>& shouldStop)
{
    ++decodeCount;
    return decodeSlot (slot, shouldStop);
}

//==================================================================================================
juce::Image SharedData::decodeSlot (int slot, const std::function<bool()>& shouldStop)
{
    if (! juce::isPositiveAndBelow (slot, numSlots))
        return {};

    const auto& resource = resources()[(size_t) slot];
    if (resource.data == nullptr || resource.size < 5)
        return {};

    return PngDecoder::decode (resource.data, (size_t) resource.size, shouldStop, MappedImageType());
}

SharedData::ImageSet SharedData::decodeAll()
{
    ImageSet set;
    forEachSlot ([&set] (int slot)
    {
        set[(size_t) slot] = decodeSlot (slot);
        return true;
    });
    return set;
}

SharedData::ImageSet SharedData::recolourAll (const ImageSet& originals, float brightness, float contrast)
{
    ImageSet set;
    recolourSet (originals, brightness, contrast, set, [] { return false; });
    return set;
}

bool SharedData::needsRecolouring (float brightness, float contrast) noexcept
{
    return ! (brightness == 0.0f && contrast == 0.0f);
}

template <typename StopCheck>
juce::Image SharedData::recolourUnlessStopped (const juce::Image& source, float brightness, float contrast,
                                              StopCheck&& shouldStop)
{
    if (! source.isValid())
        return source;

    const auto format = source.getFormat();
    if (format != juce::Image::ARGB && format != juce::Image::RGB)
        return source.createCopy(); // a single-channel image has no colour to change

    const auto level = levelTable (brightness, contrast);
    const int w = source.getWidth(), h = source.getHeight();
    juce::Image result (format, w, h, false, *source.getPixelData()->createType());

    const juce::Image::BitmapData src (source, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData dst (result, juce::Image::BitmapData::writeOnly);

    if (format == juce::Image::RGB)
    {
        for (int y = 0; y < h; ++y)
        {
            if (y % stopCheckRows == 0 && shouldStop())
                return {};
            auto* s = reinterpret_cast<const juce::PixelRGB*> (src.getLinePointer (y));
            auto* d = reinterpret_cast<juce::PixelRGB*> (dst.getLinePointer (y));
            for (int x = 0; x < w; ++x)
                d[x].setARGB (255, level[s[x].getRed()], level[s[x].getGreen()], level[s[x].getBlue()]);
        }
        return result;
    }

    // Premultiplied pixels: for each alpha, the rule applied to the unpremultiplied level and
    // premultiplied again, exactly as reading and writing each pixel's colour would do.
    std::vector<juce::uint8> table (256 * 256);
    for (int a = 0; a < 256; ++a)
    {
        for (int c = 0; c < 256; ++c)
        {
            juce::PixelARGB p;
            p.setARGB ((juce::uint8) a, (juce::uint8) c, (juce::uint8) c, (juce::uint8) c);
            p.unpremultiply();
            const auto v = level[p.getRed()];
            p.setARGB ((juce::uint8) a, v, v, v);
            p.premultiply();
            table[(size_t) (a * 256 + c)] = p.getRed();
        }
    }

    for (int y = 0; y < h; ++y)
    {
        if (y % stopCheckRows == 0 && shouldStop())
            return {};
        auto* s = reinterpret_cast<const juce::PixelARGB*> (src.getLinePointer (y));
        auto* d = reinterpret_cast<juce::PixelARGB*> (dst.getLinePointer (y));
        for (int x = 0; x < w; ++x)
        {
            const auto a = s[x].getAlpha();
            const auto* row = table.data() + a * 256;
            d[x].setARGB (a, row[s[x].getRed()], row[s[x].getGreen()], row[s[x].getBlue()]);
        }
    }
    return result;
}

juce::Image SharedData::recolour (const juce::Image& source, float brightness, float contrast)
{
    return recolourUnlessStopped (source, brightness, contrast, [] { return false; });
}
