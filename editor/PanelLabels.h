#pragma once

#include <JuceHeader.h>

#include "PanelControls.h"
#include "editor/SeparatorGrid.h"
#include "widgets/MarloLabel.h"

#include <array>
#include <memory>
#include <vector>

/**
    The printed text of the main panel, as data, and the rules that light it.

    Every control carries MarloLabels: section titles over the groups, a caption under each
    control, a scale of numbers around most knobs whose nearest number lights up as the knob turns,
    and clickable names for the stepped controls, of which the selected one is lit. A ring of
    ticks lies behind the knobs. The window creates the labels from the tables here (positions in
    window units, or in a tile's units for the effect tiles), keeps them in twelve lists and
    recolours them from the parameters on its refresh timer.

    Everything here runs on the message thread.
*/
namespace PanelLabels
{
using PanelControls::ControlRef;

//==================================================================================================
// Colours.
constexpr juce::uint32 litColour = 0xffffac5c;
constexpr juce::uint32 unlitColour = 0xffc1c1c1;
constexpr juce::uint32 dimmedLitColour = 0xffb3b3b3;
constexpr juce::uint32 dimmedUnlitColour = 0xff999999;

//==================================================================================================
/** The window's twelve label lists. */
enum class List
{
    scale,             ///< all tick scales and the octave and noise names
    captions,          ///< the lower-case captions of the controls
    sectionTitles,
    pageLabels,        ///< "KEYS", "ARP", "FX"
    wheelCaptions,
    arpeggiatorTitles,
    arpeggiatorNames,  ///< the arpeggiator's clickable names and rate numbers
    fxLabels,          ///< "ON" and "FX" of the FX on/off switch
    echoLabels,
    foldLabels,
    flangerLabels,
    springLabels,
    count
};

constexpr int numLists = (int) List::count;

/** Where the labels of a list live: the window, or one of the four effect tiles. */
enum class Parent
{
    window,
    echoTile,
    foldTile,
    flangerTile,
    springTile
};

/** What lies under a list's labels as the art draws it at brightness and contrast 0: the
    darkest and the lightest colour under their texts, and whether it is one of the interface
    pictures (recoloured with them) or drawn in fixed colours. */
struct Surface
{
    juce::uint32 darkest;
    juce::uint32 lightest;
    bool recoloured;
};

struct ListStyle
{
    Parent parent;
    juce::Justification justification;
    float fontHeight;
    bool bold;
    juce::uint32 colour; ///< initial text colour
    Surface surface;
};

const ListStyle& styleOf (List list) noexcept;

/** The contrast ratio of two colours, 1 to 21: (L1 + 0.05) / (L2 + 0.05) of their relative
    luminances, the lighter one's first. */
double contrastRatio (juce::Colour a, juce::Colour b) noexcept;

/** A text colour as the interface pictures recolour their pixels. */
juce::Colour recolouredLikeThePictures (juce::Colour colour, float brightness, float contrast);

/** The colour of a label of a list's fixed colour when the pictures are recoloured with
    brightness and contrast: recoloured with them, then, where that would read less clearly on
    the recoloured surface than the list's colour does at 0 / 0, moved towards white or black
    (whichever the surface leaves room for) until it reads as clearly, or as far as it can.
    Unchanged at 0 / 0 and on a surface that is not recoloured. */
juce::Colour legibleColour (juce::Colour colour, const Surface& surface, float brightness, float contrast);

/** Whether a list's labels keep the colour they were made with (the others are lit and unlit by
    the refresh). */
bool keepsItsColour (List list) noexcept;

/** The font of a label of a list ("FX" and "ON" of the FX labels differ from each other). */
juce::Font fontFor (List list, const juce::String& text);

/** A new label of a list: empty name, the text, the list's justification, font and colour, and
    the bounds. */
std::unique_ptr<MarloLabel> makeLabel (List list, const juce::String& text, juce::Rectangle<int> bounds);

//==================================================================================================
struct SectionTitle
{
    const char* text;
    juce::Rectangle<int> bounds;
};

extern const std::array<SectionTitle, 9> sectionTitles;

//==================================================================================================
/** A caption's bounds from its control's bounds (x, y, w, h):
    (x + dx, y + dy [+ h], w + dw, height), or with a fixed top. */
struct Placement
{
    enum class From
    {
        top,    ///< y + dy
        bottom, ///< y + h + dy
        fixed   ///< dy
    };

    int dx;
    From from;
    int dy;
    int dw;
    int height;

    juce::Rectangle<int> apply (juce::Rectangle<int> control) const noexcept;
};

struct Caption
{
    const char* text;
    ControlRef control;
    List list;
    Placement placement;
};

/** Every caption, title of a control, wheel caption, FX label and tile label, in creation order. */
extern const std::vector<Caption> captions;

//==================================================================================================
/** The page labels beside the page buttons (S11 KEYS, S13 ARP, S12 FX). */
struct PageLabel
{
    const char* text;
    ControlRef button;
    int page;
};

extern const std::array<PageLabel, 3> pageLabels;

/** A page label's bounds from its button's bounds: (x - 24, y + 12, 80, 30). */
juce::Rectangle<int> pageLabelBounds (juce::Rectangle<int> button) noexcept;
/** The quarter turn that makes a page label read upwards: -pi/2 about its centre. */
juce::AffineTransform pageLabelTransform (juce::Rectangle<int> labelBounds) noexcept;

//==================================================================================================
// Tick scales: 11 labels around a knob, 10 for the pulse width, each 40 x 24.

constexpr int scaleLabelWidth = 40;
constexpr int scaleLabelHeight = 24;

struct Scale
{
    int knob;
    std::vector<const char*> texts;
};

/** The knobs with a scale, in creation order. */
extern const std::vector<Scale> scales;

/** The knobs whose scales the refresh recolours, in its order (all of `scales`). */
extern const std::array<int, 21> scaleUpdateOrder;

/** The bounds of label i of an n-label scale (n is 10 or 11) from the knob's top-left corner. */
juce::Rectangle<int> scaleLabelBounds (juce::Point<int> knobTopLeft, int i, int n) noexcept;

//==================================================================================================
// Clickable names.

struct NameSet
{
    enum class Offsets
    {
        listed,        ///< offsets[i]
        columnOf20,    ///< (26, 2 + 20 i)
        columnOf23,    ///< (26, 7 + 23 i)
        upFromBottom   ///< (-1, h - 37 - 52 i), h the knob's height
    };

