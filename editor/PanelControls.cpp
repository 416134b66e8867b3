#include "PanelControls.h"

namespace PanelControls
{
namespace
{
using namespace BrelixParameter;

constexpr std::array<Index, numKnobs> knobParameters {
    Tune, Octave, Vibrato, LfoSpeed, FilterFrequency, FilterResonance, FilterLfo, FilterEnvelopeLevel,
    Waveform, PulseWidth, Pwm, OscillatorLevel,
    FilterEnvelopeAttack, FilterEnvelopeDecay, FilterEnvelopeSustain, FilterEnvelopeRelease,
    Glide, Noise, NoiseLevel, OutputVolume,
    AmpEnvelopeAttack, AmpEnvelopeDecay, AmpEnvelopeSustain, AmpEnvelopeRelease,
    SuboscillatorLevel, Velocity, FilterVelocity, SawShape, FilterKeyTracking,
    FoldAmount, FoldMix, EchoRate, EchoFeedback, EchoMix,
    SpringPreDelay, SpringTone, SpringMix, FlangerRate, FlangerRegen, FlangerMix,
    ModWheelVibrato, ModWheelFilter, noParameter, noParameter,
    ArpeggiatorRate, ArpeggiatorRange, ArpeggiatorMode, ArpeggiatorBarReset,
};

constexpr std::array<Index, numSwitches> switchParameters {
    LfoSync, Polyphonic, Legato, GlideLegato, Mm5837, FoldAutoGain, FoldEnable, EchoSync,
    EchoEnable, SpringEnable, FlangerEnable, noParameter, noParameter, noParameter, noParameter,
    ArpeggiatorEnable, ArpeggiatorSync, ArpeggiatorHold, ArpeggiatorNoteOrder, ArpeggiatorVelocity,
    ArpeggiatorChord,
};

constexpr std::array<Index, numBoxes> boxParameters { Suboscillator, KeyPriority, PitchBendRange, LfoWave };

template <std::size_t size>
Index lookUp (const std::array<Index, size>& table, int number) noexcept
{
    return number >= 0 && number < (int) size ? table[(std::size_t) number] : noParameter;
}
} // namespace

BrelixParameter::Index parameterOf (ControlRef control) noexcept
{
    switch (control.kind)
    {
        case Kind::knob: return lookUp (knobParameters, control.number);
        case Kind::toggle: return lookUp (switchParameters, control.number);
        case Kind::box: return lookUp (boxParameters, control.number);
    }
    return noParameter;
}

const std::array<int, 46> knobList {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28,
    41, 40, 46, 47, 45, 44,
    29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39,
};

const std::array<int, 17> switchList { 0, 1, 2, 3, 4, 15, 17, 16, 19, 18, 20, 6, 5, 8, 7, 9, 10 };
} // namespace PanelControls
