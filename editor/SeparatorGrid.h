#pragma once

#include <JuceHeader.h>

#include <functional>

/*
    The main panel's passive drawings: the section frames of the separator grid and the smaller
    shapes beside the controls. Each draws fixed shapes in its own coordinates and holds no state
    beyond what it draws; the editor window creates, places and owns them.

    Paths are stroked with mitred joints and butt ends; where a position is half a component's
    width or height, the half is an integer division.
*/

/** The section frame lines of the whole 1100 x 715 window, with gaps for the section captions. */
class SeparatorGrid : public juce::Component
{
public:
    SeparatorGrid();
    void paint (juce::Graphics& g) override;

    static constexpr juce::uint32 lineColour = 0xff744444;
    static constexpr float lineWidth = 1.75f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SeparatorGrid)
};

/** A clickable waveform symbol: saw, square or pulse, lit while selected. */
class WaveformIcon : public juce::Component
{
public:
    enum Shape { saw = 0, square = 1, pulse = 2 };

    WaveformIcon();

    void setShape (int newShape);
    int getShape() const noexcept { return shape; }
    void setSelected (bool shouldBeSelected);
    bool isSelected() const noexcept { return selected; }

    /** Called on a press; may be empty. */
    std::function<void()> onClick;

    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;

    static constexpr juce::uint32 selectedColour = 0xffffac5c;
    static constexpr juce::uint32 normalColour = 0xffc1c1c1;

private:
    int shape = saw;
    bool selected = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformIcon)
};

/** The ring of tick marks around a knob, between a start and an end angle (radians; 0 points
    right and angles grow clockwise on screen). */
class KnobIncrements : public juce::Component
{
public:
    explicit KnobIncrements (int numberOfTicks);

    void setAngles (float start, float end);
    int getNumTicks() const noexcept { return numTicks; }
    float getStartAngle() const noexcept { return startAngle; }
    float getEndAngle() const noexcept { return endAngle; }

    void paint (juce::Graphics& g) override;

    static constexpr juce::uint32 tickColour = 0xffc1c1c1;

private:
    int numTicks;
    float startAngle = 0.0f, endAngle = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobIncrements)
};

/** A bracket open at the bottom: the left, top and right edges of the component. */
class Link : public juce::Component
{
public:
    Link() = default;
    void paint (juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Link)
};

/** The outline behind the two wheels and the two small knobs below them. */
class ModLink : public juce::Component
{
public:
    ModLink() = default;
    void paint (juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModLink)
};

/** The rounded frame of the arpeggiator page. */
class RoundedRectangleArp : public juce::Component
{
public:
    RoundedRectangleArp() = default;
    void paint (juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoundedRectangleArp)
};

/** A two-tone horizontal line: a dark pixel row over a light one. */
class HorizontalSeparator : public juce::Component
{
public:
    HorizontalSeparator();
    void resized() override;
    void paint (juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HorizontalSeparator)
};
