#pragma once

#include "editor/MainPanelLayout.h"
#include "editor/SyncedRateDetents.h"
#include "processor/BrelixParameterTable.h"

#include <array>
#include <cstddef>

/**
    The main panel's controls by their numbers: knobs K0 to K47, switches S0 to S20 and
    selectors B0 to B3, each with the parameter it is bound to (read from MainPanelLayout's
    tables), and the orders in which the window keeps them in its knob and switch lists. The
    labels, the randomizer and the window all name controls this way.
*/
namespace PanelControls
{
enum class Kind
{
    knob,
    toggle,
    box
};

/** One control of the panel: K, S or B and its number. */
struct ControlRef
{
    Kind kind;
    int number;

    constexpr bool operator== (const ControlRef& other) const noexcept { return kind == other.kind && number == other.number; }
};

constexpr ControlRef knob (int n) noexcept { return { Kind::knob, n }; }
constexpr ControlRef toggle (int n) noexcept { return { Kind::toggle, n }; }
constexpr ControlRef box (int n) noexcept { return { Kind::box, n }; }

constexpr int numKnobs = MainPanelLayout::numKnobs;
constexpr int numSwitches = MainPanelLayout::numSwitches;
constexpr int numBoxes = MainPanelLayout::numBoxes;

/** Bound to no parameter (the wheels, the page buttons and the FX on/off switch). */
constexpr BrelixParameter::Index noParameter = BrelixParameter::count;

/** The parameter of a control, or noParameter (also for a number out of range). */
BrelixParameter::Index parameterOf (ControlRef control) noexcept;

/** The knob list: every knob but the two wheels (K42, K43), in the window's order. */
inline constexpr const auto& knobList = MainPanelLayout::knobList;

/** The switch list after the top bar's power switch, which comes first in the window's list. */
inline constexpr const auto& switchList = MainPanelLayout::switchList;

/** A knob whose steps follow a sync switch: while the switch is on (0.5 or more) the knob has
    one detent per note division. */
struct SyncedKnob
{
    int knob;
    BrelixParameter::Index syncParameter;
    SyncedRateDetents detents;
};

/** LFO Speed, Echo Rate and Arpeggiator Rate. */
extern const std::array<SyncedKnob, 3> syncedKnobs;
} // namespace PanelControls
