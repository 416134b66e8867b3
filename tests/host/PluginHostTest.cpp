// Loads the built VST3 and VST2 plug-ins through JUCE's own plug-in hosting, as a host would, and
// checks what a host sees of them.

#include "tests/ChildProcessCheck.h"
#include "tests/ParameterExpectations.h"
#include "tests/DspTestSupport.h"
#include "tests/unit/MessagePump.h"
#include "tests/unit/XErrorTolerance.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <thread>

namespace
{
struct Format
{
    const char* name;
    std::function<std::unique_ptr<juce::AudioPluginFormat>()> make;
    juce::String path;
};

// gtest prints a parameter in its listings and messages: show the format's name, not its bytes.
void PrintTo (const Format& format, std::ostream* out)
{
    *out << format.name;
}

juce::String vst3BundlePath()
{
    // .../Brelix.vst3/Contents/x86_64-linux/Brelix.so -> .../Brelix.vst3
    return juce::File (BRELIX_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory().getFullPathName();
}

std::vector<Format> formats()
{
    return {
        { "VST3", [] { return std::make_unique<juce::VST3PluginFormat>(); }, vst3BundlePath() },
        { "VST2", [] { return std::make_unique<juce::VSTPluginFormat>(); }, juce::String (BRELIX_VST2_BINARY) },
    };
}

class HostedPlugin : public ::testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        format = GetParam().make();
        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile (found, GetParam().path);
        ASSERT_EQ (found.size(), 1) << "no plug-in in " << GetParam().path;
        description = *found[0];

        juce::String error;
        instance = format->createInstanceFromDescription (description, 44100.0, 512, error);
        ASSERT_NE (instance, nullptr) << error;
    }

    void TearDown() override
    {
        instance.reset();
        format.reset();
    }

    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

TEST_P (HostedPlugin, Identity)
{
    EXPECT_EQ (description.name, "Brelix");
    EXPECT_EQ (description.manufacturerName, "Velkmoor");
    EXPECT_TRUE (description.version.startsWith ("1.1.0")) << description.version;
    EXPECT_TRUE (description.isInstrument);
    EXPECT_EQ (instance->getName(), "Brelix");
    EXPECT_TRUE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());

    if (juce::String (GetParam().name) == "VST3")
        EXPECT_TRUE (description.category.contains ("Instrument")) << description.category;
    else
        EXPECT_EQ (description.uniqueId, (int) juce::ByteOrder::bigEndianInt ("brlx"));
}

TEST_P (HostedPlugin, BusesAreOneStereoOutputAndNoInput)
{
    EXPECT_EQ (instance->getBusCount (true), 0);
    EXPECT_EQ (instance->getTotalNumInputChannels(), 0);
    // VST2 knows no buses, only output pins: the host makes its buses from the pins' properties,
    // which must mark the two pins as one stereo pair (otherwise it sees two mono outputs).
    ASSERT_EQ (instance->getBusCount (false), 1);
    EXPECT_EQ (instance->getChannelLayoutOfBus (false, 0), juce::AudioChannelSet::stereo());
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
    // What a validator asks next: the main output alone is a layout the plug-in accepts.
    EXPECT_TRUE (instance->disableNonMainBuses());
}

TEST_P (HostedPlugin, ParametersInHostOrderWithNamesAndDefaultTexts)
{
    const auto& parameters = instance->getParameters();
    const bool vst3 = juce::String (GetParam().name) == "VST3";

    // The VST3 wrapper adds its own host-bypass parameter after ours, followed by the hidden
    // parameters through which VST3 hosts deliver MIDI controllers (16 channels x 130).
    ASSERT_EQ (parameters.size(), expected::numParameters + (vst3 ? 1 + 16 * 130 : 0));

    for (int i = 0; i < expected::numParameters; ++i)
    {
        const auto& row = expected::parameters[i];
        auto* p = parameters[i];
        EXPECT_EQ (p->getName (64), row.name) << i;
        EXPECT_EQ (p->getCurrentValueAsText(), row.defaultText) << row.name;
        if (vst3)
            EXPECT_EQ (p->getText (p->getDefaultValue(), 64), row.defaultText) << row.name;

        if (vst3)
        {
            // Hosts see numeric ids: the hash of our text id, with the top bit cleared.
            const auto hash = (juce::uint32) juce::String (row.id).hashCode() & 0x7fffffffu;
            auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p);
            ASSERT_NE (hosted, nullptr);
            EXPECT_EQ (hosted->getParameterID(), juce::String (hash)) << row.name;
        }
    }

    if (vst3)
        EXPECT_TRUE (parameters[expected::numParameters]->getName (64).containsIgnoreCase ("bypass"))
            << parameters[expected::numParameters]->getName (64);
}

