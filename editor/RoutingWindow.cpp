/*
 * Implements the effect-order strip: four draggable tiles, each tied to one effect's Enable
 * parameter, and the window that keeps the tiles' slots, the order it shows and the processor's
 * order in agreement. A press starts a drag. Each drag step turns the tile's left edge into a drop
 * slot and asks the window to shift the neighbours. The release does the same and also writes the
 * order into the processor. Each tile's slot and previousSlot are the shared state: the window
 * rebuilds its order array from them after every layout, and moduleMoved reads that array to find
 * which tile sits in a slot.
 */
#include "RoutingWindow.h"

#include "processor/BrelixProcessor.h"

#include <cmath>

namespace bp = BrelixParameter;

namespace
{
// Ties an effect number to its picture in the shared image set and to the index of its Enable
// parameter.
struct Tile
{
    int picture;
    bp::Index enable;
};

// By effect number: echo, fold, flanger, spring.
constexpr Tile tiles[4] = {
    { SharedImageSlot::echo, bp::EchoEnable },
    { SharedImageSlot::wave, bp::FoldEnable },
    { SharedImageSlot::flange, bp::FlangerEnable },
    { SharedImageSlot::spring, bp::SpringEnable },
};
} // namespace

//==================================================================================================
Module::DisabledLayer::DisabledLayer()
{
    // Clicks pass through the grey layer, so a press on a tile whose effect is off still reaches
    // the Module and can start a drag.
    setInterceptsMouseClicks (false, false);
    // Above the effect's controls, which the main panel adds later.
    setAlwaysOnTop (true);
}

void Module::DisabledLayer::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (colour).withAlpha (alpha));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), cornerSize);
}

//==================================================================================================
juce::Rectangle<int> Module::boundsForSlot (int slot) noexcept
{
    // Tiles sit edge to edge, shifted 6 px left: slot 0 gives x = -6 and slot 2 gives x = 454.
    return { slot * tileWidth - 6, tileTop, tileWidth, tileHeight };
}

int Module::slotForPosition (int x) noexcept
{
    // std::round takes halves away from zero.
    const float position = (float) (x + 1) / (float) tileWidth;
    // A tile resting in slot 2 (x = 454) gives 455 / 230 = 1.98, so slot 2; dragged to x = 574 it
    // gives exactly 2.5, which rounds to 3.
    return juce::jlimit (0, 4, (int) std::round (position));
}

Module::Module (const juce::String& name, RoutingWindow& ownerToUse)
    : caption (name),
      owner (ownerToUse)
{
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);

    picture.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (picture);

    // The layer is added hidden; updateState shows it once the Enable parameter reads off.
    addChildComponent (disabledLayer);
}

Module::~Module()
{
    // Stops the repaint timer and drops any slide without moving the tile.
    stopTimer();
    animator.cancelAllAnimations (false);
}

void Module::setPicture (const juce::Image& image)
{
    picture.setImage (image, juce::RectanglePlacement::stretchToFit);
    // The image is made at twice the drawn size, so halving its size gives the on-screen area.
    // Without a valid image, the picture and the grey layer cover the whole tile.
    const auto area = image.isValid() ? juce::Rectangle<int> (image.getWidth() / 2, image.getHeight() / 2)
                                      : juce::Rectangle<int> (tileWidth, tileHeight);
    picture.setBounds (area);
    disabledLayer.setBounds (area);
}

bool Module::updateState()
{
    // With no Enable parameter, the tile keeps its current look and reports no change.
    if (enableParameter == nullptr)
        return false;

    const bool on = enableParameter->getValue() >= 0.5f;
    // The layer's visibility follows the parameter on every call; only a change of effectOn
    // repaints and returns true.
    disabledLayer.setVisible (! on);
    if (on == effectOn)
        return false;

    effectOn = on;
    repaint();
    return true;
}

void Module::paint (juce::Graphics&)
{
    // The picture and the effect's controls draw the tile.
}

