/*
 * Describes the engine's parameters in one compile-time table. The Index enum names each position,
 * and rows holds one EngineParameterRow per index in the same order, so rows[OCTAVE] is the OCTAVE
 * row. Each row gives an identifier string, the clamping range, whether the value is a truncated
 * whole-number selector, and the default; every default lies inside its row's range. A new
 * parameter needs an enum name and a row at the same position.
 */
#pragma once

namespace marlo
{
/**
    The voice engine's 53 parameters, in knob units (mostly 0 to 10).

    The engine clamps every written value to its row's minimum and maximum; stepped rows are
    whole-number selectors that the engine truncates. Indices 42 and above belong to the
    arpeggiator.

    OCTAVE shifts the pitch by (value x 12 - 24) semitones: 2 is concert pitch (MIDI note 69 at
    440 Hz with TUNE 0), 0 and 1 are two and one octaves down, 3 one octave up.
*/
namespace EngineParameter
{
// Values run from 0 upward with no gaps, so each name serves directly as an index into rows.
enum Index : int
{
    TUNE = 0, OCTAVE, VIBRATO, SPEED, FREQUENCY, RESONANCE, LFO, ENVLEVEL, WAVEFORM, PULSEWIDTH,
    PWM, OSCLEVEL, ATTACKF, DECAYF, SUSTAINF, RELEASEF, GLIDE, NOISE, NLEVEL, VOLUME,
    ATTACKA, DECAYA, SUSTAINA, RELEASEA, GLIDEMODE, MM5837, SUBOSC, LSHAPE, LSYNC, PRIORITY,
    BENDRANGE, VSAW, SYNCSPEED, UPSAMPLED, TRIGFIRST, VELOCITY, VEL2CUTOFF, SUBOSCLEVEL, MW, MWF,
    MWFLFO, FKEYTRACK, ARPACTIVE, ARPSYNC, ARPHOLD, ARPVELMODE, ARPDIRECTION, ARPORDER, ARPOCT, ARPSTEP,
    ARPSPEED, ARPRESET, ARPBPM,
    // count follows the last name, so it equals the number of parameters (53) and sizes the table.
    count
};
} // namespace EngineParameter

struct EngineParameterRow
{
    // Spelled as the enum name, e.g. "ARPBPM" at index ARPBPM.
    const char* id;
    float minimum;
    float maximum;
    // When true the engine truncates a written value to a whole number, so 2.7 on WAVEFORM selects
    // 2.
    bool stepped;
    // OCTAVE's default of 1 gives 1 x 12 - 24 = -12 semitones, one octave below concert pitch.
    float defaultValue;
};

struct EngineParameterTable
{
    static constexpr int size = EngineParameter::count;
    // Taken from the enum, so it moves with it if names are inserted before ARPACTIVE.
    static constexpr int firstArpeggiatorIndex = EngineParameter::ARPACTIVE;

    // Sized by count: a surplus initializer fails to compile, while a missing one would leave
    // trailing rows zero-filled with a null id.
    static constexpr EngineParameterRow rows[size] = {
        { "TUNE", -5.0f, 5.0f, false, 0.0f },
        { "OCTAVE", 0.0f, 3.0f, true, 1.0f },
        { "VIBRATO", 0.0f, 10.0f, false, 0.0f },
        { "SPEED", 0.0f, 10.0f, false, 0.0f },
        { "FREQUENCY", 0.0f, 10.0f, false, 10.0f },
        { "RESONANCE", 0.0f, 10.0f, false, 0.0f },
        { "LFO", 0.0f, 10.0f, false, 0.0f },
        { "ENVLEVEL", 0.0f, 10.0f, false, 0.0f },
        { "WAVEFORM", 0.0f, 2.0f, true, 0.0f },
        { "PULSEWIDTH", 0.0f, 1.0f, false, 0.5f },
        { "PWM", 0.0f, 10.0f, false, 0.0f },
        { "OSCLEVEL", 0.0f, 10.0f, false, 5.0f },
        { "ATTACKF", 0.0f, 10.0f, false, 0.0f },
        { "DECAYF", 0.0f, 10.0f, false, 0.0f },
        { "SUSTAINF", 0.0f, 10.0f, false, 10.0f },
        { "RELEASEF", 0.0f, 10.0f, false, 0.0f },
        { "GLIDE", 0.0f, 10.0f, false, 0.0f },
        { "NOISE", 0.0f, 2.0f, true, 0.0f },
        { "NLEVEL", 0.0f, 10.0f, false, 0.0f },
        { "VOLUME", 0.0f, 10.0f, false, 5.0f },
        { "ATTACKA", 0.0f, 10.0f, false, 0.0f },
        { "DECAYA", 0.0f, 10.0f, false, 0.0f },
        { "SUSTAINA", 0.0f, 10.0f, false, 10.0f },
        { "RELEASEA", 0.0f, 10.0f, false, 0.0f },
        { "GLIDEMODE", 0.0f, 1.0f, true, 0.0f },
        { "MM5837", 0.0f, 1.0f, true, 0.0f },
        { "SUBOSC", 0.0f, 3.0f, true, 0.0f },
        { "LSHAPE", 0.0f, 5.0f, true, 0.0f },
        { "LSYNC", 0.0f, 1.0f, true, 0.0f },
        { "PRIORITY", 0.0f, 3.0f, true, 1.0f },
        { "BENDRANGE", 0.0f, 12.0f, true, 2.0f },
        { "VSAW", 0.1f, 1.0f, false, 0.5f },
        { "SYNCSPEED", 0.0f, 24.0f, true, 0.0f },
        { "UPSAMPLED", 0.0f, 1.0f, true, 0.0f },
        { "TRIGFIRST", 0.0f, 1.0f, true, 0.0f },
        { "VELOCITY", 0.0f, 1.0f, false, 0.0f },
        { "VEL2CUTOFF", -1.0f, 1.0f, false, 0.0f },
        { "SUBOSCLEVEL", 0.0f, 10.0f, false, 0.0f },
        { "MW", 0.0f, 10.0f, false, 0.0f },
        { "MWF", 0.0f, 10.0f, false, 0.0f },
        { "MWFLFO", 0.0f, 1.0f, true, 0.0f },
        { "FKEYTRACK", 0.0f, 1.0f, false, 0.0f },
        { "ARPACTIVE", 0.0f, 1.0f, true, 0.0f },
        { "ARPSYNC", 0.0f, 2.0f, true, 0.0f },
        { "ARPHOLD", 0.0f, 1.0f, true, 0.0f },
        { "ARPVELMODE", 0.0f, 1.0f, true, 0.0f },
        { "ARPDIRECTION", 0.0f, 3.0f, true, 0.0f },
        { "ARPORDER", 0.0f, 2.0f, true, 0.0f },
        { "ARPOCT", 0.0f, 3.0f, true, 0.0f },
        { "ARPSTEP", 0.0f, 23.0f, true, 0.0f },
        { "ARPSPEED", 1.0f, 25.0f, false, 2.0f },
        { "ARPRESET", 0.0f, 3.0f, true, 0.0f },
        { "ARPBPM", 30.0f, 240.0f, false, 120.0f },
    };
};
} // namespace marlo
