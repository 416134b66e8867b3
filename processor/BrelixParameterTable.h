#pragma once

/**
    The instrument's 69 host parameters, in host order, as data: the processor builds its
    parameter list by walking this table.
*/
namespace BrelixParameter
{
enum Index : int
{
    Tune, Octave, Vibrato, LfoSpeed, LfoWave, LfoSync,
    FilterFrequency, FilterResonance, FilterLfo, FilterEnvelopeLevel, FilterVelocity,
    FilterEnvelopeAttack, FilterEnvelopeDecay, FilterEnvelopeSustain, FilterEnvelopeRelease,
    Waveform, PulseWidth, Pwm, OscillatorLevel, Glide, GlideLegato, Noise, NoiseLevel, Mm5837,
    Suboscillator, SuboscillatorLevel, OutputVolume, Velocity, Legato,
    AmpEnvelopeAttack, AmpEnvelopeDecay, AmpEnvelopeSustain, AmpEnvelopeRelease,
    SawShape, FilterKeyTracking, Oversampling, KeyPriority, Polyphonic, PitchBendRange,
    ModWheelVibrato, ModWheelFilter,
    FoldAmount, FoldMix, FoldAutoGain, FoldEnable,
    EchoRate, EchoFeedback, EchoMix, EchoSync, EchoEnable,
    SpringPreDelay, SpringTone, SpringMix, SpringEnable,
    FlangerRate, FlangerRegen, FlangerMix, FlangerEnable,
    ArpeggiatorMode, ArpeggiatorRange, ArpeggiatorBarReset, ArpeggiatorRate, ArpeggiatorSync,
    ArpeggiatorEnable, ArpeggiatorHold, ArpeggiatorNoteOrder, ArpeggiatorVelocity, ArpeggiatorChord,
    Bypass,
    count
};

enum class Kind
{
    floatUnit,    ///< float parameter whose range and texts come from a unit type
    floatOwnText, ///< float parameter on 0..1 with one of the processor's own text functions
    boolean,
    choice
};

/** The processor's own text functions of float parameters. */
enum class OwnText
{
    none, tune, lfoSpeed, pulseWidth, sawShape, echoRate, springPreDelay, arpeggiatorRate
};

/** How the parameter bridge turns a host parameter's value into its engine parameter's value. */
enum class EngineCurve
{
    none,         ///< not sent row by row: an effect setting, or one of the bridge's special rows
    knob,         ///< the knob scale, 10 × the normalised value
    unit,         ///< the normalised value as it is
    index,        ///< a choice's index
    onOff,        ///< a boolean as 0 or 1
    tune,         ///< semitones (see the shared curves)
    sawShape,     ///< the saw's ramp width (see the shared curves)
    lfoShape,     ///< the LFO wave menu's index in the engine's numbering
    plainPercent  ///< the plain value (-100..100) in hundredths, read from the parameter's atomic value
};

struct Row
{
    const char* name;     ///< display name; the parameter ID is this without spaces
    Kind kind;
    int unit;             ///< unit type of a floatUnit row
    float minimum;
    float maximum;
    float defaultValue;   ///< normalised (booleans: 0 or 1)
    OwnText text;
    const char* options;  ///< choices, or a boolean's off and on labels, separated by '|'
    int engineIndex = -1; ///< the engine parameter this row sets through its curve, -1 none
    EngineCurve curve = EngineCurve::none;

    /** This row, sending its value to an engine parameter through a curve. */
    constexpr Row to (int engineParameter, EngineCurve engineCurve) const
    {
        Row row = *this;
        row.engineIndex = engineParameter;
        row.curve = engineCurve;
        return row;
    }
};

extern const Row table[count];
} // namespace BrelixParameter