void Module::mouseDown (const juce::MouseEvent& e)
{
    // Ctrl at the press leaves the tile where it is; nothing else gates a drag.
    if (! draggable || e.mods.isCtrlDown())
        return;

    // The tile is brought above its siblings so it draws over the tiles it passes, and the others
    // are repainted. The 30 ms timer then repaints it for as long as the drag lasts.
    dragger.startDraggingComponent (this, e);
    toFront (true);
    dragging = true;
    repaint();
    owner.clearOtherHighlights (*this);
    startTimer (30);
}

void Module::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;

    dragger.dragComponent (this, e, nullptr);
    const int parentWidth = getParentWidth();
    // The tile's y is pinned, and its left edge is kept between -115 and the parent's width minus
    // 115, so at most half the tile leaves the strip on either side. jmax keeps the range valid in
    // a parent narrower than half a tile.
    setTopLeftPosition (juce::jlimit (-tileWidth / 2, juce::jmax (-tileWidth / 2, parentWidth - tileWidth / 2), getX()), y);

    // Each drag step lets the neighbours slide aside at once without writing to the processor.
    slot = slotForPosition (getX());
    owner.moduleMoved (*this, false);
}

void Module::mouseUp (const juce::MouseEvent&)
{
    // A release always ends the drag, so no tile is left dragging whatever keys are held now.
    if (! dragging)
        return;

    stopTimer();
    dragging = false;
    // The final slot comes from where the tile was let go. dragging is already false here, so the
    // layout slides this tile into its slot as well.
    slot = slotForPosition (getX());
    owner.moduleMoved (*this, true);
}

void Module::timerCallback()
{
    repaint();
}

//==================================================================================================
RoutingWindow::RoutingWindow (BrelixProcessor& processorToUse)
    : processor (processorToUse)
{
    setLookAndFeel (processor.lookAndFeel.get());

    // Effect n starts in slot n; the processor's order is applied once the enable states are read.
    for (int effect = 0; effect < 4; ++effect)
    {
        auto& module = *modules[(size_t) effect];
        addAndMakeVisible (module);
        module.slot = module.previousSlot = effect;
        module.setEnableParameter (processor.getParameterAt (tiles[effect].enable));
    }

    updateModuleStates();
    applyProcessorOrder();
}

RoutingWindow::~RoutingWindow()
{
    setLookAndFeel (nullptr);
}

void RoutingWindow::loadPictures (const SharedData::ImageSet& pictures)
{
    for (int effect = 0; effect < 4; ++effect)
        modules[(size_t) effect]->setPicture (pictures[(size_t) tiles[effect].picture]);
}

void RoutingWindow::updateModuleStates()
{
    for (auto* module : modules)
        module->updateState();
}

bool RoutingWindow::isAnyModuleDragging() const noexcept
{
    for (auto* module : modules)
        if (module->isDragging())
            return true;
    return false;
}

RoutingWindow::Order RoutingWindow::processorOrder() const
{
    const auto stored = processor.getEffectOrder();
    // Anything that is not a permutation of 0..3 reads as the default order, so takeOrder can
    // index the tiles with its values.
    return BrelixProcessor::ModuleOrder::isPermutation (stored) ? stored : Order { 0, 1, 2, 3 };
}

void RoutingWindow::takeOrder (const Order& newOrder)
{
    // newOrder holds the effect in each slot, and this loop turns it into each tile's slot. For
    // example, { 2, 0, 1, 3 } puts flanger in slot 0, echo in 1, fold in 2 and spring in 3.
    for (int s = 0; s < 4; ++s)
    {
        auto& module = *modules[(size_t) newOrder[(size_t) s]];
        module.slot = module.previousSlot = s;
    }
}

