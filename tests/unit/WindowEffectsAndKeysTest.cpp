// The effect-order strip and the on-screen keyboard in the real window: a tile dragged on the FX
// page reorders the chain that processBlock runs and carries its controls along; the tiles follow
// the processor's order after a host restore, a preset load and the start-up timer, and show
// their effects off; the keyboard sits on the KEYS page and lets every note go when the editor
// closes.

#include "EditorTestSupport.h"
#include "WidgetTestSupport.h"

namespace
{
using namespace testing_support;
using widget_tests::Mouse;
using Order = RoutingWindow::Order;
namespace bp = BrelixParameter;

class WindowEffectsAndKeys : public EditorFixture
{
protected:
    void SetUp() override
    {
        processor->prepareToPlay (44100.0, 256);
        openEditor();
    }

    /** The order in which the next block runs the effects. */
    Order chainOfNextBlock()
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
        return processor->moduleOrder.workOrder;
    }

    /** The effect each slot's tile shows, read from where the tiles stand once they settled. */
    Order tilesOnScreen()
    {
        Order shown { -1, -1, -1, -1 };
        for (int effect = 0; effect < 4; ++effect)
        {
            auto& tile = window().getEffectTile (effect);
            tile.animator.cancelAllAnimations (true);
            for (int slot = 0; slot < 4; ++slot)
                if (tile.getBounds() == Module::boundsForSlot (slot))
                    shown[(size_t) slot] = effect;
        }
        return shown;
    }

    static juce::MemoryBlock stateWithOrder (const Order& order)
    {
        BrelixProcessor source;
        source.setEffectOrder (order);
        juce::MemoryBlock block;
        source.getStateInformation (block);
        return block;
    }

    /** Presses a tile, drags its left edge to x in steps and lets go. */
    static void dragTile (Module& tile, int x)
    {
        const juce::Point<float> grip { 100.0f, 140.0f };
        Mouse mouse (tile);
        mouse.press (grip);
        const int startX = tile.getX();
        for (int step = 1; step <= 4; ++step)
            mouse.drag (grip + juce::Point<float> ((float) (startX + (x - startX) * step / 4 - tile.getX()), 2.0f));
        mouse.release (grip);
    }
};

//==================================================================================================
TEST_F (WindowEffectsAndKeys, DraggedTileReordersTheChainAndCarriesItsControls)
{
    window().showPage (2);
    auto& strip = window().getEffectOrderStrip();
    ASSERT_EQ (strip.getParentComponent(), &window());
    ASSERT_EQ (strip.getBounds(), MainPanelLayout::effectOrderStripBounds);

    struct Case { int effect; int dropX; Order expected; };
    const Case cases[] = {
        { 0, 500, { 1, 0, 2, 3 } },  // echo one place on
        { 3, -115, { 3, 1, 0, 2 } }, // spring to the front
        { 1, 804, { 3, 0, 2, 1 } },  // fold to the end
    };
    for (const auto& c : cases)
    {
        dragTile (window().getEffectTile (c.effect), c.dropX);
        EXPECT_EQ (processor->getEffectOrder(), c.expected);
        EXPECT_EQ (chainOfNextBlock(), c.expected);
        EXPECT_EQ (tilesOnScreen(), c.expected);
    }

    // The echo's controls stand on its tile, now in slot 1, as the panel placed them.
    auto& echoRate = window().getKnob (31);
    EXPECT_EQ (echoRate.getParentComponent(), &window().getEffectTile (0));
    EXPECT_EQ (window().getLocalArea (&echoRate, echoRate.getLocalBounds()).getPosition(),
               strip.getPosition() + Module::boundsForSlot (1).getPosition() + juce::Point<int> (28, 47));

    // The refresh writes nothing back: the order stays what the drags made it.
    window().refresh();
    EXPECT_EQ (processor->getEffectOrder(), (Order { 3, 0, 2, 1 }));
}

