/*
 * Draws the main panel's static decorations: the section frame lines, waveform symbols, knob tick
 * rings, brackets, filled frames and a two-tone divider. Each component builds a juce::Path, from
 * its own size or from a fixed table, and strokes it with the shared stroke helper. Only
 * WaveformIcon reacts to input, handing presses to its onClick callback. The grid's path is built
 * once from the step table and reused for every paint.
 */
#include "SeparatorGrid.h"

namespace
{
// The width varies per caller; the joint and end style are the same for every shape.
juce::PathStrokeType stroke (float width)
{
    return juce::PathStrokeType (width, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
}

/** One step of a frame line: M moves, L draws a straight line to (a, b), Q a quadratic curve
    through the control point (a, b) to (c, d). */
struct Step
{
    // gridPath skips steps with any other letter.
    char op;
    // c and d default to 0 and are read only by Q steps.
    float a, b, c = 0.0f, d = 0.0f;
};

// The section frames, one sub-path per line; the gaps along y = 67, 303 and 422 hold captions.
constexpr Step gridSteps[] = {
    { 'M', 75, 413 }, { 'L', 75, 73 }, { 'Q', 75, 67, 81, 67 }, { 'L', 86, 67 },
    { 'M', 130, 67 }, { 'L', 426, 67 }, { 'L', 426, 189 }, { 'L', 548, 189 }, { 'L', 548, 294 },
    { 'M', 432, 182 }, { 'L', 432, 73 }, { 'Q', 432, 67, 438, 67 }, { 'L', 443, 67 },
    { 'M', 486, 67 }, { 'L', 547, 67 }, { 'L', 547, 182 },
    { 'M', 553, 294 }, { 'L', 553, 73 }, { 'Q', 553, 67, 559, 67 }, { 'L', 564, 67 },
    { 'M', 606, 67 }, { 'L', 1024, 67 }, { 'L', 1024, 294 },
    { 'M', 183, 413 }, { 'L', 183, 302 },
    { 'M', 189, 413 }, { 'L', 189, 309 }, { 'Q', 189, 303, 195, 303 }, { 'L', 200, 303 },
    { 'M', 248, 303 }, { 'L', 426, 303 }, { 'L', 426, 413 },
    { 'M', 432, 413 }, { 'L', 432, 309 }, { 'Q', 432, 303, 438, 303 }, { 'L', 443, 303 },
    { 'M', 486, 303 }, { 'L', 1024, 303 }, { 'L', 1024, 413 },
    { 'M', 75, 521 }, { 'L', 75, 428 }, { 'Q', 75, 422, 81, 422 }, { 'L', 86, 422 },
    { 'M', 201, 422 }, { 'L', 235, 422 }, { 'L', 235, 521 },
    { 'M', 241, 521 }, { 'L', 241, 428 }, { 'Q', 241, 422, 247, 422 }, { 'L', 252, 422 },
    { 'M', 321, 422 }, { 'L', 401, 422 }, { 'L', 401, 521 },
    { 'M', 407, 521 }, { 'L', 407, 428 }, { 'Q', 407, 422, 413, 422 }, { 'L', 418, 422 },
    { 'M', 496, 422 }, { 'L', 698, 422 }, { 'L', 698, 521 },
    { 'M', 704, 521 }, { 'L', 704, 428 }, { 'Q', 704, 422, 710, 422 }, { 'L', 715, 422 },
    { 'M', 762, 422 }, { 'L', 1024, 422 }, { 'L', 1024, 521 },
};

// Each M begins a new sub-path, so the space between one line's last point and the next M stays
// blank: along y = 67 the first line stops at x = 86 and the next begins at x = 130. Each Q rounds
// a corner with a 6 px radius, for example from (75, 73) through (75, 67) to (81, 67).
juce::Path gridPath()
{
    juce::Path path;
    for (const auto& step : gridSteps)
    {
        switch (step.op)
        {
            case 'M': path.startNewSubPath (step.a, step.b); break;
            case 'L': path.lineTo (step.a, step.b); break;
            case 'Q': path.quadraticTo (step.a, step.b, step.c, step.d); break;
            // An unknown letter adds nothing and leaves the rest of the path intact.
            default: break;
        }
    }
    return path;
}

/** The raised outline colour of the wheel and arpeggiator frames. */
juce::Colour frameOutline()
{
    // The base grey is brightened and made 60 % opaque so the outline shows against frameFill.
    return juce::Colour (0xff292b29).brighter (0.4f).withAlpha (0.6f);
}

constexpr juce::uint32 frameFill = 0xff1d1e1d;
} // namespace

//==================================================================================================
SeparatorGrid::SeparatorGrid() = default;

void SeparatorGrid::paint (juce::Graphics& g)
{
    // The path is built on the first paint and shared by every grid; its coordinates are fixed and
    // do not follow the component's size.
    static const juce::Path path = gridPath();
    g.setColour (juce::Colour (lineColour));
    g.strokePath (path, stroke (lineWidth));
}

//==================================================================================================
WaveformIcon::WaveformIcon()
{
    // The drawing is cached as an image and redrawn only on repaint, which is why setShape and
    // setSelected call repaint.
    setBufferedToImage (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void WaveformIcon::setShape (int newShape)
{
    // Repaints even when the shape is unchanged, while setSelected repaints only on a change.
    shape = newShape;
    repaint();
}

void WaveformIcon::setSelected (bool shouldBeSelected)
{
    if (selected != shouldBeSelected)
    {
        selected = shouldBeSelected;
        repaint();
    }
}

void WaveformIcon::mouseDown (const juce::MouseEvent&)
{
    // An empty callback makes the press do nothing.
    if (onClick)
        onClick();
}

void WaveformIcon::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    juce::Path path;

    // Any shape value other than saw or pulse draws as square.
    if (shape == saw)
    {
        // The saw is a ramp from the bottom-left corner to the top-right one, then a vertical
        // drop; all points stay 1 px inside the edges.
        path.startNewSubPath (1.0f, (float) (h - 1));
        path.lineTo ((float) (w - 1), 1.0f);
        path.lineTo ((float) (w - 1), (float) (h - 1));
    }
    else
    {
        // Square and pulse differ only in where the high part ends.
        const auto edge = (float) (shape == pulse ? w / 3 : w / 2);
        // The wave starts at mid height, runs along the bottom to the edge, then along the top to
        // the right side. With w = 30 the edge is at x = 15 for square and x = 10 for pulse.
        path.startNewSubPath (1.0f, (float) (h / 2));
        path.lineTo (1.0f, (float) (h - 1));
        path.lineTo (edge, (float) (h - 1));
        path.lineTo (edge, 1.0f);
        path.lineTo ((float) (w - 1), 1.0f);
        path.lineTo ((float) (w - 1), (float) (h / 2));
    }

    g.setColour (juce::Colour (selected ? selectedColour : normalColour));
    g.strokePath (path, stroke (1.25f));
}

//==================================================================================================
KnobIncrements::KnobIncrements (int numberOfTicks)
    : numTicks (numberOfTicks)
{
    // Cached as an image and transparent to the mouse, so clicks reach whatever lies beneath.
    setBufferedToImage (true);
    setInterceptsMouseClicks (false, false);
}

void KnobIncrements::setAngles (float start, float end)
{
    startAngle = start;
    endAngle = end;
    repaint();
}

void KnobIncrements::paint (juce::Graphics& g)
{
    // A tick count of zero or less draws nothing.
    if (numTicks <= 0)
        return;

    // Leaves a 10 px margin on each side; r is half the smaller inner size, centred in the inner
    // area. For example, 80 x 60 gives a = 40, b = 60, r = 20 and centre (40, 30).
    const int a = juce::jmax (0, getHeight() - 20);
    const int b = juce::jmax (0, getWidth() - 20);
    const auto r = (float) (juce::jmin (a, b) / 2);
    const juce::Point<float> centre ((float) (b / 2 + 10), (float) (a / 2 + 10));

    // A single tick sits at the start angle (there is no interval to divide).
    const float step = numTicks > 1 ? (endAngle - startAngle) / (float) (numTicks - 1) : 0.0f;

    g.setColour (juce::Colour (tickColour));
    for (int i = 0; i < numTicks; ++i)
    {
        // With 11 ticks from 0 to pi, step is pi / 10, so the first and last ticks land exactly on
        // both angles.
        const float t = startAngle + (float) i * step;
        const juce::Point<float> direction (std::cos (t), std::sin (t));
        // Each tick runs from 5 px inside the radius to 10 px outside it, 15 px long, reaching
        // into the margin.
        g.drawLine (juce::Line<float> (centre + direction * (r - 5.0f), centre + direction * (r + 10.0f)), 1.5f);
    }
}

//==================================================================================================
void Link::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    juce::Path path;
    // Inset 1 px so the 1.25 px stroke stays within the bounds; the bottom edge is never drawn.
    path.startNewSubPath (1.0f, h - 1.0f);
    path.lineTo (1.0f, 1.0f);
    path.lineTo (w - 1.0f, 1.0f);
    path.lineTo (w - 1.0f, h - 1.0f);

    g.setColour (juce::Colour (0xffc1c1c1));
    g.strokePath (path, stroke (1.25f));
}

//==================================================================================================
void ModLink::paint (juce::Graphics& g)
{
    // Two wheels side by side in the upper part, the half-width column of the small knobs below.
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto m = (float) (getWidth() / 2);

    juce::Path path;
    // The outline spans x from m to the right edge above y = 119 and the full width below it, with
    // each Q rounding a 6 px corner. It starts at the inner corner (m, 113), goes up and clockwise
    // round the right side and the bottom, up the left side to y = 125, then across y = 119 back
    // to the start.
    path.startNewSubPath (m, 113.0f);
    path.lineTo (m, 7.0f);
    path.quadraticTo (m, 1.0f, m + 6.0f, 1.0f);
    path.lineTo (w - 7.5f, 1.0f);
    path.quadraticTo (w - 1.5f, 1.0f, w - 1.5f, 7.0f);
    path.lineTo (w - 1.5f, h - 7.0f);
    path.quadraticTo (w - 1.5f, h - 1.0f, w - 7.5f, h - 1.0f);
    path.lineTo (8.0f, h - 1.0f);
    path.quadraticTo (2.0f, h - 1.0f, 2.0f, h - 7.0f);
    path.lineTo (2.0f, 125.0f);
    path.quadraticTo (2.0f, 119.0f, 8.0f, 119.0f);
    path.lineTo (m - 6.0f, 119.0f);
    path.quadraticTo (m, 119.0f, m, 113.0f);
    path.closeSubPath();

    g.setColour (frameOutline());
    g.strokePath (path, stroke (1.25f));
    // The fill is drawn after the stroke, so it covers the outline's inner half and only the outer
    // half stays visible.
    g.setColour (juce::Colour (frameFill));
    g.fillPath (path);
}

//==================================================================================================
void RoundedRectangleArp::paint (juce::Graphics& g)
{
    juce::Path path;
    // Inset 1 px with 6 px corners so the stroke fits inside the bounds.
    path.addRoundedRectangle (1.0f, 1.0f, (float) getWidth() - 2.0f, (float) getHeight() - 2.0f, 6.0f);

    g.setColour (frameOutline());
    g.strokePath (path, stroke (1.25f));
    // As in ModLink, the later fill hides the inner half of the stroke.
    g.setColour (juce::Colour (frameFill));
    g.fillPath (path);
}

//==================================================================================================
HorizontalSeparator::HorizontalSeparator()
{
    // Cached as an image and transparent to the mouse.
    setBufferedToImage (true);
    setInterceptsMouseClicks (false, false);
}

void HorizontalSeparator::resized()
{
    // Redrawn at each new size so both rows span the full width.
    repaint();
}

void HorizontalSeparator::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    g.setColour (juce::Colour (0xff484848));
    g.fillRect (0.0f, 0.0f, w, 1.0f);
    g.setColour (juce::Colour (0xffbdbdbd).brighter (0.1f).withAlpha (0.75f));
    g.fillRect (0.0f, 1.0f, w, 1.0f);
}
