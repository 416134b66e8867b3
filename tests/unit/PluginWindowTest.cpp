// The editor window: its build and pages, the refresh after outside changes, the one-shot timer,
// the recolouring rebuild while the editor or the processor goes away, and the OpenGL option.
// Snapshots of every page at three scales are written as PNG files for a person to look at.

#include "AllocationCounter.h"
#include "EditorTestSupport.h"
#include "Snapshots.h"
#include "X11Session.h"
#include "platform/OpenGLSupport.h"
#include "widgets/SharedData.h"

#include <algorithm>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
using namespace testing_support;

constexpr juce::uint32 frameFill = 0xff1d1e1d;

juce::MemoryBlock stateWithPage (int page)
{
    BrelixProcessor source;
    source.page = page;
    juce::MemoryBlock block;
    source.getStateInformation (block);
    return block;
}

/** A host state whose "Preset" attribute holds a path as a host (or a damaged file) gives it. */
juce::MemoryBlock stateWithPresetPath (const juce::String& path)
{
    BrelixProcessor source;
    juce::MemoryBlock block;
    source.getStateInformation (block);
    auto element = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    element->setAttribute ("Preset", path);
    block.reset();
    juce::AudioProcessor::copyXmlToBinary (*element, block);
    return block;
}

/** "/" followed by "./" pieces up to at least a number of bytes, then a file name. */
juce::String dotPath (int bytes, const juce::String& name)
{
    juce::MemoryOutputStream out;
    out << "/";
    while ((int) out.getDataSize() + name.length() < bytes)
        out << "./";
    out << name;
    return out.toString();
}

bool near (juce::Colour a, juce::Colour b, int tolerance = 6)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

class PluginWindow : public EditorFixture
{
protected:
    void TearDown() override
    {
        closeEditor();
        processor->sharedData->setBrightnessContrast (0.0f, 0.0f);
    }

    juce::Image snapshot() { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); }

    /** The colour of a snapshot at a point in window units. */
    static juce::Colour at (const juce::Image& image, float scale, int x, int y)
    {
        return image.getPixelAt (juce::roundToInt ((float) x * scale), juce::roundToInt ((float) y * scale));
    }

    /** Whether a widget and its parents up to the window are visible. */
    bool isShownInWindow (juce::Component& c)
    {
        for (auto* p = &c; p != nullptr && p != &window(); p = p->getParentComponent())
            if (! p->isVisible())
                return false;
        return true;
    }

    /** The background picture's colour under a pixel of a snapshot at a scale (the picture has
        twice the window's size). */
    juce::Colour backgroundAt (float scale, int x, int y)
    {
        const auto picture = processor->sharedData->getImage (SharedImageSlot::background);
        return picture.getPixelAt (juce::jlimit (0, picture.getWidth() - 1, (int) ((float) x * 2.0f / scale)),
                                   juce::jlimit (0, picture.getHeight() - 1, (int) ((float) y * 2.0f / scale)));
    }

    /** Whether a snapshot's pixel shows the bare background picture. */
    bool isBackground (const juce::Image& image, float scale, int x, int y)
    {
        return near (image.getPixelAt (x, y), backgroundAt (scale, x, y), 12);
    }

    /** The share of an area's pixels that differ from the background picture. */
    double drawnShare (const juce::Image& image, float scale, juce::Rectangle<int> area)
    {
        area = area.getIntersection (image.getBounds());
        int drawn = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                drawn += isBackground (image, scale, x, y) ? 0 : 1;
        return area.isEmpty() ? 0.0 : (double) drawn / (double) (area.getWidth() * area.getHeight());
    }

    /** The indent picture's colour at a point of the effects page, in window units. */
    juce::Colour fxPanelPictureAt (int x, int y)
    {
        const auto picture = processor->sharedData->getImage (SharedImageSlot::indent);
        return picture.getPixelAt ((x - 116) * picture.getWidth() / 932, (y - 533) * picture.getHeight() / 178);
    }
};