TEST_F (WindowEffectsAndKeys, TilesFollowTheProcessorAfterOutsideChanges)
{
    window().showPage (2);

    // A host restore: the refresh that sees the new state generation moves the tiles.
    const auto restored = stateWithOrder ({ 2, 3, 0, 1 });
    processor->setStateInformation (restored.getData(), (int) restored.getSize());
    window().refresh();
    EXPECT_EQ (tilesOnScreen(), (Order { 2, 3, 0, 1 }));

    // A preset loaded through the window: at once.
    const auto preset = home.folder.getChildFile ("order.vkp");
    {
        BrelixProcessor source;
        source.setEffectOrder ({ 1, 3, 2, 0 });
        ASSERT_TRUE (source.savePresetFile (preset).isEmpty());
    }
    window().loadPreset (preset.getFullPathName());
    EXPECT_EQ (tilesOnScreen(), (Order { 1, 3, 2, 0 }));
    EXPECT_EQ (chainOfNextBlock(), (Order { 1, 3, 2, 0 }));

    // The start-up timer's pass takes the processor's order as well.
    ASSERT_TRUE (processor->setEffectOrder ({ 3, 2, 1, 0 }));
    window().applyStoredState();
    EXPECT_EQ (tilesOnScreen(), (Order { 3, 2, 1, 0 }));

    // A rebuild (after a recolouring) shows the processor's order too.
    ASSERT_TRUE (processor->setEffectOrder ({ 0, 2, 1, 3 }));
    window().buildTopBar();
    window().buildMainPanel();
    EXPECT_EQ (tilesOnScreen(), (Order { 0, 2, 1, 3 }));
}

TEST_F (WindowEffectsAndKeys, TileShowsItsEffectOffBelowHalf)
{
    struct Case { bp::Index enable; int effect; };
    const Case cases[] = { { bp::EchoEnable, 0 }, { bp::FoldEnable, 1 }, { bp::FlangerEnable, 2 }, { bp::SpringEnable, 3 } };
    for (const auto& c : cases)
    {
        auto& enable = *processor->getParameterAt (c.enable);
        for (float value : { 1.0f, 0.0f, 0.5f, 0.49f })
        {
            enable.setValueNotifyingHost (value);
            window().refresh();
            EXPECT_EQ (window().getEffectTile (c.effect).isShownOff(), value < 0.5f) << c.effect << " at " << value;
        }
        // The grey layer lies above the effect's own controls.
        auto& tile = window().getEffectTile (c.effect);
        int layerIndex = -1, topControl = -1;
        for (int i = 0; i < tile.getNumChildComponents(); ++i)
        {
            auto* child = tile.getChildComponent (i);
            if (dynamic_cast<Module::DisabledLayer*> (child) != nullptr)
                layerIndex = i;
            else if (dynamic_cast<marlo::ParameterWidget*> (child) != nullptr)
                topControl = i;
        }
        EXPECT_GT (topControl, 0);
        EXPECT_GT (layerIndex, topControl) << c.effect;
    }
}

TEST_F (WindowEffectsAndKeys, KeyboardSitsOnTheKeysPageAndLetsGoWhenTheEditorCloses)
{
    auto& keyboard = window().getKeyboard();
    EXPECT_EQ (keyboard.getParentComponent(), &window());
    EXPECT_EQ (keyboard.getBounds(), MainPanelLayout::keyboardBounds);
    EXPECT_EQ (keyboard.getKeyWidth(), 42.0f);
    EXPECT_EQ (keyboard.getScrollButtonWidth(), 14);
    EXPECT_EQ (keyboard.getBlackNoteLengthProportion(), 0.6f);
    EXPECT_EQ (keyboard.getLowestVisibleKey(), 60) << "three octaves from C3, where the computer keys play";
    for (int page : { 1, 2, 0 })
    {
        window().showPage (page);
        EXPECT_EQ (keyboard.isVisible(), page == 0);
    }

    showEditorOnDesktop();
    const auto key = keyboard.getRectangleForKey (60);
    Mouse mouse (keyboard);
    mouse.press ({ key.getCentreX(), key.getY() + key.getHeight() * 0.5f });
    EXPECT_TRUE (processor->keyboardState.isNoteOn (1, 60));

    // The blocks play it; then, closed with the key still down, no note stays on and the voice
    // dies away.
    auto render = [this] (int blocks)
    {
        float peak = 0.0f, last = 0.0f;
        for (int block = 0; block < blocks; ++block)
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            processor->processBlock (buffer, midi);
            last = buffer.getMagnitude (0, 0, 256);
            peak = std::max (peak, last);
        }
        return std::pair { peak, last };
    };
    EXPECT_GT (render (16).first, 0.001f);

    closeEditor();
    EXPECT_FALSE (processor->keyboardState.isNoteOnForChannels (0xffff, 60));
    EXPECT_LT (render (200).second, 1.0e-4f);
}
} // namespace
