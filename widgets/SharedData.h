#pragma once

#include <JuceHeader.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

/** The 46 interface images of the shared store, by slot. */
namespace SharedImageSlot
{
enum Index : int
{
    background,
    blueKnob, redKnob, whiteKnob, yellowKnob, greenKnob,
    threeStepKnob, threeStepKnobGreen, fourStepKnob,
    screwKnob, tinyKnob,
    syncOn, syncOff, buttonOn, buttonOff, bypassOn, bypassOff, keysOn, keysOff,
    flange, echo, wave, spring,
    flangeKnob, waveKnob, echoKnob, springKnob,
    stompOn, stompOff, waveButtonOn, waveButtonOff, fxOn, fxOff,
    indent, wheel,
    whiteOn, whiteOff, yellowOn, yellowOff, orangeOn, orangeOff,
    fourWaySwitch, threeWaySwitch, twoWayOn, twoWayOff,
    sliderAll,
    count
};
} // namespace SharedImageSlot

/**
    The process-wide store of the interface images, with their brightness and contrast recolouring.

    One instance serves every processor and editor of the process:

        std::shared_ptr<SharedData> store = SharedData::getSharedInstance();

    returns the live instance or builds one. Building one decodes nothing: a processor that never
    opens an editor (every plug-in scan) never pays for the pictures. The instance lives while
    anyone holds it; the next request after the last holder let go builds a fresh one.

    Reading, from any thread:

        juce::Image knob = store->getImage (SharedImageSlot::redKnob);
        SharedData::ImageSet all = store->getImages();   // one consistent set of all 46

    The first read decodes all 46 embedded pictures, several at a time, and recolours them with
    the values asked for so far; readers arriving meanwhile wait for that one decoding instead of
    starting their own. (A window does not read that way: it asks without waiting, below.)

    Recolouring. A pass recolours the pictures as decoded with the requested brightness b and
    contrast k (each channel c of each pixel, unpremultiplied,
    becomes (c - 128) * F + 128 + 128 b with F = (100 k + 255) * 259 / ((259 - 100 k) * 255),
    clamped to 0..255 and truncated; alpha is kept) into a private set, and publishes all 46 at
    once, so readers see either the old set or the new one, never a mixture. b = k = 0 restores the
    pictures as decoded. A pass always starts from the decoded pictures, so passes never compound.
    The decoded pictures are kept only while they are the published set (b = k = 0): a pass that
    recolours decodes each picture and recolours it at once, and keeps only the result, so a
    recoloured interface costs one set of pictures (about 140 MB), not two; the next pass decodes
    again.

        store->setBrightnessContrast (b, k);

    blocks until a set with these values (or later ones) is published and no pass runs: it runs
    the pass on the calling thread when the store is idle, and otherwise waits for the running
    pass.

        store->deferBrightnessContrast (b, k);

    returns at once: the values apply from the next read on (which runs the pass), or from a
    running pass if it is still to finish. The processor calls it at construction when its stored
    values are not both 0, so that constructing a processor costs no picture work.

        store->setBrightnessContrast (b, k, &window, [this] { rebuild(); });

    returns at once; the pass runs on the "BrelixGraphicUpdate" thread (or, when no thread can
    be started, on the calling thread before it returns). Values that change while a
    pass runs make the pass run again with the latest values before it finishes. Each requester
    (keyed by the component pointer) keeps one completion, a repeat replacing its own; all of them
    are posted to the message thread after the final publication, and each runs only if its
    component still exists. A request without a completion behaves as the blocking form.

    A window asks without waiting:

        if (auto set = store->requestImages (&window, [this] { build(); }))
            show (*set);     // published with every value asked for so far
        else
            showOverlay();   // build() follows on the message thread once the set is published

    (getImagesIfReady() gives the set on the same terms and never starts anything: a component
    being built takes it if it is there, and asks from a posted call otherwise.)

    When a set with every value asked for so far is published it is returned at once and nothing
    else happens; otherwise the pass that makes it (the first decoding, or a recolouring left to
    the next read) runs on the thread and the completion is posted as for an asynchronous
    recolouring. A window that goes before its pictures arrive withdraws:

        store->withdraw (&window);

    and a pass on the thread that then has nobody left to finish for (no completion, no reader
    waiting for it) stops at once, between two rows of a picture; what it had made is released
    and handed back to the system, and its values are left to the next read. So a host that
    creates an editor only to release it again (a scan's probe) pays for no pictures.

    The pictures are decoded straight into their images, on as many threads as the process may
    run on, exactly as the framework's PNG loader decodes them (PngDecoder), each in pages of its
    own that go back to the system with its last handle (MappedImageType): a set that a
    recolouring replaced costs nothing once the last window has let go of it.

    With each set, before publishing it, the thread that made it also draws the background at
    half its size (the window's), as the window would draw it over its fill colour
    (getHalfSizeBackground): a window's full repaints copy that instead of resampling the big
    picture on the message thread. It goes with its set.

    Destroying the store while a pass runs stops the pass between pictures (its result is no
    longer needed) and waits for the worker without a time-out; pending completions are dropped.
*/
class SharedData : private juce::Thread
{
public:
    static constexpr int numSlots = SharedImageSlot::count;
    using ImageSet = std::array<juce::Image, numSlots>;

    /** Decodes nothing yet; use getSharedInstance instead of constructing stores of your own. */
    SharedData();
    ~SharedData() override;

    /** The process-wide instance, created on first use (its pictures decoded on first read). */
    static std::shared_ptr<SharedData> getSharedInstance();

    /** A handle to the image of a slot (invalid for a slot out of range); the first read decodes. */
    juce::Image getImage (int slot) const;

