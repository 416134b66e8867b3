// The shared image store: decoding, the recolouring rule, and passes that run while others
// request, read, construct and shut down.

#include "MessagePump.h"
#include "Snapshots.h"
#include "platform/ProcessUsage.h"
#include "processor/BrelixProcessor.h"
#include "widgets/MappedImageType.h"
#include "widgets/SharedData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#if defined (__GLIBC__)
 #include <pthread.h>
#endif

namespace
{
using testing_support::drainMessages;
using testing_support::pumpUntil;
using testing_support::samePixels;

/** The per-pixel rule read and written through the colour of each pixel, as a reference. */
juce::Image referenceRecolour (const juce::Image& source, float brightness, float contrast)
{
    auto copy = source.createCopy();
    const float factor = (contrast * 100.0f + 255.0f) * 259.0f / ((259.0f - contrast * 100.0f) * 255.0f);
    const float offset = brightness * 128.0f;

    auto channel = [&] (juce::uint8 c)
    {
        const float v = (float) ((int) c - 128) * factor + 128.0f + offset;
        if (! (v > 0.0f))
            return (juce::uint8) 0;
        if (v > 255.0f)
            return (juce::uint8) 255;
        return (juce::uint8) v;
    };

    juce::Image::BitmapData data (copy, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < copy.getHeight(); ++y)
    {
        for (int x = 0; x < copy.getWidth(); ++x)
        {
            const auto c = data.getPixelColour (x, y);
            data.setPixelColour (x, y, juce::Colour (channel (c.getRed()), channel (c.getGreen()), channel (c.getBlue()), c.getAlpha()));
        }
    }
    return copy;
}

/** Every combination of alpha and premultiplied level, plus a few out-of-rule pixels. */
juce::Image semiTransparentImage()
{
    juce::Image image (juce::Image::ARGB, 256, 130, true);
    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    juce::Random random (7);
    for (int y = 0; y < image.getHeight(); ++y)
    {
        for (int a = 0; a < 256; ++a)
        {
            auto* p = reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (a, y));
            auto level = [&] { return (juce::uint8) (a == 0 ? 0 : random.nextInt (a + 1)); };
            p->setARGB ((juce::uint8) a, level(), level(), level());
        }
    }
    return image;
}

juce::Image opaqueRgbImage()
{
    juce::Image image (juce::Image::RGB, 256, 3, false);
    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    for (int x = 0; x < 256; ++x)
        for (int y = 0; y < 3; ++y)
            reinterpret_cast<juce::PixelRGB*> (data.getPixelPointer (x, y))->setARGB (255, (juce::uint8) x, (juce::uint8) (255 - x), (juce::uint8) (x * 7));
    return image;
}

/** The published set equals every decoded slot recoloured with (b, k). */
void expectSetFor (const SharedData& store, float brightness, float contrast)
{
    static const auto decodedSet = SharedData::decodeAll();
    const auto set = store.getImages();
    for (int slot = 0; slot < SharedData::numSlots; ++slot)
    {
        const auto& decoded = decodedSet[(size_t) slot];
        const auto expected = SharedData::needsRecolouring (brightness, contrast)
                                ? SharedData::recolour (decoded, brightness, contrast) : decoded;
        EXPECT_TRUE (samePixels (set[(size_t) slot], expected)) << "slot " << slot;
    }
}

/** Keeps one store alive for the whole suite, so tests do not decode again and again. */
class SharedDataTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { holder = SharedData::getSharedInstance(); }
    static void TearDownTestSuite() { holder.reset(); }

    void TearDown() override
    {
        holder->setBrightnessContrast (0.0f, 0.0f);
        holder->waitUntilIdle();
        drainMessages();
    }

    static std::shared_ptr<SharedData> holder;
};

std::shared_ptr<SharedData> SharedDataTest::holder;

struct Counter : juce::Component
{
    int calls = 0;
};
} // namespace

