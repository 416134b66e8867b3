/*
 * Holds one fixed table of the instrument's parameters as plain compile-time constants: each row
 * gives the name a host lists, the identifier and the text shown at the default value, and a row's
 * position stands for the parameter's place in the host's order. Because the rows are constexpr
 * pointers to string literals, the table needs no set-up at run time and any test can walk it by
 * index.
 */
#pragma once

// What a host sees of the instrument's parameters at their defaults, in host order. Shared by the
// processor tests and the host-level tests (which see the same parameters through the plug-in
// wrappers), so it includes nothing.

namespace expected
{
// One parameter as three C strings; each points at a string literal with static storage, so
// nothing is copied, owned or freed.
struct ParameterRow
{
    // The display name; it often differs from the identifier only by spaces ("Filter Frequency"
    // beside "FilterFrequency"), but some names have none ("PulseWidth", "GlideLegato").
    const char* name;
    const char* id;
    // The exact text at the default, units and case included: "off" and "OFF", "0 st" and "1.62Hz"
    // stand side by side, so any comparison by string equality depends on every character and
    // space.
    const char* defaultText;
};

// Sizes the array below: more initialisers than this count fails to compile, while fewer would
// leave trailing rows zero-filled with null pointers, so a new parameter needs a new row and a new
// count together.
constexpr int numParameters = 69;

// Rows run in the order written; the last, "Bypass", is the 69th and so sits at index 68.
constexpr ParameterRow parameters[numParameters] = {
    { "Tune", "Tune", "0 st" },
    { "Octave", "Octave", "8'" },
    { "Vibrato", "Vibrato", "0%" },
    { "LFO Speed", "LFOSpeed", "1.62Hz" },
    { "LFO Wave", "LFOWave", "SINE" },
    { "LFO Sync", "LFOSync", "off" },
    { "Filter Frequency", "FilterFrequency", "100%" },
    { "Filter Resonance", "FilterResonance", "0%" },
    { "Filter LFO", "FilterLFO", "0%" },
    { "Filter Envelope Level", "FilterEnvelopeLevel", "0%" },
    { "Filter Velocity", "FilterVelocity", "off" },
    { "Filter Envelope Attack", "FilterEnvelopeAttack", "0%" },
    { "Filter Envelope Decay", "FilterEnvelopeDecay", "100%" },
    { "Filter Envelope Sustain", "FilterEnvelopeSustain", "100%" },
    { "Filter Envelope Release", "FilterEnvelopeRelease", "0%" },
    { "Waveform", "Waveform", "SAW" },
    { "PulseWidth", "PulseWidth", "27.5%" },
    { "PWM", "PWM", "0%" },
    { "Oscillator Level", "OscillatorLevel", "50%" },
    { "Glide", "Glide", "0%" },
    { "GlideLegato", "GlideLegato", "on" },
    { "Noise", "Noise", "OFF" },
    { "NoiseLevel", "NoiseLevel", "0%" },
    { "MM5837", "MM5837", "on" },
    { "Suboscillator", "Suboscillator", "OFF" },
    { "Suboscillator Level", "SuboscillatorLevel", "50%" },
    { "Output Volume", "OutputVolume", "50%" },
    { "Velocity", "Velocity", "100%" },
    { "Legato", "Legato", "off" },
    { "Amp Envelope Attack", "AmpEnvelopeAttack", "0%" },
    { "Amp Envelope Decay", "AmpEnvelopeDecay", "100%" },
    { "Amp Envelope Sustain", "AmpEnvelopeSustain", "100%" },
    { "Amp Envelope Release", "AmpEnvelopeRelease", "0%" },
    { "Saw Shape", "SawShape", "0.55" },
    { "Filter Key Tracking", "FilterKeyTracking", "0%" },
    { "Oversampling", "Oversampling", "off" },
    { "Key Priority", "KeyPriority", "LOWEST" },
    { "Polyphonic", "Polyphonic", "off" },
    { "Pitch Bend Range", "PitchBendRange", "0" },
    { "ModWheel Vibrato", "ModWheelVibrato", "100%" },
    { "ModWheel Filter", "ModWheelFilter", "0%" },
    { "Fold Amount", "FoldAmount", "50%" },
    { "Fold Mix", "FoldMix", "50%" },
    { "Fold AutoGain", "FoldAutoGain", "on" },
    { "Fold Enable", "FoldEnable", "off" },
    { "Echo Rate", "EchoRate", "1/8" },
    { "Echo Feedback", "EchoFeedback", "50%" },
    { "Echo Mix", "EchoMix", "50%" },
    { "Echo Sync", "EchoSync", "on" },
    { "Echo Enable", "EchoEnable", "off" },
    { "Spring PreDelay", "SpringPreDelay", "0 ms" },
    { "Spring Tone", "SpringTone", "50%" },
    { "Spring Mix", "SpringMix", "50%" },
    { "Spring Enable", "SpringEnable", "off" },
    { "Flanger Rate", "FlangerRate", "0.45Hz" },
    { "Flanger Regen", "FlangerRegen", "off" },
    { "Flanger Mix", "FlangerMix", "50%" },
    { "Flanger Enable", "FlangerEnable", "off" },
    { "Arpeggiator Mode", "ArpeggiatorMode", "UP" },
    { "Arpeggiator Range", "ArpeggiatorRange", "1 OCT" },
    { "Arpeggiator Bar Reset", "ArpeggiatorBarReset", "OFF" },
    { "Arpeggiator Rate", "ArpeggiatorRate", "1/4" },
    { "Arpeggiator Sync", "ArpeggiatorSync", "on" },
    { "Arpeggiator Enable", "ArpeggiatorEnable", "off" },
    { "Arpeggiator Hold", "ArpeggiatorHold", "off" },
    { "Arpeggiator Note Order", "ArpeggiatorNoteOrder", "PITCH" },
    { "Arpeggiator Velocity", "ArpeggiatorVelocity", "LAST" },
    { "Arpeggiator Chord", "ArpeggiatorChord", "off" },
    { "Bypass", "Bypass", "on" },
};
} // namespace expected
