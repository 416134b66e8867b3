// The effect-order strip on a real processor: tiles dragged with synthetic mouse events, the order
// stored in the processor and the order in which its effect chain then runs, and the audio thread's
// view of the order while the tiles are dragged.

#include "MessagePump.h"
#include "Snapshots.h"
#include "WidgetTestSupport.h"
#include "editor/RoutingWindow.h"
#include "processor/BrelixProcessor.h"

#include <gtest/gtest.h>

#include <thread>

namespace bp = BrelixParameter;

namespace
{
using Order = RoutingWindow::Order;
using widget_tests::Mouse;

/** Stands in for the four effects and records, without allocating, the order in which one block's
    chain calls them (the effects run once per block for blocks up to the prepared size). */
struct ChainOrderSpy
{
    explicit ChainOrderSpy (BrelixProcessor& processor)
    {
        for (size_t i = 0; i < 4; ++i)
        {
            slots[i].owner = this;
            slots[i].effect = (int) i;
            processor.effectSlots[i] = &slots[i];
        }
    }

    struct Slot final : marlo::AudioEffect
    {
        ChainOrderSpy* owner = nullptr;
        int effect = 0;

        void prepare (double, int) override {}
        void reset() noexcept override {}
        void process (float*, float*, int) noexcept override
        {
            auto& spy = *owner;
            if (spy.count < (int) spy.calls.size())
                spy.calls[(size_t) spy.count] = effect;
            ++spy.count;
        }
    };

    void reset() noexcept { count = 0; }

    std::vector<int> calls_() const { return { calls.begin(), calls.begin() + std::min (count, (int) calls.size()) }; }

    bool ranAPermutation() const noexcept
    {
        if (count != 4)
            return false;
        std::array<int, 4> order { calls[0], calls[1], calls[2], calls[3] };
        return BrelixProcessor::ModuleOrder::isPermutation (order);
    }

    std::array<Slot, 4> slots {};
    std::array<int, 16> calls {};
    int count = 0;
};

/** The order in which one block runs the effects. */
std::vector<int> chainOrderOfNextBlock (BrelixProcessor& processor, ChainOrderSpy& spy)
{
    spy.reset();
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    return spy.calls_();
}

std::vector<int> asVector (const Order& order) { return { order.begin(), order.end() }; }

const juce::Point<float> grip { 100.0f, 60.0f };

/** Presses a tile (with the given modifiers), drags its left edge towards x in a few steps as a
    hand does, and releases it (with the modifiers of the release). */
void dragTile (Module& tile, int x, juce::ModifierKeys pressMods = Mouse::left,
               juce::ModifierKeys releaseMods = Mouse::left, int steps = 4)
{
    Mouse mouse (tile);
    mouse.press (grip, pressMods);
    const int startX = tile.getX();
    for (int step = 1; step <= steps; ++step)
    {
        const int target = startX + (x - startX) * step / steps;
        mouse.drag (grip + juce::Point<float> ((float) (target - tile.getX()), 3.0f));
    }
    tile.mouseUp (mouse.event (grip, releaseMods));
}

class EffectOrderStrip : public ::testing::Test
{
protected:
    EffectOrderStrip()
    {
        processor.prepareToPlay (44100.0, 256);
        strip.setBounds (0, 0, 919, 175);
        strip.loadPictures (processor.sharedData->getImages());
    }

    // The slides of the tiles measure the screen.
    void SetUp() override { WIDGET_TEST_NEEDS_DISPLAY(); }

    /** Lets the tiles' slides finish. */
    void finishSlides()
    {
        for (int effect = 0; effect < 4; ++effect)
            strip.getModule (effect).animator.cancelAllAnimations (true);
    }

    /** The effect each slot's tile shows, read from where the tiles stand. */
    Order orderOnScreen()
    {
        finishSlides();
        Order shown { -1, -1, -1, -1 };
        for (int effect = 0; effect < 4; ++effect)
        {
            const auto& tile = strip.getModule (effect);
            for (int slot = 0; slot < 4; ++slot)
                if (tile.getBounds() == Module::boundsForSlot (slot))
                    shown[(size_t) slot] = effect;
        }
        return shown;
    }