//==================================================================================================
TEST_F (SharedDataTest, DecodesAllSlotsAtTheirSizes)
{
    const struct { int slot; int width, height; } sizes[] = {
        { SharedImageSlot::background, 2200, 1430 }, { SharedImageSlot::blueKnob, 148, 19092 },
        { SharedImageSlot::redKnob, 148, 19092 }, { SharedImageSlot::whiteKnob, 148, 19092 },
        { SharedImageSlot::yellowKnob, 148, 19092 }, { SharedImageSlot::greenKnob, 148, 19092 },
        { SharedImageSlot::threeStepKnob, 148, 444 }, { SharedImageSlot::threeStepKnobGreen, 148, 444 },
        { SharedImageSlot::fourStepKnob, 148, 592 }, { SharedImageSlot::screwKnob, 148, 19092 },
        { SharedImageSlot::tinyKnob, 50, 6966 }, { SharedImageSlot::syncOn, 40, 40 }, { SharedImageSlot::syncOff, 40, 40 },
        { SharedImageSlot::buttonOn, 44, 48 }, { SharedImageSlot::buttonOff, 44, 48 },
        { SharedImageSlot::bypassOn, 40, 40 }, { SharedImageSlot::bypassOff, 40, 40 },
        { SharedImageSlot::keysOn, 67, 112 }, { SharedImageSlot::keysOff, 67, 112 },
        { SharedImageSlot::flange, 460, 290 }, { SharedImageSlot::echo, 460, 290 },
        { SharedImageSlot::wave, 460, 290 }, { SharedImageSlot::spring, 460, 290 },
        { SharedImageSlot::flangeKnob, 92, 12900 }, { SharedImageSlot::waveKnob, 94, 12642 },
        { SharedImageSlot::echoKnob, 118, 15222 }, { SharedImageSlot::springKnob, 90, 11352 },
        { SharedImageSlot::stompOn, 70, 51 }, { SharedImageSlot::stompOff, 70, 51 },
        { SharedImageSlot::waveButtonOn, 40, 40 }, { SharedImageSlot::waveButtonOff, 40, 40 },
        { SharedImageSlot::fxOn, 54, 128 }, { SharedImageSlot::fxOff, 54, 128 },
        { SharedImageSlot::indent, 1864, 358 }, { SharedImageSlot::wheel, 58, 30960 },
        { SharedImageSlot::whiteOn, 110, 182 }, { SharedImageSlot::whiteOff, 110, 182 },
        { SharedImageSlot::yellowOn, 110, 182 }, { SharedImageSlot::yellowOff, 110, 182 },
        { SharedImageSlot::orangeOn, 110, 182 }, { SharedImageSlot::orangeOff, 110, 182 },
        { SharedImageSlot::fourWaySwitch, 58, 716 }, { SharedImageSlot::threeWaySwitch, 58, 537 },
        { SharedImageSlot::twoWayOn, 60, 122 }, { SharedImageSlot::twoWayOff, 60, 122 },
        { SharedImageSlot::sliderAll, 144, 37410 },
    };
    static_assert (std::size (sizes) == SharedData::numSlots);

    for (auto& s : sizes)
    {
        const auto image = holder->getImage (s.slot);
        ASSERT_TRUE (image.isValid()) << "slot " << s.slot;
        EXPECT_EQ (image.getWidth(), s.width) << "slot " << s.slot;
        EXPECT_EQ (image.getHeight(), s.height) << "slot " << s.slot;
    }

    // The panel is opaque; everything drawn over it has an alpha channel.
    EXPECT_EQ (holder->getImage (SharedImageSlot::background).getFormat(), juce::Image::RGB);
    EXPECT_EQ (holder->getImage (SharedImageSlot::redKnob).getFormat(), juce::Image::ARGB);

    EXPECT_FALSE (holder->getImage (-1).isValid());
    EXPECT_FALSE (holder->getImage (SharedData::numSlots).isValid());
    EXPECT_FALSE (SharedData::decodeSlot (SharedData::numSlots).isValid());
}