//==================================================================================================
TEST_F (PluginWindow, SnapshotsOfEveryPageAtThreeScales)
{
    const juce::File folder (BRELIX_SNAPSHOT_DIR);
    folder.createDirectory();

    struct Size { float scale; int width, height; };
    const Size sizes[] = { { 0.5f, 550, 357 }, { 1.0f, 1100, 715 }, { 2.0f, 2200, 1430 } };

    openEditor();
    for (const auto& size : sizes)
    {
        editor->setSize (size.width, size.height);
        for (int page = 0; page < 3; ++page)
        {
            window().showPage (page);
            const auto image = snapshot();
            const auto name = "window-page" + juce::String (page) + "-" + juce::String (size.width) + "x" + juce::String (size.height);
            ASSERT_EQ (image.getWidth(), size.width) << name;
            ASSERT_EQ (image.getHeight(), size.height) << name;

            juce::FileOutputStream out (folder.getChildFile (name + ".png"));
            out.setPosition (0);
            out.truncate();
            ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out)) << name;

            // The upper panel: the section frames.
            int framePixels = 0;
            for (int y = juce::roundToInt (60 * size.scale); y < juce::roundToInt (525 * size.scale); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    framePixels += isBackground (image, size.scale, x, y) ? 0 : 1;
            EXPECT_GT (framePixels, (int) (4000 * size.scale)) << name;

            // The lower area: the wheel frame on the keys and arpeggiator pages, the arpeggiator
            // frame on its page, the recessed panel on the effects page, where it is not covered.
            if (page == 2)
            {
                for (auto point : { juce::Point<int> (117, 695), juce::Point<int> (1044, 600), juce::Point<int> (600, 704) })
                    EXPECT_TRUE (near (at (image, size.scale, point.x, point.y), fxPanelPictureAt (point.x, point.y), 24))
                        << name << " " << point.toString();
            }
            else
            {
                EXPECT_TRUE (near (at (image, size.scale, 117, 695), juce::Colour (frameFill))) << name;
                if (page == 1)
                    EXPECT_TRUE (near (at (image, size.scale, 1000, 695), juce::Colour (frameFill))) << name;
                else // the on-screen keyboard's keys, its dark background between them
                    EXPECT_GT (drawnShare (image, size.scale, (juce::Rectangle<float> (160, 540, 899, 160) * size.scale).toNearestInt()), 0.5) << name;
            }

            // Every widget shown on the page draws something where it sits.
            std::vector<juce::Component*> widgets;
            for (int i = 0; i < 48; ++i)
                widgets.push_back (&window().getKnob (i));
            for (int i = 0; i < 21; ++i)
                widgets.push_back (&window().getSwitch (i));
            for (int i = 0; i < 4; ++i)
                widgets.push_back (&window().getBox (i));
            int shown = 0;
            for (auto* widget : widgets)
            {
                if (! isShownInWindow (*widget))
                    continue;
                ++shown;
                const auto area = window().getLocalArea (widget, widget->getLocalBounds()).toFloat() * size.scale;
                EXPECT_GT (drawnShare (image, size.scale, area.toNearestInt()), 0.04) << name << " " << widget->getName() << widget->getTitle();
            }
            EXPECT_EQ (shown, page == 0 ? 45 : (page == 1 ? 55 : 59)) << name;
        }
    }
}

TEST_F (PluginWindow, ShowsTheStoredPageWhenItOpens)
{
    for (int page = 0; page < 3; ++page)
    {
        processor->page = page;
        openEditor();
        EXPECT_EQ (window().getShownPage(), page);
        EXPECT_EQ (window().getNumBuilds(), 1);
        closeEditor();
    }
}

TEST_F (PluginWindow, OutsideChangesShowAtTheNextRefreshAndAreNotWrittenBack)
{
    openEditor();
    ASSERT_EQ (window().getShownPage(), 0);
    // Timer 1 applies the stored page on its own; let it pass first.
    ASSERT_TRUE (pumpUntil ([this] { return ! window().isTimerRunning (BrelixPluginWindow::storedStateTimer); }, 3000));

    // A host restore.
    const auto block = stateWithPage (2);
    processor->setStateInformation (block.getData(), (int) block.getSize());
    ASSERT_TRUE (pumpUntil ([this] { return window().getShownPage() == 2; }, 1000));
    pumpFor (200);
    EXPECT_EQ (processor->page.load(), 2);

    // A page change that no outside change announced is not taken by the refresh...
    processor->page = 1;
    pumpFor (200);
    EXPECT_EQ (window().getShownPage(), 2);

    // ...but the next preset load or paste brings it.
    processor->loadPresetFile (home.folder.getChildFile ("missing.vkp").getFullPathName());
    ASSERT_TRUE (pumpUntil ([this] { return window().getShownPage() == 1; }, 1000));

    processor->page = 0;
    processor->clipboard.read = [] { return juce::String ("<Brelix_SETTINGS/>"); };
    processor->pasteStateFromClipboard();
    ASSERT_TRUE (pumpUntil ([this] { return window().getShownPage() == 0; }, 1000));
}

TEST_F (PluginWindow, StoredStateIsApplied1000MsAfterTheBuildAndOnlyThen)
{
    // Counted from before the editor opens: the panel is built inside.
    const auto built = juce::Time::getMillisecondCounter();
    openEditor();
    processor->page = 1;  // as if a restore had changed it before the window saw a generation

    pumpFor (500);
    EXPECT_EQ (window().getShownPage(), 0);
    ASSERT_TRUE (pumpUntil ([this] { return window().getShownPage() == 1; }, 3000));
    EXPECT_GE (juce::Time::getMillisecondCounter() - built, (juce::uint32) 1000);
    EXPECT_FALSE (window().isTimerRunning (BrelixPluginWindow::storedStateTimer));
    EXPECT_TRUE (window().getRefreshCalls().isRunning());
    EXPECT_EQ (window().getRefreshCalls().getIntervalMs(), processor->guiRefreshIntervalMs);
}

