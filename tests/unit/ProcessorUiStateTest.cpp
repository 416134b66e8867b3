// What the processor shares with its editor: the preset path and lock list behind one lock, the
// page, the state generation that tells the editor of outside changes, and settings saved one key
// at a time. The thread test is meant for ThreadSanitizer too (scripts/tsan.sh with a filter of
// ProcessorUiState*), where it must run without a report.

#include "EditorTestSupport.h"
#include "processor/SafeXml.h"

#include <atomic>
#include <thread>

namespace
{
using namespace testing_support;
namespace bp = BrelixParameter;

// The fixture adds one helper to EditorFixture, whose processor, home folder and editor window
// each test uses.
class ProcessorUiState : public EditorFixture
{
protected:
    // Returns the host state as a new block. The "state saved" case calls it only to show that
    // saving alone leaves the generation as it was.
    juce::MemoryBlock stateOf (BrelixProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }
};

TEST_F (ProcessorUiState, LockListAndItsTextStayTogether)
{
    // The text form joins names with "|", and lookup matches case exactly, so "filter frequency"
    // does not count as locked.
    processor->setLockedParameters ({ "Vibrato", "Filter Frequency" });
    EXPECT_EQ (processor->getLockedParametersText(), "Vibrato|Filter Frequency");
    EXPECT_TRUE (processor->isParameterLocked ("Filter Frequency"));
    EXPECT_FALSE (processor->isParameterLocked ("filter frequency"));

    // The empty entry between the two bars is kept, so the text comes back exactly as it was
    // given.
    processor->setLockedParametersText ("Glide||Tune");
    EXPECT_EQ (processor->getLockedParameters(), juce::StringArray ({ "Glide", "", "Tune" }));
    EXPECT_EQ (processor->getLockedParametersText(), "Glide||Tune");

    // Empty text gives an empty list, not a list holding one empty name.
    processor->setLockedParametersText ({});
    EXPECT_TRUE (processor->getLockedParameters().isEmpty());

    // The shared snapshot must carry the same preset path that the plain getter returns.
    const auto ui = processor->getSharedUiState();
    EXPECT_EQ (ui.presetPath, processor->getCurrentPresetPath());
}

TEST_F (ProcessorUiState, GenerationRisesWithEveryOutsideChangeOnly)
{
    const auto presetFile = home.folder.getChildFile ("p.vkp");
    // An empty string means the save reported no error. The good state is captured after the save,
    // so it holds this preset's path.
    ASSERT_EQ (processor->savePresetFile (presetFile), juce::String());
    const auto goodState = stateOf (*processor);

    // Each case names an action and whether the state generation must change because of it.
    struct Case { const char* name; std::function<void()> action; bool raises; };
    const Case cases[] = {
        { "host restore", [&] { processor->setStateInformation (goodState.getData(), (int) goodState.getSize()); }, true },
        { "unreadable host state", [&] { processor->setStateInformation ("junk", 4); }, false },
        { "preset load", [&] { processor->loadPresetFile (presetFile.getFullPathName()); }, true },
        { "preset that cannot be loaded (the path still changes)", [&] { processor->loadPresetFile ("relative.vkp"); }, true },
        { "paste", [&] { processor->clipboard.read = [] { return juce::String ("<Brelix_SETTINGS Glide=\"0.5\"/>"); }; processor->pasteStateFromClipboard(); }, true },
        { "paste of no state", [&] { processor->clipboard.read = [] { return juce::String ("not xml"); }; processor->pasteStateFromClipboard(); }, false },
        { "state saved", [&] { stateOf (*processor); }, false },
        { "copy", [&] { processor->clipboard.write = [] (const juce::String&) {}; processor->copyStateToClipboard(); }, false },
        { "parameter change", [&] { processor->getParameterAt (bp::Glide)->setValueNotifyingHost (0.7f); }, false },
        { "lock list change", [&] { processor->setLockedParameters ({ "Glide" }); }, false },
    };

    // Each action is compared with the generation just before it, not with the first one. The
    // cases run in order on one processor, so each starts from whatever the previous case left.
    for (const auto& c : cases)
    {
        const auto before = processor->getStateGeneration();
        c.action();
        // Only "changed or not" is checked, not by how much, so a rise of more than one still
        // passes.
        EXPECT_EQ (processor->getStateGeneration() != before, c.raises) << c.name;
    }
}

TEST_F (ProcessorUiState, SavingOneSettingWritesOnlyItsKey)
{
    // The file starts with two keys, and the processor holds different values in memory (channel 9
    // against the file's 5), so any key written beyond the one asked for would show.
    const auto file = marlo::GlobalSettings().getProductSettingsFile();
    file.replaceWithText ("<Brelix_GLOBAL_SETTINGS MIDIchannel=\"5\" Contrast=\"0.1\"/>");
    processor->windowScale = 1.75;
    processor->midiChannel = 9;

    // Writing the window size adds only WindowSize. MIDIchannel stays at the file's 5 and Contrast
    // stays too, giving three attributes.
    EXPECT_TRUE (processor->saveProductSetting (marlo::GlobalSettings::windowSizeKey));
    auto written = marlo::readXmlFile (file);
    ASSERT_NE (written, nullptr);
    EXPECT_DOUBLE_EQ (written->getDoubleAttribute ("WindowSize"), 1.75);
    EXPECT_EQ (written->getIntAttribute ("MIDIchannel"), 5);
    EXPECT_DOUBLE_EQ (written->getDoubleAttribute ("Contrast"), 0.1);
    EXPECT_EQ (written->getNumAttributes(), 3);

    EXPECT_TRUE (processor->saveProductSetting (marlo::GlobalSettings::midiChannelKey));
    EXPECT_EQ (marlo::readXmlFile (file)->getIntAttribute ("MIDIchannel"), 9);

    // An unknown key is refused and nothing is written under its name.
    EXPECT_FALSE (processor->saveProductSetting ("NoSuchKey"));
    EXPECT_FALSE (marlo::readXmlFile (file)->hasAttribute ("NoSuchKey"));
}

//==================================================================================================
// The host saves and restores its state on its own thread while the editor locks, unlocks and
// loads presets on the message thread.
TEST_F (ProcessorUiState, HostStateCallsAgainstTheEditorOnTwoThreads)
{
    const auto presetFile = home.folder.getChildFile ("q.vkp");
    // The preset must exist so that the editor loop's loadPresetFile has a real file to read.
    ASSERT_EQ (processor->savePresetFile (presetFile), juce::String());

    // The names from getName (50) are the ones the lock list stores, so this array is "Lock All".
    juce::StringArray everything;
    for (auto* p : processor->getParameters())
        everything.add (p->getName (50));

    // Two host states that differ in every shared item.
    juce::MemoryBlock states[2];
    {
        // A separate processor builds both states: the first locks two names, the second none.
        BrelixProcessor source;
        source.setCurrentPresetPath ("/one.vkp");
        source.setLockedParameters ({ "Vibrato", "Glide" });
        source.page = 1;
        source.getStateInformation (states[0]);
        source.setCurrentPresetPath ("/two.vkp");
        source.setLockedParameters ({});
        source.page = 2;
        source.getStateInformation (states[1]);
    }

    openEditor();
    constexpr int rounds = 60;
    std::atomic<bool> hostDone { false };
    std::atomic<int> consistentStates { 0 };

    std::thread host ([&]
    {
        for (int i = 0; i < rounds; ++i)
        {
            const auto& state = states[i % 2];
            processor->setStateInformation (state.getData(), (int) state.getSize());

            juce::MemoryBlock saved;
            processor->getStateInformation (saved);
            auto element = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
            if (element != nullptr)
            {
                const auto locks = juce::StringArray::fromTokens (element->getStringAttribute ("ParameterLock"), "|", "");
                // A list of any other size than none, two or every name would mean the save read a
                // half-written lock list. States that fail to parse are not counted, so the final
                // check also needs every save to parse.
                consistentStates += (locks.isEmpty() || locks.size() == 2 || locks.size() == everything.size()) ? 1 : 0;
            }
        }
        hostDone = true;
    });

    int editorRounds = 0;
    // The editor side runs on the test thread until the host thread finishes. At least one round
    // is required afterwards.
    while (! hostDone.load())
    {
        // Lock All, a preset load, Unlock All, and the window's refresh, as the editor does them.
        processor->setLockedParameters (everything);
        processor->loadPresetFile (presetFile.getFullPathName());
        processor->setLockedParameters ({});
        window().refresh();
        // These reads are kept in the race so that ThreadSanitizer sees the getters too.
        juce::ignoreUnused (processor->getCurrentPresetPath(), processor->isParameterLocked ("Glide"));
        ++editorRounds;
    }
    // Joining before the checks makes the atomic results and the processor final.
    host.join();

    EXPECT_GT (editorRounds, 0);
    EXPECT_EQ (consistentStates.load(), rounds);
    // Once both threads stop, the list and its text must still agree.
    const auto text = processor->getLockedParametersText();
    EXPECT_EQ (processor->getLockedParameters().joinIntoString ("|"), text);
}
} // namespace