void RoutingWindow::applyProcessorOrder()
{
    takeOrder (processorOrder());

    for (auto* module : modules)
    {
        // A tile under the mouse stays where it is, but its slot still counts in the order rebuilt
        // below.
        if (module->isDragging())
            continue;
        module->animator.cancelAllAnimations (true);
        module->setBounds (Module::boundsForSlot (module->slot));
    }

    // order[s] then names the effect now resting in slot s.
    for (int effect = 0; effect < 4; ++effect)
        order[(size_t) modules[(size_t) effect]->slot] = effect;
}

void RoutingWindow::syncWithProcessor()
{
    // An outside change is not applied while a tile is dragged, so the strip does not rearrange
    // under the mouse.
    if (isAnyModuleDragging())
        return;

    const auto stored = processorOrder();
    if (stored == order)
        return;

    takeOrder (stored);
    layoutModules (true, syncSlideMs);
}

void RoutingWindow::layoutModules (bool writeToProcessor, int durationMs)
{
    for (auto* module : modules)
    {
        if (module->isDragging())
            continue;
        module->animator.cancelAllAnimations (true);
        // Every resting tile slides from where it is now to its slot's bounds over durationMs, at
        // full opacity.
        module->animator.animateComponent (module, Module::boundsForSlot (module->slot), 1.0f, durationMs, true, 1.0, 1.0);
    }

    // The slots are a permutation of 0..3 here (moduleMoved and takeOrder keep them so); should
    // they ever not be, the strip falls back to the default order rather than index past a tile.
    Order newOrder { -1, -1, -1, -1 };
    for (int effect = 0; effect < 4; ++effect)
    {
        const int s = modules[(size_t) effect]->slot;
        if (juce::isPositiveAndBelow (s, 4))
            newOrder[(size_t) s] = effect;
    }
    if (! BrelixProcessor::ModuleOrder::isPermutation (newOrder))
    {
        jassertfalse;
        newOrder = { 0, 1, 2, 3 };
        takeOrder (newOrder);
    }

    order = newOrder;
    // With writeToProcessor, the whole new order goes to the processor in one call.
    if (writeToProcessor)
        processor.setEffectOrder (order);
}

void RoutingWindow::moduleMoved (Module& module, bool writeToProcessor)
{
    // Running slides finish at once, so every tile is drawn at its slot before the neighbours
    // move.
    for (auto* m : modules)
        m->animator.cancelAllAnimations (true);

    // drop may be 4, the place after the last tile; from is the slot the tile held before this
    // step.
    const int drop = juce::jlimit (0, 4, module.slot);
    const int from = juce::jlimit (0, 3, module.previousSlot);

    // Example: the tile in slot 0 dropped at 3 gets to = 2, the tiles in slots 1 and 2 move to 0
    // and 1, and it takes slot 2. Dropped at 4, it would take slot 3.
    if (drop > from)
    {
        // Moving right: its own old place closes up, so it ends one before the drop position.
        const int to = drop - 1;
        for (int s = from + 1; s <= to; ++s)
        {
            // order still holds the layout from before this step, because layoutModules rebuilds
            // it only at the end.
            auto& neighbour = *modules[(size_t) order[(size_t) s]];
            neighbour.slot = neighbour.previousSlot = s - 1;
        }
        module.slot = to;
    }
    else if (drop < from)
    {
        // Moving left, every tile from the drop position up to the old place moves one right: from
        // 3 to 1, slots 1 and 2 become 2 and 3.
        for (int s = drop; s < from; ++s)
        {
            auto& neighbour = *modules[(size_t) order[(size_t) s]];
            neighbour.slot = neighbour.previousSlot = s + 1;
        }
        module.slot = drop;
    }
    else
    {
        module.slot = from;
    }
    // The next drag step measures from this slot, so each step shifts neighbours only for the
    // change since the last step.
    module.previousSlot = module.slot;

    layoutModules (writeToProcessor, slideMs);
}

void RoutingWindow::clearOtherHighlights (Module& module)
{
    // Only repaints the other tiles; none of their state changes.
    for (auto* m : modules)
        if (m != &module)
            m->repaint();
}
