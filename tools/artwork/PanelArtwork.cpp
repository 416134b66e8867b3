// The editor's background panel, the recessed tray of the effect strip and the four effect tiles.
// Positions are in picture pixels, twice the editor's units.

#include "ArtworkPainter.h"

namespace artwork
{
namespace
{
using juce::Colour;

// Used for the wood's random phases and the periods of the motifs.
constexpr float twoPi = juce::MathConstants<float>::twoPi;

/** A slotted panel screw. */
void drawScrew (juce::Graphics& g, juce::Point<float> c, float r, float slotAngle, Colour metal)
{
    const auto head = disc (c, r);
    // The head's shadow comes first, then the lit dome and a dark rim, so the slot drawn next sits
    // on top.
    softShadow (g, head, juce::Colours::black.withAlpha (0.7f), 3, { 1, 2 });
    fillDome (g, c, r, metal, 0.6f, 0.7f);
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.strokePath (head, juce::PathStrokeType (1.0f));

    const auto a = polar (c, r * 0.78f, slotAngle);
    const auto b = polar (c, r * 0.78f, slotAngle + juce::MathConstants<float>::pi);
    g.setColour (juce::Colours::black.withAlpha (0.75f));
    g.drawLine ({ a, b }, juce::jmax (1.5f, r * 0.28f));
    g.setColour (juce::Colours::white.withAlpha (0.18f));
    g.drawLine ({ a + juce::Point<float> (0.0f, 1.2f), b + juce::Point<float> (0.0f, 1.2f) }, 0.8f);
}

/** A shadow cast inwards from the edge of a shape (a recess). */
void innerShadow (juce::Graphics& g, const juce::Path& shape, juce::Colour colour, int radius, juce::Point<int> offset)
{
    // The shadow is cast by a frame: a rectangle 60 pixels larger than the shape, with the shape
    // as an even-odd hole. Clipping to the shape keeps only the blur that spills inwards. The
    // frame's outer edge lies far beyond the clip for the radii used here (14 and 16).
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (shape);
    juce::Path frame;
    frame.addRectangle (shape.getBounds().expanded (60.0f));
    frame.addPath (shape);
    frame.setUsingNonZeroWinding (false);
    softShadow (g, frame, colour, radius, offset);
}

/** Walnut end cheek: vertical grain that wanders a little, with darker late-wood lines. */
void paintWood (juce::Image& image, juce::Rectangle<int> area, juce::int64 seed)
{
    // The same seed always gives the same wood. The generator also supplies the per-pixel noise,
    // so the pattern depends on the size of the area as well; seeds 21 and 22 give the two cheeks
    // different grain.
    juce::Random random (seed);
    float phase[6];
    for (auto& p : phase)
        p = random.nextFloat() * twoPi;

    const Colour early (0xff4a2e1d), late (0xff24150c);
    // Writes pixels directly. backgroundPicture calls this between its two Graphics scopes.
    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        const float fy = (float) y;
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            // x is taken from the area's left edge, so both cheeks use the same local pattern; y
            // stays absolute.
            const float fx = (float) (x - area.getX());
            // Shifts the grain sideways with a slow sway of up to 5 pixels over the height and a
            // 2-pixel ripple.
            const float wander = 5.0f * std::sin (fy * 0.006f + phase[0]) + 2.0f * std::sin (fy * 0.021f + fx * 0.05f + phase[1]);
            const float t = fx + wander;
            float grain = 0.5f + 0.5f * std::sin (t * 0.55f + 3.0f * std::sin (t * 0.07f + phase[2]));
            // Cubing narrows the dark late-wood lines: 0.5 becomes 0.125 and 0.9 becomes 0.729.
            grain = std::pow (grain, 3.0f);
            const float fleck = 0.5f + 0.5f * std::sin (fy * 0.11f + t * 1.3f + phase[3]);
            // 0 gives the early colour and 1 the late colour. For example, grain 1, fleck 1 and no
            // noise gives 0.25 + 0.6 + 0.08 = 0.93, and the noise adds at most +-0.03 before the
            // clamp.
            float mix = juce::jlimit (0.0f, 1.0f, 0.25f + 0.6f * grain + 0.08f * fleck + (random.nextFloat() - 0.5f) * 0.06f);
            auto colour = early.interpolatedWith (late, mix);
            data.setPixelColour (x, y, colour);
        }
    }
}

