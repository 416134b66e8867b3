// The main panel's drawings, read back from their pixels.

#include "editor/SeparatorGrid.h"

#include <gtest/gtest.h>

namespace
{
juce::Image render (juce::Component& c, int width, int height)
{
    c.setBounds (0, 0, width, height);
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    return image;
}

bool drawn (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getAlpha() > 100;
}

/** Whether any pixel within one of a point is drawn (thin strokes cover their pixels partly). */
bool drawnNear (const juce::Image& image, int x, int y, int minimumAlpha = 100)
{
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (image.getPixelAt (x + dx, y + dy).getAlpha() > minimumAlpha)
                return true;
    return false;
}

/** Whether a pixel holds a colour, covered at least to the given alpha. */
bool opaqueColour (const juce::Image& image, int x, int y, juce::uint32 argb, int minimumAlpha = 200)
{
    const auto c = image.getPixelAt (x, y);
    const auto e = juce::Colour (argb);
    return c.getAlpha() > minimumAlpha && std::abs (c.getRed() - e.getRed()) < 8 && std::abs (c.getGreen() - e.getGreen()) < 8
        && std::abs (c.getBlue() - e.getBlue()) < 8;
}

TEST (SeparatorGrid, FramesWithGapsForTheCaptions)
{
    SeparatorGrid grid;
    const auto image = render (grid, 1100, 715);

    struct Case { int x, y; bool line; };
    const Case cases[] = {
        { 75, 200, true },    // the left edge of the first section
        { 300, 67, true },    // its top
        { 100, 67, false },   // the caption gap along its top
        { 1024, 150, true },  // the right edge
        { 548, 250, true },   // a step down between sections
        { 300, 303, true }, { 230, 303, false },
        { 600, 422, true }, { 730, 422, false },
        { 1024, 500, true },
        { 600, 200, false },  // inside a section
        { 1050, 350, false }, // outside every frame
    };
    for (const auto& c : cases)
        EXPECT_EQ (drawn (image, c.x, c.y), c.line) << c.x << ", " << c.y;

    EXPECT_TRUE (opaqueColour (image, 300, 67, SeparatorGrid::lineColour));
}

TEST (WaveformIcon, ShapesAndSelection)
{
    struct Case { int shape; bool selected; std::vector<juce::Point<int>> on, off; };
    // In a 30 x 20 icon: the saw rises across it, the square steps at 15, the pulse at 10.
    const Case cases[] = {
        { WaveformIcon::saw, false, { { 8, 14 }, { 29, 15 } }, { { 1, 5 }, { 15, 1 } } },
        { WaveformIcon::square, true, { { 1, 15 }, { 8, 19 }, { 15, 10 }, { 22, 1 } }, { { 8, 1 }, { 22, 19 } } },
        { WaveformIcon::pulse, false, { { 10, 10 }, { 20, 1 } }, { { 15, 10 }, { 13, 19 } } },
    };

    for (const auto& c : cases)
    {
        WaveformIcon icon;
        icon.setShape (c.shape);
        icon.setSelected (c.selected);
        const auto image = render (icon, 30, 20);
        const auto colour = c.selected ? WaveformIcon::selectedColour : WaveformIcon::normalColour;
        for (auto p : c.on)
            EXPECT_TRUE (drawn (image, p.x, p.y)) << c.shape << " at " << p.toString();
        for (auto p : c.off)
            EXPECT_FALSE (drawn (image, p.x, p.y)) << c.shape << " at " << p.toString();

        // The colour says whether it is selected.
        int matching = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 30; ++x)
                matching += opaqueColour (image, x, y, colour, 100) ? 1 : 0;
        EXPECT_GT (matching, 5) << c.shape;
    }
}