TEST_P (HostedPlugin, ProgramIsNamed)
{
    // JUCE's VST3 host lists programs only through a program-change parameter, which a plug-in with
    // one program does not have; the VST3 program list is checked in the processor tests.
    if (juce::String (GetParam().name) == "VST3")
        GTEST_SKIP() << "JUCE's VST3 host lists no programs without a program-change parameter";

    EXPECT_EQ (instance->getNumPrograms(), 1);
    EXPECT_EQ (instance->getProgramName (0), "Default");
}

TEST_P (HostedPlugin, ANoteSoundsAtItsPitchAndAChordStaysFinite)
{
    // Through the built binary, as a host plays it: A4 alone at the defaults sounds in both
    // channels, at 440 Hz and at a level a listener hears; a second note then joins it, and the
    // output stays finite and bounded.
    constexpr double rate = 44100.0;
    constexpr int block = 512, blocks = 48, fftSize = 16384, analysedFrom = 6144;
    instance->setPlayConfigDetails (0, 2, rate, block);
    instance->prepareToPlay (rate, block);

    juce::AudioBuffer<float> buffer (2, block);
    std::vector<float> left, right;
    float peak = 0.0f;
    bool finite = true;

    for (int b = 0; b < 2 * blocks; ++b)
    {
        juce::MidiBuffer midi;
        if (b == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 127), 0);
        if (b == blocks)
            midi.addEvent (juce::MidiMessage::noteOn (1, 76, (juce::uint8) 100), 100);

        buffer.clear();
        instance->processBlock (buffer, midi);
        for (int i = 0; i < block; ++i)
        {
            for (int ch = 0; ch < 2; ++ch)
            {
                const float x = buffer.getSample (ch, i);
                finite = finite && std::isfinite (x);
                peak = std::max (peak, std::abs (x));
            }
            if (b < blocks)
            {
                left.push_back (buffer.getSample (0, i));
                right.push_back (buffer.getSample (1, i));
            }
        }
    }
    instance->releaseResources();

    EXPECT_TRUE (finite);
    EXPECT_LT (peak, 2.0f);

    float leftPeak = 0.0f, rightPeak = 0.0f;
    for (size_t i = (size_t) analysedFrom; i < left.size(); ++i)
    {
        leftPeak = std::max (leftPeak, std::abs (left[i]));
        rightPeak = std::max (rightPeak, std::abs (right[i]));
    }
    EXPECT_GT (leftPeak, 0.02f);
    EXPECT_GT (rightPeak, 0.02f);

    const auto spectrum = dsp_test::amplitudeSpectrum (left, (size_t) analysedFrom, (size_t) fftSize);
    const double hz = dsp_test::peakFrequency (spectrum, 20, 2000, (size_t) fftSize) * rate;
    EXPECT_NEAR (1200.0 * std::log2 (hz / 440.0), 0.0, 3.0) << hz << " Hz";
}

//==================================================================================================
// The instrument's own state block sits inside the host's state: for VST2 an FXB bank, for VST3
// the component state (a VST2-compatible bank after a small header) inside the host's XML. These
// find it and put an edited one in its place.

constexpr int bankHeaderSize = 160;

int findBank (const juce::MemoryBlock& bytes)
{
    const auto* data = static_cast<const char*> (bytes.getData());
    for (int i = 0; i + bankHeaderSize + 8 <= (int) bytes.getSize(); ++i)
        if (std::memcmp (data + i, "CcnK", 4) == 0 && std::memcmp (data + i + bankHeaderSize, "VC2!", 4) == 0)
            return i;
    return -1;
}

std::unique_ptr<juce::XmlElement> innerState (const juce::MemoryBlock& bank)
{
    const int at = findBank (bank);
    if (at < 0)
        return {};
    const auto* data = static_cast<const char*> (bank.getData()) + at;
    const auto size = juce::ByteOrder::bigEndianInt (data + bankHeaderSize - 4);
    return juce::AudioProcessor::getXmlFromBinary (data + bankHeaderSize, (int) size);
}

