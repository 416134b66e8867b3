/*
 * Describes every host parameter as one constant Row, in the order of the Index enum, since the
 * table is read by that index and sized by its count. Small constexpr helpers fill in a row's
 * kind, range, default and option labels. Row::to then links a row to one engine parameter and the
 * curve the parameter bridge applies to it. Rows left without to keep engine index -1 and curve
 * none, so the bridge's loop passes over them; the processor sets those itself after the loop, or
 * hands them to the arpeggiator or the effects.
 */
#include "BrelixParameterTable.h"

#include "engine/voice/EngineParameterTable.h"

namespace BrelixParameter
{
namespace
{
namespace ep = marlo::EngineParameter;

// A float on the normalised 0..1 range with unit type 0 and no text function of its own; def is
// the normalised default.
constexpr Row percent (const char* name, float def)
{
    return { name, Kind::floatUnit, 0, 0.0f, 1.0f, def, OwnText::none, "" };
}

// Spans -100..100 with unit type 10, at a normalised default of 0.5. With the plainPercent curve
// the bridge sends the plain value divided by 100, so -100..100 reaches the engine as -1..1. For
// Flanger Regen the processor instead maps the normalised value as (v - 0.5) * 2, so the default
// 0.5 gives a feedback of 0.
constexpr Row signedPercent (const char* name)
{
    return { name, Kind::floatUnit, 10, -100.0f, 100.0f, 0.5f, OwnText::none, "" };
}

// The minimum and maximum here go unused: the processor builds every floatOwnText parameter on
// 0..1 and picks the text and parse functions named by text.
constexpr Row ownText (const char* name, float def, OwnText text)
{
    return { name, Kind::floatOwnText, 0, 0.0f, 1.0f, def, text, "" };
}

// The default is stored as 1 or 0, and the processor reads it back as on when it is at least 0.5.
// The labels are the off and on texts, in that order, split at '|'.
constexpr Row toggle (const char* name, bool on, const char* labels = "off|on")
{
    return { name, Kind::boolean, 0, 0.0f, 1.0f, on ? 1.0f : 0.0f, OwnText::none, labels };
}

// The choices are split at '|' into the parameter's options, and def is the normalised default.
constexpr Row choice (const char* name, float def, const char* choices)
{
    return { name, Kind::choice, 0, 0.0f, 1.0f, def, OwnText::none, choices };
}
} // namespace

// Flanger Rate is spelled out because no helper covers a range other than 0..1 or -100..100. Its
// plain value goes straight to the flanger's LFO rate.
const Row table[count] = {
    ownText ("Tune", 0.5f, OwnText::tune).to (ep::TUNE, EngineCurve::tune),
    choice ("Octave", 0.5f, "32'|16'|8'|4'").to (ep::OCTAVE, EngineCurve::index),
    percent ("Vibrato", 0.0f).to (ep::VIBRATO, EngineCurve::knob),
    ownText ("LFO Speed", 0.5f, OwnText::lfoSpeed),
    choice ("LFO Wave", 0.0f, "SINE|TRIANGLE|SQUARE|SAW UP|SAW DOWN|S&H").to (ep::LSHAPE, EngineCurve::lfoShape),
    toggle ("LFO Sync", false).to (ep::LSYNC, EngineCurve::onOff),
    percent ("Filter Frequency", 1.0f).to (ep::FREQUENCY, EngineCurve::knob),
    percent ("Filter Resonance", 0.0f).to (ep::RESONANCE, EngineCurve::knob),
    percent ("Filter LFO", 0.0f).to (ep::LFO, EngineCurve::knob),
    percent ("Filter Envelope Level", 0.0f).to (ep::ENVLEVEL, EngineCurve::knob),
    signedPercent ("Filter Velocity").to (ep::VEL2CUTOFF, EngineCurve::plainPercent),
    percent ("Filter Envelope Attack", 0.0f).to (ep::ATTACKF, EngineCurve::knob),
    percent ("Filter Envelope Decay", 1.0f).to (ep::DECAYF, EngineCurve::knob),
    percent ("Filter Envelope Sustain", 1.0f).to (ep::SUSTAINF, EngineCurve::knob),
    percent ("Filter Envelope Release", 0.0f).to (ep::RELEASEF, EngineCurve::knob),
    choice ("Waveform", 0.0f, "SAW|SQUARE|PULSE").to (ep::WAVEFORM, EngineCurve::index),
    ownText ("PulseWidth", 0.5f, OwnText::pulseWidth).to (ep::PULSEWIDTH, EngineCurve::unit),
    percent ("PWM", 0.0f).to (ep::PWM, EngineCurve::knob),
    percent ("Oscillator Level", 0.5f).to (ep::OSCLEVEL, EngineCurve::knob),
    percent ("Glide", 0.0f).to (ep::GLIDE, EngineCurve::knob),
    toggle ("GlideLegato", true).to (ep::GLIDEMODE, EngineCurve::onOff),
    choice ("Noise", 0.0f, "OFF|WHITE|PINK").to (ep::NOISE, EngineCurve::index),
    percent ("NoiseLevel", 0.0f).to (ep::NLEVEL, EngineCurve::knob),
    toggle ("MM5837", true).to (ep::MM5837, EngineCurve::onOff),
    choice ("Suboscillator", 0.0f, "OFF|-1 OCT|-2 OCT|-3 OCT").to (ep::SUBOSC, EngineCurve::index),
    percent ("Suboscillator Level", 0.5f).to (ep::SUBOSCLEVEL, EngineCurve::knob),
    percent ("Output Volume", 0.5f).to (ep::VOLUME, EngineCurve::knob),
    percent ("Velocity", 1.0f).to (ep::VELOCITY, EngineCurve::unit),
    toggle ("Legato", false).to (ep::TRIGFIRST, EngineCurve::onOff),
    percent ("Amp Envelope Attack", 0.0f).to (ep::ATTACKA, EngineCurve::knob),
    percent ("Amp Envelope Decay", 1.0f).to (ep::DECAYA, EngineCurve::knob),
    percent ("Amp Envelope Sustain", 1.0f).to (ep::SUSTAINA, EngineCurve::knob),
    percent ("Amp Envelope Release", 0.0f).to (ep::RELEASEA, EngineCurve::knob),
    ownText ("Saw Shape", 0.5f, OwnText::sawShape).to (ep::VSAW, EngineCurve::sawShape),
    percent ("Filter Key Tracking", 0.0f).to (ep::FKEYTRACK, EngineCurve::unit),
    toggle ("Oversampling", false).to (ep::UPSAMPLED, EngineCurve::onOff),
    choice ("Key Priority", 0.0f, "LOWEST|HIGHEST|LAST"),
    toggle ("Polyphonic", false),
    choice ("Pitch Bend Range", 0.0f, "0|1|2|3|4|5|6|7|8|9|10|11|12").to (ep::BENDRANGE, EngineCurve::index),
    percent ("ModWheel Vibrato", 1.0f).to (ep::MW, EngineCurve::knob),
    percent ("ModWheel Filter", 0.0f).to (ep::MWF, EngineCurve::knob),
    percent ("Fold Amount", 0.5f),
    percent ("Fold Mix", 0.5f),
    toggle ("Fold AutoGain", true),
    toggle ("Fold Enable", false),
    ownText ("Echo Rate", 0.5f, OwnText::echoRate),
    percent ("Echo Feedback", 0.5f),
    percent ("Echo Mix", 0.5f),
    toggle ("Echo Sync", true),
    toggle ("Echo Enable", false),
    ownText ("Spring PreDelay", 0.0f, OwnText::springPreDelay),
    percent ("Spring Tone", 0.5f),
    percent ("Spring Mix", 0.5f),
    toggle ("Spring Enable", false),
    { "Flanger Rate", Kind::floatUnit, 4, 0.01f, 20.0f, 0.5f, OwnText::none, "" },
    signedPercent ("Flanger Regen"),
    percent ("Flanger Mix", 0.5f),
    toggle ("Flanger Enable", false),
    choice ("Arpeggiator Mode", 1.0f, "RANDOM|DOWN|UP & DOWN|UP"),
    choice ("Arpeggiator Range", 1.0f, "4 OCT|3 OCT|2 OCT|1 OCT"),
    choice ("Arpeggiator Bar Reset", 1.0f, "4 BARS|2 BARS|1 BAR|OFF"),
    ownText ("Arpeggiator Rate", 0.5f, OwnText::arpeggiatorRate),
    toggle ("Arpeggiator Sync", true),
    toggle ("Arpeggiator Enable", false),
    toggle ("Arpeggiator Hold", false),
    toggle ("Arpeggiator Note Order", false, "PITCH|PLAY"),
    toggle ("Arpeggiator Velocity", false, "LAST|EACH"),
    toggle ("Arpeggiator Chord", false),
    toggle ("Bypass", true),
};
} // namespace BrelixParameter