//==================================================================================================
TEST (SharedDataRecolour, OpaqueLevelsFollowTheRule)
{
    const struct { float brightness, contrast; int in, out; } cases[] = {
        { 0.3f, 0.0f, 128, 166 },  // +38.4, truncated
        { 0.3f, 0.0f, 255, 255 },  // white stays white
        { 0.3f, 0.0f, 0, 38 },
        { -0.5f, 0.0f, 40, 0 },    // below 0 clamps
        { 0.0f, 0.3f, 228, 254 },  // F = 285 * 259 / (229 * 255) = 1.26406
        { 0.0f, 0.3f, 28, 1 },
        { 0.0f, -0.3f, 228, 207 }, // F = 225 * 259 / (289 * 255) = 0.79076
        { 0.0f, -0.3f, 28, 48 },
        { 0.0f, 0.5f, 200, 234 },  // F = 1.48222
        { 0.0f, 0.5f, 50, 12 },
        { 0.0f, 0.5f, 250, 255 },
        { 0.3f, 0.5f, 128, 166 },  // contrast turns about mid grey
        { std::numeric_limits<float>::quiet_NaN(), 0.0f, 200, 0 }, // NaN gives black, not garbage
        { 0.0f, 2.59f, 200, 255 }, // an infinite factor still clamps
        { 0.0f, 2.59f, 60, 0 },
    };

    for (auto& c : cases)
    {
        juce::Image image (juce::Image::ARGB, 1, 1, true);
        image.setPixelAt (0, 0, juce::Colour ((juce::uint8) c.in, (juce::uint8) c.in, (juce::uint8) c.in, (juce::uint8) 255));
        const auto out = SharedData::recolour (image, c.brightness, c.contrast).getPixelAt (0, 0);
        EXPECT_EQ (out.getRed(), c.out) << "b " << c.brightness << " k " << c.contrast << " in " << c.in;
        EXPECT_EQ (out.getGreen(), c.out);
        EXPECT_EQ (out.getBlue(), c.out);
        EXPECT_EQ (out.getAlpha(), 255);
    }
}

TEST (SharedDataRecolour, MatchesThePerPixelColourRuleBitForBit)
{
    const float values[][2] = {
        { 0.3f, 0.0f }, { -0.1f, 0.0f }, { 0.0f, 0.3f }, { 0.0f, -0.3f }, { 0.5f, 0.5f }, { -1.0f, 1.0f },
        { 1.0f, -1.0f }, { 0.07f, -0.55f }, { 0.0f, 2.59f }, { std::numeric_limits<float>::quiet_NaN(), 0.2f },
    };
    const juce::Image sources[] = { semiTransparentImage(), opaqueRgbImage(), SharedData::decodeSlot (SharedImageSlot::tinyKnob),
                                    SharedData::decodeSlot (SharedImageSlot::stompOn) };

    for (auto& v : values)
        for (const auto& source : sources)
            EXPECT_TRUE (samePixels (SharedData::recolour (source, v[0], v[1]), referenceRecolour (source, v[0], v[1])))
                << "b " << v[0] << " k " << v[1] << " format " << (int) source.getFormat();
}

TEST (SharedDataRecolour, TransparentPixelsStayTransparentAndTheSourceIsUntouched)
{
    juce::Image image (juce::Image::ARGB, 4, 1, true);
    image.setPixelAt (1, 0, juce::Colour (0x80ff8000));
    const auto before = image.createCopy();

    const auto out = SharedData::recolour (image, 1.0f, 0.5f);
    for (int x : { 0, 2, 3 })
        EXPECT_EQ (out.getPixelAt (x, 0).getARGB(), 0u) << x;
    EXPECT_EQ (out.getPixelAt (1, 0).getAlpha(), 0x80);
    EXPECT_TRUE (samePixels (image, before));
    EXPECT_FALSE (SharedData::recolour (juce::Image(), 0.5f, 0.0f).isValid());
}

TEST (SharedDataRecolour, OnlyZeroValuesMeanNoRecolouring)
{
    EXPECT_FALSE (SharedData::needsRecolouring (0.0f, 0.0f));
    EXPECT_FALSE (SharedData::needsRecolouring (-0.0f, 0.0f));
    EXPECT_TRUE (SharedData::needsRecolouring (0.01f, 0.0f));
    EXPECT_TRUE (SharedData::needsRecolouring (0.0f, -0.01f));
    EXPECT_TRUE (SharedData::needsRecolouring (std::numeric_limits<float>::quiet_NaN(), 0.0f));
}