/** The bank with another block of the instrument in its place (the bank's sizes follow). */
juce::MemoryBlock withInnerBlock (const juce::MemoryBlock& bank, const juce::MemoryBlock& inner)
{
    const int at = findBank (bank);
    const auto* data = static_cast<const char*> (bank.getData());
    const auto oldSize = juce::ByteOrder::bigEndianInt (data + at + bankHeaderSize - 4);
    const auto oldByteSize = juce::ByteOrder::bigEndianInt (data + at + 4);

    juce::MemoryBlock result;
    result.append (data, (size_t) at + bankHeaderSize);
    result.append (inner.getData(), inner.getSize());
    const auto tail = (size_t) at + bankHeaderSize + oldSize;
    if (tail < bank.getSize())
        result.append (data + tail, bank.getSize() - tail);

    auto* out = static_cast<char*> (result.getData()) + at;
    const auto writeBigEndian = [] (char* p, juce::uint32 v) { const auto be = juce::ByteOrder::swapIfLittleEndian (v); std::memcpy (p, &be, 4); };
    writeBigEndian (out + bankHeaderSize - 4, (juce::uint32) inner.getSize());
    writeBigEndian (out + 4, (juce::uint32) ((juce::int64) oldByteSize + (juce::int64) inner.getSize() - (juce::int64) oldSize));
    return result;
}

juce::MemoryBlock withInnerState (const juce::MemoryBlock& bank, const juce::XmlElement& element)
{
    juce::MemoryBlock inner;
    juce::AudioProcessor::copyXmlToBinary (element, inner);
    return withInnerBlock (bank, inner);
}

/** The bank that holds the instrument's state within a host state blob, and how to put it back. */
struct HostState
{
    bool vst3;
    juce::MemoryBlock blob;

    juce::MemoryBlock bank() const
    {
        if (! vst3)
            return blob;
        auto outer = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
        juce::MemoryBlock component;
        if (outer != nullptr)
            component.fromBase64Encoding (outer->getChildElementAllSubText ("IComponent", {}));
        return component;
    }

    juce::MemoryBlock withBank (const juce::MemoryBlock& newBank) const
    {
        if (! vst3)
            return newBank;
        auto outer = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
        auto* component = outer->getChildByName ("IComponent");
        component->deleteAllTextElements();
        component->addTextElement (newBank.toBase64Encoding());
        juce::MemoryBlock result;
        juce::AudioProcessor::copyXmlToBinary (*outer, result);
        return result;
    }
};

TEST_P (HostedPlugin, StateTravelsIntoAFreshInstance)
{
    const bool vst3 = juce::String (GetParam().name) == "VST3";
    instance->prepareToPlay (44100.0, 512);

    // Every parameter set through the host.
    juce::Random random (99);
    const auto& parameters = instance->getParameters();
    for (int i = 0; i < expected::numParameters; ++i)
        parameters[i]->setValueNotifyingHost (random.nextFloat());
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    instance->processBlock (buffer, midi);

    // The effect order, preset path, lock list and page, through an edited state block.
    juce::MemoryBlock blob;
    instance->getStateInformation (blob);
    HostState state { vst3, blob };
    auto element = innerState (state.bank());
    ASSERT_NE (element, nullptr) << "no state block found";
    EXPECT_EQ (element->getTagName(), "Brelix_SETTINGS");
    element->setAttribute ("Module0", 2);
    element->setAttribute ("Module1", 3);
    element->setAttribute ("Module2", 0);
    element->setAttribute ("Module3", 1);
    element->setAttribute ("Preset", "/presets/Brelix/Lead.vkp");
    element->setAttribute ("ParameterLock", "Vibrato|Glide");
    element->setAttribute ("Page", 1);
    const auto edited = state.withBank (withInnerState (state.bank(), *element));
    instance->setStateInformation (edited.getData(), (int) edited.getSize());

    juce::MemoryBlock stateA;
    instance->getStateInformation (stateA);
    auto innerA = innerState (HostState { vst3, stateA }.bank());
    ASSERT_NE (innerA, nullptr);
    EXPECT_EQ (innerA->getIntAttribute ("Module1"), 3);
    EXPECT_EQ (innerA->getStringAttribute ("Preset"), "/presets/Brelix/Lead.vkp");
    EXPECT_EQ (innerA->getStringAttribute ("ParameterLock"), "Vibrato|Glide");
    EXPECT_EQ (innerA->getIntAttribute ("Page"), 1);

    // Into a fresh instance: the same state comes back out.
    juce::String error;
    auto fresh = format->createInstanceFromDescription (description, 44100.0, 512, error);
    ASSERT_NE (fresh, nullptr) << error;
    fresh->setStateInformation (stateA.getData(), (int) stateA.getSize());

    juce::MemoryBlock stateB;
    fresh->getStateInformation (stateB);
    auto innerB = innerState (HostState { vst3, stateB }.bank());
    ASSERT_NE (innerB, nullptr);
    EXPECT_EQ (innerB->toString(), innerA->toString());

    for (int i = 0; i < expected::numParameters; ++i)
        EXPECT_FLOAT_EQ (fresh->getParameters()[i]->getValue(), parameters[i]->getValue()) << expected::parameters[i].name;
}