//==================================================================================================
juce::Image backgroundPicture()
{
    // Twice an editor of 1100 x 715 units. The top bar is 92 pixels tall and the wood cheeks are
    // 56 wide.
    const int w = 2200, h = 1430;
    auto image = blankPicture (w, h, false);

    {
        // This context is released before the texture passes below edit the pixels directly.
        juce::Graphics g (image);
        g.setGradientFill (juce::ColourGradient::vertical (Colour (0xff27292c), 92.0f, Colour (0xff1c1d1f), (float) h));
        g.fillAll();
    }

    // Brushed grain over the panel, wood on the cheeks.
    addBrushedStreaks (image, { 56, 92, w - 112, h - 92 }, 3, 11);
    // These passes come after the base gradient, which would otherwise cover them, and before the
    // second context draws the bar, shadows and bed over them.
    paintWood (image, { 0, 92, 56, h - 92 }, 21);
    paintWood (image, { w - 56, 92, 56, h - 92 }, 22);

    juce::Graphics g (image);

    // Top bar: a darker strip with a lit lower edge.
    g.setGradientFill (juce::ColourGradient::vertical (Colour (0xff18191b), 0.0f, Colour (0xff111213), 92.0f));
    // The bar covers rows 0 to 91, with a dark line at rows 90 and 91 and a light line at row 92
    // just under it.
    g.fillRect (0, 0, w, 92);
    g.setColour (Colour (0xff060606));
    g.fillRect (0, 90, w, 2);
    g.setColour (Colour (0xff3c3e42));
    g.fillRect (0, 92, w, 1);
    {
        // A soft shadow of the top bar on the panel.
        juce::ColourGradient shade (juce::Colours::black.withAlpha (0.45f), 0.0f, 93.0f, juce::Colours::transparentBlack, 0.0f, 112.0f, false);
        // Fades from 0.45 black at row 93 to clear at row 112.
        g.setGradientFill (shade);
        g.fillRect (0, 93, w, 20);
    }

    // The cheeks' inner edges throw a shadow on the panel and catch a little light.
    for (int side = 0; side < 2; ++side)
    {
        // The edges are at x 56 and x 2144, and dir points into the panel. Each shade fades over
        // 16 pixels inwards, and a 2-pixel dark line with a 1-pixel light line beyond it sits on
        // the cheek side.
        const float edge = side == 0 ? 56.0f : (float) (w - 56);
        const float dir = side == 0 ? 1.0f : -1.0f;
        juce::ColourGradient shade (juce::Colours::black.withAlpha (0.55f), edge, 0.0f,
                                    juce::Colours::transparentBlack, edge + dir * 16.0f, 0.0f, false);
        g.setGradientFill (shade);
        g.fillRect (juce::Rectangle<float> (side == 0 ? edge : edge - 16.0f, 93.0f, 16.0f, (float) h - 93.0f));
        g.setColour (Colour (0xff0a0604));
        g.fillRect (juce::Rectangle<float> (side == 0 ? edge - 2.0f : edge, 93.0f, 2.0f, (float) h - 93.0f));
        g.setColour (Colour (0x30ffffff));
        g.fillRect (juce::Rectangle<float> (side == 0 ? edge - 3.0f : edge + 2.0f, 93.0f, 1.0f, (float) h - 93.0f));
    }

    // The recessed bed of the lower area (keyboard, arpeggiator and effect pages).
    juce::Path bed;
    // Spans x 72 to 2128 and y 1060 to 1422, leaving 16 pixels between the bed and each cheek.
    bed.addRoundedRectangle (72.0f, 1060.0f, 2056.0f, 362.0f, 16.0f);
    g.setGradientFill (juce::ColourGradient::vertical (Colour (0xff131415), 1060.0f, Colour (0xff18191b), 1422.0f));
    g.fillPath (bed);
    // Drawn after the fill, so the shadow darkens the floor. The light stroke is moved 2 pixels
    // down, and the dark stroke drawn last covers it where they overlap.
    innerShadow (g, bed, juce::Colours::black.withAlpha (0.9f), 14, { 3, 6 });
    g.setColour (Colour (0x24ffffff));
    g.strokePath (bed, juce::PathStrokeType (1.5f), juce::AffineTransform::translation (0.0f, 2.0f));
    g.setColour (Colour (0xff070707));
    g.strokePath (bed, juce::PathStrokeType (1.5f));

    // Panel screws.
    const juce::Point<float> screws[] = { { 100.0f, 128.0f }, { 2100.0f, 128.0f }, { 100.0f, 1000.0f }, { 2100.0f, 1000.0f } };
    // The slot angle grows by 0.9 rad per screw (0.4, 1.3, 2.2, 3.1), so no two slots line up.
    float slot = 0.4f;
    for (auto p : screws)
    {
        drawScrew (g, p, 10.0f, slot, Colour (0xff8d9095));
        slot += 0.9f;
    }

    // A gentle vignette.
    juce::ColourGradient vignette (juce::Colours::transparentBlack, (float) w * 0.5f, (float) h * 0.45f,
                                   juce::Colours::black.withAlpha (0.28f), 0.0f, 0.0f, true);
    // The radius runs from the point (1100, 643.5) to the corner (0, 0), about 1274 pixels. The
    // panel stays clear out to 60% of that, then darkens to 0.28 black.
    vignette.addColour (0.6, juce::Colours::transparentBlack);
    g.setGradientFill (vignette);
    // Only the panel between the cheeks and below the bar is darkened.
    g.fillRect (56, 93, w - 112, h - 93);
    return image;
}

