#pragma once

#include <JuceHeader.h>

#include "widgets/SharedData.h"

#include <array>

class BrelixProcessor;
class RoutingWindow;

/**
    One tile of the effect-order strip: the panel picture of one effect, with that effect's knobs
    and switches as children (the main panel adds them), dragged sideways to a new place in the
    chain. A translucent grey layer covers the tile while its effect is off.

    Message thread only.
*/
class Module : public juce::Component,
               private juce::Timer
{
public:
    static constexpr int tileWidth = 230;
    static constexpr int tileHeight = 152;
    static constexpr int tileTop = 5;

    /** The bounds of the tile resting in a slot: (slot x 230 - 6, 5, 230, 152). */
    static juce::Rectangle<int> boundsForSlot (int slot) noexcept;

    /** The drop position of a tile whose left edge is at x: (x + 1) / 230 rounded to the nearest
        slot, halves away from zero, limited to 0..4 (4 is the place after the last tile). */
    static int slotForPosition (int x) noexcept;

    /** The grey layer over a tile whose effect is off; it takes no clicks. */
    class DisabledLayer : public juce::Component
    {
    public:
        DisabledLayer();
        void paint (juce::Graphics&) override;

        static constexpr juce::uint32 colour = 0xff555555;
        static constexpr float alpha = 0.35f;
        static constexpr float cornerSize = 10.0f;
    };

    Module (const juce::String& caption, RoutingWindow& owner);
    ~Module() override;

    const juce::String& getCaption() const noexcept { return caption; }
    int getSlot() const noexcept { return slot; }
    bool isDragging() const noexcept { return dragging; }

    void setEnableParameter (juce::RangedAudioParameter* parameter) noexcept { enableParameter = parameter; }
    juce::RangedAudioParameter* getEnableParameter() const noexcept { return enableParameter; }
    /** The effect's panel picture (made at twice its size, drawn at half). */
    void setPicture (const juce::Image& image);

    /** Follows the Enable parameter: on at 0.5 or more; the grey layer shows while it is off.
        Returns whether the state changed. */
    bool updateState();
    bool isEffectOn() const noexcept { return effectOn; }
    bool isShownOff() const noexcept { return disabledLayer.isVisible(); }

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    juce::ComponentAnimator animator;

private:
    friend class RoutingWindow;

    void timerCallback() override;

    DisabledLayer disabledLayer;
    juce::String caption;
    int slot = 0;
    int previousSlot = 0;
    bool draggable = true;
    bool dragging = false;
    juce::ComponentDragger dragger;
    int y = tileTop;
    juce::ImageComponent picture;
    bool effectOn = true;
    juce::RangedAudioParameter* enableParameter = nullptr;
    RoutingWindow& owner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Module)
};

/**
    The effect-order strip of the FX page: the four effects as tiles, left to right in the order
    the processor runs them. Dragging a tile moves it to a new place; its neighbours slide out of
    the way while the drag goes on, and the release writes the new order into the processor in one
    step (BrelixProcessor::setEffectOrder).

    - A drag starts on a press without Ctrl; a release always ends it, whatever keys are held.
    - The strip only ever takes a permutation of the four effects from the processor; anything
      else shows as the default order 0 1 2 3.
    - The window keeps it in step: applyProcessorOrder when the panel is built and from its
      start-up timer, syncWithProcessor after the processor's state changed from outside (paste,
      host restore, preset load), updateModuleStates from its refresh timer.

    Message thread only.
*/
class RoutingWindow : public juce::Component,
                      public juce::ChangeBroadcaster,
                      public juce::ActionBroadcaster
{
public:
    using Order = std::array<int, 4>;

    static constexpr int slideMs = 90;
    static constexpr int syncSlideMs = 100;

    explicit RoutingWindow (BrelixProcessor& processor);
    ~RoutingWindow() override;

    /** Takes the processor's order at once, without a slide. */
    void applyProcessorOrder();
    /** Takes the processor's order with a 100 ms slide, unless a tile is being dragged or the
        strip already shows that order. */
    void syncWithProcessor();
    /** Every tile follows its effect's Enable parameter. */
    void updateModuleStates();
    /** Takes the four panel pictures from a set of the image store (at each build of the window). */
    void loadPictures (const SharedData::ImageSet& pictures);

    /** Moves every tile that is not being dragged to its slot (sliding for durationMs), rebuilds
        the order, and with writeToProcessor stores it in the processor. */
    void layoutModules (bool writeToProcessor, int durationMs);
    /** A tile's drop position changed: its neighbours make room (see Module). */
    void moduleMoved (Module& module, bool writeToProcessor);
    /** Repaints every tile but the given one. */
    void clearOtherHighlights (Module& module);

    /** The tile of an effect (0 echo, 1 fold, 2 flanger, 3 spring). */
    Module& getModule (int effect) noexcept { return *modules[(size_t) juce::jlimit (0, 3, effect)]; }
    /** The order the strip shows: the effect in each slot. */
    Order getOrder() const noexcept { return order; }
    bool isAnyModuleDragging() const noexcept;

private:
    /** The processor's order, or 0 1 2 3 when it is not a permutation. */
    Order processorOrder() const;
    void takeOrder (const Order& newOrder);

    Module echo { "ECHO", *this };
    Module fold { "FOLD", *this };
    Module flanger { "FLANGER", *this };
    Module spring { "SPRING", *this };
    std::array<Module*, 4> modules { &echo, &fold, &flanger, &spring };
    Order order { 0, 1, 2, 3 };
    BrelixProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoutingWindow)
};
