#include "BrelixProcessor.h"

#include "editor/BrelixEditor.h"
#include "engine/voice/EngineParameterTable.h"
#include "engine/voice/ParameterCurves.h"
#include "HostPosition.h"
#include "SafeXml.h"
#include "engine/dsp/SoftClipper.h"

#include <optional>
#include <vector>

using namespace marlo;
namespace bp = BrelixParameter;

namespace
{
//==================================================================================================
// Text tables of the processor's own text functions.

const char* const lfoDivisionTexts[24] = {
    "1/64T", "1/64", "1/32T", "1/64D", "1/32", "1/16T", "1/32D", "1/16", "1/8T", "1/16D", "1/8", "1/4T",
    "1/8D", "1/4", "1/2T", "1/4D", "1/2", "1/2D", "1 BAR", "2 BARS", "3 BARS", "4 BARS", "6 BARS", "8 BARS"
};

// Entries 19 and 22 are the triplets of 2/1 and 4/1 (512 and 1024 ticks).
const char* const arpeggiatorStepTexts[24] = {
    "1/64", "1/32T", "1/64D", "1/32", "1/16T", "1/32D", "1/16", "1/8T", "1/16D", "1/8", "1/4T", "1/8D",
    "1/4", "1/2T", "1/4D", "1/2", "1/1T", "1/2D", "1/1", "2/1T", "1/1D", "2/1", "4/1T", "2/1D"
};

const char* const echoDivisionTexts[21] = {
    "2 BAR", "1 BAR", "1/2D", "1/1T", "1/2", "1/4D", "1/2T", "1/4", "1/8D", "1/4T", "1/8",
    "1/16D", "1/8T", "1/16", "1/32D", "1/16T", "1/32", "1/64D", "1/32T", "1/64", "1/64T"
};

/** The number at the start of a typed text; NaN when it is not finite, so the parameter falls back
    to its default. */
float typedNumber (const juce::String& text)
{
    const float n = text.getFloatValue();
    return std::isfinite (n) ? n : std::numeric_limits<float>::quiet_NaN();
}

/** Limited to 0..1, keeping a NaN. */
float limitTyped (float v)
{
    return std::isnan (v) ? v : juce::jlimit (0.0f, 1.0f, v);
}

juce::String tuneText (float, float v, int)
{
    const float t = Curves::tuneSemitones (v);
    if (t == 0.0f)
        return "0 st";
    return (t > 0.0f ? "+" : "") + juce::String (t, 1) + " st";
}

float tuneValue (const juce::String& text)
{
    return limitTyped (Curves::tuneValueForSemitones (typedNumber (text)));
}

juce::String pulseWidthText (float, float v, int)
{
    return juce::String (100.0f * Curves::pulseWidthFraction (v), 1) + "%";
}

float pulseWidthValue (const juce::String& text)
{
    return limitTyped (Curves::pulseWidthPositionForFraction (typedNumber (text) / 100.0f));
}

juce::String sawShapeText (float, float v, int)
{
    return juce::String (Curves::sawShapeWidth (v), 2);
}

float sawShapeValue (const juce::String& text)
{
    return limitTyped (Curves::sawShapeValueForWidth (typedNumber (text)));
}

juce::String preDelayText (float, float v, int)
{
    return integerText ((float) (1000.0 * SpringReverbEffect::preDelaySeconds (v))) + " ms";
}

float preDelayValue (const juce::String& text)
{
    return SpringReverbEffect::preDelayValueForSeconds (typedNumber (text) / 1000.0);
}

/** The entry of a table of names that a typed text names, ignoring case and surrounding spaces;
    -1 when it names none. */
int namedEntry (const juce::String& text, const char* const* names, int count)
{
    const auto name = text.trim();
    for (int i = 0; i < count; ++i)
        if (name.equalsIgnoreCase (names[i]))
            return i;
    return -1;
}

/** An Echo Rate value from a typed free time: "ms" or a bare whole number are milliseconds, "s"
    or "sec" or a bare number of at most 1 with a decimal point are seconds, as they are shown. */
float echoValueForTypedTime (const juce::String& text)
{
    const float n = typedNumber (text);
    if (std::isnan (n))
        return n;

    const auto lower = text.trim().toLowerCase();
    bool seconds = lower.containsChar ('.') && n <= 1.0f;
    if (lower.contains ("ms"))
        seconds = false;
    else if (lower.containsChar ('s'))
        seconds = true;

    // A hair longer than typed, so that the whole millisecond shown survives the rounding.
    const double time = (seconds ? (double) n : (double) n / 1000.0) + 1.0e-6;
    return (float) EchoEffect::rateForFreeDelayTime (time);
}

} // namespace

