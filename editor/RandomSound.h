#pragma once

#include <JuceHeader.h>

#include "processor/BrelixParameterTable.h"

#include <optional>
#include <vector>

class BrelixProcessor;

/**
    One press of the randomizer: a new value for every control that takes part, all drawn before
    anything is applied, so the window can set each control exactly once.

    What moves: the knobs of the knob list (most on multiples of 0.01, some in ranges of their own:
    output volume at least half, attacks in the lower 35 %, sustains in the upper half, vibrato at
    most 0.3), the octave, waveform and noise selectors and the arpeggiator's mode, range and bar
    reset, and every switch. What never moves: Tune, the wheels, the four drop-down selectors, the
    power switch and every locked control. The tempo-synced knobs (LFO Speed, Echo Rate,
    Arpeggiator Rate) land on a division of the sync state their switch ends in.

    Applying it (message thread): the window sets each knob's slider value and each switch's toggle
    state with synchronous notification, so its own listeners write the parameters as for any other
    change; the switches go first, so the synced knobs' steps follow the sync switches before the
    knob values are set. The six choice parameters are written by applyChoices.
*/
struct RandomSound
{
    struct Setting
    {
        BrelixParameter::Index parameter;
        float value;
    };

    std::vector<Setting> knobs;    ///< slider values (normalised parameter values), in knob-list order
    std::vector<Setting> switches; ///< 0 or 1, in switch-list order
    std::vector<Setting> choices;  ///< normalised values of the choice parameters, in drawing order

    /** Draws a new sound from the generator. A control counts as locked when its parameter's
        display name is in lockedNames (the names of the widgets whose lock is set). */
    static RandomSound draw (const BrelixProcessor& processor, const juce::StringArray& lockedNames, juce::Random& random);

    /** Writes each choice value through setValueNotifyingHost inside its own change gesture, so the
        host hears of it and the change callback passes it on to the engine. */
    void applyChoices (BrelixProcessor& processor) const;

    /** The value drawn for a parameter, if it moves. */
    std::optional<float> valueFor (BrelixParameter::Index parameter) const;
};