//==================================================================================================
TEST_F (SharedDataTest, BlockingRequestPublishesTheRecolouredSetAndZeroRestoresIt)
{
    holder->setBrightnessContrast (0.3f, -0.2f);
    EXPECT_EQ (holder->getAppliedBrightness(), 0.3f);
    EXPECT_EQ (holder->getAppliedContrast(), -0.2f);
    expectSetFor (*holder, 0.3f, -0.2f);

    holder->setBrightnessContrast (0.0f, 0.0f);
    expectSetFor (*holder, 0.0f, 0.0f);
}

TEST_F (SharedDataTest, TwoSuccessiveRequestsGiveTheSecondAlone)
{
    holder->setBrightnessContrast (-0.1f, 0.0f);
    holder->setBrightnessContrast (0.2f, 0.0f);
    expectSetFor (*holder, 0.2f, 0.0f);

    // The same through the worker, the second request arriving while the first may still run.
    Counter window;
    holder->setBrightnessContrast (-0.1f, 0.0f, &window, [&window] { ++window.calls; });
    holder->setBrightnessContrast (0.2f, 0.1f, &window, [&window] { ++window.calls; });
    ASSERT_TRUE (pumpUntil ([&window] { return window.calls > 0; }));
    drainMessages();
    EXPECT_EQ (window.calls, 1);
    expectSetFor (*holder, 0.2f, 0.1f);
}

TEST_F (SharedDataTest, HoldersShareOneStore)
{
    auto first = SharedData::getSharedInstance();
    auto second = SharedData::getSharedInstance();
    EXPECT_EQ (first.get(), second.get());
    EXPECT_EQ (first.get(), holder.get());

    // A recolouring asked through one holder shows through the other.
    first->setBrightnessContrast (0.25f, 0.0f);
    EXPECT_TRUE (samePixels (second->getImage (SharedImageSlot::redKnob),
                             SharedData::recolour (SharedData::decodeSlot (SharedImageSlot::redKnob), 0.25f, 0.0f)));

    BrelixProcessor a, b;
    EXPECT_EQ (a.sharedData.get(), holder.get());
    EXPECT_EQ (b.sharedData.get(), holder.get());
}

TEST (SharedDataInstance, TheLastHolderLeavingGivesAFreshStoreNextTime)
{
    std::weak_ptr<SharedData> old;
    {
        auto store = SharedData::getSharedInstance();
        store->setBrightnessContrast (0.4f, 0.0f);
        old = store;
    }
    EXPECT_TRUE (old.expired());

    auto fresh = SharedData::getSharedInstance();
    EXPECT_EQ (fresh->getAppliedBrightness(), 0.0f);
    EXPECT_TRUE (samePixels (fresh->getImage (SharedImageSlot::wave), SharedData::decodeSlot (SharedImageSlot::wave)));
}

TEST (SharedDataInstance, ThreadsAskingTogetherGetTheSameStore)
{
    std::shared_ptr<SharedData> results[4];
    std::vector<std::thread> threads;
    for (auto& r : results)
        threads.emplace_back ([&r] { r = SharedData::getSharedInstance(); });
    for (auto& t : threads)
        t.join();

    for (auto& r : results)
    {
        ASSERT_NE (r, nullptr);
        EXPECT_EQ (r.get(), results[0].get());
    }
}

//==================================================================================================
TEST_F (SharedDataTest, CompletionsRunOncePerRequesterAfterThePublication)
{
    Counter first, second;
    int replaced = 0;
    float seenByFirst = -1.0f, seenBySecond = -1.0f;

    holder->setBrightnessContrast (0.1f, 0.0f, &first, [&replaced] { ++replaced; });
    holder->setBrightnessContrast (0.2f, 0.0f, &second, [&] { ++second.calls; seenBySecond = holder->getAppliedBrightness(); });
    holder->setBrightnessContrast (0.3f, 0.0f, &first, [&] { ++first.calls; seenByFirst = holder->getAppliedBrightness(); });

    ASSERT_TRUE (pumpUntil ([&] { return first.calls > 0 && second.calls > 0; }));
    drainMessages();

    EXPECT_EQ (replaced, 0);
    EXPECT_EQ (first.calls, 1);
    EXPECT_EQ (second.calls, 1);
    EXPECT_EQ (seenByFirst, 0.3f);
    EXPECT_EQ (seenBySecond, 0.3f);
    EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
}