//==================================================================================================
/** How many entries a folder of /proc/self has (threads, open files). */
int countOf (const char* folder)
{
    return juce::File (folder).getNumberOfChildFiles (juce::File::findFilesAndDirectories);
}

TEST_P (HostedPlugin, EditorOpensAndClosesFiftyTimesWhileBlocksAreProcessed)
{
    const char* display = std::getenv ("DISPLAY");
    if (display == nullptr || display[0] == 0)
        GTEST_SKIP() << "needs a display";
    testing_support::tolerateXErrors();

    ASSERT_TRUE (instance->hasEditor());
    instance->setPlayConfigDetails (0, 2, 44100.0, 512);
    instance->prepareToPlay (44100.0, 512);

    // The host's audio thread plays notes all along.
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> finite { true };
    std::atomic<float> peak { 0.0f };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (int n = 0; ! stop.load(); ++n)
        {
            buffer.clear();
            if (n % 40 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 48 + (n / 40) % 24, (juce::uint8) 100), 0);
            if (n % 40 == 20)
                midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);
            instance->processBlock (buffer, midi);
            midi.clear();
            for (int ch = 0; ch < 2; ++ch)
            {
                const auto range = buffer.findMinMax (ch, 0, buffer.getNumSamples());
                finite = finite && std::isfinite (range.getStart()) && std::isfinite (range.getEnd());
                peak = std::max ({ peak.load(), std::abs (range.getStart()), std::abs (range.getEnd()) });
            }
            ++blocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    auto openAndClose = [this]
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->setVisible (true);
        editor->addToDesktop (0);

        // The instrument's editor reports its own size once it is attached.
        EXPECT_TRUE (testing_support::pumpUntil ([&editor] { return editor->getWidth() == 1100 && editor->getHeight() == 715; }, 10000))
            << editor->getWidth() << " x " << editor->getHeight();
        testing_support::pumpFor (20);
        editor.reset();
        testing_support::pumpFor (10);
    };

    // The first opening may start what lives as long as the plug-in (its message thread).
    openAndClose();
    const int desktopWindows = juce::Desktop::getInstance().getNumComponents();
    const int threads = countOf ("/proc/self/task");
    const int files = countOf ("/proc/self/fd");

    for (int i = 0; i < 50 && ! HasFailure(); ++i)
        openAndClose();

    stop = true;
    audio.join();
    instance->releaseResources();

    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), desktopWindows);
    // The pictures' decoding may still be winding down its helpers from the last opening: they
    // end on their own, a thread left behind does not.
    testing_support::pumpUntil ([&] { return countOf ("/proc/self/task") <= threads + 1; }, 5000);
    EXPECT_LE (countOf ("/proc/self/task"), threads + 1);
    EXPECT_LE (countOf ("/proc/self/fd"), files + 2);
    EXPECT_GT (blocks.load(), 50);
    EXPECT_TRUE (finite.load());
    EXPECT_GT (peak.load(), 0.01f);
    EXPECT_LT (peak.load(), 2.0f);
}

//==================================================================================================
// Hostile input as a host could hand it over.

const int glideIndex = []
{
    for (int i = 0; i < expected::numParameters; ++i)
        if (std::strcmp (expected::parameters[i].name, "Glide") == 0)
            return i;
    return -1;
}();

float glideOf (juce::AudioPluginInstance& plugin) { return plugin.getParameters()[glideIndex]->getValue(); }

/** A state element of the instrument with Glide at 0.3, and that element's text followed by
    the content in a host state of the instance's format. */