TEST_F (PluginWindow, ShowPageStoresThePageInTheProcessor)
{
    openEditor();
    for (int page : { 2, 1, 0, 7, -3 })
    {
        window().showPage (page);
        const int expected = juce::jlimit (0, 2, page);
        EXPECT_EQ (processor->page.load(), expected);
        EXPECT_EQ (window().getShownPage(), expected);
    }
}

//==================================================================================================
TEST_F (PluginWindow, LearnViewAfterTheMapChanged)
{
    using View = BrelixPluginWindow::LearnView;
    struct Case { const char* name; View current; int mapped; bool target; View expected; };
    const Case cases[] = {
        { "unbound stays unbound", { -1, 0 }, -1, false, { -1, 0 } },
        { "a new binding shows", { -1, 0 }, 74, false, { 74, 2 } },
        { "a removed binding goes", { 74, 2 }, -1, false, { -1, 0 } },
        { "a moved binding follows", { 74, 2 }, 7, false, { 7, 2 } },
        { "still the target: keeps learning", { -1, 1 }, -1, true, { -1, 1 } },
        { "still the target with an old binding: keeps learning", { 7, 1 }, 7, true, { 7, 1 } },
        { "learned: no longer learning", { -1, 1 }, 74, false, { 74, 2 } },
        { "another widget armed: back to unbound", { -1, 1 }, -1, false, { -1, 0 } },
        { "another widget armed: back to its binding", { 7, 1 }, 7, false, { 7, 2 } },
        { "a bound widget that is not learning ignores the target flag", { 7, 2 }, 9, true, { 9, 2 } },
        { "a controller outside 0..127 is no binding", { 7, 2 }, 128, false, { -1, 0 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (BrelixPluginWindow::learnViewAfterChange (c.current, c.mapped, c.target), c.expected) << c.name;
}

TEST_F (PluginWindow, RefreshTakesTheLearnMapsChangedFlag)
{
    openEditor();
    processor->midiLearn.save();
    ASSERT_TRUE (processor->midiLearn.hasChanged());
    window().refresh();
    EXPECT_FALSE (processor->midiLearn.hasChanged());
}

//==================================================================================================
TEST_F (PluginWindow, RecolouringRebuildsOnceBehindTheOverlay)
{
    openEditor();
    window().showPage (2);
    // The effects on, so no tile is covered by the grey of an effect that is off.
    for (auto index : { BrelixParameter::EchoEnable, BrelixParameter::FoldEnable, BrelixParameter::FlangerEnable, BrelixParameter::SpringEnable })
        processor->getParameterAt (index)->setValueNotifyingHost (1.0f);
    window().refresh();
    const auto before = snapshot();

    processor->brightness = 0.3f;
    window().applyBrightnessContrast();
    EXPECT_TRUE (window().isRecolouring());
    auto& overlay = window().getLoadingOverlay();
    EXPECT_TRUE (overlay.isVisible());
    EXPECT_TRUE (overlay.isTimerRunning());
    EXPECT_EQ (window().getIndexOfChildComponent (&overlay), window().getNumChildComponents() - 1) << "above everything";
    ASSERT_TRUE (pumpUntil ([this] { return ! window().isRecolouring(); }));
    drainMessages();
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_FALSE (overlay.isTimerRunning());
    EXPECT_EQ (window().getNumBuilds(), 2);
    EXPECT_TRUE (window().isTimerRunning (BrelixPluginWindow::storedStateTimer));

    // The recessed panel now shows the brightened picture: every channel up by about 38.
    const auto after = snapshot();
    for (auto point : { juce::Point<int> (300, 560), juce::Point<int> (700, 650), juce::Point<int> (1000, 700) })
    {
        const auto a = before.getPixelAt (point.x, point.y), b = after.getPixelAt (point.x, point.y);
        EXPECT_NEAR (b.getRed() - a.getRed(), juce::jmin (38, 255 - a.getRed()), 3) << point.toString();
        EXPECT_NEAR (b.getBlue() - a.getBlue(), juce::jmin (38, 255 - a.getBlue()), 3) << point.toString();
    }
}

TEST_F (PluginWindow, TheMessageThreadMayWaitForAPassWithoutDeadlock)
{
    // The worker never takes the message-manager lock: the message thread blocking on the pass
    // would hang otherwise.
    openEditor();
    processor->brightness = -0.2f;
    window().applyBrightnessContrast();
    processor->sharedData->waitUntilIdle();
    EXPECT_TRUE (window().isRecolouring());
    ASSERT_TRUE (pumpUntil ([this] { return ! window().isRecolouring(); }));
    EXPECT_EQ (window().getNumBuilds(), 2);
}

TEST_F (PluginWindow, ClosingTheEditorDuringAPassLeavesTheNextWindowAlone)
{
    openEditor();
    processor->brightness = 0.25f;
    window().applyBrightnessContrast();
    closeEditor();

    // The next window may even sit where the closed one was: the old completion is not its own.
    // Opened during the pass it waits for it behind the overlay and is built once, after it.
    openEditor();
    processor->sharedData->waitUntilIdle();
    drainMessages();
    pumpFor (100);
    EXPECT_EQ (window().getNumBuilds(), 1);
    EXPECT_FALSE (window().isRecolouring());
    EXPECT_FLOAT_EQ (processor->sharedData->getAppliedBrightness(), 0.25f);
    EXPECT_FLOAT_EQ (processor->brightness, 0.25f);
}

TEST_F (PluginWindow, DeletingTheProcessorDuringAPassStopsIt)
{
    std::weak_ptr<SharedData> store = processor->sharedData;
    openEditor();
    processor->brightness = 0.25f;
    window().applyBrightnessContrast();
    closeEditor();
    processor.reset();

    // The last holder went: the store stopped its pass and is gone; nothing posted touches it.
    EXPECT_TRUE (store.expired());
    drainMessages();

    processor = std::make_unique<BrelixProcessor>();
    EXPECT_FLOAT_EQ (processor->sharedData->getAppliedBrightness(), 0.0f);
    openEditor();
    pumpFor (100);
    EXPECT_EQ (window().getNumBuilds(), 1);
}

TEST_F (PluginWindow, ThePanelsStayAboveEveryWidgetAfterAnyNumberOfRebuilds)
{
    openEditor();
    showEditorOnDesktop();
    auto& noise = *processor->getParameterAt (BrelixParameter::Noise);
    auto& about = window().getAboutPanel();
    auto& news = window().getNotificationPanel();
    auto& overlay = window().getLoadingOverlay();

    for (int build = 1; build <= 3; ++build)
    {
        if (build > 1)
        {
            processor->brightness = 0.1f * (float) build;
            window().applyBrightnessContrast();
            ASSERT_TRUE (pumpUntil ([this] { return ! window().isRecolouring(); }));
        }
        ASSERT_EQ (window().getNumBuilds(), build);

        // The three panels above every other child, the overlay topmost; no label is kept on
        // top of its siblings (each build makes its labels anew).
        const int children = window().getNumChildComponents();
        EXPECT_EQ (window().getIndexOfChildComponent (&overlay), children - 1) << "build " << build;
        EXPECT_EQ (window().getIndexOfChildComponent (&news), children - 2) << "build " << build;
        EXPECT_EQ (window().getIndexOfChildComponent (&about), children - 3) << "build " << build;
        for (int i = 0; i < children; ++i)
            if (auto* label = dynamic_cast<MarloLabel*> (window().getChildComponent (i)))
                EXPECT_FALSE (label->isAlwaysOnTop()) << "build " << build << ": " << label->getText();

        // A click on the noise knob's "white" (the name that overlaps its neighbours) while a
        // panel covers it reaches the panel: About closes, the news panel closes, Noise stays.
        const auto* names = window().getNameSet (PanelControls::knob (17));
        ASSERT_NE (names, nullptr);
        auto* white = names->labels[1];
        ASSERT_EQ (white->getText(), "white");
        const auto whiteCentre = window().getLocalArea (white, white->getLocalBounds()).getCentre();
        noise.setValueNotifyingHost (0.0f);

        about.show();
        ASSERT_TRUE (pumpUntil ([&about] { return about.getAlpha() == 1.0f; }, 5000));
        ASSERT_TRUE (about.isVisible());
        clickThroughPeer (window(), whiteCentre, 1);
        EXPECT_FALSE (about.isVisible()) << "build " << build;
        EXPECT_EQ (noise.getValue(), 0.0f) << "build " << build;

        clickThroughPeer (window().getTopBarButton (BrelixPluginWindow::notificationsButtonId), { 10, 10 }, 1);
        ASSERT_TRUE (pumpUntil ([&news] { return news.getAlpha() == 1.0f; }, 5000));
        ASSERT_TRUE (news.isVisible());
        clickThroughPeer (window(), whiteCentre, 1);
        EXPECT_FALSE (news.isVisible()) << "build " << build;
        EXPECT_EQ (noise.getValue(), 0.0f) << "build " << build;
    }
}

TEST_F (PluginWindow, AStoredPresetPathLongerThanAnyRealPathIsNotKept)
{
    // The editor's usual time to open, over an ordinary state (the longer of two tries).
    auto timeToOpen = [this]
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        openEditor();
        const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
        return elapsed;
    };
    double usual = 0.0;
    for (int i = 0; i < 2; ++i)
    {
        usual = juce::jmax (usual, timeToOpen());
        closeEditor();
    }

    // A megabyte of "/./" (the state just within its size limit): no file can have such a path,
    // so the preset bar shows no preset.
    const auto huge = stateWithPresetPath (dotPath (1000 * 1000, "Bass.vkp"));
    ASSERT_GT (huge.getSize(), (size_t) 1000 * 1000);
    processor->setStateInformation (huge.getData(), (int) huge.getSize());
    EXPECT_TRUE (processor->getCurrentPresetPath() == BrelixProcessor::noPresetPath)
        << "kept " << processor->getCurrentPresetPath().length() << " characters";
    EXPECT_LT (timeToOpen(), 3.0 * usual + 500.0) << "usual " << usual << " ms";
    EXPECT_EQ (window().getPresetMenu().getShownName(), BrelixProcessor::noPresetPath);

    // The host keeps restoring it while the window is open: the refreshes that follow take less
    // than opening the editor does.
    double refreshing = 0.0;
    for (int i = 0; i < 5; ++i)
    {
        processor->setStateInformation (huge.getData(), (int) huge.getSize());
        const auto start = juce::Time::getMillisecondCounterHiRes();
        window().refresh();
        refreshing += juce::Time::getMillisecondCounterHiRes() - start;
    }
    EXPECT_LT (refreshing, usual);
    juce::MemoryBlock saved;
    processor->getStateInformation (saved);
    EXPECT_EQ (juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize())->getStringAttribute ("Preset"),
               BrelixProcessor::noPresetPath);

    // A path as long as a real one can be is kept and shown by its name.
    const auto longest = dotPath (4096, "Bass1.vkp");
    ASSERT_EQ (longest.getNumBytesAsUTF8(), (size_t) 4096);
    const auto kept = stateWithPresetPath (longest);
    processor->setStateInformation (kept.getData(), (int) kept.getSize());
    window().refresh();
    EXPECT_EQ (processor->getCurrentPresetPath(), longest);
    EXPECT_EQ (window().getPresetMenu().getShownName(), "Bass1");
    const auto tooLong = stateWithPresetPath (dotPath (4097, "Bass.vkp"));
    processor->setStateInformation (tooLong.getData(), (int) tooLong.getSize());
    EXPECT_EQ (processor->getCurrentPresetPath(), BrelixProcessor::noPresetPath);
}

TEST_F (PluginWindow, ARestoreThatKeepsThePresetPathDoesNotReadItAgain)
{
    // How much the refresh after a restore allocates, for a state naming a path.
    auto refreshAfterRestoring = [this] (const juce::MemoryBlock& state)
    {
        processor->setStateInformation (state.getData(), (int) state.getSize());
        window().refresh();
        processor->setStateInformation (state.getData(), (int) state.getSize());
        ScopedAllocationCount count;
        window().refresh();
        return count.count();
    };

    openEditor();
    window().refresh();
    const auto shortPath = refreshAfterRestoring (stateWithPresetPath ("/presets/Bass.vkp"));
    // Reading a path of many "/./" pieces as a file name allocates for every piece.
    const auto longPath = refreshAfterRestoring (stateWithPresetPath (dotPath (4000, "Bass.vkp")));
    EXPECT_EQ (window().getPresetMenu().getShownName(), "Bass");
    EXPECT_LT (longPath, shortPath + 200) << "short path " << shortPath;
}

//==================================================================================================
// The first window of a store: it opens at once and its panel follows the pictures.

TEST_F (PluginWindow, TheFirstWindowOpensBeforeItsPicturesAndBuildsOnceTheyArrive)
{
    ASSERT_EQ (processor->sharedData.use_count(), 1) << "another holder shares the store";
    auto& store = *processor->sharedData;

    editor = std::make_unique<BrelixEditor> (*processor);
    EXPECT_EQ (window().getNumBuilds(), 0) << "the panel was built before its pictures were there";
    EXPECT_TRUE (window().isRecolouring());
    auto& overlay = window().getLoadingOverlay();
    EXPECT_TRUE (overlay.isVisible());
    EXPECT_TRUE (overlay.isTimerRunning());
    EXPECT_EQ (window().getIndexOfChildComponent (&overlay), window().getNumChildComponents() - 1) << "above everything";
    window().refresh(); // the refresh has nothing to do yet, and does not trip over the empty panel
    const auto loading = snapshot();
    keepSnapshot (loading, "first-window-loading");
    EXPECT_FALSE (isBackground (loading, 1.0f, 300, 40)) << "the panel shows before its pictures";

    ASSERT_TRUE (pumpUntil ([this] { return ! window().isRecolouring(); }));
    EXPECT_EQ (window().getNumBuilds(), 1);
    EXPECT_EQ (store.getDecodeCount(), SharedData::numSlots);
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_FALSE (overlay.isTimerRunning());
    EXPECT_TRUE (window().isTimerRunning (BrelixPluginWindow::storedStateTimer));

    // The panel shows the pictures: the background, and a knob at its frame's size.
    const auto image = snapshot();
    keepSnapshot (image, "first-window-built");
    EXPECT_TRUE (isBackground (image, 1.0f, 300, 40));
    EXPECT_GT (window().getKnob (0).getWidth(), 40);

    // A second window of the store builds at once.
    closeEditor();
    editor = std::make_unique<BrelixEditor> (*processor);
    EXPECT_EQ (window().getNumBuilds(), 1);
    EXPECT_FALSE (window().isRecolouring());
    EXPECT_FALSE (window().getLoadingOverlay().isVisible());
    EXPECT_EQ (store.getDecodeCount(), SharedData::numSlots);
}

TEST_F (PluginWindow, AWindowClosedBeforeItsPicturesArriveStopsTheirDecoding)
{
    ASSERT_EQ (processor->sharedData.use_count(), 1) << "another holder shares the store";
    auto& store = *processor->sharedData;

    // What a host's probe does: create the editor and release it again before its message loop
    // runs (however long its own work in between takes). Nothing was set going.
    editor = std::make_unique<BrelixEditor> (*processor);
    juce::Thread::sleep (300);
    closeEditor();
    drainMessages();
    store.waitUntilIdle();
    EXPECT_EQ (store.getDecodeCount(), 0);

    // A window closed while its pictures are being made stops them.
    int completions = 0;
    {
        juce::Component other;
        editor = std::make_unique<BrelixEditor> (*processor);
        ASSERT_TRUE (pumpUntil ([&store] { return store.getDecodeCount() > 0; }, 10000));
        closeEditor();
        store.waitUntilIdle();
        drainMessages();
        EXPECT_LT (store.getDecodeCount(), SharedData::numSlots) << "the decoding went on for nobody";

        // Nothing half-made was published: the next request makes the whole set afresh.
        const int before = store.getDecodeCount();
        EXPECT_FALSE (store.requestImages (&other, [&completions] { ++completions; }).has_value());
        ASSERT_TRUE (pumpUntil ([&completions] { return completions > 0; }));
        EXPECT_EQ (store.getDecodeCount() - before, SharedData::numSlots);
        for (const auto& image : store.getImages())
            EXPECT_TRUE (image.isValid());
    }
    EXPECT_EQ (completions, 1);
}

TEST_F (PluginWindow, AStoredRecolouringIsWhatTheFirstWindowShowsAndTicks)
{
    processor->brightness = 0.2f;
    ASSERT_TRUE (processor->saveProductSetting (marlo::GlobalSettings::brightnessKey));
    processor = std::make_unique<BrelixProcessor>();
    ASSERT_EQ (processor->sharedData.use_count(), 1) << "another holder shares the store";
    ASSERT_FLOAT_EQ (processor->brightness, 0.2f);

    openEditor();
    EXPECT_FLOAT_EQ (processor->brightness, 0.2f);
    EXPECT_FLOAT_EQ (processor->sharedData->getAppliedBrightness(), 0.2f);
    EXPECT_EQ (processor->sharedData->getDecodeCount(), SharedData::numSlots) << "decoded once and recoloured at once";
    const auto background = processor->sharedData->getImage (SharedImageSlot::background);
    const auto decoded = SharedData::decodeSlot (SharedImageSlot::background);
    EXPECT_EQ (background.getPixelAt (600, 80).getRed(), juce::jmin (255, decoded.getPixelAt (600, 80).getRed() + 25));

    processor->brightness = 0.0f;
    ASSERT_TRUE (processor->saveProductSetting (marlo::GlobalSettings::brightnessKey));
}

//==================================================================================================
/** What a folder holds: every entry's path, size and time of change (nothing when it is missing). */
std::vector<std::string> folderListing (const std::filesystem::path& folder)
{
    std::vector<std::string> entries;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it (folder, error), end; ! error && it != end; it.increment (error))
    {
        struct stat info {};
        if (::lstat (it->path().c_str(), &info) == 0)
            entries.push_back (it->path().string() + " " + std::to_string (info.st_size) + " " + std::to_string (info.st_mtim.tv_sec)
                               + "." + std::to_string (info.st_mtim.tv_nsec));
    }
    std::sort (entries.begin(), entries.end());
    return entries;
}