TEST (WaveformIcon, ClicksReachTheActionWhenThereIsOne)
{
    WaveformIcon icon;
    icon.setBounds (0, 0, 30, 20);
    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    const juce::MouseEvent press (source, {}, juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                  &icon, &icon, juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 1, false);

    icon.mouseDown (press); // no action: ignored

    int clicks = 0;
    icon.onClick = [&clicks] { ++clicks; };
    icon.mouseDown (press);
    EXPECT_EQ (clicks, 1);
}

TEST (KnobIncrements, TicksSpreadFromTheStartToTheEndAngle)
{
    // A 100 x 100 ring: centre (50, 50), radius 40; ticks run from radius 35 to 50.
    const float pi = juce::MathConstants<float>::pi;
    struct Case { int ticks; float start, end; std::vector<float> tickAngles, emptyAngles; };
    const Case cases[] = {
        { 3, pi * 0.75f, pi * 2.25f, { pi * 0.75f, pi * 1.5f, pi * 2.25f }, { pi * 0.5f, pi * 1.0f } },
        { 2, 0.0f, pi, { 0.0f, pi }, { pi * 0.5f, pi * 1.5f } },
        { 1, pi * 0.5f, pi * 1.5f, { pi * 0.5f }, { pi * 1.5f, 0.0f } },
        { 0, 0.0f, pi, {}, { 0.0f, pi } },
    };

    for (const auto& c : cases)
    {
        KnobIncrements ring (c.ticks);
        ring.setAngles (c.start, c.end);
        bool takesClicks = true, childrenTakeClicks = true;
        ring.getInterceptsMouseClicks (takesClicks, childrenTakeClicks);
        EXPECT_FALSE (takesClicks);
        const auto image = render (ring, 100, 100);

        auto pointAt = [] (float angle) { return juce::Point<int> ((int) (50.0f + 44.0f * std::cos (angle)), (int) (50.0f + 44.0f * std::sin (angle))); };
        for (float a : c.tickAngles)
            EXPECT_TRUE (drawnNear (image, pointAt (a).x, pointAt (a).y)) << c.ticks << " ticks, angle " << a;
        for (float a : c.emptyAngles)
            EXPECT_FALSE (drawnNear (image, pointAt (a).x, pointAt (a).y, 10)) << c.ticks << " ticks, angle " << a;
        EXPECT_FALSE (drawn (image, 50, 50));
    }
}

TEST (PanelFrames, OutlinesAndFills)
{
    {
        Link link;
        const auto image = render (link, 53, 8);
        EXPECT_TRUE (drawn (image, 1, 4));    // left edge
        EXPECT_TRUE (drawn (image, 26, 1));   // top
        EXPECT_TRUE (drawn (image, 52, 4));   // right edge
        EXPECT_FALSE (drawn (image, 26, 6));  // open at the bottom
    }
    {
        ModLink modLink;
        const auto image = render (modLink, 80, 166);
        EXPECT_TRUE (opaqueColour (image, 60, 60, 0xff1d1e1d));   // beside the wheels
        EXPECT_TRUE (opaqueColour (image, 20, 140, 0xff1d1e1d));  // the full width below
        EXPECT_FALSE (drawn (image, 20, 60));                      // the notch left of the wheels
    }
    {
        RoundedRectangleArp frame;
        const auto image = render (frame, 200, 100);
        EXPECT_TRUE (opaqueColour (image, 100, 50, 0xff1d1e1d));
        EXPECT_FALSE (drawn (image, 0, 0));  // the rounded corner
        EXPECT_TRUE (drawn (image, 100, 1));
    }
    {
        HorizontalSeparator line;
        const auto image = render (line, 40, 4);
        EXPECT_TRUE (opaqueColour (image, 20, 0, 0xff484848));
        EXPECT_NEAR (image.getPixelAt (20, 1).getAlpha(), 191, 2);
        EXPECT_GT (image.getPixelAt (20, 1).getRed(), 0xbd);
        EXPECT_FALSE (drawn (image, 20, 2));
    }
}
} // namespace