TEST_F (SharedDataTest, ACompletionForAWindowThatClosedDoesNotRun)
{
    int closedCalls = 0;
    Counter survivor;
    {
        auto closing = std::make_unique<Counter>();
        holder->setBrightnessContrast (0.15f, 0.0f, closing.get(), [&closedCalls] { ++closedCalls; });
        holder->setBrightnessContrast (0.15f, 0.0f, &survivor, [&survivor] { ++survivor.calls; });
    }

    ASSERT_TRUE (pumpUntil ([&survivor] { return survivor.calls > 0; }));
    drainMessages();
    EXPECT_EQ (closedCalls, 0);
}

TEST_F (SharedDataTest, OverlappingRequestsFromSeveralThreadsEndWithTheLastValues)
{
    Counter window;
    std::atomic<bool> stop { false };

    // Readers keep taking pictures while passes publish.
    std::thread reader ([this, &stop]
    {
        while (! stop)
        {
            const auto set = holder->getImages();
            for (auto& image : set)
                ASSERT_TRUE (image.isValid());
        }
    });

    // Another thread makes blocking requests meanwhile, like a processor being constructed.
    std::thread constructing ([this]
    {
        for (int i = 0; i < 3; ++i)
            holder->setBrightnessContrast (-0.2f + 0.1f * (float) i, 0.1f);
    });

    for (int i = 0; i < 5; ++i)
        holder->setBrightnessContrast (0.05f * (float) i, -0.1f, &window, [&window] { ++window.calls; });

    constructing.join();
    holder->setBrightnessContrast (0.35f, 0.25f, &window, [&window] { ++window.calls; });
    ASSERT_TRUE (pumpUntil ([&window] { return window.calls > 0; }));
    holder->waitUntilIdle();
    drainMessages();

    stop = true;
    reader.join();

    EXPECT_GE (window.calls, 1);
    EXPECT_EQ (holder->getAppliedBrightness(), 0.35f);
    EXPECT_EQ (holder->getAppliedContrast(), 0.25f);
    expectSetFor (*holder, 0.35f, 0.25f);
}

TEST_F (SharedDataTest, ABlockingRequestDuringAPassWaitsForItsValues)
{
    Counter window;
    holder->setBrightnessContrast (0.45f, 0.0f, &window, [&window] { ++window.calls; });

    // Meanwhile a processor is built and a thread applies stored settings to the store.
    BrelixProcessor processor;
    std::thread constructing ([] { SharedData::getSharedInstance()->setBrightnessContrast (-0.25f, 0.15f); });
    constructing.join();

    // The blocking request returned with its values applied and nothing running.
    EXPECT_EQ (holder->getAppliedBrightness(), -0.25f);
    EXPECT_EQ (holder->getAppliedContrast(), 0.15f);
    expectSetFor (*holder, -0.25f, 0.15f);

    ASSERT_TRUE (pumpUntil ([&window] { return window.calls > 0; }));
    EXPECT_EQ (window.calls, 1);
}

TEST (SharedDataShutdown, DestroyingAStoreDuringAPassStopsCleanly)
{
    for (int round = 0; round < 2; ++round)
    {
        int calls = 0;
        Counter window;
        {
            auto store = std::make_unique<SharedData>();
            store->setBrightnessContrast (0.2f, 0.2f, &window, [&calls] { ++calls; });
            if (round == 1)
                juce::Thread::sleep (20); // well inside the pass
        }
        drainMessages();
        EXPECT_LE (calls, 1);
    }
}

//==================================================================================================
// Pictures are decoded when first read, once, and kept only while they are the published set.