/** The cache folder that Mesa uses when no variable names one: in the user's real home. */
std::filesystem::path realMesaCache()
{
    const auto* user = ::getpwuid (::getuid());
    return std::filesystem::path (user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "/nonexistent") / ".cache" / "mesa_shader_cache";
}

TEST_F (PluginWindow, OpenGLOnlyWhenAskedAndWhenTheDisplayCanGiveIt)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    // Whatever OpenGL caches goes into the run's private home, never into the user's.
    const auto realCacheBefore = folderListing (realMesaCache());
    const std::string home = std::getenv ("HOME") != nullptr ? std::getenv ("HOME") : "";
    const std::string cacheHome = std::getenv ("XDG_CACHE_HOME") != nullptr ? std::getenv ("XDG_CACHE_HOME") : "";
    EXPECT_TRUE (! home.empty() && cacheHome.rfind (home + "/", 0) == 0) << "the cache folder lies in the private home";

    // Not asked: the normal renderer.
    openEditor();
    showEditorOnDesktop();
    EXPECT_FALSE (window().isAcceleratedDrawingAttached());
    closeEditor();

    marlo::GlobalSettings maker;
    maker.loadMakerSettings();
    maker.setMakerInt (marlo::GlobalSettings::accelerateGuiKey, 1);
    ASSERT_TRUE (maker.saveMakerSettings());

    // The run on a display without OpenGL says so, so that branch is known to be taken.
    if (std::getenv ("BRELIX_EXPECT_NO_OPENGL") != nullptr)
        ASSERT_FALSE (marlo::platform::canCreateOpenGLContext());

    openEditor();
    showEditorOnDesktop();
    if (marlo::platform::canCreateOpenGLContext())
    {
        EXPECT_TRUE (window().isAcceleratedDrawingAttached());
        EXPECT_TRUE (pumpUntil ([this] { return window().hasOpenGLStarted(); }, 5000));
        EXPECT_TRUE (std::filesystem::is_directory (std::filesystem::path (cacheHome) / "mesa_shader_cache"))
            << "the shader cache is made in the private home";
    }
    else
    {
        // A display without OpenGL: the window stays with the normal renderer and draws.
        EXPECT_FALSE (window().isAcceleratedDrawingAttached());
        const auto image = snapshot();
        EXPECT_TRUE (near (image.getPixelAt (300, 40), backgroundAt (1.0f, 300, 40)));
    }

    // Closing detaches the context before anything else goes.
    closeEditor();
    pumpFor (50);
    EXPECT_EQ (folderListing (realMesaCache()), realCacheBefore);
}
} // namespace