juce::MemoryBlock stateHolding (juce::AudioPluginInstance& plugin, bool vst3, const juce::String& content)
{
    plugin.getParameters()[glideIndex]->setValueNotifyingHost (0.3f);
    juce::MemoryBlock blob;
    plugin.getStateInformation (blob);
    HostState state { vst3, blob };
    auto element = innerState (state.bank());
    if (element == nullptr)
        return {};

    // The element's own text, left open, and the content after it, in the instrument's block.
    const auto text = element->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()).replace ("/>", ">") + content;
    juce::MemoryBlock inner;
    {
        juce::MemoryOutputStream out (inner, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) text.getNumBytesAsUTF8() + 1);
        out << text;
        out.writeByte (0);
    }

    return state.withBank (withInnerBlock (state.bank(), inner));
}

// Nesting of any names in the instrument's element used to make the parser recurse until the
// host died of a stack overflow. Only the element itself is read now.
TEST_P (HostedPlugin, DeepNestingInAHostStateIsHarmless)
{
    const bool vst3 = juce::String (GetParam().name) == "VST3";
    const std::pair<const char*, juce::String> shapes[] = {
        { "digits", juce::String::repeatedString ("<1>", 100000) },
        { "dashes", juce::String::repeatedString ("<-a>", 100000) },
        { "spaces", juce::String::repeatedString ("< a>", 100000) },
    };

    testing_support::expectCleanRunInChildProcess ([&]
    {
        bool allWell = true;
        for (const auto& [what, content] : shapes)
        {
            const auto blob = stateHolding (*instance, vst3, content);
            instance->getParameters()[glideIndex]->setValueNotifyingHost (0.8f);
            instance->setStateInformation (blob.getData(), (int) blob.getSize());

            if (std::abs (glideOf (*instance) - 0.3f) > 1.0e-6f)
            {
                std::cerr << what << ": the state was not applied (Glide " << glideOf (*instance) << ")\n";
                allWell = false;
            }
        }
        return allWell;
    });
}

//==================================================================================================
// The component state of the VST3 plug-in as its wrapper lays it out: a "VstW" header of 16
// bytes, a "CcnK" bank header of 160 whose last 4 give the chunk's size, the chunk: the
// instrument's block, 8 zero bytes, the wrapper's private data (a ValueTree), its size (64-bit)
// and "JUCEPrivateData". A whole "VST3" preset file may come instead, with these as a chunk.

namespace edit
{
juce::MemoryBlock cut (const juce::MemoryBlock& b, size_t from, size_t length)
{
    return { static_cast<const char*> (b.getData()) + from, juce::jmin (length, b.getSize() - from) };
}

juce::MemoryBlock truncated (const juce::MemoryBlock& b, size_t length) { return cut (b, 0, length); }

template <typename Int>
juce::MemoryBlock with (juce::MemoryBlock b, size_t at, Int value, bool bigEndian)
{
    if (bigEndian)
        value = (Int) (sizeof (Int) == 8 ? (Int) juce::ByteOrder::swapIfLittleEndian ((juce::uint64) value)
                                         : (Int) juce::ByteOrder::swapIfLittleEndian ((juce::uint32) value));
    else
        value = (Int) (sizeof (Int) == 8 ? (Int) juce::ByteOrder::swapIfBigEndian ((juce::uint64) value)
                                         : (Int) juce::ByteOrder::swapIfBigEndian ((juce::uint32) value));
    std::memcpy (static_cast<char*> (b.getData()) + at, &value, sizeof (Int));
    return b;
}

juce::MemoryBlock bytes (std::initializer_list<int> values)
{
    juce::MemoryBlock b;
    for (int v : values)
        b.append (&v, 1);
    return b;
}

juce::MemoryBlock text (const char* t) { return { t, std::strlen (t) + 1 }; }

juce::MemoryBlock joined (std::initializer_list<juce::MemoryBlock> parts)
{
    juce::MemoryBlock b;
    for (const auto& part : parts)
        b.append (part.getData(), part.getSize());
    return b;
}

constexpr size_t vstwSize = 16, bankSize = 160, chunkSizeAt = vstwSize + bankSize - 4, markerSize = 15;

/** The state with other private data (the chunk's size follows). */
juce::MemoryBlock withPrivateData (const juce::MemoryBlock& state, const juce::MemoryBlock& tree)
{
    const auto privateSize = juce::ByteOrder::littleEndianInt64 (static_cast<const char*> (state.getData()) + state.getSize() - markerSize - 8);
    const auto blockEnd = state.getSize() - markerSize - 8 - (size_t) privateSize - 8;
    auto result = joined ({ truncated (state, blockEnd), juce::MemoryBlock (8, true), tree, juce::MemoryBlock (8, true), cut (state, state.getSize() - markerSize, markerSize) });
    result = with<juce::uint64> (result, result.getSize() - markerSize - 8, tree.getSize(), false);
    return with<juce::uint32> (result, chunkSizeAt, (juce::uint32) (result.getSize() - vstwSize - bankSize), true);
}

/** A private-data tree of the wrapper's type with these bytes after its type name. */
juce::MemoryBlock privateTree (const juce::MemoryBlock& afterType) { return joined ({ text ("JUCEPrivateData"), afterType }); }

/** A "VST3" preset file whose one "Comp" chunk holds the state. */
juce::MemoryBlock presetFile (const juce::MemoryBlock& state)
{
    juce::MemoryBlock header (48, true);
    std::memcpy (header.getData(), "VST3", 4);
    header = with<juce::uint32> (header, 4, 1, false);
    header = with<juce::uint64> (header, 40, 48 + state.getSize(), false);
    juce::MemoryBlock list (8 + 20, true);
    std::memcpy (list.getData(), "List", 4);
    list = with<juce::uint32> (list, 4, 1, false);
    std::memcpy (static_cast<char*> (list.getData()) + 8, "Comp", 4);
    list = with<juce::uint64> (list, 12, 48, false);
    list = with<juce::uint64> (list, 20, state.getSize(), false);
    return joined ({ header, state, list });
}

constexpr size_t presetEntryAt (size_t stateSize) { return 48 + stateSize + 8; }
} // namespace edit

