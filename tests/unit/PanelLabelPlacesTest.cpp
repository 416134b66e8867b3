// Where the panel's printed text lies in the built window, checked against the layout's numbers
// written out here, not against the code's layout helpers: the section titles, every caption, the
// clickable names, the page labels, the tick scales around their knobs, the waveform symbols and
// the rings behind the knobs, and the style of each of the twelve label lists. Captions and names
// are placed from their controls' bounds (a selector's from its rounded box), worked out by hand.

#include "EditorTestSupport.h"

#include <map>
#include <set>
#include <tuple>

namespace
{
using namespace testing_support;
using L = PanelLabels::List;
// Used only for the default ring arc below, which runs from -5π/4 to π/4, a sweep of 3π/2 radians.
constexpr float pi = juce::MathConstants<float>::pi;

// One expected label: the list that holds it, its text and its bounds, compared exactly with the
// label's getBounds(), so the bounds are in its parent's coordinates (a tile's for the effect
// lists, the window's otherwise).
struct Placed
{
    L list;
    const char* text;
    juce::Rectangle<int> bounds;
};

// clang-format off
const Placed expectedLabels[] = {
    { L::sectionTitles, "V.C.O.", { 78, 58, 60, 20 } },
    { L::sectionTitles, "L.F.O.", { 434, 58, 60, 20 } },
    { L::sectionTitles, "V.C.F.", { 555, 58, 60, 20 } },
    { L::sectionTitles, "NOISE", { 193, 295, 60, 20 } },
    { L::sectionTitles, "V.C.A.", { 434, 295, 60, 20 } },
    { L::sectionTitles, "SUB-OSCILLATOR", { 83, 414, 120, 20 } },
    { L::sectionTitles, "VELOCITY", { 226, 414, 120, 20 } },
    { L::sectionTitles, "KEYBOARD", { 396, 414, 120, 20 } },
    { L::sectionTitles, "EXTRA", { 678, 414, 120, 20 } },
    { L::captions, "tune", { 79, 158, 94, 20 } },
    { L::captions, "octave", { 200, 158, 94, 20 } },
    { L::captions, "vibrato", { 321, 158, 94, 20 } },
    { L::captions, "speed", { 442, 158, 94, 20 } },
    { L::captions, "frequency", { 563, 158, 94, 20 } },
    { L::captions, "resonance", { 684, 158, 94, 20 } },
    { L::captions, "L.F.O.", { 805, 158, 94, 20 } },
    { L::captions, "env. level", { 926, 158, 94, 20 } },
    { L::captions, "waveform", { 79, 275, 94, 20 } },
    { L::captions, "pulse width", { 200, 275, 94, 20 } },
    { L::captions, "P.W.M.", { 321, 275, 94, 20 } },
    { L::captions, "level", { 442, 275, 94, 20 } },
    { L::captions, "attack", { 563, 275, 94, 20 } },
    { L::captions, "decay", { 684, 275, 94, 20 } },
    { L::captions, "sustain", { 805, 275, 94, 20 } },
    { L::captions, "release", { 926, 275, 94, 20 } },
    { L::captions, "glide", { 79, 393, 94, 20 } },
    { L::captions, "noise", { 200, 393, 94, 20 } },
    { L::captions, "level", { 321, 393, 94, 20 } },
    { L::captions, "output volume", { 442, 393, 94, 20 } },
    { L::captions, "attack", { 563, 393, 94, 20 } },
    { L::captions, "decay", { 684, 393, 94, 20 } },
    { L::captions, "sustain", { 805, 393, 94, 20 } },
    { L::captions, "release", { 926, 393, 94, 20 } },
    { L::captions, "octave", { 76, 479, 89, 20 } },
    { L::captions, "level", { 150, 494, 94, 20 } },
    { L::captions, "volume", { 236, 494, 94, 20 } },
    { L::captions, "filter", { 315, 494, 94, 20 } },
    { L::captions, "priority", { 410, 479, 89, 20 } },
    { L::captions, "bend range", { 479, 479, 89, 20 } },
    { L::captions, "poly", { 527, 479, 102, 20 } },
    { L::captions, "legato", { 571, 479, 102, 20 } },
    { L::captions, "glide", { 615, 479, 102, 20 } },
    { L::captions, "saw shape", { 787, 494, 94, 20 } },
    { L::captions, "key tracking", { 866, 494, 94, 20 } },
    { L::captions, "MM5837\nnoise", { 932, 480, 102, 40 } },
    { L::captions, "L.F.O. wave", { 696, 478, 116, 20 } },
    { L::wheelCaptions, "vibrato", { 103, 686, 65, 16 } },
    { L::wheelCaptions, "filter", { 67, 686, 65, 16 } },
    { L::arpeggiatorTitles, "ON/OFF", { 206, 545, 75, 20 } },
    { L::arpeggiatorTitles, "HOLD", { 291, 545, 75, 20 } },
    { L::arpeggiatorTitles, "CHORD", { 928, 545, 75, 20 } },
    { L::arpeggiatorTitles, "MODE", { 376, 545, 69, 20 } },
    { L::arpeggiatorTitles, "RANGE", { 561, 545, 69, 20 } },
    { L::arpeggiatorTitles, "BAR RESET", { 461, 545, 89, 20 } },
    { L::arpeggiatorTitles, "VELOCITY", { 740, 545, 70, 20 } },
    { L::arpeggiatorTitles, "NOTE ORDER", { 830, 545, 90, 20 } },
    { L::arpeggiatorTitles, "RATE", { 637, 545, 92, 20 } },
    { L::fxLabels, "ON", { 73, 573, 47, 20 } },
    { L::fxLabels, "FX", { 53, 645, 87, 40 } },
    { L::foldLabels, "FOLD", { 23, 103, 67, 20 } },
    { L::foldLabels, "MIX", { 87, 103, 67, 20 } },
    { L::foldLabels, "AUTOGAIN", { 131, 93, 100, 40 } },
    { L::echoLabels, "RATE", { 18, 103, 79, 20 } },
    { L::echoLabels, "FEEDBACK", { 81, 103, 79, 20 } },
    { L::echoLabels, "MIX", { 144, 103, 79, 20 } },
    { L::springLabels, "PREDELAY", { 28, 103, 65, 20 } },
    { L::springLabels, "TONE", { 88, 103, 65, 20 } },
    { L::springLabels, "MIX", { 148, 103, 65, 20 } },
    { L::flangerLabels, "RATE", { 25, 103, 66, 20 } },
    { L::flangerLabels, "REGEN", { 88, 103, 66, 20 } },
    { L::flangerLabels, "MIX", { 151, 103, 66, 20 } },
    { L::pageLabels, "KEYS", { 19, 550, 80, 30 } },
    { L::pageLabels, "ARP", { 19, 606, 80, 30 } },
    { L::pageLabels, "FX", { 19, 662, 80, 30 } },
    { L::scale, "32'", { 197, 79, 40, 24 } },
    { L::scale, "16'", { 216, 70, 40, 24 } },
    { L::scale, "8'", { 238, 70, 40, 24 } },
    { L::scale, "4'", { 254, 79, 40, 24 } },
    { L::scale, "off", { 200, 312, 40, 24 } },
    { L::scale, "white", { 226, 305, 40, 24 } },
    { L::scale, "pink", { 249, 312, 40, 24 } },
    { L::arpeggiatorNames, "UP", { 412, 595, 65, 24 } },
    { L::arpeggiatorNames, "UP & DOWN", { 412, 615, 65, 24 } },
    { L::arpeggiatorNames, "DOWN", { 412, 635, 65, 24 } },
    { L::arpeggiatorNames, "RANDOM", { 412, 655, 65, 24 } },
    { L::arpeggiatorNames, "1", { 602, 595, 48, 24 } },
    { L::arpeggiatorNames, "2", { 602, 615, 48, 24 } },
    { L::arpeggiatorNames, "3", { 602, 635, 48, 24 } },
    { L::arpeggiatorNames, "4", { 602, 655, 48, 24 } },
    { L::arpeggiatorNames, "OFF", { 507, 595, 48, 24 } },
    { L::arpeggiatorNames, "1 BAR", { 507, 615, 48, 24 } },
    { L::arpeggiatorNames, "2 BARS", { 507, 635, 48, 24 } },
    { L::arpeggiatorNames, "4 BARS", { 507, 655, 48, 24 } },
    { L::arpeggiatorNames, "EACH", { 779, 610, 48, 24 } },
    { L::arpeggiatorNames, "LAST", { 779, 633, 48, 24 } },
    { L::arpeggiatorNames, "PLAY", { 874, 610, 48, 24 } },
    { L::arpeggiatorNames, "PITCH", { 874, 633, 48, 24 } },
    { L::arpeggiatorNames, "0", { 647, 667, 20, 24 } },
    { L::arpeggiatorNames, "5", { 647, 615, 20, 24 } },
    { L::arpeggiatorNames, "10", { 647, 563, 20, 24 } },
};

// The tick scales: 40 x 24 labels at these offsets from their knob's top-left corner; ten for the
// pulse width, eleven for the others.
const juce::Point<int> elevenOffsets[] = {
    { -12, 54 }, { -21, 37 }, { -23, 19 }, { -17, 1 }, { -2, -11 }, { 16, -16 },
    { 34, -11 }, { 49, 1 }, { 56, 19 }, { 54, 37 }, { 45, 54 },
};
// Paired by index with pulseWidthTexts for knob 9 only; every other knob in scaleKnobs uses
// elevenOffsets with an eleven-text list.
const juce::Point<int> tenOffsets[] = {
    { -13, 54 }, { -25, 35 }, { -25, 14 }, { -14, -5 }, { 5, -15 },
    { 26, -15 }, { 46, -5 }, { 55, 14 }, { 55, 35 }, { 48, 54 },
};
// The tune scale for knob 0: eleven texts, one per entry of elevenOffsets, so the first, "-5",
// goes at the first offset.
const std::vector<const char*> tuneTexts { "-5", "4", "3", "2", "1", "0", "1", "2", "3", "4", "+5" };
// Ten texts, the same count as tenOffsets, so the index in the building loop never runs past
// either array.
const std::vector<const char*> pulseWidthTexts { "50%", "45", "40", "35", "30", "25", "20", "15", "10", "5%" };
// The scale for every knob in scaleKnobs other than 0 and 9.
const std::vector<const char*> zeroToTen { "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10" };

// A knob with a tick scale and its top-left corner; each scale label is the corner plus an offset.
// For knob 0 at (89, 86) the first offset (-12, 54) puts "-5" at (77, 140, 40, 24).
struct ScaleKnob
{
    int knob;
    juce::Point<int> corner;
};
// Twenty-one knobs; 1, 8 and 17 are absent because their scale texts ("32'", "off", ...) are
// listed one by one in expectedLabels instead.
const ScaleKnob scaleKnobs[] = {
    { 0, { 89, 86 } },   { 2, { 331, 86 } },  { 3, { 452, 86 } },  { 4, { 573, 86 } },  { 5, { 694, 86 } },
    { 6, { 815, 86 } },  { 7, { 936, 86 } },  { 9, { 210, 203 } }, { 10, { 331, 203 } }, { 11, { 452, 203 } },
    { 12, { 573, 203 } }, { 13, { 694, 203 } }, { 14, { 815, 203 } }, { 15, { 936, 203 } }, { 16, { 89, 321 } },
    { 18, { 331, 321 } }, { 19, { 452, 321 } }, { 20, { 573, 321 } }, { 21, { 694, 321 } }, { 22, { 815, 321 } },
    { 23, { 936, 321 } },
};

// The rings: kind 0 behind every knob with a scale, 2 the octave, 3 the waveform and the noise,
// 4 the five small knobs of the fourth row.
struct RingRow
{
    // ticks is the count the ring must report; kind picks the expected start and end angles in the
    // ring test.
    int knob, ticks, kind;
    juce::Rectangle<int> bounds;
};
// Twenty-nine rows; the ring test requires the window to hold exactly this many rings. For each
// knob that also has a scale, the ring sits 2 right and 3 down from the corner in scaleKnobs, e.g.
// knob 9 at (210, 203) has its ring at (212, 206).
const RingRow expectedRings[] = {
    { 0, 11, 0, { 91, 89, 68, 68 } },
    { 2, 11, 0, { 333, 89, 68, 68 } },
    { 3, 11, 0, { 454, 89, 68, 68 } },
    { 4, 11, 0, { 575, 89, 68, 68 } },
    { 5, 11, 0, { 696, 89, 68, 68 } },
    { 6, 11, 0, { 817, 89, 68, 68 } },
    { 7, 11, 0, { 938, 89, 68, 68 } },
    { 9, 10, 0, { 212, 206, 68, 68 } },
    { 10, 11, 0, { 333, 206, 68, 68 } },
    { 11, 11, 0, { 454, 206, 68, 68 } },
    { 12, 11, 0, { 575, 206, 68, 68 } },
    { 13, 11, 0, { 696, 206, 68, 68 } },
    { 14, 11, 0, { 817, 206, 68, 68 } },
    { 15, 11, 0, { 938, 206, 68, 68 } },
    { 16, 11, 0, { 91, 324, 68, 68 } },
    { 18, 11, 0, { 333, 324, 68, 68 } },
    { 19, 11, 0, { 454, 324, 68, 68 } },
    { 20, 11, 0, { 575, 324, 68, 68 } },
    { 21, 11, 0, { 696, 324, 68, 68 } },
    { 22, 11, 0, { 817, 324, 68, 68 } },
    { 23, 11, 0, { 938, 324, 68, 68 } },
    { 1, 4, 2, { 212, 89, 68, 68 } },
    { 8, 3, 3, { 91, 206, 68, 68 } },
    { 17, 3, 3, { 212, 324, 68, 68 } },
    { 24, 11, 4, { 170, 440, 54, 54 } },
    { 25, 11, 4, { 256, 440, 54, 54 } },
    { 26, 11, 4, { 335, 440, 54, 54 } },
    { 27, 11, 4, { 807, 440, 54, 54 } },
    { 28, 11, 4, { 886, 440, 54, 54 } },
};

// How every label of one list must look and where it must hang; one row per list, twelve in all.
struct Style
{
    L list;
    int tile;           // -1 on the window, else the effect tile (0 echo, 1 fold, 2 flanger, 3 spring)
    bool left;          // left-aligned, else centred
    // Checked for every label of the list except the "FX" label, which must be 14 high.
    float fontHeight;
    bool bold;
    // ARGB, turned into a juce::Colour for the comparison.
    juce::uint32 colour;
    bool keepsColour;   // false for the lists that the values light
};
// "FX" in fxLabels breaks its row: the test expects it bold, 14 high and in the row's colour,
// though the row says not bold and not kept.
const Style styles[] = {
    { L::scale,             -1, false, 11.0f, false, 0xff262526, false },
    { L::captions,          -1, false, 14.0f, true,  0xffc1c1c1, true },
    { L::sectionTitles,     -1, false, 15.5f, true,  0xff744444, true },
    { L::pageLabels,        -1, false, 14.0f, false, 0xffd2d2d2, false },
    { L::wheelCaptions,     -1, false, 12.5f, false, 0xffc1c1c1, true },
    { L::arpeggiatorTitles, -1, false, 12.5f, true,  0xffc1c1c1, true },
    { L::arpeggiatorNames,  -1, true,  11.0f, false, 0xffc1c1c1, false },
    { L::fxLabels,          -1, false, 12.5f, false, 0xffa9afb2, false }, // "ON" (lit); "FX" below
    { L::echoLabels,         0, false, 12.5f, true,  0xff9c9ea4, true },
    { L::foldLabels,         1, false, 12.5f, true,  0xffa9afb2, true },
    { L::flangerLabels,      2, false, 12.5f, true,  0xffc6c696, true },
    { L::springLabels,       3, false, 12.5f, true,  0xff373636, true },
};
// clang-format on

using Entry = std::tuple<std::string, int, int, int, int>;

// Flattens a label to a tuple so multisets order and compare entries by text, then x, y, width and
// height, all exact integers.
Entry entryOf (const juce::String& text, juce::Rectangle<int> r)
{
    return { text.toStdString(), r.getX(), r.getY(), r.getWidth(), r.getHeight() };
}

// One entry per line, quoted text then bounds, for the failure messages of the placement test.
std::string describe (const std::multiset<Entry>& entries)
{
    std::string s;
    for (const auto& [text, x, y, w, h] : entries)
        s += "\n  \"" + text + "\" (" + std::to_string (x) + ", " + std::to_string (y) + ", " + std::to_string (w) + ", "
           + std::to_string (h) + ")";
    return s;
}

// Every test here starts with the editor already open, so window() holds the built panel.
class PanelLabelPlaces : public EditorFixture
{
protected:
    // Runs before each test body, so no test depends on another's state.
    void SetUp() override { openEditor(); }
};

//==================================================================================================
TEST_F (PanelLabelPlaces, EveryLabelWhereTheLayoutPutsItInTheStyleOfItsList)
{
    // A multiset per list: the same text may appear more than once (two "attack", three "level"),
    // each at its own place.
    std::map<L, std::multiset<Entry>> expected;
    for (const auto& row : expectedLabels)
        expected[row.list].insert (entryOf (row.text, row.bounds));
    // The scale labels are generated rather than listed: each knob's texts at its corner plus the
    // matching offsets, all 40 x 24.
    for (const auto& scale : scaleKnobs)
    {
        // Knob 0 gets the tune texts, knob 9 the pulse-width texts, any other the plain 0 to 10.
        const auto& texts = scale.knob == 0 ? tuneTexts : (scale.knob == 9 ? pulseWidthTexts : zeroToTen);
        for (size_t i = 0; i < texts.size(); ++i)
        {
            // Knob 9 is the only one with ten texts and ten offsets; every other knob indexes the
            // eleven offsets with eleven texts.
            const auto offset = scale.knob == 9 ? tenOffsets[i] : elevenOffsets[i];
            expected[L::scale].insert (entryOf (texts[i], { scale.corner.x + offset.x, scale.corner.y + offset.y, 40, 24 }));
        }
    }

    // Each list is checked on its own; SCOPED_TRACE tags any failure below with the list's number.
    for (const auto& style : styles)
    {
        SCOPED_TRACE ("list " + std::to_string ((int) style.list));
        const auto& labels = window().getLabels (style.list);
        // Built from what the window really holds, to be diffed against the expected multiset of
        // the same list.
        std::multiset<Entry> actual;
        for (auto* label : labels)
            actual.insert (entryOf (label->getText(), label->getBounds()));

        // set_difference on sorted multisets respects counts: an entry expected twice but present
        // once lands once in missing, and a duplicate label the layout lacks lands in extra.
        std::multiset<Entry> missing, extra;
        std::set_difference (expected[style.list].begin(), expected[style.list].end(), actual.begin(), actual.end(),
                             std::inserter (missing, missing.end()));
        std::set_difference (actual.begin(), actual.end(), expected[style.list].begin(), expected[style.list].end(),
                             std::inserter (extra, extra.end()));
        EXPECT_TRUE (missing.empty()) << "not in the window:" << describe (missing);
        EXPECT_TRUE (extra.empty()) << "not in the layout:" << describe (extra);

        // Window lists hang on the window itself; an effect list must hang on its tile, which is
        // why its bounds are small tile-relative numbers.
        juce::Component* parent = &window();
        if (style.tile >= 0)
            parent = &window().getEffectTile (style.tile);
        for (auto* label : labels)
        {
            const auto text = label->getText();
            // Only this one label is singled out; "ON" in the same list follows the row.
            const bool fx = style.list == L::fxLabels && text == "FX";
            EXPECT_EQ (label->getParentComponent(), parent) << text;
            EXPECT_EQ (label->getJustificationType().getOnlyHorizontalFlags(),
                       style.left ? juce::Justification::left : juce::Justification::horizontallyCentred) << text;
            // Vertically the text sits in the middle of its label, the names too.
            EXPECT_EQ (label->getJustificationType().getOnlyVerticalFlags(), juce::Justification::verticallyCentred) << text;
            // The font of the "FX" label is checked as 14 high and bold whatever its row says.
            EXPECT_FLOAT_EQ (label->getFont().getHeight(), fx ? 14.0f : style.fontHeight) << text;
            EXPECT_EQ (label->getFont().isBold(), fx || style.bold) << text;
            // Lists that the values light change colour at run time, so their colour is checked
            // only where the row keeps it, and for "FX".
            if (style.keepsColour || fx)
                EXPECT_EQ (label->findColour (juce::Label::textColourId), juce::Colour (style.colour)) << text;
        }
    }
}

TEST_F (PanelLabelPlaces, PageLabelsReadUpwardsBesideTheirButtons)
{
    // The panel has exactly three page labels: KEYS, ARP and FX.
    const auto& labels = window().getLabels (L::pageLabels);
    ASSERT_EQ (labels.size(), 3);
    for (auto* label : labels)
    {
        // A quarter turn against the clock about the label's centre: its right end points up.
        const auto centre = label->getBounds().toFloat().getCentre();
        auto end = centre + juce::Point<float> (40.0f, 0.0f);
        auto middle = centre;
        label->getTransform().transformPoint (end.x, end.y);
        label->getTransform().transformPoint (middle.x, middle.y);
        EXPECT_NEAR (middle.x, centre.x, 1e-3f) << label->getText();
        EXPECT_NEAR (middle.y, centre.y, 1e-3f) << label->getText();
        EXPECT_NEAR (end.x, centre.x, 1e-3f) << label->getText();
        EXPECT_NEAR (end.y, centre.y - 40.0f, 1e-3f) << label->getText();
    }
}

TEST_F (PanelLabelPlaces, RingsLieBehindTheirKnobsAndTheWaveformSymbolsAboveTheirs)
{
    // The test asserts the ring count first, so each row below finds its own ring rather than one
    // ring matching twice.
    const auto& rings = window().getKnobRings();
    ASSERT_EQ (rings.size(), (int) std::size (expectedRings));
    for (const auto& row : expectedRings)
    {
        SCOPED_TRACE ("K" + std::to_string (row.knob));
        // A ring is found by its exact bounds; no ring at the row's bounds fails that row alone.
        KnobIncrements* ring = nullptr;
        for (auto* r : rings)
            if (r->getBounds() == row.bounds)
                ring = r;
        ASSERT_NE (ring, nullptr) << "no ring at " << row.bounds.toString();
        EXPECT_EQ (ring->getNumTicks(), row.ticks);
        // Kinds 2 and 3 have their own narrower arcs; kinds 0 and 4 share the full arc from -5π/4
        // to π/4.
        const auto arc = row.kind == 2 ? std::pair (-2.273450f, -0.8478200f)
                       : row.kind == 3 ? std::pair (-2.191760f, -0.9410050f)
                                       : std::pair (-5.0f * pi / 4.0f, pi / 4.0f);
        EXPECT_NEAR (ring->getStartAngle(), arc.first, 1e-5f);
        EXPECT_NEAR (ring->getEndAngle(), arc.second, 1e-5f);
        EXPECT_EQ (ring->getParentComponent(), &window());
        // A lower child index means the ring is painted before its knob, so the knob draws over
        // it.
        EXPECT_LT (window().getIndexOfChildComponent (ring), window().getIndexOfChildComponent (&window().getKnob (row.knob)));
        // Both flags start true so a false read proves the ring was set not to take clicks.
        bool clicks = true, childClicks = true;
        ring->getInterceptsMouseClicks (clicks, childClicks);
        EXPECT_FALSE (clicks);
    }

    // The three waveform symbols are checked by index (0, 1, 2) against these exact bounds in the
    // window.
    const juce::Rectangle<int> symbols[] = { { 94, 200, 13, 10 }, { 119, 189, 13, 13 }, { 143, 197, 13, 13 } };
    for (int shape = 0; shape < 3; ++shape)
        EXPECT_EQ (window().getWaveformIcon (shape).getBounds(), symbols[shape]) << "symbol " << shape;
}
} // namespace
