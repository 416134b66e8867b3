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
};

extern const Row table[count];
} // namespace BrelixParameter
