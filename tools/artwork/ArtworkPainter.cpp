/*
 * Drawing helpers for the artwork painters: blank software images, discs, drop shadows, vertical
 * and domed gradient fills, lamps, brightness noise, and text outlines in the interface's bold
 * typeface. Grain and streaks both run through shiftPixels, which adds one offset to every colour
 * channel of a pixel within an area. Their offsets come from a juce::Random seeded by the caller,
 * so equal seeds give equal pixels. The random calls follow the row-by-row pixel order, so the
 * result depends on the clipped area as well as on the seed. textOutline holds a shared mutex so
 * that only one thread lays out glyphs at a time.
 */
#include "ArtworkPainter.h"

#include "widgets/MarloLookAndFeel.h"

#include <mutex>

namespace artwork
{
juce::Image blankPicture (int width, int height, bool withAlpha)
{
    // The image starts cleared and uses the software type, so its pixels sit in memory where
    // BitmapData can edit them.
    return juce::Image (withAlpha ? juce::Image::ARGB : juce::Image::RGB, width, height, true,
                        juce::SoftwareImageType());
}

juce::Path disc (juce::Point<float> centre, float radius)
{
    juce::Path p;
    p.addEllipse (centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius);
    return p;
}

void drawLayer (juce::Graphics& g, const juce::Image& layer)
{
    // Resets the opacity first, because a fade left on g would otherwise fade the layer too.
    g.setOpacity (1.0f);
    g.drawImageAt (layer, 0, 0);
}

void softShadow (juce::Graphics& g, const juce::Path& path, juce::Colour colour, int radius, juce::Point<int> offset)
{
    // Draws only the blurred, offset shadow of the path's shape; the caller fills the path
    // afterwards, on top.
    juce::DropShadow (colour, radius, offset).drawForPath (g, path);
}

void fillVertical (juce::Graphics& g, const juce::Path& path, juce::Colour top, juce::Colour bottom)
{
    const auto b = path.getBounds();
    // The gradient spans exactly the path's bounds, so the top colour sits on its highest point
    // and the bottom colour on its lowest.
    g.setGradientFill (juce::ColourGradient::vertical (top, b.getY(), bottom, b.getBottom()));
    g.fillPath (path);
}

void fillDome (juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour base, float highlight, float shade)
{
    // The radial gradient's centre is a hot spot up and left of the middle. Its radius is the
    // distance to the second point: for r = 100, from (−35, −45) to (60, 80), about 157. The base
    // colour sits at 45% of that radius.
    const auto hot = centre + juce::Point<float> (-0.35f * radius, -0.45f * radius);
    juce::ColourGradient grad (base.brighter (highlight), hot.x, hot.y,
                               base.darker (shade), centre.x + 0.6f * radius, centre.y + 0.8f * radius, true);
    grad.addColour (0.45, base);
    g.setGradientFill (grad);
    g.fillEllipse (juce::Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (centre));
}

void drawLamp (juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour colour, bool lit)
{
    const auto area = juce::Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (centre);

    // Bezel.
    g.setColour (juce::Colour (0xff0b0b0c));
    // The bezel is a dark ring 1.5 pixels wider than the lens.
    g.fillEllipse (area.expanded (1.5f));

    if (lit)
    {
        // Glow around the lens.
        juce::ColourGradient glow (colour.withAlpha (0.55f), centre.x, centre.y,
                                   colour.withAlpha (0.0f), centre.x + 2.6f * radius, centre.y, true);
        g.setGradientFill (glow);
        // The glow ellipse has radius 2.6 × radius, the same as the gradient's, so it fades to
        // transparent exactly at its edge.
        g.fillEllipse (area.expanded (1.6f * radius));

        juce::ColourGradient lens (juce::Colours::white.interpolatedWith (colour, 0.25f), centre.x - 0.25f * radius, centre.y - 0.3f * radius,
                                   colour.darker (0.25f), centre.x + radius, centre.y + radius, true);
        lens.addColour (0.35, colour.brighter (0.3f));
        g.setGradientFill (lens);
        g.fillEllipse (area);
    }
    else
    {
        // An unlit lamp is a much darker, less saturated version of its colour.
        const auto dark = colour.darker (2.2f).withMultipliedSaturation (0.7f);
        juce::ColourGradient lens (dark.brighter (0.5f), centre.x - 0.3f * radius, centre.y - 0.4f * radius,
                                   dark.darker (0.6f), centre.x + radius, centre.y + radius, true);
        g.setGradientFill (lens);
        g.fillEllipse (area);
    }

    // A small reflection on the lens.
    g.setColour (juce::Colours::white.withAlpha (lit ? 0.55f : 0.18f));
    g.fillEllipse (juce::Rectangle<float> (0.6f * radius, 0.4f * radius)
                       .withCentre (centre + juce::Point<float> (-0.32f * radius, -0.45f * radius)));
}

namespace
{
juce::uint8 clampLevel (int v)
{
    return (juce::uint8) juce::jlimit (0, 255, v);
}

template <typename Offset>
void shiftPixels (juce::Image& image, juce::Rectangle<int> area, Offset&& offsetAt)
{
    // The area is clipped to the image first, so pixel pointers never leave the bitmap.
    area = area.getIntersection (image.getBounds());
    if (area.isEmpty())
        return;

    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    const bool alpha = image.getFormat() == juce::Image::ARGB;

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            // The offset is asked for before transparent pixels are skipped, so the random
            // sequence does not depend on alpha.
            const int d = offsetAt (x, y);
            auto* p = data.getPixelPointer (x, y);

            if (alpha)
            {
                auto* px = reinterpret_cast<juce::PixelARGB*> (p);
                const int a = px->getAlpha();
                if (a == 0)
                    continue;
                // Premultiplied: the shift scales with coverage.
                const int s = d * a / 255;
                px->setARGB ((juce::uint8) a,
                             (juce::uint8) juce::jlimit (0, a, px->getRed() + s),
                             (juce::uint8) juce::jlimit (0, a, px->getGreen() + s),
                             (juce::uint8) juce::jlimit (0, a, px->getBlue() + s));
            }
            else
            {
                auto* px = reinterpret_cast<juce::PixelRGB*> (p);
                px->setARGB (255, clampLevel (px->getRed() + d), clampLevel (px->getGreen() + d), clampLevel (px->getBlue() + d));
            }
        }
    }
}
} // namespace

