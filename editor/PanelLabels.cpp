/*
 * Holds the panel's printed text as tables and the functions that place, style and light it.
 * Labels are built by makeLabel with the font, justification and colour of their list's ListStyle.
 * Captions are placed by applying their Placement to a control's bounds, scale labels by the fixed
 * offset tables and names by their NameSet's offset rule. The rings are the scale knobs plus a few
 * fixed entries. highlightTickLabels and highlightName cache what they last showed in a TickSet or
 * NameSetLabels, so repeating a value costs nothing unless forced. legibleColour recolours a fixed
 * text colour the way the pictures are recoloured, then pushes it towards white or black until it
 * reads as clearly as it did at brightness and contrast 0.
 */
#include "PanelLabels.h"

#include "widgets/SharedData.h"

#include <cmath>

namespace PanelLabels
{
namespace
{
using PanelControls::box;
using PanelControls::knob;
using PanelControls::toggle;
using From = Placement::From;

// Each Placement reads dx, from, dy, dw, height. For a knob at (100, 50, 60, 60), underKnob gives
// (90, 108, 80, 20): 10 px wider on each side, starting 2 px above the knob's bottom.
constexpr Placement underKnob { -10, From::bottom, -2, 20, 20 };
constexpr Placement underBox { -10, From::bottom, 4, 20, 20 };
// The wide box caption is 20 px wider on each side, and the switch caption 40 px wider on each
// side, so longer words stay centred under narrow controls.
constexpr Placement underWideBox { -20, From::bottom, 4, 40, 20 };
constexpr Placement underScrew { -10, From::bottom, -7, 20, 20 };
constexpr Placement underSwitch { -40, From::bottom, 1, 80, 20 };

// The surfaces: the panel picture under the upper rows, the page buttons' strip, the drawn
// frames of the wheels and the arpeggiator, the recessed FX panel and the four effect tiles.
constexpr Surface panel { 0xff1b1c1f, 0xff26282b, true };
// The third field is false only for frame, so legibleColour leaves the wheel and arpeggiator texts
// in their list colour at any brightness or contrast.
constexpr Surface pageStrip { 0xff363536, 0xff433f3c, true };
constexpr Surface frame { 0xff1d1e1d, 0xff1d1e1d, false };
constexpr Surface fxPanel { 0xff101112, 0xff111213, true };

// Indexed by (int) List, so the entries must stay in the enum's order, from scale through
// springLabels; the effect tiles carry their own surfaces inline.
const std::array<ListStyle, numLists> listStyles { {
    { Parent::window, juce::Justification::centred, 11.0f, false, 0xff262526, panel },     // scale
    { Parent::window, juce::Justification::centred, 14.0f, true, 0xffc1c1c1, panel },      // captions
    { Parent::window, juce::Justification::centred, 15.5f, true, 0xff744444, panel },      // section titles
    { Parent::window, juce::Justification::centred, 14.0f, false, 0xffd2d2d2, pageStrip }, // page labels
    { Parent::window, juce::Justification::centred, 12.5f, false, 0xffc1c1c1, frame },     // wheel captions
    { Parent::window, juce::Justification::centred, 12.5f, true, 0xffc1c1c1, frame },      // arpeggiator titles
    { Parent::window, juce::Justification::centredLeft, 11.0f, false, 0xffc1c1c1, frame }, // arpeggiator names
    { Parent::window, juce::Justification::centred, 12.5f, false, 0xffa9afb2, fxPanel },   // FX labels ("FX": 14 bold)
    { Parent::echoTile, juce::Justification::centred, 12.5f, true, 0xff9c9ea4, { 0xff262c36, 0xff262d36, true } },    // echo
    { Parent::foldTile, juce::Justification::centred, 12.5f, true, 0xffa9afb2, { 0xff212224, 0xff212224, true } },    // fold
    { Parent::flangerTile, juce::Justification::centred, 12.5f, true, 0xffc6c696, { 0xff2d3023, 0xff2d3123, true } }, // flanger
    { Parent::springTile, juce::Justification::centred, 12.5f, true, 0xff373636, { 0xffc7bfaa, 0xffc7bfaa, true } },  // spring
} };

// The sRGB relative luminance: each channel is linearised, then weighted 0.2126 / 0.7152 / 0.0722,
// so white gives 1 and black gives 0.
double relativeLuminance (juce::Colour c) noexcept
{
    auto linear = [] (juce::uint8 v)
    {
        const double s = (double) v / 255.0;
        // Below the 0.03928 threshold the curve is linear (s / 12.92); above it, it is the 2.4
        // power law.
        return s <= 0.03928 ? s / 12.92 : std::pow ((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear (c.getRed()) + 0.7152 * linear (c.getGreen()) + 0.0722 * linear (c.getBlue());
}

// Shared by every knob whose scale simply runs 0 to 10.
const std::vector<const char*> zeroToTen { "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10" };

// Offsets from the knob's top-left corner, label 0 at the lower left, label 5 at the top and label
// 10 at the lower right.
constexpr std::array<juce::Point<int>, 11> elevenOffsets { {
    { -12, 54 }, { -21, 37 }, { -23, 19 }, { -17, 1 }, { -2, -11 }, { 16, -16 },
    { 34, -11 }, { 49, 1 }, { 56, 19 }, { 54, 37 }, { 45, 54 },
} };

// The ten-position variant, used by the pulse width scale (K9), which has ten texts.
constexpr std::array<juce::Point<int>, 10> tenOffsets { {
    { -13, 54 }, { -25, 35 }, { -25, 14 }, { -14, -5 }, { 5, -15 },
    { 26, -15 }, { 46, -5 }, { 55, 14 }, { 55, 35 }, { 48, 54 },
} };
} // namespace

//==================================================================================================
const ListStyle& styleOf (List list) noexcept
{
    // Clamping means an out-of-range List, such as List::count, reads the last style instead of
    // going past the array.
    return listStyles[(size_t) juce::jlimit (0, numLists - 1, (int) list)];
}

double contrastRatio (juce::Colour a, juce::Colour b) noexcept
{
    const double la = relativeLuminance (a), lb = relativeLuminance (b);
    // The lighter luminance always goes on top, so the order of a and b does not matter: white on
    // black gives (1 + 0.05) / (0 + 0.05) = 21, and identical colours give 1.
    return (juce::jmax (la, lb) + 0.05) / (juce::jmin (la, lb) + 0.05);
}

juce::Colour recolouredLikeThePictures (juce::Colour colour, float brightness, float contrast)
{
    // An opaque colour as an RGB pixel: the same levels, without the table of every alpha
    // that premultiplied pixels need.
    juce::Image pixel (colour.isOpaque() ? juce::Image::RGB : juce::Image::ARGB, 1, 1, false);
    // A one-pixel image sends the colour through the same SharedData::recolour the pictures use,
    // so the text shifts exactly as the art beneath it does.
    pixel.setPixelAt (0, 0, colour);
    return SharedData::recolour (pixel, brightness, contrast).getPixelAt (0, 0);
}

juce::Colour legibleColour (juce::Colour colour, const Surface& surface, float brightness, float contrast)
{
    // There is nothing to correct when the surface keeps its colours or the settings need no
    // recolouring; the input colour is returned as is.
    if (! surface.recoloured || ! SharedData::needsRecolouring (brightness, contrast))
        return colour;

    // The contrast the colour has at 0 / 0 on the surface's colour where it reads least clearly,
    // and the surface's colours now.
    const juce::Colour darkest (surface.darkest), lightest (surface.lightest);
    const double wanted = juce::jmax (contrastRatio (colour, darkest), contrastRatio (colour, lightest));
    const auto darkestNow = recolouredLikeThePictures (darkest, brightness, contrast);
    const auto lightestNow = recolouredLikeThePictures (lightest, brightness, contrast);
    // reads is the worse of the two contrasts on the recoloured surface, so a colour passes only
    // when it stands out against both its darkest and lightest parts.
    auto reads = [&] (juce::Colour c) { return juce::jmin (contrastRatio (c, darkestNow), contrastRatio (c, lightestNow)); };

    const auto recoloured = recolouredLikeThePictures (colour, brightness, contrast);
    // The plain recoloured text is kept whenever it already reads at least as clearly as at 0 / 0.
    if (reads (recoloured) >= wanted)
        return recoloured;

    // Away from the surface: lighter text towards white, darker text towards black; the least
    // step that reads as clearly as at 0 / 0.
    const bool lighter = relativeLuminance (recoloured) >= relativeLuminance (lightestNow);
    const auto towards = [&] (juce::Colour end)
    {
        // When even pure white or black falls short, the end itself is returned; the checks after
        // the call then compare it with the opposite end.
        if (reads (end) < wanted)
            return end;
        // This bisects the mix fraction. high starts at the end, which reads, and only moves to
        // middles that read, so the returned mix always meets wanted. After 16 halvings the gap is
        // 1/65536 of the way.
        float low = 0.0f, high = 1.0f;
        for (int i = 0; i < 16; ++i)
        {
            const float middle = 0.5f * (low + high);
            (reads (recoloured.interpolatedWith (end, middle)) >= wanted ? high : low) = middle;
        }
        return recoloured.interpolatedWith (end, high);
    };
    const auto moved = towards (lighter ? juce::Colours::white : juce::Colours::black);
    if (reads (moved) >= wanted)
        return moved;

    // The surface leaves too little room on this side: the end that reads best.
    const auto other = lighter ? juce::Colours::black : juce::Colours::white;
    // Neither direction reaches wanted here, so the better of the opposite end and the moved
    // colour is returned.
    return reads (other) > reads (moved) ? other : moved;
}

bool keepsItsColour (List list) noexcept
{
    // Only these three lists are relit by the refresh, so they return false; every other list
    // keeps its colour.
    return list != List::scale && list != List::pageLabels && list != List::arpeggiatorNames;
}

juce::Font fontFor (List list, const juce::String& text)
{
    // Only "FX" is special-cased; "ON" in the same list falls through to the list's 12.5 plain
    // font.
    if (list == List::fxLabels && text == "FX")
        return juce::Font (14.0f, juce::Font::bold);

    const auto& style = styleOf (list);
    return juce::Font (style.fontHeight, style.bold ? juce::Font::bold : juce::Font::plain);
}

std::unique_ptr<MarloLabel> makeLabel (List list, const juce::String& text, juce::Rectangle<int> bounds)
{
    const auto& style = styleOf (list);
    // The name is empty and only the text is set.
    auto label = std::make_unique<MarloLabel> (juce::String(), text);
    label->setJustificationType (style.justification);
    label->setFont (fontFor (list, text));
    // The label starts in the list's colour as given for 0 / 0; legibleColour is not applied here.
    label->setColour (juce::Label::textColourId, juce::Colour (style.colour));
    label->setBounds (bounds);
    return label;
}

//==================================================================================================
const std::array<SectionTitle, 9> sectionTitles { {
    { "V.C.O.", { 78, 58, 60, 20 } },
    { "L.F.O.", { 434, 58, 60, 20 } },
    { "V.C.F.", { 555, 58, 60, 20 } },
    { "NOISE", { 193, 295, 60, 20 } },
    { "V.C.A.", { 434, 295, 60, 20 } },
    { "SUB-OSCILLATOR", { 83, 414, 120, 20 } },
    { "VELOCITY", { 226, 414, 120, 20 } },
    { "KEYBOARD", { 396, 414, 120, 20 } },
    { "EXTRA", { 678, 414, 120, 20 } },
} };

//==================================================================================================
juce::Rectangle<int> Placement::apply (juce::Rectangle<int> control) const noexcept
{
    // With From::fixed, dy is the absolute top and the control's y and height are ignored.
    int top = dy;
    if (from == From::top)
        top = control.getY() + dy;
    else if (from == From::bottom)
        top = control.getBottom() + dy;
    // x, width and height always derive from the control, whatever the mode.
    return { control.getX() + dx, top, control.getWidth() + dw, height };
}

// The MM5837 caption spans two lines, so it gets a 40 px height. The arpeggiator titles use a
// fixed top of 545, so they line up in one row whatever the height of their controls.
const std::vector<Caption> captions {
    // Row 1.
    { "tune", knob (0), List::captions, underKnob },
    { "octave", knob (1), List::captions, underKnob },
    { "vibrato", knob (2), List::captions, underKnob },
    { "speed", knob (3), List::captions, underKnob },
    { "frequency", knob (4), List::captions, underKnob },
    { "resonance", knob (5), List::captions, underKnob },
    { "L.F.O.", knob (6), List::captions, underKnob },
    { "env. level", knob (7), List::captions, underKnob },
    // Row 2.
    { "waveform", knob (8), List::captions, underKnob },
    { "pulse width", knob (9), List::captions, underKnob },
    { "P.W.M.", knob (10), List::captions, underKnob },
    { "level", knob (11), List::captions, underKnob },
    { "attack", knob (12), List::captions, underKnob },
    { "decay", knob (13), List::captions, underKnob },
    { "sustain", knob (14), List::captions, underKnob },
    { "release", knob (15), List::captions, underKnob },
    // Row 3.
    { "glide", knob (16), List::captions, underKnob },
    { "noise", knob (17), List::captions, underKnob },
    { "level", knob (18), List::captions, underKnob },
    { "output volume", knob (19), List::captions, underKnob },
    { "attack", knob (20), List::captions, underKnob },
    { "decay", knob (21), List::captions, underKnob },
    { "sustain", knob (22), List::captions, underKnob },
    { "release", knob (23), List::captions, underKnob },
    // Row 4.
    { "octave", box (0), List::captions, underBox },
    { "level", knob (24), List::captions, underScrew },
    { "volume", knob (25), List::captions, underScrew },
    { "filter", knob (26), List::captions, underScrew },
    { "priority", box (1), List::captions, underBox },
    { "bend range", box (2), List::captions, underWideBox },
    { "poly", toggle (1), List::captions, underSwitch },
    { "legato", toggle (2), List::captions, underSwitch },
    { "glide", toggle (3), List::captions, underSwitch },
    { "saw shape", knob (27), List::captions, underScrew },
    { "key tracking", knob (28), List::captions, underScrew },
    { "MM5837\nnoise", toggle (4), List::captions, { -40, From::bottom, 2, 80, 40 } },
    { "L.F.O. wave", box (3), List::captions, { -20, From::bottom, 3, 40, 20 } },
    // The wheels' knobs.
    { "vibrato", knob (40), List::wheelCaptions, { -20, From::bottom, -1, 40, 16 } },
    { "filter", knob (41), List::wheelCaptions, { -20, From::bottom, -1, 40, 16 } },
    // The arpeggiator page.
    { "ON/OFF", toggle (15), List::arpeggiatorTitles, { -10, From::fixed, 545, 20, 20 } },
    { "HOLD", toggle (17), List::arpeggiatorTitles, { -10, From::fixed, 545, 20, 20 } },
    { "CHORD", toggle (20), List::arpeggiatorTitles, { -10, From::fixed, 545, 20, 20 } },
    { "MODE", knob (46), List::arpeggiatorTitles, { -10, From::fixed, 545, 40, 20 } },
    { "RANGE", knob (45), List::arpeggiatorTitles, { -15, From::fixed, 545, 40, 20 } },
    { "BAR RESET", knob (47), List::arpeggiatorTitles, { -20, From::fixed, 545, 60, 20 } },
    { "VELOCITY", toggle (19), List::arpeggiatorTitles, { -13, From::fixed, 545, 40, 20 } },
    { "NOTE ORDER", toggle (18), List::arpeggiatorTitles, { -18, From::fixed, 545, 60, 20 } },
    { "RATE", knob (44), List::arpeggiatorTitles, { -11, From::fixed, 545, 20, 20 } },
    // The FX on/off switch.
    { "ON", toggle (14), List::fxLabels, { -10, From::top, -18, 20, 20 } },
    { "FX", toggle (14), List::fxLabels, { -30, From::bottom, -10, 60, 40 } },
    // The effect tiles, in their tiles' units.
    { "FOLD", knob (29), List::foldLabels, { -11, From::bottom, 2, 20, 20 } },
    { "MIX", knob (30), List::foldLabels, { -11, From::bottom, 2, 20, 20 } },
    { "AUTOGAIN", toggle (5), List::foldLabels, { -40, From::bottom, 7, 80, 40 } },
    { "RATE", knob (31), List::echoLabels, { -10, From::bottom, -3, 20, 20 } },
    { "FEEDBACK", knob (32), List::echoLabels, { -10, From::bottom, -3, 20, 20 } },
    { "MIX", knob (33), List::echoLabels, { -10, From::bottom, -3, 20, 20 } },
    { "PREDELAY", knob (34), List::springLabels, { -10, From::bottom, 7, 20, 20 } },
    { "TONE", knob (35), List::springLabels, { -10, From::bottom, 7, 20, 20 } },
    { "MIX", knob (36), List::springLabels, { -10, From::bottom, 7, 20, 20 } },
    { "RATE", knob (37), List::flangerLabels, { -10, From::bottom, 3, 20, 20 } },
    { "REGEN", knob (38), List::flangerLabels, { -10, From::bottom, 3, 20, 20 } },
    { "MIX", knob (39), List::flangerLabels, { -10, From::bottom, 3, 20, 20 } },
};

//==================================================================================================
const std::array<PageLabel, 3> pageLabels { {
    { "KEYS", toggle (11), 0 },
    { "ARP", toggle (13), 1 },
    { "FX", toggle (12), 2 },
} };

juce::Rectangle<int> pageLabelBounds (juce::Rectangle<int> button) noexcept
{
    // For a button at (700, 200) this gives (676, 212, 80, 30); the label is wider than its height
    // so the text fits once rotated.
    return { button.getX() - 24, button.getY() + 12, 80, 30 };
}

juce::AffineTransform pageLabelTransform (juce::Rectangle<int> labelBounds) noexcept
{
    // Rotating about the centre keeps the label centred where it was. The (676, 212, 80, 30) box
    // turns about (716, 227) and ends up 30 wide and 80 tall.
    return juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi,
                                            (float) labelBounds.getX() + (float) labelBounds.getWidth() / 2.0f,
                                            (float) labelBounds.getY() + (float) labelBounds.getHeight() / 2.0f);
}

//==================================================================================================
const std::vector<Scale> scales {
    { 0, { "-5", "4", "3", "2", "1", "0", "1", "2", "3", "4", "+5" } },
    { 2, zeroToTen }, { 3, zeroToTen }, { 4, zeroToTen }, { 5, zeroToTen }, { 6, zeroToTen }, { 7, zeroToTen },
    { 9, { "50%", "45", "40", "35", "30", "25", "20", "15", "10", "5%" } },
    { 10, zeroToTen }, { 11, zeroToTen }, { 12, zeroToTen }, { 13, zeroToTen }, { 14, zeroToTen },
    { 15, zeroToTen }, { 16, zeroToTen },
    { 18, zeroToTen }, { 19, zeroToTen }, { 20, zeroToTen }, { 21, zeroToTen }, { 22, zeroToTen }, { 23, zeroToTen },
};

// The same 21 knobs as scales, reordered: K4 and K5 first, then K0, then the rest ascending.
const std::array<int, 21> scaleUpdateOrder { 4, 5, 0, 2, 3, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16, 18, 19, 20, 21, 22, 23 };

juce::Rectangle<int> scaleLabelBounds (juce::Point<int> knobTopLeft, int i, int n) noexcept
{
    juce::Point<int> offset;
    // Only n == 10 picks the ten-label table; any other n uses the eleven-label one. i is clamped
    // so it cannot index outside either table.
    if (n == 10)
        offset = tenOffsets[(size_t) juce::jlimit (0, 9, i)];
    else
        offset = elevenOffsets[(size_t) juce::jlimit (0, 10, i)];
    // Every scale label has the same 40 x 24 size; only its position changes.
    return { knobTopLeft.x + offset.x, knobTopLeft.y + offset.y, scaleLabelWidth, scaleLabelHeight };
}

//==================================================================================================
const std::vector<NameSet> nameSets {
    { knob (1), List::scale, { "32'", "16'", "8'", "4'" }, NameSet::Offsets::listed,
      { { { -13, -7 }, { 6, -16 }, { 28, -16 }, { 44, -7 } } }, 40, NameSet::Values::thirdsUp, NameSet::Selection::index },
    { knob (17), List::scale, { "off", "white", "pink" }, NameSet::Offsets::listed,
      { { { -10, -9 }, { 16, -16 }, { 39, -9 } } }, 40, NameSet::Values::halvesUp, NameSet::Selection::index },
    { knob (46), List::arpeggiatorNames, { "UP", "UP & DOWN", "DOWN", "RANDOM" }, NameSet::Offsets::columnOf20,
      {}, 65, NameSet::Values::thirdsDown, NameSet::Selection::reversed },
    { knob (45), List::arpeggiatorNames, { "1", "2", "3", "4" }, NameSet::Offsets::columnOf20,
      {}, 48, NameSet::Values::thirdsDown, NameSet::Selection::reversed },
    { knob (47), List::arpeggiatorNames, { "OFF", "1 BAR", "2 BARS", "4 BARS" }, NameSet::Offsets::columnOf20,
      {}, 48, NameSet::Values::thirdsDown, NameSet::Selection::reversed },
    { toggle (19), List::arpeggiatorNames, { "EACH", "LAST" }, NameSet::Offsets::columnOf23,
      {}, 48, NameSet::Values::onOffDown, NameSet::Selection::switchDown },
    { toggle (18), List::arpeggiatorNames, { "PLAY", "PITCH" }, NameSet::Offsets::columnOf23,
      {}, 48, NameSet::Values::onOffDown, NameSet::Selection::switchDown },
    { knob (44), List::arpeggiatorNames, { "0", "5", "10" }, NameSet::Offsets::upFromBottom,
      {}, 20, NameSet::Values::halvesUp, NameSet::Selection::crossFade },
};

const NameSet* nameSetOf (ControlRef control) noexcept
{
    // A linear search that returns the first set bound to the control. The pointer stays valid for
    // the program's life because nameSets is a static table.
    for (const auto& set : nameSets)
        if (set.control == control)
            return &set;
    return nullptr;
}

juce::Rectangle<int> nameBounds (const NameSet& set, int i, juce::Rectangle<int> control) noexcept
{
    juce::Point<int> offset;
    switch (set.offsets)
    {
        // listedOffsets has four slots, so i is clamped to 0..3; sets with three names leave the
        // fourth slot zero.
        case NameSet::Offsets::listed: offset = set.listedOffsets[(size_t) juce::jlimit (0, 3, i)]; break;
        // A column to the right of the control: name 2 sits at (26, 42) from its top-left, then
        // (26, 62), and so on.
        case NameSet::Offsets::columnOf20: offset = { 26, 2 + 20 * i }; break;
        case NameSet::Offsets::columnOf23: offset = { 26, 7 + 23 * i }; break;
        // Names climb up from the knob's bottom: on a 150 px knob, name 0's top is at 113, name
        // 1's at 61 and name 2's at 9.
        case NameSet::Offsets::upFromBottom: offset = { -1, control.getHeight() - 37 - 52 * i }; break;
    }
    // Every name label is 24 px high; its width comes from the set.
    return { control.getX() + offset.x, control.getY() + offset.y, set.width, 24 };
}

float nameValue (const NameSet& set, int i) noexcept
{
    switch (set.values)
    {
        // With four names this gives 0, 1/3, 2/3 and 1; halvesUp gives 0, 0.5 and 1 for three
        // names.
        case NameSet::Values::thirdsUp: return (float) i / 3.0f;
        case NameSet::Values::halvesUp: return (float) i * 0.5f;
        // Reversed so name 0 writes the top value: thirdsDown gives 1, 2/3, 1/3 and 0, and
        // onOffDown gives 1 for name 0 and 0 for name 1.
        case NameSet::Values::thirdsDown: return 1.0f - (float) i / 3.0f;
        case NameSet::Values::onOffDown: return 1.0f - (float) i;
    }
    return 0.0f;
}

int selectedName (const NameSet& set, const juce::RangedAudioParameter& parameter)
{
    const float value = parameter.getValue();
    switch (set.selection)
    {
        case NameSet::Selection::index:
            // convertFrom0to1 maps the normalised value to the parameter's own range, and rounding
            // gives the nearest choice index.
            return juce::roundToInt (parameter.convertFrom0to1 (value));
        case NameSet::Selection::reversed:
            // This pairs with thirdsDown: a click on name 1 writes 2/3, which converts to index 2,
            // and 3 - 2 selects name 1 again.
            return 3 - juce::roundToInt (parameter.convertFrom0to1 (value));
        case NameSet::Selection::switchDown:
            // A value of 0.5 or more selects name 0, which matches onOffDown writing 1 for name 0.
            return 1 - (value >= 0.5f ? 1 : 0);
        case NameSet::Selection::crossFade:
            // No label has index -1, so highlightName leaves every name of a cross-faded set
            // unlit.
            return -1;
    }
    return -1;
}

juce::Colour nameColour (bool selected, bool dimmed) noexcept
{
    // Dimming takes precedence: a dimmed set uses the grey pair whether or not a name is selected.
    if (dimmed)
        return juce::Colour (selected ? dimmedLitColour : dimmedUnlitColour);
    return juce::Colour (selected ? litColour : unlitColour);
}

void writeInGesture (juce::RangedAudioParameter& parameter, float value)
{
    // Begin and end wrap the single write, so hosts see one complete gesture per click.
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (value);
    parameter.endChangeGesture();
}

void makeClickable (MarloLabel& label, juce::RangedAudioParameter& parameter, float value)
{
    auto* target = &parameter;
    // The lambda keeps a raw pointer to the parameter, so the parameter must outlive the label.
    label.onClick = [target, value] { writeInGesture (*target, value); };
}

//==================================================================================================
juce::Rectangle<int> waveformIconBounds (juce::Point<int> knobTopLeft, int i) noexcept
{
    // Indices 0 and 1 have their own boxes; any other index, not only 2, gets the third symbol's
    // box.
    switch (i)
    {
        case 0: return { knobTopLeft.x + 5, knobTopLeft.y - 3, 13, 10 };
        case 1: return { knobTopLeft.x + 30, knobTopLeft.y - 14, 13, 13 };
        default: return { knobTopLeft.x + 54, knobTopLeft.y - 6, 13, 13 };
    }
}

//==================================================================================================
const std::vector<Ring> rings = []
{
    // Scale knobs come first, kind 0, with one tick per scale text. Then come the fixed ones: K1
    // with 4 ticks, K8 and K17 with 3 each, and the screw knobs K24 to K28 with 11 each.
    std::vector<Ring> all;
    for (const auto& scale : scales)
        all.push_back ({ scale.knob, (int) scale.texts.size(), 0 });
    all.push_back ({ 1, 4, 2 });
    all.push_back ({ 8, 3, 3 });
    all.push_back ({ 17, 3, 3 });
    for (int k = 24; k <= 28; ++k)
        all.push_back ({ k, 11, 4 });
    return all;
}();

std::pair<float, float> ringArc (int kind) noexcept
{
    switch (kind)
    {
        case 2: return { -2.273450f, -0.8478200f };
        case 3: return { -2.191760f, -0.9410050f };
        // Kinds 0 and 4 share the default arc from -5pi/4 to pi/4, a 3pi/2 sweep; kinds 2 and 3
        // have their own narrower fixed arcs.
        default: return { -5.0f * juce::MathConstants<float>::pi / 4.0f, juce::MathConstants<float>::pi / 4.0f };
    }
}

juce::Rectangle<int> ringBounds (int kind, juce::Rectangle<int> knob) noexcept
{
    const int x = knob.getX(), y = knob.getY(), w = knob.getWidth(), h = knob.getHeight();
    if (kind == 4)
    {
        // A screw ring is 20 px smaller than its knob and 3 px lower: a knob at (0, 0, 40, 40)
        // gives (10, 13, 20, 20). jmax keeps the size from going negative for knobs under 20 px.
        const int rw = juce::jmax (0, w - 20), rh = juce::jmax (0, h - 20);
        return { x + w / 2 - (w - 20) / 2, y + h / 2 - (h - 20) / 2 + 3, rw, rh };
    }
    const int rw = juce::jmax (0, w - 6), rh = juce::jmax (0, h - 6);
    // Other rings are 6 px smaller and shifted 1 px left: a knob at (0, 0, 60, 60) gives (2, 3,
    // 54, 54).
    return { x - 1 + w / 2 - (w - 6) / 2, y + h / 2 - (h - 6) / 2, rw, rh };
}

std::unique_ptr<KnobIncrements> makeRing (const Ring& ring, juce::Rectangle<int> knobBounds)
{
    auto increments = std::make_unique<KnobIncrements> (ring.ticks);
    const auto [start, end] = ringArc (ring.kind);
    increments->setAngles (start, end);
    // Buffering caches the static ticks as an image, and taking no clicks lets the mouse reach the
    // knob under the ring.
    increments->setBufferedToImage (true);
    increments->setInterceptsMouseClicks (false, false);
    increments->setBounds (ringBounds (ring.kind, knobBounds));
    return increments;
}

//==================================================================================================
float tickBrightness (int i, int n, float value) noexcept
{
    // With fewer than two labels there is no spacing to divide by, so nothing lights.
    if (n < 2)
        return 0.0f;
    const float span = (float) (n - 1);
    // The spacing between labels is 1 / span. For n = 11 and value 0.55, labels 5 and 6 each get 1
    // - 0.05 x 10 = 0.5, and label 7 gets -0.5, clamped to 0.
    return juce::jlimit (0.0f, 1.0f, 1.0f - std::abs (value - (float) i / span) * span);
}

std::vector<float> ticksLitBy (float value, int n)
{
    std::vector<float> brightness;
    for (int i = 0; i < n; ++i)
        brightness.push_back (tickBrightness (i, n, value));
    return brightness;
}

juce::Colour tickColour (float brightness) noexcept
{
    // A brightness of 0 gives the unlit grey, 1 gives the lit orange, and values in between blend
    // the two.
    return juce::Colour (unlitColour).interpolatedWith (juce::Colour (litColour), brightness);
}

bool highlightTickLabels (TickSet& set, float value, bool force)
{
    // lastShown starts at -1, outside the 0..1 range of values, so the first call always paints.
    if (! force && value == set.lastShown)
        return false;

    set.lastShown = value;
    // Null entries in the list are skipped but still count towards n, so the remaining labels keep
    // their positions on the scale.
    const int n = set.labels.size();
    for (int i = 0; i < n; ++i)
        if (auto* label = set.labels[i])
            label->setColour (juce::Label::textColourId, tickColour (tickBrightness (i, n, value)));
    return true;
}

bool highlightName (NameSetLabels& set, int selected, bool dimmed, bool force)
{
    // The dimmed flag is stored as an int so it can match lastDimmed's starting -1. The first call
    // therefore always paints, even for name 0 undimmed.
    const int dimmedState = dimmed ? 1 : 0;
    if (! force && selected == set.lastShown && dimmedState == set.lastDimmed)
        return false;

    set.lastShown = selected;
    set.lastDimmed = dimmedState;
    for (int i = 0; i < set.labels.size(); ++i)
        if (auto* label = set.labels[i])
            label->setColour (juce::Label::textColourId, nameColour (i == selected, dimmed));
    return true;
}
} // namespace PanelLabels
