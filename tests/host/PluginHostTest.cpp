// Loads the built VST3 and VST2 plug-ins through JUCE's own plug-in hosting, as a host would, and
// checks what a host sees of them.

#include "tests/ParameterExpectations.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <memory>

namespace
{
struct Format
{
    const char* name;
    std::function<std::unique_ptr<juce::AudioPluginFormat>()> make;
    juce::String path;
};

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

INSTANTIATE_TEST_SUITE_P (Formats, HostedPlugin, ::testing::ValuesIn (formats()),
                          [] (const auto& info) { return std::string (info.param.name); });
} // namespace