juce::Image indentPicture()
{
    // Half of this size, 932 x 179, in editor units.
    const int w = 1864, h = 358;
    auto image = blankPicture (w, h);
    juce::Graphics g (image);

    juce::Path tray;
    // The 2-pixel inset keeps the 2-pixel edge stroke inside the picture.
    tray.addRoundedRectangle (2.0f, 2.0f, (float) w - 4.0f, (float) h - 4.0f, 18.0f);
    g.setGradientFill (juce::ColourGradient::vertical (Colour (0xff0c0d0e), 0.0f, Colour (0xff121314), (float) h));
    g.fillPath (tray);
    // The offset (4, 8) moves the shadow down and to the right, so it lies along the tray's upper
    // and left walls, as under light from the upper left.
    innerShadow (g, tray, juce::Colours::black, 16, { 4, 8 });

    g.setColour (Colour (0x28ffffff));
    g.strokePath (tray, juce::PathStrokeType (1.5f), juce::AffineTransform::translation (0.0f, 1.5f));
    g.setColour (Colour (0xff050505));
    g.strokePath (tray, juce::PathStrokeType (2.0f));
    return image;
}

//==================================================================================================
struct TileStyle
{
    const char* name;
    Colour top, bottom;
    Colour ink;      ///< name, motif and trim
    Colour screw;
    // Values other than 0 to 2 fall to the spring drawing in motifPath. The motif also offsets the
    // angles of the screw slots.
    int motif;       ///< 0 echo, 1 fold, 2 flanger, 3 spring
    // Seed for the tile's grain, so each tile's grain is repeatable.
    juce::int64 seed;
};

/** The little line drawing along the bottom of a tile that hints at what the effect does. */
juce::Path motifPath (int motif, juce::Rectangle<float> area)
{
    juce::Path p;
    // a is half the area's height, and most motifs swing a above and below cy.
    const float x0 = area.getX(), w = area.getWidth(), cy = area.getCentreY(), a = area.getHeight() * 0.5f;

    switch (motif)
    {
        case 0: // repeats fading away, each a short burst rising from the line
            // Seven bursts are spaced evenly with a 10-pixel margin at each end. A quadratic's
            // peak is half its control height, so burst k rises 2a * 0.7^k above the baseline:
            // with a = 9, burst 0 is 18 tall and burst 6 is about 2.1.
            for (int k = 0; k < 7; ++k)
            {
                const float x = x0 + 10.0f + (float) k * (w - 20.0f) / 6.0f;
                const float height = 2.0f * a * std::pow (0.7f, (float) k);
                p.startNewSubPath (x - 6.0f, cy + a);
                p.quadraticTo (x, cy + a - 2.0f * height, x + 6.0f, cy + a);
            }
            p.startNewSubPath (x0, cy + a);
            p.lineTo (x0 + w, cy + a);
            break;

        case 1: // a sine folded back on itself
            // 241 points over two periods of a sine 1.8 high. Each value beyond +-1 is mirrored
            // back, so 1.8 becomes 0.2 and 1.3 becomes 0.7.
            for (int i = 0; i <= 240; ++i)
            {
                const float t = (float) i / 240.0f;
                float v = 1.8f * std::sin (t * twoPi * 2.0f);
                while (std::abs (v) > 1.0f)
                    v = (v > 0.0f ? 2.0f : -2.0f) - v;
                const juce::Point<float> pt (x0 + t * w, cy - a * v);
                if (i == 0) p.startNewSubPath (pt); else p.lineTo (pt);
            }
            break;

        case 2: // a comb sweeping up and down
            // 28 vertical strokes. Their half length runs from a at t 0 down to 0.25 a at t 1/3,
            // where the cosine reaches -1.
            for (int k = 0; k < 28; ++k)
            {
                const float t = (float) k / 27.0f;
                const float x = x0 + t * w;
                const float amp = a * (0.25f + 0.75f * (0.5f + 0.5f * std::cos (t * twoPi * 1.5f)));
                p.startNewSubPath (x, cy + amp);
                p.lineTo (x, cy - amp);
            }
            break;

        default: // a coil spring
            // 401 points make 14 turns, and the 6-pixel sideways swing makes each turn a loop.
            for (int i = 0; i <= 400; ++i)
            {
                const float t = (float) i / 400.0f;
                const float phase = t * twoPi * 14.0f;
                const juce::Point<float> pt (x0 + t * w + 6.0f * std::cos (phase), cy - a * std::sin (phase));
                if (i == 0) p.startNewSubPath (pt); else p.lineTo (pt);
            }
            break;
    }
    return p;
}