//==================================================================================================
BrelixProcessor::BrelixProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    sharedData = SharedData::getSharedInstance();
    bypassed.store (false);
    loadGlobalSettings();
    // A stored recolouring applies from the first picture a window reads: constructing a
    // processor (every host's plug-in scan) decodes and recolours nothing.
    if (brightness != 0.0f || contrast != 0.0f)
        sharedData->deferBrightnessContrast (brightness, contrast);
    lookAndFeel = std::make_unique<MarloLookAndFeel>();

    // Blocks may arrive before preparation: the block's MIDI has its room from the start.
    blockMidi.reserve();

    createParameters();
    midiLearn.resize();
    midiLearn.loadFile();
    loadInitPreset();
    learnFileWriter.startTimer (250);
    notifications.checkAtStartup();
}

BrelixProcessor::~BrelixProcessor() = default;

//==================================================================================================
int BrelixProcessor::syncedRateIndexFor (float rate) noexcept
{
    return juce::jlimit (0, 23, Curves::syncedDivision (limit01 (rate)));
}

void BrelixProcessor::createParameters()
{
    auto callback = [this] (const juce::String& name, float value) { onParameterChanged (name, value); };

    for (int i = 0; i < bp::count; ++i)
    {
        const auto& row = bp::table[i];
        const juce::ParameterID id { row.name, 1 };
        const auto options = juce::StringArray::fromTokens (row.options, "|", "");
        juce::RangedAudioParameter* parameter = nullptr;

        switch (row.kind)
        {
            case bp::Kind::floatUnit:
                parameter = new MarloParameterFloat (id, row.defaultValue, callback, row.unit, row.minimum, row.maximum);
                break;

            case bp::Kind::floatOwnText:
            {
                FloatValueToText toText;
                FloatTextToValue fromText;

                switch (row.text)
                {
                    case bp::OwnText::tune:           toText = tuneText; fromText = tuneValue; break;
                    case bp::OwnText::pulseWidth:     toText = pulseWidthText; fromText = pulseWidthValue; break;
                    case bp::OwnText::sawShape:       toText = sawShapeText; fromText = sawShapeValue; break;
                    case bp::OwnText::springPreDelay: toText = preDelayText; fromText = preDelayValue; break;

                    case bp::OwnText::lfoSpeed:
                        toText = [this] (float, float v, int) -> juce::String
                        {
                            auto* sync = boolParameter (bp::LfoSync);
                            if (sync == nullptr)
                                return {};
                            if (sync->get())
                                return lfoDivisionTexts[23 - juce::jlimit (0, 23, Curves::syncedDivision (v))];

                            const auto f = (float) Curves::lfoFreeRate (v);
                            return juce::String (f, f >= 10.0f ? 1 : (f >= 1.0f ? 2 : 3)) + "Hz";
                        };
                        // A length by its name while synced, else a rate in hertz ("Hz" optional).
                        fromText = [this] (const juce::String& text) -> float
                        {
                            auto* sync = boolParameter (bp::LfoSync);
                            if (sync != nullptr && sync->get())
                            {
                                const int entry = namedEntry (text, lfoDivisionTexts, 24);
                                return entry < 0 ? std::numeric_limits<float>::quiet_NaN() : Curves::valueForSyncedDivision (23 - entry);
                            }
                            return (float) LfoClock::speedForFreeRate ((double) typedNumber (text));
                        };
                        break;

                    case bp::OwnText::echoRate:
                        toText = [this] (float, float v, int) -> juce::String
                        {
                            auto* sync = boolParameter (bp::EchoSync);
                            if (sync != nullptr && sync->get())
                                return echoDivisionTexts[EchoEffect::syncIndexForRate (v)];

                            // In double precision, so the shortest time reads 1 ms, not 0.
                            const double t = EchoEffect::freeDelayTime ((double) v);
                            if (t < 1.0)
                                return integerText (1000.0 * t) + "ms";
                            return juce::String (t, 1) + "sec";
                        };
                        fromText = [this] (const juce::String& text) -> float
                        {
                            auto* sync = boolParameter (bp::EchoSync);
                            if (sync != nullptr && sync->get())
                            {
                                // "2 BARS" and the displayed "2 BAR" both name the longest length.
                                int index = 10;
                                if (text.equalsIgnoreCase ("2 BARS"))
                                    index = 0;
                                else
                                    for (int e = 0; e < 21; ++e)
                                        if (text.equalsIgnoreCase (echoDivisionTexts[e]))
                                        {
                                            index = e;
                                            break;
                                        }
                                return EchoEffect::rateForSyncIndex (index);
                            }
                            return echoValueForTypedTime (text);
                        };
                        break;

                    case bp::OwnText::arpeggiatorRate:
                        // A step by its name while synced, else a rate in hertz ("Hz" optional).
                        fromText = [this] (const juce::String& text) -> float
                        {
                            auto* sync = boolParameter (bp::ArpeggiatorSync);
                            if (sync != nullptr && sync->get())
                            {
                                const int entry = namedEntry (text, arpeggiatorStepTexts, 24);
                                return entry < 0 ? std::numeric_limits<float>::quiet_NaN() : Curves::valueForSyncedDivision (23 - entry);
                            }
                            return Curves::arpeggiatorValueForFreeRate (typedNumber (text));
                        };
                        toText = [this] (float, float v, int) -> juce::String
                        {
                            auto* sync = boolParameter (bp::ArpeggiatorSync);
                            if (sync == nullptr)
                                return {};
                            if (sync->get())
                            {
                                int b = Curves::syncedDivision (v);
                                if (b >= 24 || b < 0)
                                    b = 0;
                                return arpeggiatorStepTexts[23 - b];
                            }
                            return juce::String (Curves::arpeggiatorFreeRate (v), 1) + " Hz";
                        };
                        break;

                    case bp::OwnText::none:
                        break;
                }

                parameter = new MarloParameterFloat (id, row.defaultValue, juce::NormalisableRange<float> (0.0f, 1.0f),
                                                     std::move (toText), std::move (fromText), callback);
                break;
            }

            case bp::Kind::boolean:
                parameter = new MarloParameterBool (id, row.defaultValue >= 0.5f, callback, options);
                break;

            case bp::Kind::choice:
                parameter = new MarloParameterChoice (id, row.defaultValue, callback, options);
                break;
        }

        parameterPointers[(size_t) i] = parameter;
        addParameter (parameter);
    }
}