TEST (SharedDataDecoding, NothingIsDecodedUntilTheFirstReadWhichDecodesOnceForEveryone)
{
    {
        // A processor on its own (a plug-in scan) costs no picture work.
        BrelixProcessor processor;
        ASSERT_EQ (processor.sharedData.use_count(), 1) << "another holder shares the store";
        EXPECT_EQ (processor.sharedData->getDecodeCount(), 0);
    }

    auto store = std::make_unique<SharedData>();
    EXPECT_EQ (store->getDecodeCount(), 0);

    // Eight first readers at once: one decoding, and all of them get its pictures.
    constexpr int readers = 8;
    std::atomic<int> waiting { readers };
    juce::Image seen[readers];
    std::vector<std::thread> threads;
    for (int i = 0; i < readers; ++i)
    {
        threads.emplace_back ([&, i]
        {
            --waiting;
            while (waiting.load() > 0)
                std::this_thread::yield();
            seen[i] = store->getImage (SharedImageSlot::background);
        });
    }
    for (auto& t : threads)
        t.join();

    EXPECT_EQ (store->getDecodeCount(), SharedData::numSlots);
    for (const auto& image : seen)
    {
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getPixelData(), seen[0].getPixelData());
    }
    EXPECT_TRUE (samePixels (seen[0], SharedData::decodeSlot (SharedImageSlot::background)));

    store->getImages();
    EXPECT_EQ (store->getDecodeCount(), SharedData::numSlots);
}

TEST (SharedDataDecoding, RecolouringDropsTheDecodedPicturesAndDecodesThemAgainWhenNeeded)
{
    SharedData store;
    auto decoded = store.getImage (SharedImageSlot::redKnob);
    ASSERT_EQ (store.getDecodeCount(), SharedData::numSlots);

    // The first recolouring starts from the published pictures: nothing is decoded again, and
    // afterwards the store keeps only the recoloured set.
    store.setBrightnessContrast (0.3f, 0.0f);
    EXPECT_EQ (store.getDecodeCount(), SharedData::numSlots);
    EXPECT_EQ (decoded.getReferenceCount(), 1) << "the store still holds the decoded picture";
    expectSetFor (store, 0.3f, 0.0f);

    // The next one needs the decoded pictures again, and recolours them as from the start.
    store.setBrightnessContrast (-0.2f, 0.1f);
    EXPECT_EQ (store.getDecodeCount(), 2 * SharedData::numSlots);
    expectSetFor (store, -0.2f, 0.1f);

    store.setBrightnessContrast (0.0f, 0.0f);
    EXPECT_EQ (store.getDecodeCount(), 3 * SharedData::numSlots);
    expectSetFor (store, 0.0f, 0.0f);

    // Unrecoloured, the published pictures are the decoded ones: no second set.
    store.setBrightnessContrast (0.0f, 0.0f);
    EXPECT_EQ (store.getDecodeCount(), 3 * SharedData::numSlots);
}

TEST (SharedDataDecoding, ADeferredRecolouringIsAppliedByTheFirstRead)
{
    SharedData store;
    store.deferBrightnessContrast (0.2f, -0.1f);
    store.waitUntilIdle(); // nothing runs: the values wait for a reader
    EXPECT_EQ (store.getDecodeCount(), 0);
    EXPECT_EQ (store.getAppliedBrightness(), 0.0f);

    const auto knob = store.getImage (SharedImageSlot::tinyKnob);
    EXPECT_EQ (store.getAppliedBrightness(), 0.2f);
    EXPECT_EQ (store.getAppliedContrast(), -0.1f);
    EXPECT_EQ (store.getDecodeCount(), SharedData::numSlots) << "decoded once and recoloured at once";
    EXPECT_TRUE (samePixels (knob, SharedData::recolour (SharedData::decodeSlot (SharedImageSlot::tinyKnob), 0.2f, -0.1f)));

    // Once decoded, deferred values apply at the next read; the same values again cost nothing.
    store.deferBrightnessContrast (0.2f, -0.1f);
    store.deferBrightnessContrast (0.0f, 0.0f);
    EXPECT_EQ (store.getAppliedBrightness(), 0.2f);
    store.getImages();
    EXPECT_EQ (store.getAppliedBrightness(), 0.0f);
    expectSetFor (store, 0.0f, 0.0f);
}

