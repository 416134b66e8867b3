#pragma once

#include <JuceHeader.h>

/**
    Where the main panel's widgets go, as data: every knob (K0 to K47), switch (S0 to S20) and
    selector (B0 to B3) with its parameter, its pictures and its place, in window units (the
    window is 1100 x 715). A knob shows one frame of its filmstrip at half the frame's pixel size,
    a switch its picture at half size, so sizes follow from the pictures.

    The effects' controls sit on the tiles of the effect-order strip, in the tile's own
    coordinates, so they move with their tile when the order changes.

    The lists that the window walks (knob list, switch list, page groups) are given here as index
    lists in the order the window keeps them.
*/
namespace MainPanelLayout
{
/** A widget's place: on the window itself, or on one effect's tile (by effect number). */
enum Place : int
{
    onWindow = -1,
    echoTile = 0,
    foldTile = 1,
    flangerTile = 2,
    springTile = 3
};

/** The knob and switch rows of widgets that have no parameter. */
constexpr int noParameter = -1;

struct KnobRow
{
    int parameter;  ///< host-order index, or noParameter (the wheels)
    int picture;    ///< shared image slot of the filmstrip
    int frames;     ///< frame count; 3 and 4 are choice knobs whose frame is the parameter's index
    int x, y;
    int place;
    int bubbleRise; ///< the value bubble's top lies this much less 5 above the knob's top
};

struct SwitchRow
{
    int parameter;  ///< host-order index, or noParameter (page buttons and the FX on/off switch)
    int normalPicture, downPicture;
    int x, y;
    int place;
};

struct BoxRow
{
    int parameter;
    int x, y, width, height;  ///< the rounded box behind the selector; the selector is 1 higher and 22 high
    const char* items;        ///< item texts separated by '|'; "-" stands for a separator
};

constexpr int numKnobs = 48;
constexpr int numSwitches = 21;
constexpr int numBoxes = 4;

extern const KnobRow knobs[numKnobs];
extern const SwitchRow switches[numSwitches];
extern const BoxRow boxes[numBoxes];

/** Knobs and switches the window treats on their own. */
enum : int
{
    lfoSpeedKnob = 3,
    echoRateKnob = 31,
    modWheelVibratoKnob = 40,
    modWheelFilterKnob = 41,
    pitchWheel = 42,
    modWheel = 43,
    arpeggiatorRateKnob = 44,

    keysPageButton = 11,
    fxPageButton = 12,
    arpPageButton = 13,
    fxOnOffSwitch = 14,
    arpeggiatorNoteOrderSwitch = 18
};

/** The knob list: every knob but the two wheels. */
extern const int knobList[46];
/** The main panel's part of the switch list (the top bar's bypass switch goes first). */
extern const int switchList[17];

/** The knobs and switches of the arpeggiator page (with its frame). */
extern const int arpKnobs[4];
extern const int arpSwitches[6];
/** The knobs of the wheel section (with its outline), shown on the keys and arpeggiator pages. */
extern const int wheelSectionKnobs[4];

// Decorations and page areas.
inline const juce::Rectangle<int> linkBounds { 618, 444, 53, 8 };
inline const juce::Rectangle<int> modLinkBounds { 77, 538, 80, 166 };
inline const juce::Rectangle<int> arpeggiatorFrameBounds { 189, 538, 833, 166 };
inline const juce::Rectangle<int> fxPanelBounds { 116, 533, 932, 178 };
inline const juce::Rectangle<int> effectOrderStripBounds { 122, 541, 919, 175 };
inline const juce::Rectangle<int> keyboardBounds { 160, 537, 899, 168 };

/** The tile of the effect in a slot of the strip, in the strip's coordinates. */
inline juce::Rectangle<int> effectTileBounds (int slot) { return { slot * 230 - 6, 5, 230, 152 }; }
} // namespace MainPanelLayout