juce::RangedAudioParameter* BrelixProcessor::getParameterAt (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, (int) parameterPointers.size()) ? parameterPointers[(size_t) index] : nullptr;
}

MarloParameterFloat* BrelixProcessor::floatParameter (bp::Index index) const noexcept
{
    const auto kind = bp::table[index].kind;
    if (kind != bp::Kind::floatUnit && kind != bp::Kind::floatOwnText)
        return nullptr;
    return static_cast<MarloParameterFloat*> (getParameterAt (index));
}

MarloParameterBool* BrelixProcessor::boolParameter (bp::Index index) const noexcept
{
    if (bp::table[index].kind != bp::Kind::boolean)
        return nullptr;
    return static_cast<MarloParameterBool*> (getParameterAt (index));
}

MarloParameterChoice* BrelixProcessor::choiceParameter (bp::Index index) const noexcept
{
    if (bp::table[index].kind != bp::Kind::choice)
        return nullptr;
    return static_cast<MarloParameterChoice*> (getParameterAt (index));
}

//==================================================================================================
namespace
{
/** The engine value of one of the six arpeggiator switches that bypass the bridge. */
bool arpeggiatorEngineValue (const BrelixProcessor& p, bp::Index index, int& engineIndex, float& value)
{
    switch (index)
    {
        case bp::ArpeggiatorEnable:
            engineIndex = EngineParameter::ARPACTIVE;
            value = p.boolParameter (index)->get() ? 1.0f : 0.0f;
            return true;

        case bp::ArpeggiatorMode:
        {
            static constexpr float directions[4] = { 3.0f, 1.0f, 2.0f, 0.0f };
            const int i = p.choiceParameter (index)->getIndex();
            if (! juce::isPositiveAndBelow (i, 4))
                return false;
            engineIndex = EngineParameter::ARPDIRECTION;
            value = directions[i];
            return true;
        }

        case bp::ArpeggiatorRange:
            engineIndex = EngineParameter::ARPOCT;
            value = (float) (3 - p.choiceParameter (index)->getIndex());
            return true;

        case bp::ArpeggiatorBarReset:
            engineIndex = EngineParameter::ARPRESET;
            value = (float) (3 - p.choiceParameter (index)->getIndex());
            return true;

        case bp::ArpeggiatorHold:
            engineIndex = EngineParameter::ARPHOLD;
            value = p.boolParameter (index)->get() ? 1.0f : 0.0f;
            return true;

        case bp::ArpeggiatorVelocity:
            engineIndex = EngineParameter::ARPVELMODE;
            value = p.boolParameter (index)->get() ? 1.0f : 0.0f;
            return true;

        default:
            return false;
    }
}

constexpr bp::Index handedOverParameters[] = {
    bp::ArpeggiatorEnable, bp::ArpeggiatorMode, bp::ArpeggiatorRange,
    bp::ArpeggiatorBarReset, bp::ArpeggiatorHold, bp::ArpeggiatorVelocity
};
} // namespace

