// The vector symbols. Each is drawn in plain black (#000000), which the code replaces with the
// colour it needs; holes are cut with the even-odd rule.

#include "ArtworkPainter.h"

namespace artwork
{
namespace
{
// Wraps the body elements in an SVG root whose viewBox starts at 0 0 and equals the declared size,
// so path coordinates are plain pixels of the output; e.g. document (448, 512, ...) gives width
// 448, height 512 and viewBox "0 0 448 512".
juce::String document (int width, int height, const juce::String& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + juce::String (width) + "\" height=\"" + juce::String (height)
           + "\" viewBox=\"0 0 " + juce::String (width) + " " + juce::String (height) + "\">\n"
           + body + "</svg>\n";
}

// All sub-paths in d form one shape. Under the even-odd rule, a sub-path lying inside another cuts
// a hole, which is how rings, keyholes and cut-out letters are made by joining two outlines into
// one string.
juce::String filled (const juce::String& d)
{
    return "  <path fill=\"#000000\" fill-rule=\"evenodd\" d=\"" + d + "\"/>\n";
}

// Only the outline is painted, as a line of the given width with round ends and joins, so half the
// width reaches past the path on each side.
juce::String stroked (const juce::String& d, int width)
{
    return "  <path fill=\"none\" stroke=\"#000000\" stroke-width=\"" + juce::String (width)
           + "\" stroke-linecap=\"round\" stroke-linejoin=\"round\" d=\"" + d + "\"/>\n";
}

/** A closed circle as two arcs, for use inside a path. */
juce::String circle (int cx, int cy, int r)
{
    const auto x0 = juce::String (cx - r), x1 = juce::String (cx + r), y = juce::String (cy), rr = juce::String (r);
    // Two half-circle arcs, left point to right point and back, because one SVG arc cannot end on
    // its own start point; e.g. circle (256, 256, 208) runs from 48 256 to 464 256 and back. The
    // trailing space lets another sub-path be appended directly.
    return "M " + x0 + " " + y + " A " + rr + " " + rr + " 0 1 0 " + x1 + " " + y
           + " A " + rr + " " + rr + " 0 1 0 " + x0 + " " + y + " Z ";
}

/** A rounded rectangle as a closed sub-path. */
juce::String roundedRect (int x, int y, int w, int h, int r)
{
    auto s = [] (int v) { return juce::String (v); };
    // Traced clockwise from the end of the top-left corner, each arc with sweep flag 1; e.g.
    // roundedRect (0, 224, 448, 288, 48) starts at 48 224 and runs to 400 224. It assumes 2r is at
    // most w and h.
    return "M " + s (x + r) + " " + s (y) + " H " + s (x + w - r)
           + " A " + s (r) + " " + s (r) + " 0 0 1 " + s (x + w) + " " + s (y + r)
           + " V " + s (y + h - r)
           + " A " + s (r) + " " + s (r) + " 0 0 1 " + s (x + w - r) + " " + s (y + h)
           + " H " + s (x + r)
           + " A " + s (r) + " " + s (r) + " 0 0 1 " + s (x) + " " + s (y + h - r)
           + " V " + s (y + r)
           + " A " + s (r) + " " + s (r) + " 0 0 1 " + s (x + r) + " " + s (y) + " Z ";
}

juce::String padlock (bool closed)
{
    // Body with a keyhole, and the shackle: closed it enters the body on both sides, open its
    // right leg stands free above the body.
    const juce::String keyhole = "M 198 420 L 208 366 A 36 36 0 1 1 240 366 L 250 420 Z ";
    // The open shackle is the closed one raised by 32 (160 to 128), with its right leg ending at
    // 168, above the body's top edge at 224.
    const juce::String shackle = closed
        ? "M 80 232 V 160 A 144 144 0 0 1 368 160 V 232 H 296 V 160 A 72 72 0 0 0 152 160 V 232 Z"
        : "M 80 232 V 128 A 144 144 0 0 1 368 128 V 168 H 296 V 128 A 72 72 0 0 0 152 128 V 232 Z";
    // The keyhole shares the body's path so even-odd cuts it out. The shackle gets its own path
    // because its legs overlap the body from 224 to 232, and in one path that overlap would become
    // a hole.
    return document (448, 512, filled (shackle) + filled (roundedRect (0, 224, 448, 288, 48) + keyhole));
}

// The six points outline a thick arrow pointing left. For the right-pointing one each x is
// mirrored across the 320-wide box, so the tip at 32 moves to 288.
juce::String chevron (bool pointsLeft)
{
    const int xs[] = { 232, 288, 144, 288, 232, 32 };
    const int ys[] = { 56, 112, 256, 400, 456, 256 };
    juce::String d;
    for (int i = 0; i < 6; ++i)
        d << (i == 0 ? "M " : " L ") << (pointsLeft ? xs[i] : 320 - xs[i]) << " " << ys[i];
    return document (320, 512, filled (d + " Z"));
}
} // namespace

// Picks the document by exact file name; an unknown name gives an empty string.
juce::String svgText (const juce::String& fileName)
{
    if (fileName == "locksolid.svg")
        return padlock (true);

    if (fileName == "unlocksolid.svg")
        return padlock (false);

    // An L along the right and bottom edges; with width 80 the stroke reaches 40 past the path, so
    // 448 + 40 = 488 stays inside 512.
    if (fileName == "corner.svg")
        return document (512, 512, stroked ("M 448 72 L 448 448 L 72 448", 80));

    if (fileName == "chevron_left.svg")
        return chevron (true);

    if (fileName == "chevron_right.svg")
        return chevron (false);

    // Two concentric circles in one path leave a 40-wide ring, from radius 208 to 248.
    if (fileName == "velkmoor-logo.svg")
    {
        // The maker's mark: a ring around a V whose arms end in two short wave crests.
        return document (512, 512,
                         filled (circle (256, 256, 248) + circle (256, 256, 208))
                         + filled ("M 112 152 H 184 L 256 328 L 328 152 H 400 L 292 396 H 220 Z")
                         + stroked ("M 120 112 Q 148 84 176 112", 28)
                         + stroked ("M 336 112 Q 364 84 392 112", 28));
    }

    if (fileName == "discord.svg")
    {
        // The two eye circles share the outline's path, so they are cut out of it.
        return document (512, 512,
                         filled ("M 104 120 Q 164 88 204 84 L 220 116 Q 256 110 292 116 L 308 84 Q 348 88 408 120 "
                                 "Q 476 232 468 376 Q 420 420 352 436 L 324 392 Q 256 410 188 392 L 160 436 "
                                 "Q 92 420 44 376 Q 36 232 104 120 Z "
                                 + circle (190, 288, 38) + circle (322, 288, 38)));
    }

    if (fileName == "instagram.svg")
    {
        // The nested rounded squares make the frame and the two circles the lens ring; the small
        // dot is a separate solid path.
        return document (512, 512,
                         filled (roundedRect (16, 16, 480, 480, 128) + roundedRect (64, 64, 384, 384, 88))
                         + filled (circle (256, 256, 116) + circle (256, 256, 72))
                         + filled (circle (384, 128, 30)));
    }

    if (fileName == "bluesky.svg")
    {
        // The curves mirror each other across x = 256 (for example 128 and 384, 68 and 444), so
        // the two wings match.
        return document (512, 512,
                         filled ("M 256 232 C 216 152 128 76 68 88 C 16 100 28 232 100 268 "
                                 "C 52 296 64 388 136 396 C 196 402 236 340 256 296 "
                                 "C 276 340 316 402 376 396 C 448 388 460 296 412 268 "
                                 "C 484 232 496 100 444 88 C 384 76 296 152 256 232 Z"));
    }

    if (fileName == "facebook.svg")
    {
        // The letter shares the square's path, so it shows as a cut-out that runs down to the
        // square's bottom edge at 496.
        return document (512, 512,
                         filled (roundedRect (16, 16, 480, 480, 96)
                                 + "M 220 496 V 320 H 168 V 256 H 220 V 192 Q 220 104 308 104 H 360 V 168 H 324 "
                                   "Q 300 168 300 192 V 256 H 356 L 346 320 H 300 V 496 Z"));
    }

    if (fileName == "youtube.svg")
    {
        // The triangle shares the rounded rectangle's path, so it is cut out of it.
        return document (512, 512,
                         filled (roundedRect (16, 96, 480, 320, 96) + "M 208 176 L 352 256 L 208 336 Z"));
    }

    if (fileName == "download.svg")
    {
        // The arrow and the tray are separate paths, so neither cuts the other.
        return document (512, 512,
                         filled ("M 216 32 H 296 V 232 H 384 L 256 368 L 128 232 H 216 Z")
                         + filled ("M 32 336 H 96 V 424 H 416 V 336 H 480 V 488 H 32 Z"));
    }

    if (fileName == "mehblank.svg")
    {
        // The ring comes first; the eyes and the mouth are separate paths, so they stay solid
        // inside its hole.
        return document (512, 512,
                         filled (circle (256, 256, 240) + circle (256, 256, 196))
                         + filled (circle (180, 212, 34) + circle (332, 212, 34))
                         + filled (roundedRect (164, 336, 184, 40, 20)));
    }

    if (fileName == "newspaper.svg")
    {
        // Frame ring, headline block, three text bars and a picture block; only the frame's two
        // outlines share a path, so everything inside it is solid.
        return document (512, 512,
                         filled (roundedRect (24, 64, 464, 384, 40) + roundedRect (72, 112, 368, 288, 8))
                         + filled (roundedRect (112, 144, 288, 56, 8))
                         + filled (roundedRect (112, 232, 128, 24, 12) + roundedRect (112, 280, 128, 24, 12)
                                   + roundedRect (112, 328, 128, 24, 12))
                         + filled (roundedRect (272, 232, 128, 120, 8)));
    }

    return {};
}
} // namespace artwork
