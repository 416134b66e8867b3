#pragma once

#include <JuceHeader.h>

#include <array>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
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

    returns the live instance or builds one, which decodes all 46 embedded pictures before it
    returns (a second thread asking meanwhile sleeps until it is ready). The instance lives while
    anyone holds it; the next request after the last holder let go builds a fresh one.

    Reading, from any thread:

        juce::Image knob = store->getImage (SharedImageSlot::redKnob);
        SharedData::ImageSet all = store->getImages();   // one consistent set of all 46

    Recolouring. A pass recolours the pictures as decoded at construction (kept and never written,
    so passes never compound and none decodes again) with the requested brightness b and
    contrast k (each channel c of each pixel, unpremultiplied,
    becomes (c - 128) * F + 128 + 128 b with F = (100 k + 255) * 259 / ((259 - 100 k) * 255),
    clamped to 0..255 and truncated; alpha is kept) into a private set, and publishes all 46 at
    once, so readers see either the old set or the new one, never a mixture. b = k = 0 restores the
    pictures as decoded. While a recolouring is applied the recoloured set (about 140 MB) is held
    beside the decoded one; unrecoloured, both are the same images.

        store->setBrightnessContrast (b, k);

    blocks until a set with these values (or later ones) is published and no pass runs: it runs
    the pass on the calling thread when the store is idle, and otherwise waits for the running
    pass. The processor calls it at construction when its stored values are not both 0.

        store->setBrightnessContrast (b, k, &window, [this] { rebuild(); });

    returns at once; the pass runs on the "BrelixGraphicUpdate" thread (or, when no thread can
    be started, on the calling thread before it returns). Values that change while a
    pass runs make the pass run again with the latest values before it finishes. Each requester
    (keyed by the component pointer) keeps one completion, a repeat replacing its own; all of them
    are posted to the message thread after the final publication, and each runs only if its
    component still exists. A request without a completion behaves as the blocking form.

    Destroying the store while a pass runs stops the pass between images and waits for the worker
    without a time-out; pending completions are dropped.
*/
class SharedData : private juce::Thread
{
public:
    static constexpr int numSlots = SharedImageSlot::count;
    using ImageSet = std::array<juce::Image, numSlots>;

    /** Decodes every slot; use getSharedInstance instead of constructing stores of your own. */
    SharedData();
    ~SharedData() override;

    /** The process-wide instance, created (and decoded) on first use. */
    static std::shared_ptr<SharedData> getSharedInstance();

    /** A handle to the image of a slot (invalid for a slot out of range). */
    juce::Image getImage (int slot) const;

    /** All 46 images of the published set. */
    ImageSet getImages() const;

    /** Blocking recolouring; see the class comment. */
    void setBrightnessContrast (float brightness, float contrast);

    /** Asynchronous recolouring with a completion on the message thread; see the class comment. */
    void setBrightnessContrast (float brightness, float contrast, juce::Component* requester,
                                std::function<void()> completion);

    /** The values of the published set. */
    float getAppliedBrightness() const;
    float getAppliedContrast() const;

    /** Blocks until no pass runs and every request so far is published (for tests and tools). */
    void waitUntilIdle();

    //==============================================================================================
    /** Decodes the embedded picture of a slot (invalid image when it cannot be decoded). */
    static juce::Image decodeSlot (int slot);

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
        returns the completions to post when everything requested is published. */
    std::vector<Completion> drivePasses (std::unique_lock<std::mutex>& lock);

    /** Builds a complete set for the values, or returns false when told to stop. */
    bool buildSet (float brightness, float contrast, ImageSet& out);

    void publish (ImageSet&& set, float brightness, float contrast);
    static void postCompletions (std::vector<Completion>&& completions);

    const ImageSet originals;  // as decoded; passes start from these, so no pass decodes again

    mutable std::mutex imagesLock;
    ImageSet images;
    float appliedBrightness = 0.0f, appliedContrast = 0.0f;

    std::mutex stateLock;
    std::condition_variable stateChanged;
    float requestedBrightness = 0.0f, requestedContrast = 0.0f;
    juce::uint64 requestedGeneration = 0, appliedGeneration = 0;
    bool passRunning = false;
    bool workerActive = false;
    std::vector<Completion> completions;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SharedData)
};