void BrelixProcessor::onParameterChanged (const juce::String& name, float)
{
    for (auto index : handedOverParameters)
    {
        if (name != bp::table[index].name)
            continue;

        int engineIndex = 0;
        float value = 0.0f;
        if (getParameterAt (index) != nullptr && arpeggiatorEngineValue (*this, index, engineIndex, value))
            arpeggiatorHandOver.push (engineIndex, value);
        break;
    }

    parametersChanged.exchange (true);
}

void BrelixProcessor::writeAllArpeggiatorValues()
{
    for (auto index : handedOverParameters)
    {
        int engineIndex = 0;
        float value = 0.0f;
        if (getParameterAt (index) != nullptr && arpeggiatorEngineValue (*this, index, engineIndex, value))
            writeArpeggiatorValue (engineIndex, value);
    }
}

void BrelixProcessor::writeArpeggiatorValue (int engineIndex, float value)
{
    // Only a real change reaches the arpeggiator: switching it on again while it runs would let
    // go of its note and take a step at once, and setting its mode again would turn its
    // direction. A parameter is set again with the value it has by every restored state, paste
    // and preset, and by a learned controller moved within one setting.
    if (engine.getParameter (engineIndex) != value)
        engine.setParameter (engineIndex, value);
}

//==================================================================================================
bool BrelixProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const int out = layouts.getMainOutputChannels();
    return layouts.getMainInputChannels() == 0 && (out == 1 || out == 2);
}

void BrelixProcessor::prepareToPlay (double rate, int maximumBlock)
{
    sampleRate = (std::isfinite (rate) && rate > 0.0) ? rate : 44100.0;
    blockSize = maximumBlock >= 1 ? maximumBlock : 256;

    for (auto* parameter : getParameters())
    {
        if (auto* f = dynamic_cast<MarloParameterFloat*> (parameter))
        {
            f->plainRamp.reset (sampleRate);
            f->normalisedRamp.reset (sampleRate);
        }
        else if (auto* b = dynamic_cast<MarloParameterBool*> (parameter))
        {
            b->ramp.reset (sampleRate);
        }
    }

    fold.prepare (sampleRate, blockSize);
    engine.setSampleRate ((float) sampleRate);
    echo.prepare (sampleRate, blockSize);
    spring.prepare (sampleRate, blockSize);
    flanger.prepare (sampleRate, blockSize);

    blockMidi.reserve();

    // Take the flag before the bridge reads the parameters, so a change made meanwhile raises it
    // again for the next block.
    applyHandedOverValues();
    parametersChanged.exchange (false);
    updateEngineParameters();
    reset();
}

void BrelixProcessor::releaseResources() {}

void BrelixProcessor::reset()
{
    flanger.reset();
    fold.reset();
    echo.reset();
    spring.reset();
}

void BrelixProcessor::applyHandedOverValues()
{
    ArpeggiatorHandOver::Item item;
    while (arpeggiatorHandOver.pop (item))
        writeArpeggiatorValue (item.index, item.value);

    // A refused push means some values never made it into the queue: read them all again.
    if (arpeggiatorHandOver.takeOverflow())
        writeAllArpeggiatorValues();
}

float BrelixProcessor::engineValue (BrelixParameter::Index i, BrelixParameter::EngineCurve curve)
{
    using Curve = BrelixParameter::EngineCurve;
    const auto value = getParameterAt (i)->getValue();

    switch (curve)
    {
        case Curve::knob:         return 10.0f * value;
        case Curve::unit:         return value;
        case Curve::index:        return (float) choiceParameter (i)->getIndex();
        case Curve::onOff:        return boolParameter (i)->get() ? 1.0f : 0.0f;
        case Curve::tune:         return Curves::tuneSemitones (value);
        case Curve::sawShape:     return Curves::sawShapeWidth (value);
        case Curve::plainPercent: return floatParameter (i)->getPlainValue() / 100.0f;

        case Curve::lfoShape:
        {
            // The menu lists the sine first; the engine numbers the triangle 0 and the sine 1.
            const int menuIndex = choiceParameter (i)->getIndex();
            return (float) (menuIndex == 0 ? 1 : (menuIndex == 1 ? 0 : menuIndex));
        }

        case Curve::none:
            break;
    }

    return 0.0f;
}