// The VST3 wrapper follows the sizes in these records unchecked: a wrong one made it read, or
// hand on, memory outside the state, and the host crashed. What it cannot read safely is refused
// now (the instance keeps its sound); what it can still loads.
TEST_P (HostedPlugin, HostileVst3StateRecordsAreRefused)
{
    if (juce::String (GetParam().name) != "VST3")
        GTEST_SKIP() << "the records are the VST3 wrapper's";

    instance->getParameters()[glideIndex]->setValueNotifyingHost (0.3f);
    juce::MemoryBlock blob;
    instance->getStateInformation (blob);
    const HostState host { true, blob };
    const auto state = host.bank();
    ASSERT_TRUE (state.getSize() > 200 && std::memcmp (state.getData(), "VstW", 4) == 0);
    const auto size = state.getSize();
    const auto bank = edit::cut (state, edit::vstwSize, size);
    const auto trailerSize = (size_t) juce::ByteOrder::littleEndianInt64 (static_cast<const char*> (state.getData()) + size - edit::markerSize - 8)
                             + 8 + 8 + edit::markerSize;
    const auto file = edit::presetFile (state);
    using namespace edit;

    struct Case
    {
        const char* what;
        juce::MemoryBlock component;
        bool loads;
    };

    const std::vector<Case> cases = {
        { "the state as saved", state, true },
        { "the bank without its VST2 header", bank, true },
        { "a chunk size past the end", with<juce::uint32> (state, chunkSizeAt, 0x7fffffff, true), true },
        { "a chunk size that leaves out the private data", with<juce::uint32> (state, chunkSizeAt, (juce::uint32) (size - vstwSize - bankSize - trailerSize), true), true },
        { "the one chunk of a preset file", file, true },

        { "cut after the tag", truncated (state, 4), false },
        { "cut after 12 bytes", truncated (state, 12), false },
        { "cut after the VST2 header", truncated (state, 16), false },
        { "cut after 40 bytes", truncated (state, 40), false },
        { "cut inside the bank header", truncated (state, 175), false },
        { "a header length past the end", with<juce::uint32> (state, 4, (juce::uint32) size, true), false },
        { "a huge header length", with<juce::uint32> (state, 4, 0x7ffffff0, true), false },
        { "a negative header length", with<juce::uint32> (state, 4, 0xfffffff0, true), false },
        { "a 4-byte bank", juce::MemoryBlock ("CcnK", 4), false },
        { "a bank cut inside its header", truncated (bank, 100), false },
        { "a negative chunk size", with<juce::uint32> (state, chunkSizeAt, 0x80000000, true), false },
        { "private data larger than the state", with<juce::uint64> (state, size - markerSize - 8, 0xffffffffffffull, false), false },
        { "private data that leaves no room", with<juce::uint64> (state, size - markerSize - 8, size - markerSize - 8 - 4, false), false },
        { "private data with 2^31 children", withPrivateData (state, privateTree (joined ({ bytes ({ 1, 1 }), text ("Bypass"), bytes ({ 1, 1, 3 }), bytes ({ 4, 0xff, 0xff, 0xff, 0x7f }) }))), false },
        { "private data with a huge array", withPrivateData (state, privateTree (joined ({ bytes ({ 1, 1 }), text ("Bypass"), bytes ({ 1, 6, 7, 4, 0xff, 0xff, 0xff, 0x7f, 0 }) }))), false },
        { "private data with 2^30 properties", withPrivateData (state, privateTree (bytes ({ 4, 0, 0, 0, 0x40 }))), false },
        { "private data with children", withPrivateData (state, privateTree (joined ({ bytes ({ 0, 1 }), text ("Child"), bytes ({ 0, 0 }) }))), false },
        { "a preset file's list past its end", with<juce::uint32> (file, 40, 0x7ffffff0, false), false },
        { "a preset file's list before its start", with<juce::uint32> (file, 40, 0xfffffff0, false), false },
        { "a preset file's chunk before its start", with<juce::uint64> (with<juce::uint64> (file, presetEntryAt (size) + 4, (juce::uint64) -16, false),
                                                                       presetEntryAt (size) + 12, size + 16, false), false },
        { "a preset file's chunk with a bad header", presetFile (with<juce::uint32> (state, 4, 0x7ffffff0, true)), false },
        { "bytes of nothing", juce::MemoryBlock (300, true), false },
    };

    testing_support::expectCleanRunInChildProcess ([&]
    {
        bool allWell = true;
        for (const auto& c : cases)
        {
            instance->getParameters()[glideIndex]->setValueNotifyingHost (0.8f);
            const auto hostile = host.withBank (c.component);
            instance->setStateInformation (hostile.getData(), (int) hostile.getSize());

            const bool loaded = std::abs (glideOf (*instance) - 0.3f) < 1.0e-6f;
            const bool unchanged = std::abs (glideOf (*instance) - 0.8f) < 1.0e-6f;
            if (c.loads ? ! loaded : ! unchanged)
            {
                std::cerr << c.what << ": Glide " << glideOf (*instance) << "\n";
                allWell = false;
            }
        }
        return allWell;
    });
}