    /** All 46 images of the published set; the first read decodes. */
    ImageSet getImages() const;

    /** Blocking recolouring; see the class comment. */
    void setBrightnessContrast (float brightness, float contrast);

    /** Recolouring left to the next read; see the class comment. */
    void deferBrightnessContrast (float brightness, float contrast);

    /** Asynchronous recolouring with a completion on the message thread; see the class comment. */
    void setBrightnessContrast (float brightness, float contrast, juce::Component* requester,
                                std::function<void()> completion);

    /** The pictures without waiting; see the class comment. */
    std::optional<ImageSet> requestImages (juce::Component* requester, std::function<void()> completion);

    /** The published set when it has every value asked for so far; starts nothing. */
    std::optional<ImageSet> getImagesIfReady() const;

    /** Drops a requester's completion; see the class comment. */
    void withdraw (juce::Component* requester);

    /** The published background made at half its size (the window's own size), when `background`
        is the published background; otherwise an invalid image. It is made on the thread that
        makes the set, before the set is published, so a window's first drawing only copies it. */
    juce::Image getHalfSizeBackground (const juce::Image& background) const;

    /** A picture drawn at half its size over a colour, into an ARGB image, exactly as a component
        of half its size draws it stretched to fit over that colour in a window (whose drawing
        surface is ARGB): copied onto whole device pixels at scale 1 it gives the same pixels. */
    static juce::Image drawnAtHalfSize (const juce::Image& picture, juce::Colour backdrop);

    /** What lies under the background in the editor's window (its fill colour). */
    static constexpr juce::uint32 backgroundBackdrop = 0xff2c2c2d;

    /** The values of the published set. */
    float getAppliedBrightness() const;
    float getAppliedContrast() const;

    /** The values of the newest request: what a component built now shows once every request so
        far is published. */
    std::pair<float, float> getRequestedBrightnessContrast() const;

    /** Blocks until no pass runs and every request so far is published (for tests and tools).
        Requests left to the next read count as published only once a read ran them. */
    void waitUntilIdle();

    /** How many pictures this store has decoded so far (for tests and tools). */
    int getDecodeCount() const noexcept { return decodeCount.load(); }

    //==============================================================================================
    /** Decodes the embedded picture of a slot (invalid image when it cannot be decoded, or when
        shouldStop, asked between rows, says so). */
    static juce::Image decodeSlot (int slot, const std::function<bool()>& shouldStop = {});

    /** Whether brightness and contrast ask for a recolouring (NaN counts as asking). */
    static bool needsRecolouring (float brightness, float contrast) noexcept;

    /** A recoloured copy of an image; the source is never written. */
    static juce::Image recolour (const juce::Image& source, float brightness, float contrast);

    /** Every slot decoded, several slots at a time. */
    static ImageSet decodeAll();

    /** Every image of a set recoloured, several at a time (the recolouring step of a pass). */
    static ImageSet recolourAll (const ImageSet& originals, float brightness, float contrast);

private:
    struct Completion
    {
        const void* key = nullptr;
        bool guarded = false;
        juce::Component::SafePointer<juce::Component> target;
        std::function<void()> function;
    };

    void run() override;

    /** Runs passes while requests are newer than the published set (called with the state locked);
        returns the completions to post when everything requested is published. A pass on the
        worker (onWorker) stops when nobody is left to finish for. */
    std::vector<Completion> drivePasses (std::unique_lock<std::mutex>& lock, bool onWorker);

    /** Builds a complete set for the values, or returns false when told to stop. */
    bool buildSet (float brightness, float contrast, ImageSet& out, bool onWorker);

    /** Keeps a requester's completion and has the pass go on for it (called with the state
        locked); returns true when the worker has to be started. */
    bool addCompletion (juce::Component* requester, std::function<void()> completion);
    void startWorker();

    void publish (ImageSet&& set, float brightness, float contrast);
    static void postCompletions (std::vector<Completion>&& completions);

    /** Before a read: runs the first decoding, or a pass left to the next read, unless a pass is
        already on its way to publish. */
    void prepareForReading();
    /** Raises the requested generation for new values (called with the state locked). */
    void requestValues (float brightness, float contrast);
    /** The published set when it has the requested values (called with the state locked). */
    std::optional<ImageSet> readySetLocked() const;

    juce::Image decodeCounted (int slot, const std::function<bool()>& shouldStop);

    /** recolour(), or an invalid image as soon as shouldStop() says so between rows. */
    template <typename StopCheck>
    static juce::Image recolourUnlessStopped (const juce::Image& source, float brightness, float contrast,
                                              StopCheck&& shouldStop);

    mutable std::mutex imagesLock;
    ImageSet images;           // invalid until the first pass publishes
    juce::Image halfSizeBackground; // drawnAtHalfSize of images[background]
    float appliedBrightness = 0.0f, appliedContrast = 0.0f;
    bool publishedIsDecoded = false;  // the published set is the pictures as decoded (b = k = 0)

    mutable std::mutex stateLock;
    std::condition_variable stateChanged;
    float requestedBrightness = 0.0f, requestedContrast = 0.0f;
    juce::uint64 requestedGeneration = 0, appliedGeneration = 0;
    bool published = false;    // a set exists (guarded by stateLock)
    bool deferred = false;     // the newest values wait for the next read
    bool passRunning = false;
    bool workerActive = false;
    int waitingReaders = 0;    // blocking readers and requests waiting for a pass run elsewhere
    std::vector<Completion> completions;
    std::atomic<bool> abandoned { false }; // the worker's pass has nobody left to finish for

    std::atomic<bool> upToDate { false };  // a set exists with every requested value applied
    std::atomic<int> decodeCount { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SharedData)
};