void BrelixProcessor::updateEngineParameters()
{
    using namespace EngineParameter;

    auto v = [this] (bp::Index i) { return getParameterAt (i)->getValue(); };
    auto on = [this] (bp::Index i) { return boolParameter (i)->get() ? 1.0f : 0.0f; };
    auto index = [this] (bp::Index i) { return choiceParameter (i)->getIndex(); };
    auto set = [this] (int engineIndex, float value) { engine.setParameter (engineIndex, value); };

    // LFO Speed drives both the free rate and the synced division (before the loop, so the LFO
    // takes its rate before an oversampling change re-times the engine).
    set (SPEED, Curves::lfoSpeedKnob (v (bp::LfoSpeed)));
    set (SYNCSPEED, Curves::syncedDivisionKnob (v (bp::LfoSpeed)));

    // Every row that the parameter table links to an engine parameter, in host order, through its
    // curve; the rows after the loop are the few that are not one value to one engine parameter.
    for (int i = 0; i < bp::count; ++i)
    {
        const auto& row = bp::table[i];
        if (row.engineIndex >= 0)
            set (row.engineIndex, engineValue ((bp::Index) i, row.curve));
    }

    set (PRIORITY, boolParameter (bp::Polyphonic)->get() ? 3.0f : (float) index (bp::KeyPriority));
    set (ARPORDER, boolParameter (bp::ArpeggiatorChord)->get() ? 2.0f : on (bp::ArpeggiatorNoteOrder));
    set (ARPSYNC, boolParameter (bp::ArpeggiatorSync)->get() ? 2.0f : 0.0f);

    const float arpRate = v (bp::ArpeggiatorRate);
    if (boolParameter (bp::ArpeggiatorSync)->get())
        set (ARPSTEP, Curves::syncedDivisionKnob (arpRate));
    else
        set (ARPSPEED, Curves::arpeggiatorFreeRate (arpRate));

    // Effects: each keeps its own Mix and Enable ramps.
    fold.mixControl.setTargets (v (bp::FoldMix), boolParameter (bp::FoldEnable)->get());
    echo.mixControl.setTargets (v (bp::EchoMix), boolParameter (bp::EchoEnable)->get());
    spring.mixControl.setTargets (v (bp::SpringMix), boolParameter (bp::SpringEnable)->get());
    flanger.mixControl.setTargets (v (bp::FlangerMix), boolParameter (bp::FlangerEnable)->get());

    const float drive = v (bp::FoldAmount) * v (bp::FoldAmount);
    fold.setDriveTarget (drive);
    fold.setOutputGainTarget (boolParameter (bp::FoldAutoGain)->get() ? 1.0f / (std::pow (drive, 0.4f) + 1.0f) : 1.0f);

    const float echoRate = v (bp::EchoRate);
    echo.setSynced (boolParameter (bp::EchoSync)->get());
    echo.setSyncIndex (EchoEffect::syncIndexForRate (echoRate));
    echo.setRate (echoRate > 0.0f ? echoRate : 0.001f);
    updateEchoDelayTarget();
    echo.setFeedbackTarget (v (bp::EchoFeedback) * v (bp::EchoFeedback) * 1.15f);
    echo.setInputGateTarget (boolParameter (bp::EchoEnable)->get() ? 1.0f : 0.0f);

    spring.setPreDelay (v (bp::SpringPreDelay));
    spring.setTone (v (bp::SpringTone));

    flanger.setLfoRate (floatParameter (bp::FlangerRate)->getPlainValue());
    flanger.setLfoDepth (v (bp::FlangerMix) * 0.5f + 0.5f);
    flanger.feedback.setTargetValue ((v (bp::FlangerRegen) - 0.5f) * 2.0f);

    setBypassed (! boolParameter (bp::Bypass)->get());
}

void BrelixProcessor::applyHostPosition()
{
    const auto position = HostPosition::from (getPlayHead());
    if (! position.hasValue())
        return;

    if (position->looping)
        engine.arpeggiator.setLoopRange (position->loopStart, position->loopEnd, true);
    else
        engine.arpeggiator.setLoopRange (0.0, 0.0, false);

    engine.lfoClock.syncToHost (position->ppq, position->bpm, position->playing);
    engine.arpeggiator.setTempo (position->ppq, position->bpm, position->playing);

    // A tempo change re-times a synced echo.
    if (position->bpm != echo.getTempo())
    {
        echo.setTempo (position->bpm);
        updateEchoDelayTarget();
    }
}

void BrelixProcessor::updateEchoDelayTarget()
{
    // The unsynced time takes the Echo Rate value as it is, before the echo's own limit away from 0.
    echo.setDelayTimeTarget (EchoEffect::delayTimeFor (echo.isSynced(), echo.getTempo(), echo.getSyncIndex(),
                                                       getParameterAt (bp::EchoRate)->getValue()));
}