TEST_F (PluginWindow, OnScreenThePollingRidesTheBlanksAndStillShowsChangesAtOnce)
{
    openEditor();
    showEditorOnDesktop();
    const auto& refresh = window().getRefreshCalls();
    const auto& keys = window().getKeyboard().getStateChecks();
    ASSERT_TRUE (pumpUntil ([&] { return refresh.isRidingVerticalBlanks() && keys.isRidingVerticalBlanks(); }, 3000));
    // Idle, neither polls by a timer of its own beyond the slow watch.
    EXPECT_EQ (refresh.getTimerIntervalMs(), marlo::PacedCalls::watchIntervalMs);
    EXPECT_EQ (keys.getTimerIntervalMs(), marlo::PacedCalls::watchIntervalMs);
    EXPECT_EQ (refresh.getIntervalMs(), processor->guiRefreshIntervalMs);

    // A value from the host shows within about one refresh, as from a plain timer.
    auto& noise = *processor->getParameterAt (BrelixParameter::Noise);
    marlo::MarloKnob* knob = nullptr;
    for (auto* k : window().getKnobList())
        if (k->getParameter() == &noise)
            knob = k;
    ASSERT_NE (knob, nullptr);
    for (float v : { 1.0f, 0.0f, 1.0f })
    {
        noise.setValueNotifyingHost (v);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        ASSERT_TRUE (pumpUntil ([&] { return std::abs (knob->getValue() - (double) v) < 1.0e-6; }, 3000));
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 3.0 * processor->guiRefreshIntervalMs + 200.0) << v;
    }

    // A note from MIDI (the audio thread's side of the keyboard state) lights its key.
    processor->keyboardState.noteOn (1, 72, 1.0f);
    ASSERT_TRUE (pumpUntil ([&] { return window().getKeyboard().isNoteDrawnDown (72); }, 3000));
    processor->keyboardState.noteOff (1, 72, 0.0f);
    ASSERT_TRUE (pumpUntil ([&] { return ! window().getKeyboard().isNoteDrawnDown (72); }, 3000));
}