juce::Image tilePicture (const TileStyle& s)
{
    const int w = 460, h = 290;
    auto image = blankPicture (w, h);
    juce::Path panel;
    panel.addRoundedRectangle (3.0f, 3.0f, (float) w - 6.0f, (float) h - 6.0f, 18.0f);

    {
        juce::Graphics g (image);
        fillVertical (g, panel, s.top, s.bottom);
    }
    // The grain is added after the fill's context is released and only inside the panel's inset
    // rectangle.
    addGrain (image, { 3, 3, w - 6, h - 6 }, 2, s.seed);

    juce::Graphics g (image);

    // Bevel: a lit upper edge, a dark lower edge and a black outline.
    g.setColour (juce::Colours::white.withAlpha (0.16f));
    // A light copy of the edge 1.5 pixels lower, then a dark copy 1.5 pixels higher clipped to the
    // lower half, so the dark one shows only along the bottom.
    g.strokePath (panel, juce::PathStrokeType (1.5f), juce::AffineTransform::translation (0.0f, 1.5f));
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (0, h / 2, w, h / 2);
        g.setColour (juce::Colours::black.withAlpha (0.35f));
        g.strokePath (panel, juce::PathStrokeType (2.0f), juce::AffineTransform::translation (0.0f, -1.5f));
    }
    g.setColour (Colour (0xff050505));
    g.strokePath (panel, juce::PathStrokeType (1.5f));

    // Screws in the corners.
    const juce::Point<float> screws[] = { { 22.0f, 22.0f }, { 438.0f, 22.0f }, { 22.0f, 268.0f }, { 438.0f, 268.0f } };
    // Each tile starts its slots at 0.3 + motif and steps 1.1 rad per screw, so the tiles' screws
    // differ.
    float slot = 0.3f + (float) s.motif;
    for (auto p : screws)
    {
        drawScrew (g, p, 6.5f, slot, s.screw);
        slot += 1.1f;
    }

    // The effect's name beside the foot switch, with a rule under it.
    const auto name = textOutline (s.name, boldFont (34.0f), { 150.0f, 40.0f, 280.0f, 44.0f }, 0.12f);
    // A tile with a light top (brightness above 0.5) gets no drop shadow under its name; the
    // others get 0.45 black 1.5 pixels down.
    g.setColour (juce::Colours::black.withAlpha (s.top.getPerceivedBrightness() > 0.5f ? 0.0f : 0.45f));
    g.fillPath (name, juce::AffineTransform::translation (0.0f, 1.5f));
    g.setColour (s.ink);
    g.fillPath (name);
    g.setColour (s.ink.withAlpha (0.55f));
    // The rule runs from x 170 to 410 at y 88, just below the 40 to 84 name area.
    g.fillRect (juce::Rectangle<float> (170.0f, 88.0f, 240.0f, 2.0f));

    // The motif along the bottom.
    g.setColour (s.ink.withAlpha (0.45f));
    // The motif sits in x 90 to 370 and y 256 to 274, between the lower screws at x 22 and 438.
    g.strokePath (motifPath (s.motif, { 90.0f, 256.0f, 280.0f, 18.0f }),
                  juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    return image;
}
} // namespace

juce::Image paintPanelPicture (const juce::String& fileName)
{
    // Names must match exactly, and unknown names give an invalid image. Each tile's fields follow
    // TileStyle's order: name, top, bottom, ink, screw, motif, seed.
    if (fileName == "background.png")
        return backgroundPicture();

    if (fileName == "indent.png")
        return indentPicture();

    if (fileName == "echo.png")
        return tilePicture ({ "ECHO", Colour (0xff343d4a), Colour (0xff232932), Colour (0xffaeb4be), Colour (0xff9ea3aa), 0, 31 });

    if (fileName == "wave.png")
        return tilePicture ({ "FOLD", Colour (0xff2e2f32), Colour (0xff1e1f21), Colour (0xffe08a3c), Colour (0xff8d9095), 1, 32 });

    if (fileName == "flange.png")
        return tilePicture ({ "FLANGER", Colour (0xff3d4130), Colour (0xff2a2d20), Colour (0xffc6c696), Colour (0xffa8a58a), 2, 33 });

    if (fileName == "spring.png")
        return tilePicture ({ "SPRING", Colour (0xffddd6c3), Colour (0xffc2baa4), Colour (0xff3a3837), Colour (0xff8a8578), 3, 34 });

    return {};
}
} // namespace artwork