TEST (SharedDataShutdown, DestroyingAProcessorWhileItsPicturesDecodeNeitherWaitsLongNorCrashes)
{
    // How long the whole pass (decoding and recolouring every picture) takes here, for comparison.
    double wholePass = 0.0;
    {
        SharedData store;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        store.setBrightnessContrast (0.2f, 0.2f);
        wholePass = juce::Time::getMillisecondCounterHiRes() - start;
    }

    int calls = 0;
    Counter window;
    auto processor = std::make_unique<BrelixProcessor>();
    ASSERT_EQ (processor->sharedData.use_count(), 1);
    auto& store = *processor->sharedData;
    store.setBrightnessContrast (0.2f, 0.2f, &window, [&calls] { ++calls; });

    const auto limit = juce::Time::getMillisecondCounter() + 10000;
    while (store.getDecodeCount() == 0 && juce::Time::getMillisecondCounter() < limit)
        std::this_thread::yield();
    const int decodedBefore = store.getDecodeCount();

    const auto start = juce::Time::getMillisecondCounterHiRes();
    processor.reset();
    const double destruction = juce::Time::getMillisecondCounterHiRes() - start;
    drainMessages();

    EXPECT_GT (decodedBefore, 0);
    EXPECT_LT (decodedBefore, SharedData::numSlots) << "the decoding was over before the processor went";
    // The rest of the pass is not done for nobody: at most the decodings under way finish.
    EXPECT_LT (destruction, 0.5 * wholePass) << destruction << " ms against " << wholePass << " ms";
    EXPECT_EQ (calls, 0);
}

TEST (SharedDataDecoding, PicturesAskedForAgainWhileAnAbandonedPassStopsStillArrive)
{
    // A window closes while its pictures are made and the next one asks at once (a host that
    // closes and reopens the editor): the pass stops for the first or goes on for the second, and
    // either way the second gets its pictures.
    // The second request comes at once, or while the stopped pass is handing its memory back.
    for (int round = 0; round < 8; ++round)
    {
        SharedData store;
        Counter first, second;
        EXPECT_FALSE (store.requestImages (&first, [&first] { ++first.calls; }).has_value());
        const auto limit = juce::Time::getMillisecondCounter() + 10000;
        while (store.getDecodeCount() <= (round % 4) * 8 && juce::Time::getMillisecondCounter() < limit)
            std::this_thread::yield();

        store.withdraw (&first);
        std::this_thread::sleep_for (std::chrono::microseconds (500 * round));
        EXPECT_FALSE (store.requestImages (&second, [&second] { ++second.calls; }).has_value());
        ASSERT_TRUE (pumpUntil ([&second] { return second.calls > 0; }, 20000)) << "round " << round;
        store.waitUntilIdle();
        drainMessages();
        EXPECT_EQ (first.calls, 0);
        EXPECT_EQ (second.calls, 1);
        for (const auto& image : store.getImages())
            EXPECT_TRUE (image.isValid());
    }
}

TEST (SharedDataDecoding, AWithdrawnRequestStopsItsPassAndLeavesItsValuesToTheNextRead)
{
    SharedData store;
    store.getImages();
    Counter window;
    store.setBrightnessContrast (0.3f, 0.0f, &window, [&window] { ++window.calls; });
    store.withdraw (&window);
    store.waitUntilIdle(); // returns: nothing is left running or waiting
    drainMessages();
    EXPECT_EQ (window.calls, 0);

    // The values were asked for: whether the pass finished before it was withdrawn or not, the
    // next read shows them.
    expectSetFor (store, 0.3f, 0.0f);
    EXPECT_EQ (store.getAppliedBrightness(), 0.3f);
}

#if defined (__GLIBC__)
namespace
{
/** While it lives no thread can be created in this process: every new thread asks for a stack
    larger than any address space (glibc's default thread attributes). */
struct ScopedNoNewThreads
{
    ScopedNoNewThreads()
    {
        saved = pthread_getattr_default_np (&original) == 0;
        pthread_attr_t huge;
        pthread_attr_init (&huge);
        pthread_attr_setstacksize (&huge, (size_t) 1 << 60);
        pthread_setattr_default_np (&huge);
        pthread_attr_destroy (&huge);
    }

    ~ScopedNoNewThreads()
    {
        if (saved)
        {
            pthread_setattr_default_np (&original);
            pthread_attr_destroy (&original);
        }
    }

    bool threadsFail() const
    {
        try
        {
            std::thread probe ([] {});
            probe.join();
            return false;
        }
        catch (const std::system_error&)
        {
            return true;
        }
    }

    pthread_attr_t original {};
    bool saved = false;
};
} // namespace