bool BrelixProcessor::ModuleOrder::isPermutation (const Order& order) noexcept
{
    std::array<bool, 4> seen {};
    for (int effect : order)
    {
        if (! juce::isPositiveAndBelow (effect, 4) || seen[(size_t) effect])
            return false;
        seen[(size_t) effect] = true;
    }
    return true;
}

bool BrelixProcessor::setEffectOrder (const ModuleOrder::Order& order) noexcept
{
    if (! ModuleOrder::isPermutation (order))
        return false;
    moduleOrder.storedOrder.store (ModuleOrder::pack (order));
    return true;
}

void BrelixProcessor::runEffectChain (float* left, float* right, int numSamples) noexcept
{
    // In real time the spring's convolution never waits for its late part beyond the block's time.
    spring.engine.setRealtime (! isNonRealtime());

    moduleOrder.workOrder = ModuleOrder::unpack (moduleOrder.storedOrder.load (std::memory_order_relaxed));

    for (const int effect : moduleOrder.workOrder)
    {
        if (! juce::isPositiveAndBelow (effect, (int) effectSlots.size()))
            continue; // an unknown number leaves its slot empty

        if (auto* slot = effectSlots[(size_t) effect])
            slot->process (left, right, numSamples);
    }
}

void BrelixProcessor::renderChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int start, int length)
{
    const int numChannels = buffer.getNumChannels();
    juce::AudioBuffer<float> chunk (buffer.getArrayOfWritePointers(), numChannels, start, length);

    engine.renderBlock (chunk, midi);

    if (numChannels == 0 || length < 1)
        return;

    if (numChannels == 2 && ! chunk.hasBeenCleared())
        chunk.copyFrom (1, 0, chunk, 0, 0, length);

    float* left = chunk.getWritePointer (0);
    float* right = numChannels == 2 ? chunk.getWritePointer (1) : left;

    runEffectChain (left, right, length);

    // With one channel, left and right are the same samples: they pass the clipper twice.
    if (softClip.load (std::memory_order_relaxed))
    {
        SoftClipper::process (left, length);
        SoftClipper::process (right, length);
    }
}

int BrelixProcessor::midiChannelTaken() const noexcept
{
    // Only the standalone program filters its input by channel.
    return wrapperType == wrapperType_Standalone ? midiChannel.load (std::memory_order_relaxed) : -1;
}

void BrelixProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();
    buffer.clear();
    const int channel = midiChannelTaken();

    // While a state is being loaded the block stays silent, as the framework's suspension would
    // keep it, but its MIDI is not lost: what lets notes go is let go, so that no key released
    // meanwhile sounds on afterwards. Everything else waits for the loaded sound.
    if (stateLoadsInProgress.load() > 0)
    {
        letGoWithoutRendering (midi, n, channel);
        midi.clear();
        return;
    }

    // Controllers: an armed parameter learns the controller, learned ones follow it (also while
    // the power switch is off).
    for (const auto event : midi)
        if (event.numBytes == 3 && (event.data[0] & 0xf0) == 0xb0 && BlockMidi::takes (event, channel))
            midiLearn.handleControllerMessage (event.data[1] & 0x7f, event.data[2] & 0x7f);

    applyHandedOverValues();
    if (parametersChanged.exchange (false))
        updateEngineParameters();

    applyHostPosition();

    // Powered off, the block stays silent and its notes are dropped, but what lets notes go
    // still counts, so that nothing let go meanwhile sounds when the power comes back.
    if (bypassed.load (std::memory_order_relaxed))
    {
        letGoWithoutRendering (midi, n, channel);
        midi.clear();
        return;
    }

    blockMidi.start (midi, channel, allNotesOffRequest.exchange (false));
    blockMidi.mergeKeyboard (keyboardState, n);

    // Rendered in pieces of at most the prepared size, so no work buffer is overrun, each with
    // its own events shifted to its start (early ones go to the first, late ones to the last
    // sample of the last). A piece whose events do not all fit the room reserved for them ends
    // before the first that does not; with no samples, when that one lies at its start, and such
    // a piece always takes events, so the loop ends whatever the block brings.
    int start = 0;
    do
    {
        const int end = juce::jmin (start + blockSize, n);
        const int length = blockMidi.nextPiece (start, end, end >= n);
        renderChunk (buffer, blockMidi.piece(), start, length);
        start += length;
    }
    while (start < n || blockMidi.hasMore());

    midi.clear();
}

void BrelixProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // As with the power switch off: silent, and the host's MIDI stays as it is, but keys let go
    // (also on the on-screen keyboard) are let go in the engine too.
    buffer.clear();
    letGoWithoutRendering (midi, buffer.getNumSamples(), midiChannelTaken());
}