void addGrain (juce::Image& image, juce::Rectangle<int> area, int amount, juce::int64 seed)
{
    juce::Random random (seed);
    // Draws a uniform integer in [−amount, amount]; for amount 3 that is nextInt(7) − 3.
    shiftPixels (image, area, [&] (int, int) { return random.nextInt (2 * amount + 1) - amount; });
}

void addBrushedStreaks (juce::Image& image, juce::Rectangle<int> area, int amount, juce::int64 seed)
{
    // Each row carries a slowly wandering offset, and short streaks run along it.
    juce::Random random (seed);
    // The vector is sized to the whole image height so that y indexes it directly; each row's base
    // offset lies within ±0.6 × amount.
    std::vector<float> rowBase ((size_t) image.getHeight());
    for (auto& r : rowBase)
        r = (random.nextFloat() * 2.0f - 1.0f) * (float) amount * 0.6f;

    int lastY = -1;
    float streak = 0.0f;
    shiftPixels (image, area, [&] (int, int y)
    {
        if (y != lastY)
        {
            lastY = y;
            streak = 0.0f;
        }
        // With a 1-in-40 chance per pixel, a new streak within ±0.5 × amount starts. It decays by
        // 1.5% per pixel, so it halves after about 46 pixels, and the streak resets to 0 at the
        // start of each row.
        if (random.nextInt (40) == 0)
            streak = (random.nextFloat() * 2.0f - 1.0f) * (float) amount * 0.5f;
        streak *= 0.985f;
        return juce::roundToInt (rowBase[(size_t) y] + streak);
    });
}

juce::Font boldFont (float height)
{
    return juce::Font (marlo::MarloLookAndFeel::getBoldTypeface()).withHeight (height);
}

juce::Path textOutline (const juce::String& text, const juce::Font& font, juce::Rectangle<float> area, float letterSpacing)
{
    static std::mutex fontLock;
    // The lock is one static shared by every call, so glyph layout and path creation never run
    // concurrently.
    std::lock_guard<std::mutex> guard (fontLock);

    juce::GlyphArrangement glyphs;
    // Lays the text out at the origin; the extra kerning factor widens the gaps in proportion to
    // the font height.
    glyphs.addLineOfText (font.withExtraKerningFactor (letterSpacing), text, 0.0f, 0.0f);
    juce::Path path;
    glyphs.createPath (path);

    const auto b = path.getBounds();
    // Moves the path so that the centre of its bounds lands on the area's centre; the area's size
    // neither scales nor clips the text.
    path.applyTransform (juce::AffineTransform::translation (area.getCentreX() - b.getCentreX(),
                                                             area.getCentreY() - b.getCentreY()));
    return path;
}
} // namespace artwork