    BrelixProcessor processor;
    ChainOrderSpy spy { processor };
    RoutingWindow strip { processor };
};

//==================================================================================================
TEST_F (EffectOrderStrip, ProcessorTakesOnlyAPermutationAndStoresItInOneWord)
{
    struct Case { Order order; bool taken; };
    const Case cases[] = {
        { { 3, 2, 1, 0 }, true },
        { { 1, 0, 3, 2 }, true },
        { { 1, 1, 2, 3 }, false },
        { { 0, 1, 2, 4 }, false },
        { { -1, 1, 2, 3 }, false },
        { { 0, 1, 2, 3 + 256 }, false }, // would alias 3 in a byte
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (processor.setEffectOrder ({ 2, 3, 0, 1 }));
        EXPECT_EQ (processor.setEffectOrder (c.order), c.taken) << ::testing::PrintToString (c.order);
        const Order expected = c.taken ? c.order : Order { 2, 3, 0, 1 };
        EXPECT_EQ (processor.getEffectOrder(), expected);
        EXPECT_EQ (chainOrderOfNextBlock (processor, spy), asVector (expected));
    }
}

TEST_F (EffectOrderStrip, DraggedTileReordersTheChain)
{
    struct Case
    {
        const char* what;
        Order start;
        int effect;
        int dropX;
        Order expected;
    };
    const Case cases[] = {
        { "echo to 500: drop position 2.18 rounds to 2, echo ends in slot 1", { 0, 1, 2, 3 }, 0, 500, { 1, 0, 2, 3 } },
        { "spring to the far left", { 0, 1, 2, 3 }, 3, -115, { 3, 0, 1, 2 } },
        { "spring beyond the far left stops there", { 0, 1, 2, 3 }, 3, -400, { 3, 0, 1, 2 } },
        { "echo to the far right: 805 / 230 = 3.5 rounds up to 4", { 0, 1, 2, 3 }, 0, 804, { 1, 2, 3, 0 } },
        { "echo beyond the far right stops there", { 0, 1, 2, 3 }, 0, 2000, { 1, 2, 3, 0 } },
        { "echo to 344: 1.5 rounds away from zero to 2", { 0, 1, 2, 3 }, 0, 344, { 1, 0, 2, 3 } },
        { "echo to 343: 1.496 rounds to 1, the gap beside it", { 0, 1, 2, 3 }, 0, 343, { 0, 1, 2, 3 } },
        { "fold dropped back on its own place", { 0, 1, 2, 3 }, 1, 230, { 0, 1, 2, 3 } },
        { "flanger one place to the left", { 0, 1, 2, 3 }, 2, 224, { 0, 2, 1, 3 } },
        { "from a stored order: echo (slot 3) to the front", { 3, 2, 1, 0 }, 0, -20, { 0, 3, 2, 1 } },
        { "from a stored order: fold (slot 0) to slot 2", { 1, 3, 0, 2 }, 1, 690, { 3, 0, 1, 2 } },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (processor.setEffectOrder (c.start));
        strip.applyProcessorOrder();
        ASSERT_EQ (orderOnScreen(), c.start) << c.what;

        dragTile (strip.getModule (c.effect), c.dropX);

        EXPECT_FALSE (strip.getModule (c.effect).isDragging()) << c.what;
        EXPECT_EQ (processor.getEffectOrder(), c.expected) << c.what;
        EXPECT_EQ (strip.getOrder(), c.expected) << c.what;
        EXPECT_EQ (orderOnScreen(), c.expected) << c.what;
        EXPECT_EQ (chainOrderOfNextBlock (processor, spy), asVector (c.expected)) << c.what;
    }
}

TEST_F (EffectOrderStrip, NeighboursMakeRoomDuringTheDragAndTheOrderIsWrittenOnRelease)
{
    auto& echo = strip.getModule (0);
    Mouse mouse (echo);
    mouse.press (grip);
    mouse.drag (grip + juce::Point<float> (560.0f, 0.0f)); // echo's left edge at 554: drop position 2.4

    ASSERT_TRUE (echo.isDragging());
    finishSlides();
    EXPECT_EQ (strip.getModule (1).getBounds(), Module::boundsForSlot (0)); // fold slid left
    EXPECT_EQ (strip.getModule (2).getBounds(), Module::boundsForSlot (2)); // flanger stays
    EXPECT_EQ (echo.getX(), 554);                                            // echo under the mouse
    EXPECT_EQ (echo.getY(), Module::tileTop);                                // and never off its row
    EXPECT_EQ (processor.getEffectOrder(), (Order { 0, 1, 2, 3 }));          // nothing written yet

    // Back towards the start: the neighbours return.
    mouse.drag (grip + juce::Point<float> (-500.0f, 0.0f));
    finishSlides();
    EXPECT_EQ (strip.getModule (1).getBounds(), Module::boundsForSlot (1));

    mouse.drag (grip + juce::Point<float> (300.0f, 0.0f));
    mouse.release (grip);
    EXPECT_EQ (processor.getEffectOrder(), (Order { 1, 0, 2, 3 }));
}

TEST_F (EffectOrderStrip, CtrlGatesOnlyThePress)
{
    auto& echo = strip.getModule (0);

    // A press with Ctrl starts nothing; what follows moves nothing.
    dragTile (echo, 700, Mouse::left | juce::ModifierKeys::ctrlModifier, Mouse::left | juce::ModifierKeys::ctrlModifier);
    EXPECT_FALSE (echo.isDragging());
    EXPECT_EQ (orderOnScreen(), (Order { 0, 1, 2, 3 }));
    EXPECT_EQ (processor.getEffectOrder(), (Order { 0, 1, 2, 3 }));

    // A drag started without Ctrl follows the mouse with Ctrl held, and the release ends it
    // whether or not Ctrl is still held.
    const juce::ModifierKeys withCtrl (Mouse::left | juce::ModifierKeys::ctrlModifier), withoutCtrl (Mouse::left);
    for (const auto releaseMods : { withCtrl, withoutCtrl })
    {
        ASSERT_TRUE (processor.setEffectOrder ({ 0, 1, 2, 3 }));
        strip.applyProcessorOrder();

        Mouse mouse (echo);
        mouse.press (grip);
        echo.mouseDrag (mouse.event (grip + juce::Point<float> (500.0f, 0.0f), withCtrl));
        echo.mouseUp (mouse.event (grip, releaseMods));

        EXPECT_FALSE (echo.isDragging());
        EXPECT_FALSE (strip.isAnyModuleDragging());
        EXPECT_EQ (processor.getEffectOrder(), (Order { 1, 0, 2, 3 }));
    }
}

TEST_F (EffectOrderStrip, TilesFollowTheProcessorAfterAPaste)
{
    processor.clipboard.read = [] { return juce::String ("<Brelix_SETTINGS Module0=\"2\" Module1=\"3\" Module2=\"0\" Module3=\"1\"/>"); };
    processor.pasteStateFromClipboard();
    strip.syncWithProcessor();

    EXPECT_EQ (strip.getOrder(), (Order { 2, 3, 0, 1 }));
    EXPECT_TRUE (strip.getModule (2).animator.isAnimating()); // slides in
    EXPECT_EQ (orderOnScreen(), (Order { 2, 3, 0, 1 }));

    // The same order again: no slide at all.
    strip.syncWithProcessor();
    EXPECT_FALSE (strip.getModule (2).animator.isAnimating());

    // While a tile is held, the paste waits for the release (which then writes its own order).
    auto& fold = strip.getModule (1);
    Mouse mouse (fold);
    mouse.press (grip);
    ASSERT_TRUE (processor.setEffectOrder ({ 0, 1, 2, 3 }));
    strip.syncWithProcessor();
    EXPECT_EQ (strip.getOrder(), (Order { 2, 3, 0, 1 }));
    mouse.release (grip);
    EXPECT_EQ (processor.getEffectOrder(), (Order { 2, 3, 0, 1 }));

    // An order that is not a permutation (no writer stores one) shows as the default order.
    processor.moduleOrder.storedOrder = BrelixProcessor::ModuleOrder::pack ({ 1, 1, 9, 0 });
    strip.applyProcessorOrder();
    EXPECT_EQ (strip.getOrder(), (Order { 0, 1, 2, 3 }));
    EXPECT_EQ (orderOnScreen(), (Order { 0, 1, 2, 3 }));
}

TEST_F (EffectOrderStrip, TileIsShownOffWhileItsEnableIsBelowHalf)
{
    struct Case { bp::Index enable; int effect; float value; bool off; };
    const Case cases[] = {
        { bp::EchoEnable, 0, 0.0f, true },
        { bp::EchoEnable, 0, 0.49f, true },
        { bp::EchoEnable, 0, 0.5f, false },
        { bp::FoldEnable, 1, 1.0f, false },
        { bp::FlangerEnable, 2, 0.3f, true },
        { bp::SpringEnable, 3, 0.7f, false },
    };
    for (const auto& c : cases)
    {
        // The boolean parameter keeps what it is given; the tile reads its value.
        processor.getParameterAt (c.enable)->setValueNotifyingHost (c.value);
        strip.updateModuleStates();
        EXPECT_EQ (strip.getModule (c.effect).isShownOff(), c.off) << c.effect << " at " << c.value;
        EXPECT_EQ (strip.getModule (c.effect).isEffectOn(), ! c.off) << c.effect << " at " << c.value;
    }
}

TEST_F (EffectOrderStrip, AudioThreadNeverRunsAnOrderWithAnEffectTwice)
{
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, badBlocks { 0 }, orderChanges { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 32);
        juce::MidiBuffer midi;
        std::array<int, 4> last { 0, 1, 2, 3 };
        while (! stop.load())
        {
            spy.reset();
            processor.processBlock (buffer, midi);
            if (! spy.ranAPermutation())
                ++badBlocks;
            const std::array<int, 4> ran { spy.calls[0], spy.calls[1], spy.calls[2], spy.calls[3] };
            if (ran != last)
                ++orderChanges;
            last = ran;
            ++blocks;
        }
    });

    juce::Random random (1234);
    for (int drag = 0; drag < 400; ++drag)
        dragTile (strip.getModule (random.nextInt (4)), random.nextInt ({ -115, 805 }), Mouse::left, Mouse::left, 2);

    stop = true;
    audio.join();

    EXPECT_EQ (badBlocks.load(), 0);
    EXPECT_GT (blocks.load(), 100);
    EXPECT_GT (orderChanges.load(), 5); // the drags did reorder the chain meanwhile
    EXPECT_TRUE (BrelixProcessor::ModuleOrder::isPermutation (processor.getEffectOrder()));
    EXPECT_EQ (strip.getOrder(), processor.getEffectOrder());
}