void BrelixProcessor::letGoWithoutRendering (const juce::MidiBuffer& midi, int numSamples, int channel)
{
    blockMidi.start (midi, channel, false);
    blockMidi.mergeKeyboard (keyboardState, numSamples);

    do
    {
        blockMidi.nextBatch();
        engine.handleReleasesWithoutRendering (blockMidi.piece());
    }
    while (blockMidi.hasMore());
}

juce::AudioProcessorEditor* BrelixProcessor::createEditor()
{
    return new BrelixEditor (*this);
}

bool BrelixProcessor::hasEditor() const
{
    return true;
}

//==================================================================================================
namespace
{
/** A value from a state element: limited to 0..1, the default when it is not a number. */
float storedValue (const juce::RangedAudioParameter& parameter, double value)
{
    if (! std::isfinite (value))
        return parameter.getDefaultValue();
    return (float) juce::jlimit (0.0, 1.0, value);
}


/** Whether a file is a regular one whose first 4096 bytes hold a text. */
bool fileHeadHolds (const juce::File& file, const char* marker)
{
    const auto bytes = marlo::readSmallRegularFile (file);
    return bytes.has_value() && marlo::headHolds (*bytes, marker, 4096);
}
} // namespace

std::unique_ptr<juce::XmlElement> BrelixProcessor::createStateXml()
{
    const juce::ScopedLock lock (getCallbackLock());

    auto element = std::make_unique<juce::XmlElement> (stateTag);
    for (auto* p : getParameters())
    {
        auto* parameter = static_cast<juce::RangedAudioParameter*> (p);
        const auto name = parameter->getName (50).removeCharacters (" ");

        if (auto* choice = dynamic_cast<MarloParameterChoice*> (parameter))
            element->setAttribute (name, choice->getCurrentValueAsText());
        else
            element->setAttribute (name, (double) parameter->getValue());
    }

    element->setAttribute ("Version", JucePlugin_VersionString);
    const auto order = getEffectOrder();
    for (size_t slot = 0; slot < 4; ++slot)
        element->setAttribute ("Module" + juce::String ((int) slot), order[slot]);
    return element;
}

void BrelixProcessor::applyStateXml (const juce::XmlElement* element, bool asPreset)
{
    // Blocks stay silent until every value is set. Not through the framework's suspension: its
    // wrappers then leave processBlock out, with its MIDI, and a key let go meanwhile would hang.
    ++stateLoadsInProgress;
    const juce::ScopeGuard loaded { [this] { --stateLoadsInProgress; } };

    if (element != nullptr && element->getTagName().equalsIgnoreCase (stateTag))
    {
        // The new values are worked out under the callback lock, with the effect order and the
        // echo, so that no block sees half of it; the host hears of them only after the lock is
        // released, since a host's listener may wait for the audio thread, which takes it.
        const auto& parameters = getParameters();
        const auto locked = asPreset ? getLockedParameters() : juce::StringArray();
        std::vector<std::optional<float>> values ((size_t) parameters.size());
        {
            const juce::ScopedLock lock (getCallbackLock());
            juce::ignoreUnused (element->getStringAttribute ("Version", "noversion"));

            for (int i = 0; i < parameters.size(); ++i)
            {
                auto* parameter = static_cast<juce::RangedAudioParameter*> (parameters[i]);
                const auto displayName = parameter->getName (50);
                const auto name = displayName.removeCharacters (" ");

                if (asPreset && (name == "Bypass" || locked.contains (displayName)))
                    continue;

                float value = parameter->getDefaultValue();
                if (dynamic_cast<MarloParameterChoice*> (parameter) != nullptr)
                {
                    const auto text = element->getStringAttribute (name);
                    if (text.isNotEmpty())
                        value = parameter->getValueForText (text);
                }
                else if (element->hasAttribute (name))
                {
                    value = storedValue (*parameter, element->getDoubleAttribute (name));
                }
                values[(size_t) i] = value;
            }

            // The effect order is taken only when it names each effect once.
            ModuleOrder::Order order {};
            for (int slot = 0; slot < 4; ++slot)
                order[(size_t) slot] = element->getIntAttribute ("Module" + juce::String (slot), slot);
            if (! setEffectOrder (order))
                setEffectOrder ({ 0, 1, 2, 3 });

            // Nothing of the previous sound may repeat in the echo.
            echo.reset();
        }

        for (int i = 0; i < parameters.size(); ++i)
        {
            if (! values[(size_t) i].has_value())
                continue;

            auto* parameter = parameters[i];
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (*values[(size_t) i]);
            parameter->endChangeGesture();
        }
    }
}

