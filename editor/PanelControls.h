#pragma once

#include "processor/BrelixParameterTable.h"

#include <array>
#include <cstddef>

/**
    The main panel's controls by their numbers, as data: knobs K0 to K47, switches S0 to S20 and
    selectors B0 to B3, each with the parameter it is bound to, and the orders in which the window
    keeps them in its knob and switch lists. The labels, the randomizer and the window all name
    controls this way.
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

constexpr int numKnobs = 48;
constexpr int numSwitches = 21;
constexpr int numBoxes = 4;

/** Bound to no parameter (the wheels, the page buttons and the FX on/off switch). */
constexpr BrelixParameter::Index noParameter = BrelixParameter::count;

/** The parameter of a control, or noParameter (also for a number out of range). */
BrelixParameter::Index parameterOf (ControlRef control) noexcept;

/** The knob list: every knob but the two wheels (K42, K43), in the window's order. */
extern const std::array<int, 46> knobList;

/** The switch list after the top bar's power switch, which comes first in the window's list. */
extern const std::array<int, 17> switchList;

/** A knob whose steps follow a sync switch: while the switch is on (0.5 or more) the knob moves
    in 1 / divisions steps, one detent per division. */
struct SyncedKnob
{
    int knob;
    BrelixParameter::Index syncParameter;
    int divisions;
};

constexpr std::array<SyncedKnob, 3> syncedKnobs { {
    { 3, BrelixParameter::LfoSync, 24 },
    { 31, BrelixParameter::EchoSync, 20 },
    { 44, BrelixParameter::ArpeggiatorSync, 22 },
} };
} // namespace PanelControls
