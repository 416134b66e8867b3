// Loads the built VST3 and VST2 plug-ins through JUCE's own plug-in hosting, as a host would, and
// checks what a host sees of them.

#include "tests/ParameterExpectations.h"
#include "tests/unit/MessagePump.h"
#include "tests/unit/XErrorTolerance.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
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
    ASSERT_GE (instance->getBusCount (false), 1);
    // VST2 knows no buses, only a count of output pins.
    if (juce::String (GetParam().name) == "VST3")
        EXPECT_EQ (instance->getChannelLayoutOfBus (false, 0), juce::AudioChannelSet::stereo());
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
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
        GTEST_SKIP();

    EXPECT_EQ (instance->getNumPrograms(), 1);
    EXPECT_EQ (instance->getProgramName (0), "Default");
}

TEST_P (HostedPlugin, ProcessesABlockWithNotesAndStaysFinite)
{
    instance->setPlayConfigDetails (0, 2, 44100.0, 512);
    instance->prepareToPlay (44100.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 100);

    float peak = 0.0f;
    bool finite = true;
    for (int block = 0; block < 20; ++block)
    {
        buffer.clear();
        instance->processBlock (buffer, midi);
        midi.clear();
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const float x = buffer.getSample (ch, i);
                finite = finite && std::isfinite (x);
                peak = std::max (peak, std::abs (x));
            }
    }

    instance->releaseResources();
    EXPECT_TRUE (finite);
    EXPECT_LT (peak, 2.0f);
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

juce::MemoryBlock withInnerState (const juce::MemoryBlock& bank, const juce::XmlElement& element)
{
    const int at = findBank (bank);
    const auto* data = static_cast<const char*> (bank.getData());
    const auto oldSize = juce::ByteOrder::bigEndianInt (data + at + bankHeaderSize - 4);
    const auto oldByteSize = juce::ByteOrder::bigEndianInt (data + at + 4);

    juce::MemoryBlock inner;
    juce::AudioProcessor::copyXmlToBinary (element, inner);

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
    EXPECT_LE (countOf ("/proc/self/task"), threads + 1);
    EXPECT_LE (countOf ("/proc/self/fd"), files + 2);
    EXPECT_GT (blocks.load(), 50);
    EXPECT_TRUE (finite.load());
    EXPECT_GT (peak.load(), 0.01f);
    EXPECT_LT (peak.load(), 2.0f);
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedPlugin, ::testing::ValuesIn (formats()),
                          [] (const auto& info) { return std::string (info.param.name); });
} // namespace
