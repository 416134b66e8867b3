// The top bar's button pictures (light grey when idle, amber when pressed or on) and the lock.

#include "ArtworkPainter.h"

namespace artwork
{
namespace
{
using juce::Colour;

// The two colours drawSymbol chooses between; one picture uses a single state for all its shapes,
// so a button's idle and on pictures differ only in colour and glow.
const Colour idle { 0xffb9bbbe };
const Colour lit { 0xffffac5c };

// Round joins and caps give stroked lines soft ends; strokedShape relies on it for the power sign
// and the lock's shackle.
juce::PathStrokeType roundStroke (float width)
{
    return juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
}

/** Draws a symbol with a faint dark outline so it reads on any panel; lit symbols glow a little. */
void drawSymbol (juce::Graphics& g, const juce::Path& filledShape, bool on)
{
    // On symbols get a wide glow of radius 4 in the lit colour, and every symbol gets a dark
    // outline of radius 2 moved one pixel down. Both shadows come before the fill, so the shape
    // covers their inner part.
    const auto colour = on ? lit : idle;
    if (on)
        softShadow (g, filledShape, lit.withAlpha (0.55f), 4, {});
    softShadow (g, filledShape, juce::Colours::black.withAlpha (0.6f), 2, { 0, 1 });
    g.setColour (colour);
    g.fillPath (filledShape);
}

// Turns an open line into a filled outline of the given width, so stroked symbols can take
// drawSymbol's shadows and fill like the solid shapes.
juce::Path strokedShape (const juce::Path& outline, float width)
{
    juce::Path p;
    roundStroke (width).createStrokedPath (p, outline);
    return p;
}

/** A picture of the shapes, each drawn as a symbol in turn. */
juce::Image symbolPicture (int width, int height, std::initializer_list<juce::Path> shapes, bool on)
{
    // Shapes are drawn in list order, each with its own shadows, so a later shape's shadow lies
    // over an earlier shape where they overlap.
    auto image = blankPicture (width, height);
    juce::Graphics g (image);
    for (const auto& shape : shapes)
        drawSymbol (g, shape, on);
    return image;
}

juce::Path triangle (bool up)
{
    juce::Path t;
    // Both triangles span x 12 to 30 and y 6 to 18 inside the 42 x 24 picture. Up puts the apex at
    // y 6 and down puts it at y 18.
    if (up)
        t.addTriangle (21.0f, 6.0f, 30.0f, 18.0f, 12.0f, 18.0f);
    else
        t.addTriangle (12.0f, 6.0f, 30.0f, 6.0f, 21.0f, 18.0f);
    return t;
}

/** A disk: a square with a cut corner, a label window and a shutter. */
juce::Path disk()
{
    juce::Path body;
    body.startNewSubPath (19.0f, 11.0f);
    body.lineTo (38.0f, 11.0f);
    body.lineTo (44.0f, 17.0f);
    body.lineTo (44.0f, 39.0f);
    body.lineTo (19.0f, 39.0f);
    body.closeSubPath();
    // Even-odd filling turns the shutter, which lies inside the body, into a hole. The label
    // window starts on the body's top edge at y 11, so it cuts a notch.
    body.setUsingNonZeroWinding (false);
    body.addRectangle (24.0f, 11.0f, 13.0f, 8.0f);
    body.addRoundedRectangle (23.5f, 26.0f, 16.0f, 10.0f, 1.5f);
    return body;
}

juce::Path wasteBin()
{
    juce::Path bin;
    bin.startNewSubPath (22.0f, 17.0f);
    bin.lineTo (40.0f, 17.0f);
    bin.lineTo (38.5f, 40.0f);
    bin.lineTo (23.5f, 40.0f);
    bin.closeSubPath();
    // The three slots inside the body become holes. The lid at y 12.5 to 15.5 and the handle at y
    // 9.5 to 12 lie above the body's top at y 17, so they fill solid.
    bin.setUsingNonZeroWinding (false);
    for (float x : { 27.0f, 30.2f, 33.4f })
        bin.addRoundedRectangle (x, 21.0f, 1.6f, 15.0f, 0.8f);
    bin.addRoundedRectangle (19.0f, 12.5f, 24.0f, 3.0f, 1.5f);
    juce::Path handle;
    handle.addRoundedRectangle (27.0f, 9.5f, 8.0f, 2.5f, 1.0f);
    bin.addPath (handle);
    return bin;
}

/** The front one of two dice. */
juce::Path frontDie()
{
    juce::Path dice;
    // Even-odd is set before the pips are added, so the three diagonal pips show as holes in the
    // face.
    dice.setUsingNonZeroWinding (false);
    dice.addRoundedRectangle (15.0f, 17.0f, 18.0f, 18.0f, 3.5f);
    for (auto p : { juce::Point<float> (19.5f, 21.5f), juce::Point<float> (24.0f, 26.0f), juce::Point<float> (28.5f, 30.5f) })
        dice.addEllipse (p.x - 1.8f, p.y - 1.8f, 3.6f, 3.6f);
    return dice;
}

/** The second die, tilted behind the first. */
juce::Path backDie()
{
    juce::Path second;
    second.setUsingNonZeroWinding (false);
    second.addRoundedRectangle (0.0f, 0.0f, 16.0f, 16.0f, 3.0f);
    for (auto p : { juce::Point<float> (4.2f, 4.2f), juce::Point<float> (11.8f, 4.2f), juce::Point<float> (4.2f, 11.8f), juce::Point<float> (11.8f, 11.8f) })
        second.addEllipse (p.x - 1.6f, p.y - 1.6f, 3.2f, 3.2f);
    // Rotates by 0.35 rad about the die's own centre (8, 8), then moves that centre to (41, 18).
    // The turned square then reaches roughly x 30 to 52 and y 7 to 29, which overlaps the front
    // die's upper right corner at (33, 17).
    second.applyTransform (juce::AffineTransform::rotation (0.35f, 8.0f, 8.0f).translated (33.0f, 10.0f));
    return second;
}

juce::Path bell()
{
    juce::Path shape;
    shape.startNewSubPath (20.0f, 9.0f);
    shape.cubicTo (27.0f, 9.0f, 28.0f, 15.0f, 28.0f, 20.0f);
    shape.lineTo (28.5f, 25.0f);
    shape.lineTo (31.0f, 28.5f);
    shape.lineTo (9.0f, 28.5f);
    shape.lineTo (11.5f, 25.0f);
    shape.lineTo (12.0f, 20.0f);
    shape.cubicTo (12.0f, 15.0f, 13.0f, 9.0f, 20.0f, 9.0f);
    shape.closeSubPath();
    shape.addEllipse (17.0f, 29.0f, 6.0f, 5.0f);
    // The clapper sits just below the rim line at y 28.5, and the small knob overlaps the crown at
    // y 9.
    shape.addEllipse (18.3f, 6.5f, 3.4f, 3.4f);
    return shape;
}

juce::Path threeDots()
{
    juce::Path dots;
    for (float y : { 11.0f, 20.0f, 29.0f })
        dots.addEllipse (20.0f - 2.8f, y - 2.8f, 5.6f, 5.6f);
    return dots;
}

juce::Path powerSymbol()
{
    juce::Path arc;
    // JUCE measures these angles clockwise from 12 o'clock, so the arc leaves a 1.4 rad gap at the
    // top. The bar runs through that gap from y 8 down to 19, and the arc's top would be at y
    // 11.5.
    arc.addCentredArc (20.0f, 21.0f, 9.5f, 9.5f, 0.0f, 0.7f, 2.0f * juce::MathConstants<float>::pi - 0.7f, true);
    juce::Path bar;
    bar.startNewSubPath (20.0f, 8.0f);
    bar.lineTo (20.0f, 19.0f);
    auto shape = strokedShape (arc, 3.0f);
    shape.addPath (strokedShape (bar, 3.0f));
    return shape;
}

/** The closed padlock that marks a locked control; drawn large and shown at 13 x 13. */
juce::Image lockPicture()
{
    auto image = blankPicture (64, 64);
    juce::Graphics g (image);

    juce::Path shackle;
    // From -pi/2 to pi/2 is 9 o'clock over the top to 3 o'clock. The legs carry its ends at x 20
    // and 44 (32 -+ 12) down to y 32, past the body's top at y 29.
    shackle.addCentredArc (32.0f, 25.0f, 12.0f, 12.0f, 0.0f, -0.5f * juce::MathConstants<float>::pi,
                           0.5f * juce::MathConstants<float>::pi, true);
    juce::Path legs;
    legs.startNewSubPath (20.0f, 25.0f);
    legs.lineTo (20.0f, 32.0f);
    legs.startNewSubPath (44.0f, 25.0f);
    legs.lineTo (44.0f, 32.0f);
    auto shackleShape = strokedShape (shackle, 7.0f);
    shackleShape.addPath (strokedShape (legs, 7.0f));

    juce::Path body;
    body.addRoundedRectangle (11.0f, 29.0f, 42.0f, 30.0f, 6.0f);

    // This combined path is used only for the dark outline. The shackle and body are then filled
    // over the 5-pixel stroke, which leaves about 2.5 pixels of it outside each edge.
    juce::Path both (shackleShape);
    both.addPath (body);

    // Dark outline first, so the lock shows on light and dark panels alike.
    g.setColour (juce::Colours::black.withAlpha (0.85f));
    g.strokePath (both, juce::PathStrokeType (5.0f));

    g.setGradientFill (juce::ColourGradient::vertical (Colour (0xffe4e4e4), 12.0f, Colour (0xffa8a8a8), 40.0f));
    g.fillPath (shackleShape);
    g.setGradientFill (juce::ColourGradient::vertical (Colour (0xffffc27a), 29.0f, Colour (0xffe08a2e), 59.0f));
    g.fillPath (body);

    juce::Path hole;
    hole.addEllipse (28.5f, 37.0f, 7.0f, 7.0f);
    // The keyhole is a round head with a slot below it; the slot starts at y 42, inside the circle
    // that ends at y 44.
    hole.addRectangle (30.5f, 42.0f, 3.0f, 9.0f);
    g.setColour (Colour (0xff3a2410));
    g.fillPath (hole);
    return image;
}
} // namespace

juce::Image paintIconPicture (const juce::String& fileName)
{
    // The on state is "_on_" anywhere in the name. The prefixes are tested in order. A bypass name
    // only matches when it ends in "_2x.png", and any other name, including other bypass names,
    // gets an invalid image.
    const bool on = fileName.contains ("_on_");

    if (fileName.startsWith ("prev_"))   return symbolPicture (42, 24, { triangle (true) }, on);
    if (fileName.startsWith ("next_"))   return symbolPicture (42, 24, { triangle (false) }, on);
    if (fileName.startsWith ("save_"))   return symbolPicture (62, 50, { disk() }, on);
    if (fileName.startsWith ("delete_")) return symbolPicture (62, 50, { wasteBin() }, on);
    if (fileName.startsWith ("random_")) return symbolPicture (62, 50, { frontDie(), backDie() }, on);
    if (fileName.startsWith ("bell_"))   return symbolPicture (40, 40, { bell() }, on);
    if (fileName.startsWith ("more_"))   return symbolPicture (40, 40, { threeDots() }, on);
    if (fileName.startsWith ("bypass_") && fileName.endsWith ("_2x.png")) return symbolPicture (40, 40, { powerSymbol() }, on);
    if (fileName == "lock.png")          return lockPicture();

    return {};
}
} // namespace artwork