    enum class Values
    {
        thirdsUp,      ///< i / 3
        halvesUp,      ///< i x 0.5
        thirdsDown,    ///< 1 - i / 3
        onOffDown      ///< 1 - i
    };

    /** Which name is selected for the parameter's value. */
    enum class Selection
    {
        index,        ///< name i is the choice index i
        reversed,     ///< name i is the choice index 3 - i
        switchDown,   ///< name i is the switch state 1 - i
        crossFade     ///< the names are a scale, lit as the value passes them
    };

    ControlRef control;
    List list;
    std::vector<const char*> texts;
    Offsets offsets;
    std::array<juce::Point<int>, 4> listedOffsets;
    int width;
    Values values;
    Selection selection;
};

/** The name sets: K1 Octave, K17 Noise, K46 Mode, K45 Range, K47 Bar Reset, S19 Velocity,
    S18 Note Order and K44 Arpeggiator Rate's numbers. */
extern const std::vector<NameSet> nameSets;

/** The set of a control, or nullptr. */
const NameSet* nameSetOf (ControlRef control) noexcept;

/** Name i's bounds (height 24) from its control's bounds. */
juce::Rectangle<int> nameBounds (const NameSet& set, int i, juce::Rectangle<int> control) noexcept;

/** The normalised value a click on name i writes. */
float nameValue (const NameSet& set, int i) noexcept;

/** The name that the parameter's value selects (-1 for a cross-faded set). */
int selectedName (const NameSet& set, const juce::RangedAudioParameter& parameter);

/** The colour of a name: lit when selected, dimmed when asked (the note order under Chord). */
juce::Colour nameColour (bool selected, bool dimmed) noexcept;

/** Writes a value into a parameter inside one change gesture (begin, value, end), as a switch
    does, so hosts that record automation only inside gestures record the click. */
void writeInGesture (juce::RangedAudioParameter& parameter, float value);

/** Makes a label a clickable name that writes the value into the parameter. */
void makeClickable (MarloLabel& label, juce::RangedAudioParameter& parameter, float value);

//==================================================================================================
// The three waveform symbols above the waveform selector.

/** Symbol i's bounds from the waveform knob's top-left corner; a click sets Waveform := i x 0.5. */
juce::Rectangle<int> waveformIconBounds (juce::Point<int> knobTopLeft, int i) noexcept;

//==================================================================================================
// Knob rings.

struct Ring
{
    int knob;
    int ticks;
    int kind; ///< 0 (scale knobs), 2 (octave), 3 (waveform, noise) or 4 (the small screw knobs)
};

/** Every ring: kind 0 for the knobs with a scale, then the octave, waveform and noise rings and
    the five screw knobs. */
extern const std::vector<Ring> rings;

/** The arc of a kind: start and end angle in radians. */
std::pair<float, float> ringArc (int kind) noexcept;

/** A ring's bounds from its knob's bounds. */
juce::Rectangle<int> ringBounds (int kind, juce::Rectangle<int> knob) noexcept;

/** A new ring for a knob: the tick count, the arc of its kind, buffered, taking no clicks. */
std::unique_ptr<KnobIncrements> makeRing (const Ring& ring, juce::Rectangle<int> knobBounds);

//==================================================================================================
// Lighting.

/** How much tick label i of n is lit by a normalised value: 1 at its own place, falling to 0 one
    place away, so between two labels both are partly lit. */
float tickBrightness (int i, int n, float value) noexcept;

/** The brightness of every label of an n-label scale for a value. */
std::vector<float> ticksLitBy (float value, int n);

/** Unlit blended towards lit by a brightness of 0..1. */
juce::Colour tickColour (float brightness) noexcept;

/** The labels of one scale with the value they show (-1 before the first showing). */
struct TickSet
{
    juce::Array<MarloLabel*> labels;
    float lastShown = -1.0f;
};

/** Recolours a scale for a value; nothing happens when the value is the one shown, unless forced.
    Returns whether it recoloured. */
bool highlightTickLabels (TickSet& set, float value, bool force);

/** The labels of one name set with the name they show (-1 before the first showing). */
struct NameSetLabels
{
    juce::Array<MarloLabel*> labels;
    int lastShown = -1;
    int lastDimmed = -1;
};

/** Lights the selected name and unlights the others (dimmed on request); nothing happens when the
    selection is the one shown, unless forced. Returns whether it recoloured. */
bool highlightName (NameSetLabels& set, int selected, bool dimmed, bool force);
} // namespace PanelLabels