TEST_F (EffectOrderStrip, SnapshotWithOneTileOff)
{
    for (auto enable : { bp::EchoEnable, bp::FlangerEnable, bp::SpringEnable, bp::FoldEnable })
        processor.getParameterAt (enable)->setValueNotifyingHost (1.0f);
    ASSERT_TRUE (processor.setEffectOrder ({ 2, 1, 3, 0 }));
    strip.updateModuleStates();
    strip.applyProcessorOrder();

    widget_tests::TestWindow window (919, 175);
    window.addAndMakeVisible (strip);
    const auto allOn = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);

    processor.getParameterAt (bp::FoldEnable)->setValueNotifyingHost (0.0f);
    strip.updateModuleStates();
    const auto foldOff = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
    testing_support::keepSnapshot (window.createComponentSnapshot (window.getLocalBounds(), true, 2.0f), "effect-order-strip");

    // Fold stands in slot 1 under the grey layer, its picture showing through.
    const auto layer = juce::Colour (Module::DisabledLayer::colour);
    const auto foldTile = Module::boundsForSlot (1);
    for (const auto at : { juce::Point<int> (60, 70), juce::Point<int> (120, 30), juce::Point<int> (150, 120) })
    {
        const auto p = foldTile.getPosition() + at;
        const auto before = allOn.getPixelAt (p.x, p.y);
        const auto seen = foldOff.getPixelAt (p.x, p.y);
        const auto expected = before.interpolatedWith (layer, Module::DisabledLayer::alpha);
        EXPECT_NEAR (seen.getRed(), expected.getRed(), 2) << at.toString();
        EXPECT_NEAR (seen.getGreen(), expected.getGreen(), 2) << at.toString();
        EXPECT_NEAR (seen.getBlue(), expected.getBlue(), 2) << at.toString();
        EXPECT_GE (std::abs (seen.getRed() - before.getRed()) + std::abs (seen.getBlue() - before.getBlue()), 6) << at.toString();
    }

    // The other tiles are untouched.
    for (const int slot : { 0, 2, 3 })
    {
        const auto p = Module::boundsForSlot (slot).getPosition() + juce::Point<int> (60, 70);
        EXPECT_EQ (foldOff.getPixelAt (p.x, p.y), allOn.getPixelAt (p.x, p.y)) << slot;
    }

    window.removeChildComponent (&strip);
}
} // namespace