static_assert (10 * ((juce::int64) BrelixProcessor::maxLockListLength + (juce::int64) MarloProcessor::maxPresetPathBytes)
                   + 64 * 1024 <= marlo::maxXmlBytes,
               "a saved state with the lock list and the preset path at their longest must load again");

void BrelixProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto element = createStateXml();
    const auto ui = getSharedUiState();
    element->setAttribute ("Preset", ui.presetPath);
    element->setAttribute ("ParameterLock", ui.lockedParametersText);
    element->setAttribute ("Page", page.load());
    copyXmlToBinary (*element, destData);
}

void BrelixProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto element = marlo::parseXmlFromBinary (data, sizeInBytes);
    if (element == nullptr)
        return;

    const auto locks = element->getStringAttribute ("ParameterLock");
    setCurrentPresetPath (element->getStringAttribute ("Preset"));
    setLockedParametersText (locks.length() <= maxLockListLength ? locks : juce::String());
    page.store (juce::jlimit (0, 2, element->getIntAttribute ("Page", 0)));

    applyStateXml (element.get(), false);
    ++stateGeneration;
}

juce::String BrelixProcessor::savePresetFile (const juce::File& file)
{
    auto element = createStateXml();

    if (file == juce::File() || ! file.getParentDirectory().createDirectory().wasOk())
        return presetSaveError;

    if (! marlo::writeXmlFileAtomically (file, *element))
        return presetSaveError;

    if (fileHeadHolds (file, presetSaveMarker))
        return {};

    return presetSaveError;
}

void BrelixProcessor::loadPresetFile (const juce::String& path)
{
    setCurrentPresetPath (path);

    // The path changed even when the file cannot be loaded.
    const juce::ScopeGuard raiseGeneration { [this] { ++stateGeneration; } };

    if (! juce::File::isAbsolutePath (path))
        return;

    // One read of a regular file (never a pipe or a device, which would block), then the
    // marker in its head and the document.
    const auto bytes = marlo::readSmallRegularFile (juce::File (path));
    if (! bytes.has_value() || bytes->isEmpty() || ! marlo::headHolds (*bytes, presetLoadMarker, 4096))
        return;

    auto element = marlo::parseXmlFileBytes (*bytes);
    applyStateXml (element.get(), true);
}

void BrelixProcessor::loadInitPreset()
{
    const auto folder = globalSettings.getPresetFolder();
    const auto file = folder == juce::File() ? juce::File() : folder.getChildFile ("Init.vkp");

    if (file != juce::File() && file.existsAsFile())
    {
        loadPresetFile (file.getFullPathName());

        // From now on the values of Init.vkp are the parameters' defaults.
        for (auto* p : getParameters())
        {
            if (auto* f = dynamic_cast<MarloParameterFloat*> (p))
                f->makeCurrentValueTheDefault();
            else if (auto* b = dynamic_cast<MarloParameterBool*> (p))
                b->setDefault (b->getValue());
            else if (auto* c = dynamic_cast<MarloParameterChoice*> (p))
                c->setDefaultIndex (c->getIndex());
        }
        return;
    }

    for (auto* p : getParameters())
        p->setValueNotifyingHost (p->getDefaultValue());
}

void BrelixProcessor::copyStateToClipboard()
{
    clipboard.write (createStateXml()->toString());
}

void BrelixProcessor::pasteStateFromClipboard()
{
    auto element = marlo::parseXmlText (clipboard.read());
    if (element != nullptr)
    {
        applyStateXml (element.get(), false);
        ++stateGeneration;
    }
}

//==================================================================================================
void BrelixProcessor::loadGlobalSettings()
{
    const auto maker = globalSettings.readMakerSwitches();
    swapMouseButtons = maker.swapMouseButtons;
    accelerateGui = maker.accelerateGui;

    const auto product = globalSettings.readProductPreferences();
    windowScale = product.windowSize;
    midiChannel.store (product.midiChannel);
    gainBoost = product.gainBoost;
    softClip.store (product.softClip);
    brightness = (float) product.brightness;
    contrast = (float) product.contrast;
}

marlo::GlobalSettings::ProductPreferences BrelixProcessor::currentProductPreferences() const
{
    marlo::GlobalSettings::ProductPreferences product;
    product.windowSize = windowScale;
    product.midiChannel = midiChannel.load();
    product.gainBoost = gainBoost;
    product.softClip = softClip.load();
    product.brightness = brightness;
    product.contrast = contrast;
    return product;
}

bool BrelixProcessor::saveGlobalSettings()
{
    return globalSettings.writeProductPreferences (currentProductPreferences());
}

bool BrelixProcessor::saveProductSetting (const char* key)
{
    return globalSettings.writeProductPreference (currentProductPreferences(), key);
}

//==================================================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new BrelixProcessor();
}
