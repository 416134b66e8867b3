/*
 * Fills in the main panel's layout tables: 48 knob rows, 21 switch rows and 4 selector rows,
 * followed by the index lists that pick and order them. A widget's number (K, S or B) is its row's
 * position in its table. The header's numbered constants and every index list here point into the
 * tables by that position, so inserting or moving a row shifts the numbers of all later rows, and
 * those references have to move with it. Rows placed on a tile give x and y in that tile's
 * coordinates; all other rows use window units.
 */
#include "MainPanelLayout.h"

#include "processor/BrelixParameterTable.h"
#include "widgets/SharedData.h"

namespace MainPanelLayout
{
namespace
{
namespace bp = BrelixParameter;
namespace img = SharedImageSlot;

// The value bubble sits 37 units above most knobs, 21 above the small ones of row 4 and the effects'.
constexpr int high = 42;
// Used by row 4's screw knobs and by every effect-tile knob. All other rows, including the wheels
// and the arpeggiator widgets, use high.
constexpr int low = 26;
} // namespace

// clang-format off
const KnobRow knobs[numKnobs] = {
    // Row 1
    { bp::Tune,                   img::redKnob,    129,  89,  86, onWindow, high },
    { bp::Octave,                 img::fourStepKnob, 4, 210,  86, onWindow, high },
    { bp::Vibrato,                img::yellowKnob, 129, 331,  86, onWindow, high },
    { bp::LfoSpeed,               img::yellowKnob, 129, 452,  86, onWindow, high },
    { bp::FilterFrequency,        img::whiteKnob,  129, 573,  86, onWindow, high },
    { bp::FilterResonance,        img::whiteKnob,  129, 694,  86, onWindow, high },
    { bp::FilterLfo,              img::yellowKnob, 129, 815,  86, onWindow, high },
    { bp::FilterEnvelopeLevel,    img::blueKnob,   129, 936,  86, onWindow, high },
    // Row 2
    { bp::Waveform,               img::threeStepKnob, 3, 89, 203, onWindow, high },
    { bp::PulseWidth,             img::redKnob,    129, 210, 203, onWindow, high },
    { bp::Pwm,                    img::redKnob,    129, 331, 203, onWindow, high },
    { bp::OscillatorLevel,        img::redKnob,    129, 452, 203, onWindow, high },
    { bp::FilterEnvelopeAttack,   img::blueKnob,   129, 573, 203, onWindow, high },
    { bp::FilterEnvelopeDecay,    img::blueKnob,   129, 694, 203, onWindow, high },
    { bp::FilterEnvelopeSustain,  img::blueKnob,   129, 815, 203, onWindow, high },
    { bp::FilterEnvelopeRelease,  img::blueKnob,   129, 936, 203, onWindow, high },
    // Row 3
    { bp::Glide,                  img::redKnob,    129,  89, 321, onWindow, high },
    { bp::Noise,                  img::threeStepKnobGreen, 3, 210, 321, onWindow, high },
    { bp::NoiseLevel,             img::greenKnob,  129, 331, 321, onWindow, high },
    { bp::OutputVolume,           img::redKnob,    129, 452, 321, onWindow, high },
    { bp::AmpEnvelopeAttack,      img::blueKnob,   129, 573, 321, onWindow, high },
    { bp::AmpEnvelopeDecay,       img::blueKnob,   129, 694, 321, onWindow, high },
    { bp::AmpEnvelopeSustain,     img::blueKnob,   129, 815, 321, onWindow, high },
    { bp::AmpEnvelopeRelease,     img::blueKnob,   129, 936, 321, onWindow, high },
    // Row 4
    { bp::SuboscillatorLevel,     img::screwKnob,  129, 160, 427, onWindow, low },
    { bp::Velocity,               img::screwKnob,  129, 246, 427, onWindow, low },
    { bp::FilterVelocity,         img::screwKnob,  129, 325, 427, onWindow, low },
    { bp::SawShape,               img::screwKnob,  129, 797, 427, onWindow, low },
    { bp::FilterKeyTracking,      img::screwKnob,  129, 876, 427, onWindow, low },
    // Effect tiles
    { bp::FoldAmount,             img::waveKnob,   129,  34,  52, foldTile, low },
    { bp::FoldMix,                img::waveKnob,   129,  98,  52, foldTile, low },
    { bp::EchoRate,               img::echoKnob,   129,  28,  47, echoTile, low },
    { bp::EchoFeedback,           img::echoKnob,   129,  91,  47, echoTile, low },
    { bp::EchoMix,                img::echoKnob,   129, 154,  47, echoTile, low },
    { bp::SpringPreDelay,         img::springKnob, 129,  38,  52, springTile, low },
    { bp::SpringTone,             img::springKnob, 129,  98,  52, springTile, low },
    { bp::SpringMix,              img::springKnob, 129, 158,  52, springTile, low },
    { bp::FlangerRate,            img::flangeKnob, 129,  35,  50, flangerTile, low },
    { bp::FlangerRegen,           img::flangeKnob, 129,  98,  50, flangerTile, low },
    { bp::FlangerMix,             img::flangeKnob, 129, 161,  50, flangerTile, low },
    // Wheel section: the two small knobs sit under the wheels (filter under the pitch wheel).
    { bp::ModWheelVibrato,        img::tinyKnob,   129, 123, 660, onWindow, high },
    { bp::ModWheelFilter,         img::tinyKnob,   129,  87, 660, onWindow, high },
    { noParameter,                img::wheel,      129,  85, 538, onWindow, high },
    { noParameter,                img::wheel,      129, 121, 538, onWindow, high },
    // Arpeggiator
    { bp::ArpeggiatorRate,        img::sliderAll,  129, 648, 559, onWindow, high },
    { bp::ArpeggiatorRange,       img::fourWaySwitch, 4, 576, 593, onWindow, high },
    { bp::ArpeggiatorMode,        img::fourWaySwitch, 4, 386, 593, onWindow, high },
    { bp::ArpeggiatorBarReset,    img::fourWaySwitch, 4, 481, 593, onWindow, high },
};

// The three page buttons and the FX on/off switch carry noParameter and are reached by their own
// numbers, 11 to 14. All four stomp switches share the position (32, 24), but each one sits on a
// different tile.
const SwitchRow switches[numSwitches] = {
    { bp::LfoSync,                img::syncOff,       img::syncOn,       517,  73, onWindow },
    { bp::Polyphonic,             img::buttonOff,     img::buttonOn,     567, 454, onWindow },
    { bp::Legato,                 img::buttonOff,     img::buttonOn,     611, 454, onWindow },
    { bp::GlideLegato,            img::buttonOff,     img::buttonOn,     655, 454, onWindow },
    { bp::Mm5837,                 img::buttonOff,     img::buttonOn,     972, 454, onWindow },
    { bp::FoldAutoGain,           img::waveButtonOff, img::waveButtonOn, 171,  66, foldTile },
    { bp::FoldEnable,             img::stompOff,      img::stompOn,       32,  24, foldTile },
    { bp::EchoSync,               img::syncOff,       img::syncOn,        19,  48, echoTile },
    { bp::EchoEnable,             img::stompOff,      img::stompOn,       32,  24, echoTile },
    { bp::SpringEnable,           img::stompOff,      img::stompOn,       32,  24, springTile },
    { bp::FlangerEnable,          img::stompOff,      img::stompOn,       32,  24, flangerTile },
    { noParameter,                img::keysOff,       img::keysOn,        43, 538, onWindow },  // KEYS
    { noParameter,                img::keysOff,       img::keysOn,        43, 650, onWindow },  // FX
    { noParameter,                img::keysOff,       img::keysOn,        43, 594, onWindow },  // ARP
    { noParameter,                img::fxOff,         img::fxOn,          83, 591, onWindow },  // FX on/off
    { bp::ArpeggiatorEnable,      img::orangeOff,     img::orangeOn,     216, 576, onWindow },
    { bp::ArpeggiatorSync,        img::syncOff,       img::syncOn,       701, 546, onWindow },
    { bp::ArpeggiatorHold,        img::yellowOff,     img::yellowOn,     301, 576, onWindow },
    { bp::ArpeggiatorNoteOrder,   img::twoWayOff,     img::twoWayOn,     848, 603, onWindow },
    { bp::ArpeggiatorVelocity,    img::twoWayOff,     img::twoWayOn,     753, 603, onWindow },
    { bp::ArpeggiatorChord,       img::whiteOff,      img::whiteOn,      938, 576, onWindow },
};

// Following the header's format, LfoWave's string holds 8 pieces, 6 of them items and 2 "-"
// separators, and PitchBendRange holds 13 items, 0 to 12. For Suboscillator the box is at y 454
// and 21 high, so the selector goes at y 453 and is 22 high.
const BoxRow boxes[numBoxes] = {
    { bp::Suboscillator,  86, 454, 69, 21, "off|-1 oct|-2 oct|-3 oct" },
    { bp::KeyPriority,   420, 454, 69, 21, "lowest|highest|last" },
    { bp::PitchBendRange, 499, 454, 49, 21, "0|1|2|3|4|5|6|7|8|9|10|11|12" },
    { bp::LfoWave,       716, 454, 76, 21, "sine|triangle|square|-|saw up|saw down|-|s&h" },
};
// clang-format on

const int knobList[46] = { 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                           16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 41, 40, 46,
                           47, 45, 44, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39 };

// knobList above keeps rows 0 to 28 in order, then puts the wheel-section knobs (41, 40) and the
// arpeggiator knobs (46, 47, 45, 44) left to right by x, then the tile knobs 29 to 39. This list
// likewise orders the arpeggiator switches by x: 15 at 216, 17 at 301, 16 at 701, 19 at 753, 18 at
// 848, 20 at 938. It leaves out 11 to 14 and puts each tile's enable switch before its other
// switch (6 before 5, 8 before 7).
const int switchList[17] = { 0, 1, 2, 3, 4, 15, 17, 16, 19, 18, 20, 6, 5, 8, 7, 9, 10 };

// Same order as in knobList, left to right: Mode (46) at x 386, BarReset (47) at 481, Range (45)
// at 576, Rate (44) at 648.
const int arpKnobs[4] = { 46, 47, 45, 44 };
// The arpeggiator switches, in the order switchList keeps them.
const int arpSwitches[6] = { 15, 17, 16, 19, 18, 20 };
// The two wheels first (42 at x 85, 43 at x 121), then the filter knob 41 under the pitch wheel
// and the vibrato knob 40 under the mod wheel.
const int wheelSectionKnobs[4] = { 42, 43, 41, 40 };
} // namespace MainPanelLayout