TEST (SharedDataWithoutThreads, DecodesAndRecoloursOnTheCallingThread)
{
    // A process that can start no more threads (limits, exhaustion) still gets a whole store and
    // every recolouring it asks for, done on the asking thread, and the store is never left busy
    // (the loading overlay would never clear).
    int calls = 0;
    Counter window;
    {
        std::unique_ptr<SharedData> store;
        {
            ScopedNoNewThreads noThreads;
            ASSERT_TRUE (noThreads.threadsFail());

            store = std::make_unique<SharedData>();
            EXPECT_TRUE (store->getImage (SharedImageSlot::redKnob).isValid());

            for (const float brightness : { 0.3f, -0.2f })
            {
                store->setBrightnessContrast (brightness, 0.1f, &window, [&calls] { ++calls; });
                EXPECT_EQ (store->getAppliedBrightness(), brightness);
                EXPECT_EQ (store->getAppliedContrast(), 0.1f);
            }
        }

        if (store->getAppliedBrightness() == -0.2f)
        {
            store->waitUntilIdle();
            ASSERT_TRUE (pumpUntil ([&calls] { return calls == 2; }));
        }
    }
    drainMessages();
    EXPECT_EQ (calls, 2);
}
#endif

//==================================================================================================
// Memory: a recolouring keeps one set, and what it replaced goes back to the system.

namespace
{
double residentMegabytes()
{
    return (double) marlo::platform::ProcessUsage::residentBytes() / (1024.0 * 1024.0);
}
} // namespace

TEST (SharedDataMemory, RecolouringsLeaveNoMemoryBehind)
{
    SharedData store;
    store.getImages();
    const double before = residentMegabytes();
    ASSERT_GT (before, 0.0) << "the system does not tell the resident memory";

    // Each pass builds a whole new set (about 140 MB) beside the one it replaces.
    for (const float brightness : { 0.3f, -0.2f, 0.1f, -0.3f, 0.25f, 0.05f })
        store.setBrightnessContrast (brightness, 0.1f);
    store.waitUntilIdle();

    EXPECT_LT (residentMegabytes() - before, 30.0) << "before " << before << " MB";
}

TEST (MappedImages, DrawReadAndCopyLikeSoftwareImagesAndGiveTheirMemoryBack)
{
    // The same picture as both kinds of image: every way of reading it sees the same pixels.
    const auto software = SharedData::decodeSlot (SharedImageSlot::tinyKnob);
    ASSERT_TRUE (software.isValid());
    juce::Image mapped (software.getFormat(), software.getWidth(), software.getHeight(), false, MappedImageType());
    {
        const juce::Image::BitmapData from (software, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData to (mapped, juce::Image::BitmapData::writeOnly);
        ASSERT_EQ (from.lineStride, to.lineStride);
        ASSERT_EQ (from.pixelStride, to.pixelStride);
        for (int y = 0; y < software.getHeight(); ++y)
            std::memcpy (to.getLinePointer (y), from.getLinePointer (y), (size_t) (from.pixelStride * software.getWidth()));
    }
    EXPECT_TRUE (samePixels (mapped.createCopy(), software));
    EXPECT_EQ (mapped.createCopy().getPixelData()->createType()->getTypeID(), MappedImageType().getTypeID());

    auto drawn = [] (const juce::Image& picture)
    {
        juce::Image target (juce::Image::ARGB, 40, 300, true);
        juce::Graphics g (target);
        g.fillAll (juce::Colour (0xff336699));
        g.drawImage (picture, 3, 2, 25, 27 * 10, 0, 54 * 7, 50, 54 * 20); // scaled, as the knobs draw
        return target;
    };
    EXPECT_TRUE (samePixels (drawn (mapped), drawn (software)));

    // Drawing into one works too.
    juce::Image canvas (juce::Image::ARGB, 600, 600, true, MappedImageType());
    juce::Graphics (canvas).fillAll (juce::Colours::red);
    EXPECT_EQ (canvas.getPixelAt (599, 599).getARGB(), 0xffff0000u);

    // A large one is resident while it lives, and not a moment after.
    const double before = residentMegabytes();
    {
        juce::Image large (juce::Image::ARGB, 4096, 4096, true, MappedImageType());
        juce::Graphics (large).fillAll (juce::Colours::white);
        EXPECT_GT (residentMegabytes() - before, 60.0);
    }
    EXPECT_LT (residentMegabytes() - before, 4.0);
}
