// Switches: push buttons with lamps, key-caps, page tabs, the rocker, foot switches and levers.

#include "ArtworkPainter.h"

namespace artwork
{
namespace
{
using juce::Colour;
using juce::Point;

// Lamp colours shared by several switches below.
const Colour amber { 0xffffa23a };
const Colour lampRed { 0xffff3b2a };

// Returns the rounded rectangle as a Path value, so it can be passed straight to bezel, raisedCap
// and softShadow.
juce::Path rounded (float x, float y, float w, float h, float r)
{
    juce::Path p;
    p.addRoundedRectangle (x, y, w, h, r);
    return p;
}

/** A dark recessed bezel around a shape. */
void bezel (juce::Graphics& g, const juce::Path& shape)
{
    // Layers are painted in order, each over the last: the shadow, the dark fill, a faint white
    // outline shifted 0.8 px down that shows as a lit lower lip, and the black outline on top.
    softShadow (g, shape, juce::Colours::black.withAlpha (0.7f), 4, { 1, 2 });
    fillVertical (g, shape, Colour (0xff0a0a0b), Colour (0xff1c1d1e));
    g.setColour (juce::Colours::white.withAlpha (0.10f));
    g.strokePath (shape, juce::PathStrokeType (1.0f), juce::AffineTransform::translation (0.0f, 0.8f));
    g.setColour (juce::Colours::black);
    g.strokePath (shape, juce::PathStrokeType (1.0f));
}

/** A raised cap with a top-lit gradient and a bright upper edge. */
void raisedCap (juce::Graphics& g, const juce::Path& shape, Colour colour, bool pressed)
{
    // A pressed cap casts a smaller, closer shadow (radius 2, offset 0,1 instead of 4, offset
    // 1,3), so it reads as sunk into the bezel.
    if (! pressed)
        softShadow (g, shape, juce::Colours::black.withAlpha (0.8f), 4, { 1, 3 });
    else
        softShadow (g, shape, juce::Colours::black.withAlpha (0.6f), 2, { 0, 1 });

    // When pressed, the gradient brightens and darkens less, so the cap looks flatter.
    const auto top = colour.brighter (pressed ? 0.15f : 0.35f);
    const auto bottom = colour.darker (pressed ? 0.45f : 0.6f);
    fillVertical (g, shape, top, bottom);

    const auto b = shape.getBounds();
    g.setColour (juce::Colours::white.withAlpha (pressed ? 0.12f : 0.25f));
    // The highlight runs 1 px below the top edge, inset 3 px from each side.
    g.drawLine (b.getX() + 3.0f, b.getY() + 1.0f, b.getRight() - 3.0f, b.getY() + 1.0f, 1.0f);
    g.setColour (juce::Colours::black.withAlpha (0.85f));
    g.strokePath (shape, juce::PathStrokeType (1.0f));
}

//==================================================================================================
juce::Image squareButton (bool on)
{
    auto image = blankPicture (44, 48);
    juce::Graphics g (image);
    bezel (g, rounded (3.0f, 2.0f, 38.0f, 44.0f, 5.0f));
    // When on, the cap drops 1 px. The lamp at y 39.5 sits in the bezel below the cap, which ends
    // at 32 (33 when on); the bezel itself ends at 46.
    const float dy = on ? 1.0f : 0.0f;
    raisedCap (g, rounded (7.0f, 6.0f + dy, 30.0f, 26.0f, 4.0f), Colour (0xff3a3b3e), on);
    drawLamp (g, { 22.0f, 39.5f }, 3.2f, amber, on);
    return image;
}

juce::Image roundLampButton (bool on, Colour lamp)
{
    auto image = blankPicture (40, 40);
    juce::Graphics g (image);
    const Point<float> c { 20.0f, 19.5f };
    bezel (g, disc (c, 17.0f));
    // The cap and the lamp move down 0.8 px together, so the lamp stays centred on a pressed cap.
    raisedCap (g, disc (c + Point<float> (0.0f, on ? 0.8f : 0.0f), 13.0f), Colour (0xff36373a), on);
    drawLamp (g, c + Point<float> (0.0f, on ? 0.8f : 0.0f), 4.5f, lamp, on);
    return image;
}

juce::Image powerButton (bool on)
{
    auto image = blankPicture (40, 40);
    juce::Graphics g (image);
    const Point<float> c { 20.0f, 19.5f };
    bezel (g, disc (c, 17.0f));
    raisedCap (g, disc (c, 13.0f), Colour (0xff36373a), on);

    juce::Path symbol;
    // The arc runs from 0.65 rad to 2π − 0.65, leaving a 1.3 rad gap at the top. The stem from 9
    // to 2 px above the centre passes through that gap and starts 2.5 px beyond the 6.5 px arc.
    symbol.addCentredArc (c.x, c.y, 6.5f, 6.5f, 0.0f, 0.65f, 2.0f * juce::MathConstants<float>::pi - 0.65f, true);
    symbol.startNewSubPath (c.x, c.y - 9.0f);
    symbol.lineTo (c.x, c.y - 2.0f);
    const auto colour = on ? amber : Colour (0xff8a8c90);
    // When on, a wider translucent amber stroke goes under the 2 px symbol stroke to give it a
    // glow.
    if (on)
    {
        g.setColour (amber.withAlpha (0.35f));
        g.strokePath (symbol, juce::PathStrokeType (4.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    g.setColour (colour);
    g.strokePath (symbol, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    return image;
}

/** The wavefolder's lit push button: the whole cap glows when on. */
juce::Image glowButton (bool on)
{
    auto image = blankPicture (40, 40);
    juce::Graphics g (image);
    const Point<float> c { 20.0f, 19.5f };
    bezel (g, disc (c, 17.0f));
    if (on)
    {
        // The last argument makes the gradient radial, centred up and left of the cap, with the
        // stop at 0.4 adding a middle tone.
        juce::ColourGradient glow (Colour (0xffffe0b0), c.x - 3.0f, c.y - 4.0f, Colour (0xffd9641c), c.x + 12.0f, c.y + 12.0f, true);
        glow.addColour (0.4, Colour (0xffff9a3c));
        g.setGradientFill (glow);
        g.fillPath (disc (c + Point<float> (0.0f, 0.8f), 13.0f));
        g.setColour (Colour (0xff5a2a0a));
        g.strokePath (disc (c + Point<float> (0.0f, 0.8f), 13.0f), juce::PathStrokeType (1.0f));
    }
    else
    {
        raisedCap (g, disc (c, 13.0f), Colour (0xff4a3a30), false);
    }
    // The highlight is drawn in both states, over whichever cap was painted.
    g.setColour (juce::Colours::white.withAlpha (on ? 0.5f : 0.2f));
    g.fillEllipse (c.x - 6.0f, c.y - 9.0f, 8.0f, 4.0f);
    return image;
}

/** The arpeggiator's large key-caps: lamp in the housing above the cap. */
juce::Image keyCap (Colour colour, bool on)
{
    auto image = blankPicture (110, 182);
    juce::Graphics g (image);
    bezel (g, rounded (5.0f, 4.0f, 100.0f, 172.0f, 10.0f));
    // The lamp at y 24 sits in the housing above the cap, whose top is at 44.
    drawLamp (g, { 55.0f, 24.0f }, 6.5f, lampRed, on);

    // When on, the cap's top drops 3 px and its height shrinks by 3, so its bottom stays at 166
    // and only the top moves; the face below does the same and keeps its bottom at 152.
    const float dy = on ? 3.0f : 0.0f;
    const auto cap = rounded (13.0f, 44.0f + dy, 84.0f, 122.0f - dy, 8.0f);
    raisedCap (g, cap, colour, on);

    // The dished top of the key.
    const auto face = juce::Rectangle<float> (21.0f, 52.0f + dy, 68.0f, 100.0f - dy);
    // Dark at the top of the face and light at its bottom, which shades it as a hollow.
    juce::ColourGradient dish (juce::Colours::black.withAlpha (0.16f), face.getCentreX(), face.getY(),
                               juce::Colours::white.withAlpha (0.10f), face.getCentreX(), face.getBottom(), false);
    g.setGradientFill (dish);
    g.fillRoundedRectangle (face, 6.0f);
    return image;
}

/** The page tabs beside the lower area; the page name is printed over the middle by the code. */
juce::Image pageTab (bool on)
{
    auto image = blankPicture (67, 112);
    juce::Graphics g (image);
    bezel (g, rounded (2.0f, 2.0f, 63.0f, 108.0f, 8.0f));
    // A pressed tab drops 1 px and is drawn slightly lighter.
    const auto cap = rounded (6.0f, 6.0f + (on ? 1.0f : 0.0f), 55.0f, 99.0f, 6.0f);
    raisedCap (g, cap, on ? Colour (0xff333437) : Colour (0xff2b2c2e), on);

    // A lamp strip along the right edge.
    const juce::Rectangle<float> strip (53.0f, 22.0f, 4.0f, 68.0f);
    g.setColour (Colour (0xff0b0b0b));
    // The dark socket, 1 px larger than the strip, is drawn in both states.
    g.fillRoundedRectangle (strip.expanded (1.0f), 2.5f);
    if (on)
    {
        // A translucent halo 2.5 px larger than the strip goes down before the lit strip, so the
        // strip sits on a glow.
        g.setColour (amber.withAlpha (0.35f));
        g.fillRoundedRectangle (strip.expanded (2.5f), 4.0f);
        g.setGradientFill (juce::ColourGradient::horizontal (amber.brighter (0.4f), strip.getX(), amber.darker (0.3f), strip.getRight()));
        g.fillRoundedRectangle (strip, 2.0f);
    }
    else
    {
        g.setColour (Colour (0xff3a2a1c));
        g.fillRoundedRectangle (strip, 2.0f);
    }
    return image;
}

/** The rocker that switches all four effects: the pressed half sinks, a lamp shows on. */
juce::Image rocker (bool on)
{
    auto image = blankPicture (54, 128);
    juce::Graphics g (image);
    bezel (g, rounded (3.0f, 3.0f, 48.0f, 122.0f, 8.0f));

    const juce::Rectangle<float> body (9.0f, 9.0f, 36.0f, 110.0f);
    juce::Path shape;
    shape.addRoundedRectangle (body, 5.0f);
    softShadow (g, shape, juce::Colours::black.withAlpha (0.6f), 3, { 1, 2 });

    const Colour face (0xff2e2f32);
    // The raised half is lit, the pressed half shaded.
    juce::ColourGradient grad (on ? face.darker (0.6f) : face.brighter (0.5f), 0.0f, body.getY(),
                               on ? face.brighter (0.5f) : face.darker (0.6f), 0.0f, body.getBottom(), false);
    // The plain face colour is pinned at the middle, so each half shades on its own toward the
    // ridge.
    grad.addColour (0.5, face);
    g.setGradientFill (grad);
    g.fillPath (shape);

    // The ridge across the middle.
    g.setColour (juce::Colours::black.withAlpha (0.7f));
    // A 1.5 px dark line just above the body's centre (64) and a 1 px light line just below it
    // make the ridge.
    g.fillRect (juce::Rectangle<float> (body.getX() + 2.0f, body.getCentreY() - 1.0f, body.getWidth() - 4.0f, 1.5f));
    g.setColour (juce::Colours::white.withAlpha (0.15f));
    g.fillRect (juce::Rectangle<float> (body.getX() + 2.0f, body.getCentreY() + 0.5f, body.getWidth() - 4.0f, 1.0f));

    // Marks: a bar on the upper half, a ring on the lower.
    g.setColour (Colour (0xffc1c1c1).withAlpha (0.8f));
    g.fillRoundedRectangle (juce::Rectangle<float> (25.5f, 36.0f, 3.0f, 16.0f), 1.5f);
    g.drawEllipse (juce::Rectangle<float> (20.0f, 80.0f, 14.0f, 14.0f), 2.2f);

    drawLamp (g, { 27.0f, 22.0f }, 4.0f, lampRed, on);

    // The outline is drawn last, so the gradient, the marks and the lamp do not cover it.
    g.setColour (juce::Colours::black);
    g.strokePath (shape, juce::PathStrokeType (1.0f));
    return image;
}

/** The effect's foot switch: a lamp beside a round chrome button on a hexagonal nut. */
juce::Image footSwitch (bool on)
{
    auto image = blankPicture (70, 51);
    juce::Graphics g (image);
    drawLamp (g, { 14.0f, 25.5f }, 5.5f, lampRed, on);

    const Point<float> c { 46.0f, 25.0f };
    juce::Path nut;
    // A hexagonal nut of radius 20 around the same centre as the button, shaded light at the top
    // and dark at the bottom.
    nut.addPolygon (c, 6, 20.0f, juce::MathConstants<float>::pi / 6.0f);
    softShadow (g, nut, juce::Colours::black.withAlpha (0.8f), 4, { 1, 3 });
    fillVertical (g, nut, Colour (0xffc9ccd0), Colour (0xff55585c));
    g.setColour (juce::Colours::black.withAlpha (0.7f));
    g.strokePath (nut, juce::PathStrokeType (1.0f));

    // A pressed button shrinks by 1 px in radius and drops 0.8 px.
    const float r = on ? 12.5f : 13.5f;
    juce::Path button = disc (c + Point<float> (0.0f, on ? 0.8f : 0.0f), r);
    softShadow (g, button, juce::Colours::black.withAlpha (0.7f), 3, { 1, 2 });
    // A radial chrome gradient, bright up and left of the centre and dark toward the lower right,
    // with a middle grey at 0.5.
    juce::ColourGradient chrome (Colour (0xfff4f5f6), c.x - 5.0f, c.y - 7.0f, Colour (0xff5e6166), c.x + 9.0f, c.y + 11.0f, true);
    chrome.addColour (0.5, Colour (0xffa9adb2));
    g.setGradientFill (chrome);
    g.fillPath (button);
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.strokePath (button, juce::PathStrokeType (1.0f));
    return image;
}

//==================================================================================================
/** A lever in a slotted plate; frame f of n stands at position f, 0 being the lowest. */
void leverFrame (juce::Graphics& g, int plateWidth, int height, float leverY, float slotTop, float slotBottom)
{
    // For plateWidth 42 this gives 23, while the plate runs from x 3 to 45; the plate reaches from
    // y 4 to height − 4.
    const float cx = (float) plateWidth * 0.5f + 2.0f;
    bezel (g, rounded (3.0f, 4.0f, (float) plateWidth, (float) height - 8.0f, 8.0f));

    juce::Path slot;
    slot.addRoundedRectangle (cx - 4.0f, slotTop, 8.0f, slotBottom - slotTop, 4.0f);
    g.setColour (Colour (0xff020202));
    g.fillPath (slot);

    // The stem into the slot, seen from above, and the lever's grip.
    g.setColour (Colour (0xff6a6d72));
    g.fillRect (juce::Rectangle<float> (cx - 2.5f, leverY - 6.0f, 5.0f, 12.0f));

    juce::Path grip;
    grip.addRoundedRectangle (cx - 16.0f, leverY - 10.0f, 32.0f, 20.0f, 6.0f);
    softShadow (g, grip, juce::Colours::black.withAlpha (0.85f), 5, { 1, 4 });
    // Two close stops near the middle of the grip give the metal a crease between its lit top and
    // dark bottom.
    juce::ColourGradient metal (Colour (0xffe8eaec), 0.0f, leverY - 10.0f, Colour (0xff4a4d52), 0.0f, leverY + 10.0f, false);
    metal.addColour (0.45, Colour (0xffa4a8ad));
    metal.addColour (0.55, Colour (0xff80848a));
    g.setGradientFill (metal);
    g.fillPath (grip);
    g.setColour (juce::Colours::black.withAlpha (0.75f));
    g.strokePath (grip, juce::PathStrokeType (1.0f));
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    // Three grooves, 4 px apart, centred on the grip.
    for (int k = -1; k <= 1; ++k)
        g.fillRect (juce::Rectangle<float> (cx - 11.0f, leverY + (float) k * 4.0f - 0.5f, 22.0f, 1.0f));
}

juce::Image leverStrip (int positions)
{
    const int h = 179;
    const float top = 28.0f, bottom = 148.0f;
    return filmstrip (58, h, positions, [&] (juce::Graphics& g, int f)
    {
        // Frame 0 sits at the bottom (148) and the last frame at the top (28); e.g. 4 positions
        // give 148, 108, 68 and 28. positions must be at least 2, since it divides by positions −
        // 1.
        const float y = bottom - (bottom - top) * (float) f / (float) (positions - 1);
        leverFrame (g, 42, h, y, 16.0f, 161.0f);
    });
}

juce::Image twoWayLever (bool up)
{
    auto image = blankPicture (60, 122);
    juce::Graphics g (image);
    // Up puts the grip at 38 and down at 84, both inside the slot from 24 to 98.
    leverFrame (g, 42, 122, up ? 38.0f : 84.0f, 24.0f, 98.0f);
    return image;
}
} // namespace

// Picks the picture by exact file name; an unknown name gives an empty Image.
juce::Image paintSwitchPicture (const juce::String& fileName)
{
    if (fileName == "button_on.png")  return squareButton (true);
    if (fileName == "button_off.png") return squareButton (false);
    if (fileName == "sync_on.png")    return roundLampButton (true, amber);
    if (fileName == "sync_off.png")   return roundLampButton (false, amber);
    if (fileName == "bypass_on.png")  return powerButton (true);
    if (fileName == "bypass_off.png") return powerButton (false);
    if (fileName == "wave_button_on.png")  return glowButton (true);
    if (fileName == "wave_button_off.png") return glowButton (false);
    if (fileName == "keys_on.png")  return pageTab (true);
    if (fileName == "keys_off.png") return pageTab (false);
    if (fileName == "fx_on.png")  return rocker (true);
    if (fileName == "fx_off.png") return rocker (false);
    if (fileName == "stomp_on.png")  return footSwitch (true);
    if (fileName == "stomp_off.png") return footSwitch (false);

    // Each key-cap colour has an on and an off picture, and both use the same colour.
    if (fileName == "white_on.png")   return keyCap (Colour (0xffe6e3da), true);
    if (fileName == "white_off.png")  return keyCap (Colour (0xffe6e3da), false);
    if (fileName == "yellow_on.png")  return keyCap (Colour (0xffe2b83a), true);
    if (fileName == "yellow_off.png") return keyCap (Colour (0xffe2b83a), false);
    if (fileName == "orange_on.png")  return keyCap (Colour (0xffdf7226), true);
    if (fileName == "orange_off.png") return keyCap (Colour (0xffdf7226), false);

    // Each of these names gives one image that holds every position of the lever.
    if (fileName == "4way_switch_1.png") return leverStrip (4);
    if (fileName == "3way_switch_1.png") return leverStrip (3);
    if (fileName == "2way_on1.png")  return twoWayLever (true);
    if (fileName == "2way_off1.png") return twoWayLever (false);

    return {};
}
} // namespace artwork