// A component state saved by version 1.1.0 before the guard existed (Glide 0.3, Waveform
// PULSE, Filter Frequency 0.25, Echo on): hosts keep such states in their projects.
TEST_P (HostedPlugin, AVst3StateSavedByAnEarlierBuildStillLoads)
{
    if (juce::String (GetParam().name) != "VST3")
        GTEST_SKIP() << "a VST3 component state";

    juce::MemoryBlock saved;
    ASSERT_TRUE (juce::File (BRELIX_HOST_TEST_DIR).getChildFile ("SavedVst3State.bin").loadFileAsData (saved));

    juce::MemoryBlock blob;
    instance->getStateInformation (blob);
    const HostState host { true, blob };
    const auto restored = host.withBank (saved);
    instance->setStateInformation (restored.getData(), (int) restored.getSize());

    const std::pair<const char*, float> values[] = { { "Glide", 0.3f }, { "Waveform", 1.0f }, { "Filter Frequency", 0.25f }, { "Echo Enable", 1.0f } };
    for (const auto& [name, value] : values)
        for (int i = 0; i < expected::numParameters; ++i)
            if (std::strcmp (expected::parameters[i].name, name) == 0)
                EXPECT_NEAR (instance->getParameters()[i]->getValue(), value, 1.0e-6f) << name;

    juce::MemoryBlock after;
    instance->getStateInformation (after);
    auto element = innerState (HostState { true, after }.bank());
    auto savedElement = innerState (saved);
    ASSERT_NE (element, nullptr);
    ASSERT_NE (savedElement, nullptr);
    EXPECT_TRUE (element->isEquivalentTo (savedElement.get(), false));
}

/** Renders the same notes through an instance prepared for 512 samples, once in blocks of 512
    (and the rest) and once in one block of the whole length. */
struct LongBlockRender
{
    static constexpr int length = 8193;

    static juce::AudioBuffer<float> render (juce::AudioPluginInstance& plugin, int blockLength)
    {
        plugin.setPlayConfigDetails (0, 2, 44100.0, 512);
        plugin.prepareToPlay (44100.0, 512);
        juce::AudioBuffer<float> result (2, length);
        result.clear();

        for (int start = 0; start < length; start += blockLength)
        {
            const int n = juce::jmin (blockLength, length - start);
            juce::AudioBuffer<float> block (2, n);
            block.clear();
            juce::MidiBuffer midi;
            if (start == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 127), 0);
            plugin.processBlock (block, midi);
            for (int ch = 0; ch < 2; ++ch)
                result.copyFrom (ch, start, block, ch, 0, n);
        }