TEST_F (PluginWindow, OnScreenARebuildHidesTheWindowMeanwhileAndDrawsTheSame)
{
    struct VisibilityCounter : juce::ComponentListener
    {
        void componentVisibilityChanged (juce::Component& c) override { changes.push_back (c.isVisible()); }
        std::vector<bool> changes;
    };
    auto snapshot = [] (juce::Component& c) { return c.createComponentSnapshot (c.getLocalBounds(), false, 1.0f); };

    X11Session screen;
    if (screen.isOpen())
        screen.movePointer (100000, 100000); // no hover effects
    openEditor();
    showEditorOnDesktop();
    VisibilityCounter counter;
    window().addComponentListener (&counter);

    const int builds = window().getNumBuilds();
    window().applyBrightnessContrast();
    waitForPictures (window());
    ASSERT_EQ (window().getNumBuilds(), builds + 1);
    EXPECT_TRUE (window().isVisible());
    // Hidden for the build, shown again in the same message.
    EXPECT_EQ (counter.changes, (std::vector<bool> { false, true }));
    window().removeComponentListener (&counter);
    pumpFor (3 * processor->guiRefreshIntervalMs); // the new wheels follow the engine
    const auto builtHidden = snapshot (window());

    // A second window, built off screen at once from the ready pictures, draws the same.
    BrelixEditor second (*processor);
    ASSERT_FALSE (second.getWindow().isRecolouring());
    pumpFor (3 * processor->guiRefreshIntervalMs);
    const auto builtOffScreen = snapshot (second.getWindow());
    ASSERT_EQ (builtOffScreen.getBounds(), builtHidden.getBounds());
    int differing = 0;
    for (int y = 0; y < builtHidden.getHeight(); ++y)
        for (int x = 0; x < builtHidden.getWidth(); ++x)
            differing += builtHidden.getPixelAt (x, y) != builtOffScreen.getPixelAt (x, y) ? 1 : 0;
    EXPECT_EQ (differing, 0);
}

