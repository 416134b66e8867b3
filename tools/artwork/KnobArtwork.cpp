// Knob filmstrips, the pitch and modulation wheel and the fader. The turning parts (ridges,
// pointer) are drawn per frame; the lit parts (shadow, cap) stay still, as under a fixed lamp.

#include "ArtworkPainter.h"

namespace artwork
{
namespace
{
using juce::Colour;
using juce::Point;

constexpr float pi = juce::MathConstants<float>::pi;

/** The sweep of the continuous knobs: from 7:30 through 12 to 4:30 o'clock. */
constexpr float sweepStart = -1.25f * pi;
constexpr float sweepEnd = 0.25f * pi;

/** Light falls from the upper left. */
constexpr float lightAngle = -0.75f * pi;

struct KnobStyle
{
    int frameWidth = 148, frameHeight = 148;
    Point<float> centre { 74.0f, 74.0f };
    float skirtRadius = 33.0f;
    float capRadius = 25.0f;
    int ridges = 30;
    Colour skirt { 0xff19191a };
    Colour cap { 0xff2a2a2b };
    Colour pointer { 0xfff2f0ea };
    float pointerInner = 5.0f;
    float pointerOuter = 31.0f;
    float pointerWidth = 3.6f;
    int shadowRadius = 9;
    Point<int> shadowOffset { 2, 5 };
    bool metalCap = false;   ///< brushed aluminium face instead of a dome
};

/** The still lower layer of a knob: its shadow and the plain skirt. */
juce::Image knobBase (const KnobStyle& s)
{
    auto image = blankPicture (s.frameWidth, s.frameHeight);
    juce::Graphics g (image);

    softShadow (g, disc (s.centre, s.skirtRadius), juce::Colours::black.withAlpha (0.75f), s.shadowRadius, s.shadowOffset);
    softShadow (g, disc (s.centre, s.skirtRadius + 0.5f), juce::Colours::black.withAlpha (0.5f), 3, { 0, 1 });

    const auto c = s.centre;
    const auto r = s.skirtRadius;
    juce::ColourGradient grad (s.skirt.brighter (0.9f), c.x - 0.7f * r, c.y - 0.7f * r,
                               s.skirt.darker (0.8f), c.x + 0.7f * r, c.y + 0.8f * r, false);
    g.setGradientFill (grad);
    g.fillPath (disc (c, r));
    return image;
}

/** The still upper layer of a knob: the cap with its light. */
juce::Image knobCap (const KnobStyle& s)
{
    auto image = blankPicture (s.frameWidth, s.frameHeight);
    juce::Graphics g (image);
    const auto c = s.centre;
    const auto r = s.capRadius;

    // The cap's edge throws a thin shadow on the skirt.
    softShadow (g, disc (c, r), juce::Colours::black.withAlpha (0.6f), 3, { 1, 2 });

    if (s.metalCap)
    {
        g.setColour (s.cap.darker (0.5f));
        g.fillPath (disc (c, r));

        // Concentric turning marks, lit unevenly like machined aluminium.
        for (float rr = r - 1.0f; rr > 0.5f; rr -= 1.0f)
        {
            const float shade = 0.5f + 0.5f * std::sin (rr * 1.7f);
            g.setColour (s.cap.brighter (0.15f * shade).withAlpha (0.9f));
            g.drawEllipse (c.x - rr, c.y - rr, 2.0f * rr, 2.0f * rr, 1.0f);
        }

        // Two soft reflections across the face.
        for (int k = 0; k < 2; ++k)
        {
            const float a = lightAngle + (float) k * pi;
            juce::Path wedge;
            wedge.startNewSubPath (c);
            wedge.lineTo (polar (c, r, a - 0.35f));
            wedge.lineTo (polar (c, r, a + 0.35f));
            wedge.closeSubPath();
            g.setColour (juce::Colours::white.withAlpha (k == 0 ? 0.28f : 0.12f));
            g.fillPath (wedge);
        }
    }
    else
    {
        fillDome (g, c, r, s.cap, 0.6f, 0.35f);
    }

    // Rim.
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.drawEllipse (c.x - r, c.y - r, 2.0f * r, 2.0f * r, 1.2f);
    g.setColour (juce::Colours::white.withAlpha (0.18f));
    g.drawEllipse (c.x - r + 1.2f, c.y - r + 1.2f, 2.0f * r - 2.4f, 2.0f * r - 2.4f, 0.8f);
    return image;
}

/** The knurled ridges of the skirt, turned by angle. */
void drawRidges (juce::Graphics& g, const KnobStyle& s, float angle)
{
    const auto c = s.centre;
    for (int i = 0; i < s.ridges; ++i)
    {
        const float a = angle + 2.0f * pi * (float) i / (float) s.ridges;
        const float facing = std::cos (a - lightAngle); // 1 towards the light
        const auto inner = polar (c, s.capRadius + 1.5f, a);
        const auto outer = polar (c, s.skirtRadius - 0.8f, a);

        g.setColour (juce::Colours::white.withAlpha (0.05f + 0.16f * juce::jmax (0.0f, facing)));
        g.drawLine ({ inner, outer }, 1.3f);

        const auto inner2 = polar (c, s.capRadius + 1.5f, a + 0.05f);
        const auto outer2 = polar (c, s.skirtRadius - 0.8f, a + 0.05f);
        g.setColour (juce::Colours::black.withAlpha (0.35f + 0.2f * juce::jmax (0.0f, -facing)));
        g.drawLine ({ inner2, outer2 }, 1.0f);
    }

    // A light edge around the skirt on the lit side.
    juce::Path edge;
    edge.addCentredArc (c.x, c.y, s.skirtRadius - 0.6f, s.skirtRadius - 0.6f, 0.0f, -0.5f * pi - 0.9f, -0.5f * pi + 0.2f, true);
    g.setColour (juce::Colours::white.withAlpha (0.22f));
    g.strokePath (edge, juce::PathStrokeType (1.0f));
}

void drawPointer (juce::Graphics& g, const KnobStyle& s, float angle)
{
    const auto a = polar (s.centre, s.pointerInner, angle);
    const auto b = polar (s.centre, s.pointerOuter, angle);
    juce::Path line;
    line.startNewSubPath (a);
    line.lineTo (b);
    juce::PathStrokeType stroke (s.pointerWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path shape;
    stroke.createStrokedPath (shape, line);
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.fillPath (shape, juce::AffineTransform::translation (0.6f, 1.0f));
    g.setColour (s.pointer);
    g.fillPath (shape);
}

juce::Image continuousKnob (const KnobStyle& s, int frames)
{
    const auto base = knobBase (s);
    const auto cap = knobCap (s);

    return filmstrip (s.frameWidth, s.frameHeight, frames, [&] (juce::Graphics& g, int i)
    {
        const float angle = sweepStart + (sweepEnd - sweepStart) * (float) i / (float) (frames - 1);
        drawLayer (g, base);
        drawRidges (g, s, angle);
        drawLayer (g, cap);
        drawPointer (g, s, angle);
    });
}

/** A pointer knob for stepped selectors: a round base with a raised fin that points at the step. */
juce::Image steppedKnob (int steps, float startAngle, float endAngle, Colour fin, Colour inlay)
{
    const Point<float> c { 74.0f, 74.0f };
    const float baseRadius = 30.0f;

    KnobStyle s;
    s.skirtRadius = baseRadius;
    s.capRadius = 21.0f;
    s.ridges = 28;
    const auto base = knobBase (s);

    return filmstrip (148, 148, steps, [&] (juce::Graphics& g, int i)
    {
        const float angle = startAngle + (endAngle - startAngle) * (float) i / (float) (steps - 1);
        drawLayer (g, base);
        drawRidges (g, s, angle);

        // The fin: long towards the pointer, short behind, tapering to the tip.
        juce::Path finPath;
        const float back = 24.0f, front = 37.0f, halfWidth = 12.5f, tipHalf = 4.0f;
        finPath.startNewSubPath (-back, -halfWidth);
        finPath.lineTo (front - 4.0f, -tipHalf);
        finPath.quadraticTo (front, 0.0f, front - 4.0f, tipHalf);
        finPath.lineTo (-back, halfWidth);
        finPath.quadraticTo (-back - 6.0f, 0.0f, -back, -halfWidth);
        finPath.closeSubPath();
        const auto toKnob = juce::AffineTransform::rotation (angle).translated (c);
        finPath.applyTransform (toKnob);

        softShadow (g, finPath, juce::Colours::black.withAlpha (0.7f), 5, { 2, 4 });

        const auto b = finPath.getBounds();
        g.setGradientFill (juce::ColourGradient (fin.brighter (0.9f), b.getX(), b.getY(), fin.darker (0.5f), b.getRight(), b.getBottom(), false));
        g.fillPath (finPath);

        // The flat top of the fin, a little inside its edge.
        juce::Path top (finPath);
        top.applyTransform (juce::AffineTransform::translation (-c.x, -c.y).scaled (0.8f).translated (c));
        g.setColour (fin.brighter (0.25f).withAlpha (0.8f));
        g.fillPath (top);

        // The fin's lit ridge line and edge.
        g.setColour (juce::Colours::black.withAlpha (0.6f));
        g.strokePath (finPath, juce::PathStrokeType (1.0f));

        // A round boss in the middle.
        fillDome (g, c, 10.0f, fin, 0.6f, 0.4f);
        g.setColour (juce::Colours::black.withAlpha (0.5f));
        g.drawEllipse (c.x - 10.0f, c.y - 10.0f, 20.0f, 20.0f, 1.0f);

        // The inlaid line along the fin towards the tip.
        juce::Path line;
        line.startNewSubPath (polar (c, 13.0f, angle));
        line.lineTo (polar (c, front - 4.0f, angle));
        g.setColour (inlay);
        g.strokePath (line, juce::PathStrokeType (3.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    });
}

//==================================================================================================
/** The pitch / modulation wheel: a ribbed rubber wheel seen through its slot, with a marker line. */
juce::Image wheelStrip()
{
    const int w = 58, h = 240, frames = 129;
    const float cy = 120.0f;
    const float radius = 150.0f; // of the wheel, seen edge-on
    const juce::Rectangle<float> window (10.0f, 10.0f, 38.0f, 220.0f);

    // Still housing.
    auto housing = blankPicture (w, h);
    {
        juce::Graphics g (housing);
        juce::Path outer;
        outer.addRoundedRectangle (2.0f, 2.0f, 54.0f, 236.0f, 9.0f);
        fillVertical (g, outer, Colour (0xff2c2d2f), Colour (0xff161718));
        g.setColour (juce::Colours::black);
        g.strokePath (outer, juce::PathStrokeType (1.5f));

        juce::Path slot;
        slot.addRoundedRectangle (window.expanded (2.0f), 5.0f);
        g.setColour (Colour (0xff050505));
        g.fillPath (slot);
        g.setColour (juce::Colours::white.withAlpha (0.12f));
        g.drawLine (window.getX() - 2.0f, window.getBottom() + 2.5f, window.getRight() + 2.0f, window.getBottom() + 2.5f, 1.0f);
    }

    // Still shading of the cylinder over the window: dark towards both ends.
    auto shading = blankPicture (w, h);
    {
        juce::Graphics g (shading);
        juce::ColourGradient grad (juce::Colours::black.withAlpha (0.85f), 0.0f, window.getY(),
                                   juce::Colours::black.withAlpha (0.85f), 0.0f, window.getBottom(), false);
        grad.addColour (0.18, juce::Colours::black.withAlpha (0.35f));
        grad.addColour (0.42, juce::Colours::black.withAlpha (0.0f));
        grad.addColour (0.62, juce::Colours::black.withAlpha (0.05f));
        grad.addColour (0.85, juce::Colours::black.withAlpha (0.45f));
        g.setGradientFill (grad);
        g.fillRect (window);

        // Sides of the wheel slightly darker.
        juce::ColourGradient side (juce::Colours::black.withAlpha (0.45f), window.getX(), 0.0f,
                                   juce::Colours::black.withAlpha (0.45f), window.getRight(), 0.0f, false);
        side.addColour (0.3, juce::Colours::transparentBlack);
        side.addColour (0.7, juce::Colours::transparentBlack);
        g.setGradientFill (side);
        g.fillRect (window);
    }

    return filmstrip (w, h, frames, [&] (juce::Graphics& g, int i)
    {
        drawLayer (g, housing);
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (window.toNearestInt());

        g.setColour (Colour (0xff2a2b2c));
        g.fillRect (window);

        // Value 1 turns the marker up.
        const float turn = ((float) i / (float) (frames - 1) - 0.5f) * 1.0f;
        const float ribStep = 0.055f;
        for (int k = -40; k <= 40; ++k)
        {
            const float phi = (float) k * ribStep - std::fmod (turn, ribStep);
            if (std::abs (phi) > 1.2f)
                continue;
            const float y = cy + radius * std::sin (phi);
            const float thickness = 2.4f * std::cos (phi);
            g.setColour (Colour (0xff0d0d0e));
            g.fillRect (juce::Rectangle<float> (window.getX(), y - 0.5f * thickness, window.getWidth(), thickness));
            g.setColour (juce::Colours::white.withAlpha (0.10f * std::cos (phi)));
            g.fillRect (juce::Rectangle<float> (window.getX(), y + 0.5f * thickness, window.getWidth(), 0.8f));
        }

        // The marker: a pale line across the wheel.
        const float my = cy - radius * std::sin (turn);
        const float mt = 4.0f * std::cos (turn);
        g.setColour (Colour (0xffe8e4d8));
        g.fillRect (juce::Rectangle<float> (window.getX() + 2.0f, my - 0.5f * mt, window.getWidth() - 4.0f, mt));

        drawLayer (g, shading);
    });
}

//==================================================================================================
/** The arpeggiator's rate fader: a cap that travels up a slot as the value rises. */
juce::Image faderStrip()
{
    const int w = 144, h = 290, frames = 129;
    const float cx = 72.0f;
    const float bottom = 240.0f, travel = 208.0f;

    auto slotPicture = blankPicture (w, h);
    {
        juce::Graphics g (slotPicture);
        juce::Path slot;
        slot.addRoundedRectangle (cx - 5.0f, 18.0f, 10.0f, 244.0f, 5.0f);
        g.setColour (Colour (0xff050505));
        g.fillPath (slot);
        g.setColour (juce::Colours::white.withAlpha (0.14f));
        g.drawLine (cx - 5.0f, 262.5f, cx + 5.0f, 262.5f, 1.0f);
        g.setColour (juce::Colours::black.withAlpha (0.8f));
        g.drawLine (cx - 4.0f, 18.5f, cx + 4.0f, 18.5f, 1.0f);

        // Scale marks on the right, one per tenth.
        for (int t = 0; t <= 10; ++t)
        {
            const float y = bottom - travel * (float) t / 10.0f;
            const float len = (t % 5 == 0) ? 14.0f : 8.0f;
            g.setColour (Colour (0xffc1c1c1).withAlpha (t % 5 == 0 ? 0.85f : 0.55f));
            g.fillRect (juce::Rectangle<float> (cx + 40.0f, y - 0.9f, len, 1.8f));
        }
    }

    return filmstrip (w, h, frames, [&] (juce::Graphics& g, int i)
    {
        drawLayer (g, slotPicture);
        const float y = bottom - travel * (float) i / (float) (frames - 1);

        juce::Path cap;
        cap.addRoundedRectangle (cx - 30.0f, y - 19.0f, 60.0f, 38.0f, 5.0f);
        softShadow (g, cap, juce::Colours::black.withAlpha (0.8f), 7, { 2, 5 });

        fillVertical (g, cap, Colour (0xff4a4b4e), Colour (0xff18191a));

        // Grip grooves above and below the line.
        for (int k = -2; k <= 2; ++k)
        {
            if (k == 0)
                continue;
            const float gy = y + (float) k * 6.5f;
            g.setColour (juce::Colours::black.withAlpha (0.55f));
            g.fillRect (juce::Rectangle<float> (cx - 26.0f, gy - 1.0f, 52.0f, 1.4f));
            g.setColour (juce::Colours::white.withAlpha (0.12f));
            g.fillRect (juce::Rectangle<float> (cx - 26.0f, gy + 0.4f, 52.0f, 1.0f));
        }

        g.setColour (Colour (0xfff2f0ea));
        g.fillRect (juce::Rectangle<float> (cx - 28.0f, y - 1.5f, 56.0f, 3.0f));

        g.setColour (juce::Colours::black);
        g.strokePath (cap, juce::PathStrokeType (1.2f));
        g.setColour (juce::Colours::white.withAlpha (0.2f));
        g.drawLine (cx - 26.0f, y - 17.8f, cx + 26.0f, y - 17.8f, 1.0f);
    });
}
} // namespace

juce::Image paintKnobPicture (const juce::String& fileName)
{
    const Colour white (0xfff2f0ea), black (0xff151515), skirt (0xff19191a), dark (0xff262627);

    struct ContinuousKnob
    {
        const char* fileName;
        KnobStyle style;
    };

    // Frame width and height, centre, skirt and cap radius, ridges, skirt, cap and pointer colour,
    // pointer from and to radius and width, shadow radius and offset, machined cap.
    const ContinuousKnob continuousKnobs[] = {
        { "red_knob.png",    { 148, 148, { 74.0f, 74.0f }, 33.0f, 25.0f, 30, skirt, Colour (0xffd33b2c), white, 5.0f, 31.0f, 3.6f, 9, { 2, 5 }, false } },
        { "blue_knob.png",   { 148, 148, { 74.0f, 74.0f }, 33.0f, 25.0f, 30, skirt, Colour (0xff3577c8), white, 5.0f, 31.0f, 3.6f, 9, { 2, 5 }, false } },
        { "yellow_knob.png", { 148, 148, { 74.0f, 74.0f }, 33.0f, 25.0f, 30, skirt, Colour (0xffeebc2a), black, 5.0f, 31.0f, 3.6f, 9, { 2, 5 }, false } },
        { "green_knob.png",  { 148, 148, { 74.0f, 74.0f }, 33.0f, 25.0f, 30, skirt, Colour (0xff45a04c), white, 5.0f, 31.0f, 3.6f, 9, { 2, 5 }, false } },
        { "white_knob.png",  { 148, 148, { 74.0f, 74.0f }, 33.0f, 25.0f, 30, skirt, Colour (0xffeceae2), black, 5.0f, 31.0f, 3.6f, 9, { 2, 5 }, false } },
        { "screw_knob.png",  { 148, 148, { 74.0f, 80.0f }, 21.0f, 15.0f, 22, skirt, dark, white, 3.0f, 19.5f, 3.0f, 7, { 2, 4 }, false } },
        { "tiny_knob.png",   { 50, 54, { 25.0f, 26.0f }, 17.0f, 12.0f, 18, skirt, dark, white, 2.5f, 15.5f, 2.6f, 5, { 1, 3 }, false } },

        // Machined aluminium on the echo's blue-grey panel.
        { "echo_knob.png",   { 118, 118, { 59.0f, 59.0f }, 30.0f, 22.0f, 36, Colour (0xff6d7075), Colour (0xffb9bcc0), Colour (0xff1a1a1a), 6.0f, 28.0f, 3.2f, 9, { 2, 5 }, true } },
        // Black with an orange pointer on the wavefolder's graphite panel.
        { "wave_knob.png",   { 94, 98, { 47.0f, 48.0f }, 31.0f, 22.0f, 30, skirt, Colour (0xff242425), Colour (0xffff9a3c), 4.0f, 29.0f, 3.6f, 8, { 2, 4 }, false } },
        // Ivory caps on the flanger's olive panel.
        { "flange_knob.png", { 92, 100, { 46.0f, 49.0f }, 31.0f, 23.0f, 30, skirt, Colour (0xffe3dbc2), Colour (0xff1d1d1b), 5.0f, 29.0f, 3.6f, 8, { 2, 4 }, false } },
        // Black knobs with white pointers on the spring's light panel.
        { "spring_knob.png", { 90, 88, { 45.0f, 43.0f }, 29.0f, 21.0f, 28, skirt, Colour (0xff202021), white, 4.0f, 27.0f, 3.6f, 7, { 2, 4 }, false } },
    };

    for (const auto& knob : continuousKnobs)
        if (fileName == knob.fileName)
            return continuousKnob (knob.style, 129);

    if (fileName == "3_step_knob.png")
        return steppedKnob (3, -2.191760f, -0.9410050f, dark, white);
    if (fileName == "3_step_knob_green.png")
        return steppedKnob (3, -2.191760f, -0.9410050f, Colour (0xff45a04c), white);
    if (fileName == "4_step_knob.png")
        return steppedKnob (4, -2.273450f, -0.8478200f, dark, white);

    if (fileName == "wheel.png")
        return wheelStrip();

    if (fileName == "slider_all.png")
        return faderStrip();

    return {};
}
} // namespace artwork