        plugin.releaseResources();
        return result;
    }
};

// The VST3 wrapper's channel scratch holds the prepared maximum; a longer block used to be
// written past its end (the heap of the host). It is rendered like any other now.
TEST_P (HostedPlugin, ABlockLongerThanPreparedRendersAsPreparedBlocksDo)
{
    testing_support::expectCleanRunInChildProcess ([this]
    {
        juce::String error;
        auto reference = format->createInstanceFromDescription (description, 44100.0, 512, error);
        if (reference == nullptr)
        {
            std::cerr << "no second instance: " << error << "\n";
            return false;
        }

        const auto expected = LongBlockRender::render (*reference, 512);
        const auto actual = LongBlockRender::render (*instance, LongBlockRender::length);

        float peak = 0.0f, largestDifference = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < LongBlockRender::length; ++i)
            {
                peak = std::max (peak, std::abs (expected.getSample (ch, i)));
                largestDifference = std::max (largestDifference, std::abs (actual.getSample (ch, i) - expected.getSample (ch, i)));
            }

        std::cerr << "peak " << peak << ", largest difference " << largestDifference << "\n";
        return peak > 0.005f && largestDifference < 1.0e-5f;
    });
}

//==================================================================================================
// A host restores a state (here on the message thread, back to back) while its audio thread
// plays a held note, and the key is let go in a block that comes while a load is under way (the
// loads keep the output silent: a silent block while the note is held shows one). Once the loads
// end, the note must be silent within its release time: a note-off lost in the load would hang.
TEST_P (HostedPlugin, AKeyLetGoWhileAStateLoadsDoesNotHang)
{
    constexpr double rate = 44100.0;
    constexpr int block = 128, roundsInside = 8, note = 57;
    instance->setPlayConfigDetails (0, 2, rate, block);
    instance->prepareToPlay (rate, block);
    juce::MemoryBlock state;
    instance->getStateInformation (state);

    int inside = 0;
    for (int round = 0; round < 300 && inside < roundsInside && ! HasFailure(); ++round)
    {
        enum Phase { sounding, loading, letGo, loadsEnded };
        std::atomic<int> phase { sounding };
        float heldPeak = 0.0f, afterPeak = 0.0f;
        bool letGoWhileLoading = false;

        std::thread audio ([&]
        {
            juce::AudioBuffer<float> buffer (2, block);
            juce::MidiBuffer midi;
            auto play = [&]
            {
                buffer.clear();
                instance->processBlock (buffer, midi);
                midi.clear();
                return std::max (buffer.getMagnitude (0, 0, block), buffer.getMagnitude (1, 0, block));
            };

            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
            for (int b = 0; b < 40; ++b)
            {
                const float peak = play();
                if (b >= 20)
                    heldPeak = std::max (heldPeak, peak);
            }

            phase = loading;
            for (int b = 0; b < 200000 && play() > 0.0f; ++b) {}

            midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);
            letGoWhileLoading = play() == 0.0f;
            phase = letGo;

            while (phase.load() != loadsEnded)
                play();
            for (int b = 0; b < 20; ++b) // 58 ms, far beyond the release time (4 ms)
                play();
            for (int b = 0; b < 8; ++b)
                afterPeak = std::max (afterPeak, play());

            // Whatever happened, nothing sounds into the next round.
            midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);
            for (int b = 0; b < 20; ++b)
                play();
        });

        while (phase.load() == sounding)
            std::this_thread::yield();
        while (phase.load() == loading)
            instance->setStateInformation (state.getData(), (int) state.getSize());
        phase = loadsEnded;
        audio.join();
        testing_support::pumpFor (1);

        ASSERT_GT (heldPeak, 0.005f) << "round " << round << ": the note sounds while held";
        inside += letGoWhileLoading ? 1 : 0;
        EXPECT_LT (afterPeak, 1.0e-5f) << "round " << round << (letGoWhileLoading ? ": let go while a state loaded" : ": let go between loads");
    }

    EXPECT_EQ (inside, roundsInside) << "note-offs that came while a load was under way";
    instance->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedPlugin, ::testing::ValuesIn (formats()),
                          [] (const auto& info) { return std::string (info.param.name); });
} // namespace