TEST_F (PluginWindow, TheBackgroundMadeAtHalfSizeOffTheMessageThreadDrawsTheSamePixels)
{
    // The largest difference of a channel between two pictures of the same size.
    auto maxDifference = [] (int width, int height, auto&& first, auto&& second)
    {
        int largest = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const juce::Colour p = first (x, y), q = second (x, y);
                for (auto d : { p.getRed() - q.getRed(), p.getGreen() - q.getGreen(), p.getBlue() - q.getBlue(), p.getAlpha() - q.getAlpha() })
                    largest = juce::jmax (largest, std::abs (d));
            }
        return largest;
    };

    X11Session screen;
    if (screen.isOpen())
        screen.movePointer (100000, 100000); // no hover effects
    openEditor();
    auto& background = window().getBackgroundPicture();
    const auto picture = background.getPicture();
    const auto half = background.getHalfSizePicture();
    // The store made it with the set the window shows.
    ASSERT_TRUE (half.isValid());
    EXPECT_EQ (background.getWidth() * 2, picture.getWidth());
    EXPECT_EQ (background.getHeight() * 2, picture.getHeight());
    EXPECT_FALSE (processor->sharedData->getHalfSizeBackground (picture.createCopy()).isValid()) << "another picture has none";

    // Copied onto whole pixels over the window's colour, at the origin and at whole offsets, it
    // gives what drawing the big picture there gives.
    for (auto offset : { juce::Point<int> (0, 0), juce::Point<int> (3, 7) })
    {
        auto drawn = [&] (const juce::Image& halfSize)
        {
            background.setPictures (picture, halfSize);
            juce::Image out (juce::Image::ARGB, background.getWidth() + 10, background.getHeight() + 10, false);
            juce::Graphics g (out);
            g.fillAll (juce::Colour (BrelixPluginWindow::backgroundColour));
            g.setOrigin (offset);
            background.paintEntireComponent (g, false);
            return std::make_pair (out, background.didLastPaintCopy());
        };
        const auto [copied, didCopy] = drawn (half);
        const auto [resampled, didResample] = drawn ({});
        EXPECT_TRUE (didCopy);
        EXPECT_FALSE (didResample);
        EXPECT_EQ (maxDifference (copied.getWidth(), copied.getHeight(), [&c = copied] (int x, int y) { return c.getPixelAt (x, y); },
                                  [&r = resampled] (int x, int y) { return r.getPixelAt (x, y); }), 0) << offset.toString();
    }

    // On the screen, at each size the editor offers: the copy only where it maps 1:1, and the
    // same pixels as the big picture at every size.
    if (! screen.isOpen())
        return;
    showEditorOnDesktop();
    for (double scale : { 0.75, 1.0, 1.25 })
    {
        editor->setSize (juce::roundToInt (BrelixPluginWindow::baseWidth * scale), juce::roundToInt (BrelixPluginWindow::baseHeight * scale));
        editor->setScale (scale);
        auto capture = [&] (const juce::Image& halfSize)
        {
            background.setPictures (picture, halfSize);
            editor->repaint();
            pumpFor (400);
            return screen.captureScreen();
        };
        const auto withCopy = capture (half);
        EXPECT_EQ (background.didLastPaintCopy(), scale == 1.0) << scale;
        const auto without = capture ({});
        EXPECT_FALSE (background.didLastPaintCopy());
        ASSERT_EQ (withCopy.rgb.size(), without.rgb.size());
        const auto area = editor->getScreenBounds().getIntersection ({ 0, 0, withCopy.width, withCopy.height });
        ASSERT_FALSE (area.isEmpty());
        auto at = [&area] (const X11Session::Picture& p)
        {
            return [&p, &area] (int x, int y)
            {
                const auto* rgb = &p.rgb[(size_t) (3 * ((area.getY() + y) * p.width + area.getX() + x))];
                return juce::Colour (rgb[0], rgb[1], rgb[2]);
            };
        };
        // On the screen the big picture's own drawing moves by one level along the edges of a
        // partial repaint (the resampler blends in what lies beyond the picture according to
        // where the repainted surface ends), so two of its frames may differ by that much too.
        EXPECT_LE (maxDifference (area.getWidth(), area.getHeight(), at (withCopy), at (without)), 1) << scale;
    }
    background.setPictures (picture, half);
}
