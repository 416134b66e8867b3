// The standalone program's plug-in holder on a test device: the blocks the processor sees, the
// audio path's allocations, preparation before the first block, the stored state and device
// set-up as outside input, and state files through a stand-in chooser.

#include "AllocationCounter.h"
#include "RecordingAudioDevice.h"
#include "StandaloneTestSupport.h"
#include "StubProcessor.h"
#include "processor/BrelixProcessor.h"
#include "standalone/MarloStandalonePluginHolder.h"
#include "standalone/StoredState.h"

#include <gtest/gtest.h>

namespace bp = BrelixParameter;
using marlo::MarloStandalonePluginHolder;
using testing_support::RecordingAudioDeviceType;
using testing_support::stateTextWithGlide;

namespace
{
// Builds a holder over the given settings with no extra in/out layouts and a device-set-up hook
// that adds only the recording device type; the lambda copies announcedBufferSize and
// devicesCanOpen by value because the hook runs inside the holder's constructor, after this
// function's arguments are out of reach. The defaults, 512 and true, give an openable device for
// tests that don't care.
std::unique_ptr<MarloStandalonePluginHolder> makeHolder (juce::PropertySet* settings, int announcedBufferSize = 512,
                                                         bool devicesCanOpen = true)
{
    return std::make_unique<MarloStandalonePluginHolder> (
        settings, juce::String(), juce::Array<MarloStandalonePluginHolder::PluginInOuts>(),
        [=] (juce::AudioDeviceManager& manager)
        {
            // The recording type announces this buffer size for its devices, and when
            // devicesCanOpen is false none of its devices open, which is how the silent-run test
            // gets no current device.
            manager.addAudioDeviceType (std::make_unique<RecordingAudioDeviceType> (announcedBufferSize, devicesCanOpen));
        });
}

// Reads the parameter's normalised value, so it compares directly with the values passed to
// setValueNotifyingHost in these tests.
float glideOf (const MarloStandalonePluginHolder& holder)
{
    return holder.processor->getParameterAt (bp::Glide)->getValue();
}

/** Stands in for a processor to record the block lengths the player gives it. */
struct BlockLengthSpy : testing_support::StubProcessor
{
    // Only a stereo output bus and no input. Reserving 16 entries keeps push_back from
    // reallocating while the few blocks per case arrive.
    BlockLengthSpy() : StubProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
        lengths.reserve (16);
    }

    // Records each block's sample count and writes nothing, so the spy itself makes no sound.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { lengths.push_back (buffer.getNumSamples()); }

    std::vector<int> lengths;
};

/** File choosers and message boxes that never open: the chooser answers with nextChoice at once. */
struct FakeDialogs : marlo::StandaloneDialogs
{
    // Answers synchronously: records the title and mode, then calls done straight away with
    // nextChoice. An empty juce::File in nextChoice is what the tests use for a cancelled chooser.
    void chooseFile (const juce::String& title, const juce::File&, bool forSaving,
                     std::function<void (const juce::File&)> done) override
    {
        titles.add (title);
        lastWasSave = forSaving;
        done (nextChoice);
    }

    // Joins title and message with ": " so tests can match whole texts such as "Error whilst
    // saving: ...".
    void showWarning (const juce::String& title, const juce::String& message) override
    {
        warnings.add (title + ": " + message);
    }

    juce::File nextChoice;
    juce::StringArray titles, warnings;
    bool lastWasSave = false;
};
} // namespace

//==================================================================================================
TEST (StandaloneHolder, ProcessorSeesBlocksNoLongerThanTheDeviceAnnouncedAndAllocatesNothing)
{
    // announced is the buffer size the device type reports, delivered is the length of each block
    // the device hands over, and expected is the lengths the processor should see for one
    // delivery.
    struct Case
    {
        int announced, delivered;
        std::vector<int> expected;
    };

    // Long blocks are split into announced-size pieces with the remainder last: 700 delivered with
    // 512 announced gives 512, then 700 - 512 = 188.
    const Case cases[] = {
        { 512, 1024, { 512, 512 } },
        { 512, 700, { 512, 188 } },
        { 0, 512, { 512 } },  // no size announced: every block passes whole (the framework's
                              // player then plays nothing, but nothing loops or allocates)
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.announced) + " announced, " + juce::String (c.delivered) + " delivered");
        juce::PropertySet settings;
        auto holder = makeHolder (&settings, c.announced);
        auto* device = testing_support::openRecorder (holder->deviceManager);
        ASSERT_NE (device, nullptr);
        // Prepares the device for blocks of the delivered length before any block is sent.
        device->reserve (c.delivered);

        BlockLengthSpy spy;
        // The spy lives only for this iteration, so the player is switched to the holder's own
        // processor below before the spy goes out of scope.
        holder->player.setProcessor (&spy);
        device->deliver (c.delivered);
        EXPECT_EQ (spy.lengths, c.expected);

        // The instrument itself on the same path, playing a note, allocates nothing once running.
        holder->player.setProcessor (holder->processor.get());
        // Note 60 on channel 1 at velocity 100, fed in as MIDI input so the later blocks carry a
        // sounding voice.
        testing_support::sendAsMidiInput (holder->player, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
        // Four warm-up deliveries run outside the counted scope, so any one-time work on the first
        // blocks after the note is excluded.
        for (int i = 0; i < 4; ++i)
            device->deliver (c.delivered);

        long allocations = 0;
        {
            // Counts allocations only while this object exists; the 20 deliveries inside must make
            // none.
            testing_support::ScopedAllocationCount counting;
            for (int i = 0; i < 20; ++i)
                device->deliver (c.delivered);
            allocations = counting.count();
        }
        EXPECT_EQ (allocations, 0);
        // Checked only when a size was announced, because with 0 the player plays nothing.
        if (c.announced > 0)
            EXPECT_GT (device->output.getMagnitude (0, 0, c.delivered), 0.01f) << "the note sounds";
    }
}

// With 480 announced, the holder must have opened the device and prepared the processor with that
// block size and the device's sample rate while it was being constructed, with two output channels
// and no inputs active.
TEST (StandaloneHolder, ProcessorIsPreparedForTheOpenDeviceBeforeItsFirstBlock)
{
    juce::PropertySet settings;
    auto holder = makeHolder (&settings, 480);

    ASSERT_NE (holder->deviceManager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (holder->processor->wrapperType, juce::AudioProcessor::wrapperType_Standalone);
    EXPECT_EQ (holder->processor->blockSize, 480);
    EXPECT_DOUBLE_EQ (holder->processor->sampleRate, holder->deviceManager.getCurrentAudioDevice()->getCurrentSampleRate());
    EXPECT_EQ (holder->deviceManager.getCurrentAudioDevice()->getActiveOutputChannels().countNumberOfSetBits(), 2);
    EXPECT_EQ (holder->deviceManager.getCurrentAudioDevice()->getActiveInputChannels().countNumberOfSetBits(), 0);
}

// Each text is stored under "filterState" before the holder is built; only a real state restores
// glide 0.8, and every malformed or foreign text leaves the processor's default glide.
TEST (StandaloneHolder, StoredStateTextsThatAreNotAStateLeaveTheDefaults)
{
    struct Case
    {
        juce::String text;
        bool restored;
    };

    const Case cases[] = {
        { stateTextWithGlide (0.8f), true },
        { "", false },
        { "abc", false },
        { "-5.AB", false },            // the framework would take a negative size
        { "99999999999.AB", false },   // ... or try to take all memory
        { "2000000.AB", false },       // larger than a state may be
        { "5.AB", false },             // too short for five bytes
        { "0.", false },
        { "+5.ABCDEFG", false },
        { "12.ABCDEFGHIJKLMNOP", false },  // decodes, but is no state
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text.substring (0, 40));
        juce::PropertySet settings;
        settings.setValue ("filterState", c.text);
        auto holder = makeHolder (&settings);
        EXPECT_FLOAT_EQ (glideOf (*holder), c.restored ? 0.8f : testing_support::defaultGlide());
    }
}

// The first holder sits in its own scope so it is destroyed before the second one reads the same
// settings; the stored text must both parse as a StoredState and bring back glide 0.3.
TEST (StandaloneHolder, SavedStateRoundTripsThroughTheSettings)
{
    juce::PropertySet settings;
    {
        auto holder = makeHolder (&settings);
        holder->processor->getParameterAt (bp::Glide)->setValueNotifyingHost (0.3f);
        holder->savePluginState();
    }

    EXPECT_TRUE (marlo::StoredState::fromText (settings.getValue ("filterState")).has_value());
    auto second = makeHolder (&settings);
    EXPECT_FLOAT_EQ (glideOf (*second), 0.3f);
}

TEST (StandaloneHolder, DeviceSetUpIsRewrittenOnlyWhenItOpenedOrTheUserChangedIt)
{
    // A JACK set-up that the recording type cannot open, so the holder falls back to the recording
    // device while the stored text may stay untouched.
    const juce::String unavailable = "<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" audioInputDeviceName=\"\"/>";

    enum Expected
    {
        kept,             // left as it was stored
        recorderDevice,   // the device that is open now
        noSetUp           // the device manager's record: none, since no choice was ever made
    };

    struct Case
    {
        const char* what;
        juce::String stored;
        bool userChangesRate;
        Expected expected;
    };

    // A stored set-up is replaced only when it opened or the user changed the device; one that
    // failed to open is kept, and an empty, foreign or too-deeply nested text leaves no set-up
    // record.
    const Case cases[] = {
        { "no stored set-up", "", false, noSetUp },
        { "stored set-up opened", "<DEVICESETUP deviceType=\"Recorder\" audioOutputDeviceName=\"Recorder\" audioInputDeviceName=\"\"/>", false, recorderDevice },
        { "stored device missing", unavailable, false, kept },
        { "stored device missing, user chose", unavailable, true, recorderDevice },
        { "not a device set-up", "<OTHER/>", false, noSetUp },
        { "stored set-up with its MIDI inputs opened",
          "<DEVICESETUP deviceType=\"Recorder\" audioOutputDeviceName=\"Recorder\" audioInputDeviceName=\"\"><MIDIINPUT name=\"Keys\"/></DEVICESETUP>",
          false, recorderDevice },
        { "stored set-up nested too deep", "<DEVICESETUP deviceType=\"Recorder\" audioOutputDeviceName=\"Recorder\">"
                                               + juce::String::repeatedString ("<1>", 50000), false, noSetUp },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::PropertySet settings;
        // Cases with an empty stored text leave "audioSetup" unset, which is the "no stored
        // set-up" case.
        if (c.stored.isNotEmpty())
            settings.setValue ("audioSetup", c.stored);

        {
            auto holder = makeHolder (&settings);
            ASSERT_NE (holder->deviceManager.getCurrentAudioDevice(), nullptr) << "the fallback device opens";

            if (c.userChangesRate)
            {
                juce::AudioDeviceManager::AudioDeviceSetup setUp;
                holder->deviceManager.getAudioDeviceSetup (setUp);
                // Flips between 44100 and 48000 so the new rate always differs from the current
                // one; passing true marks this as the user's own choice, and an empty returned
                // string means the change succeeded.
                setUp.sampleRate = setUp.sampleRate == 44100.0 ? 48000.0 : 44100.0;
                EXPECT_TRUE (holder->deviceManager.setAudioDeviceSetup (setUp, true).isEmpty());
            }
        }

        // Read after the holder is destroyed, so this is whatever the holder wrote to the settings
        // by then.
        const auto after = settings.getValue ("audioSetup");
        ASSERT_TRUE (settings.containsKey ("audioSetup"));
        switch (c.expected)
        {
            case kept:           EXPECT_EQ (after, c.stored); break;
            case recorderDevice: EXPECT_TRUE (after.contains ("deviceType=\"Recorder\"")) << after; break;
            case noSetUp:        EXPECT_EQ (after, juce::String()); break;
        }
        // "shouldMuteInput" must be written in every case, whatever happened to the set-up.
        EXPECT_TRUE (settings.containsKey ("shouldMuteInput"));
    }
}

// With no device able to open, the holder still owns a processor and still writes "filterState"
// when saving.
TEST (StandaloneHolder, RunsSilentWhenNoDeviceOpens)
{
    juce::PropertySet settings;
    auto holder = makeHolder (&settings, 512, false);

    EXPECT_EQ (holder->deviceManager.getCurrentAudioDevice(), nullptr);
    EXPECT_NE (holder->processor, nullptr);

    holder->savePluginState();
    EXPECT_TRUE (settings.containsKey ("filterState"));
}

//==================================================================================================
TEST (StandaloneHolder, StateFilesThroughTheChooser)
{
    // The working folder is wiped before use so earlier runs leave no files behind, and it is
    // deleted again at the end.
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("brelix-state-files");
    folder.deleteRecursively();
    ASSERT_TRUE (folder.createDirectory().wasOk());

    const auto stateFile = folder.getChildFile ("sound.state");
    const auto presetFile = folder.getChildFile ("preset.vkp");
    const auto hugeFile = folder.getChildFile ("huge.state");
    // A preset file saved by a separate processor, used as a file that exists but is no state of
    // this instrument.
    ASSERT_TRUE (BrelixProcessor().savePresetFile (presetFile).isEmpty());
    {
        juce::FileOutputStream out (hugeFile);
        ASSERT_TRUE (out.openedOk());
        // Seeking to 100 MiB and writing one byte gives a file of 100 MiB + 1 bytes, which must be
        // refused as a state.
        ASSERT_TRUE (out.setPosition (100 * 1024 * 1024));
        out.writeByte (1);
    }

    juce::PropertySet settings;
    auto holder = makeHolder (&settings);
    auto dialogs = std::make_unique<FakeDialogs>();
    // The fake is kept by reference after ownership moves to the holder, so it stays usable only
    // while the holder lives.
    auto& fake = *dialogs;
    holder->setDialogs (std::move (dialogs));

    // A round trip: saved at 0.6, changed, loaded back.
    holder->processor->getParameterAt (bp::Glide)->setValueNotifyingHost (0.6f);
    fake.nextChoice = stateFile;
    holder->askUserToSaveState();
    EXPECT_TRUE (fake.lastWasSave);
    EXPECT_TRUE (stateFile.existsAsFile());
    holder->processor->getParameterAt (bp::Glide)->setValueNotifyingHost (0.1f);
    holder->askUserToLoadState();
    EXPECT_FALSE (fake.lastWasSave);
    EXPECT_FLOAT_EQ (glideOf (*holder), 0.6f);
    EXPECT_EQ (settings.getValue ("lastStateFile"), stateFile.getFullPathName());
    EXPECT_EQ (holder->getLastFile(), stateFile);
    EXPECT_TRUE (fake.warnings.isEmpty()) << fake.warnings.joinIntoString ("\n");
    // The save and load calls each ask the chooser exactly once, in that order.
    EXPECT_EQ (fake.titles, juce::StringArray ({ "Save current state", "Load a saved state" }));

    // Files that are not a state of this instrument: the error, and nothing changes.
    holder->processor->getParameterAt (bp::Glide)->setValueNotifyingHost (0.2f);
    // A folder, a preset, an oversized file and a missing file must each produce exactly one
    // loading warning and leave glide at 0.2.
    for (const auto& bad : { folder, presetFile, hugeFile, folder.getChildFile ("missing.state") })
    {
        SCOPED_TRACE (bad.getFileName());
        fake.warnings.clear();
        fake.nextChoice = bad;
        holder->askUserToLoadState();
        ASSERT_EQ (fake.warnings.size(), 1);
        EXPECT_TRUE (fake.warnings[0].startsWith ("Error whilst loading: ")) << fake.warnings[0];
        EXPECT_FLOAT_EQ (glideOf (*holder), 0.2f);
    }

    // Cancelled: neither the processor nor the last file changes.
    settings.setValue ("lastStateFile", stateFile.getFullPathName());
    fake.warnings.clear();
    // An empty file answers as if the chooser was cancelled: nothing loads, nothing saves, no
    // warning, and "lastStateFile" keeps its value.
    fake.nextChoice = juce::File();
    holder->askUserToLoadState();
    holder->askUserToSaveState();
    EXPECT_FLOAT_EQ (glideOf (*holder), 0.2f);
    EXPECT_EQ (settings.getValue ("lastStateFile"), stateFile.getFullPathName());
    EXPECT_TRUE (fake.warnings.isEmpty());

    // Saving where no file can be written: the error, and the old file is kept.
    const auto before = stateFile.getSize();
    // A folder and a path whose parent folder does not exist both fail to write, each with the
    // same single warning, and the earlier state file keeps its size.
    for (const auto& target : { folder, folder.getChildFile ("no/such/folder.state") })
    {
        fake.warnings.clear();
        fake.nextChoice = target;
        holder->askUserToSaveState();
        EXPECT_EQ (fake.warnings, juce::StringArray ("Error whilst saving: Couldn't write to the specified file!"));
    }
    EXPECT_EQ (stateFile.getSize(), before);

    // The holder is destroyed before the folder is removed.
    holder = nullptr;
    folder.deleteRecursively();
}

TEST (StandaloneHolder, ChooserAnsweringAfterTheHolderIsGoneDoesNothing)
{
    // Keeps the chooser's callback instead of calling it, so the test can answer after the holder
    // is gone; its pointers refer to locals of the test, which outlive the holder.
    struct LateDialogs : marlo::StandaloneDialogs
    {
        void chooseFile (const juce::String&, const juce::File&, bool, std::function<void (const juce::File&)> done) override
        {
            *pending = std::move (done);
        }
        void showWarning (const juce::String&, const juce::String&) override { ++*warnings; }

        std::function<void (const juce::File&)>* pending;
        int* warnings;
    };

    std::function<void (const juce::File&)> pending;
    int warnings = 0;
    juce::PropertySet settings;
    auto holder = makeHolder (&settings);
    auto dialogs = std::make_unique<LateDialogs>();
    dialogs->pending = &pending;
    dialogs->warnings = &warnings;
    holder->setDialogs (std::move (dialogs));

    holder->askUserToLoadState();
    ASSERT_TRUE (pending != nullptr);
    holder = nullptr;

    // Answering after destruction must show no warning and must not write "lastStateFile" into the
    // settings that are still alive.
    pending (juce::File ("/no/such/file"));
    EXPECT_EQ (warnings, 0);
    EXPECT_FALSE (settings.containsKey ("lastStateFile"));
}

// Builds the default device types of a plain AudioDeviceManager and expects ALSA and JACK among
// their names.
TEST (StandaloneHolder, TheSystemOffersAlsaAndJackAudio)
{
    // What the program's device manager creates when no test types are given.
    juce::AudioDeviceManager manager;
    juce::OwnedArray<juce::AudioIODeviceType> types;
    manager.createAudioDeviceTypes (types);

    juce::StringArray names;
    for (auto* type : types)
        names.add (type->getTypeName());
    EXPECT_TRUE (names.contains ("ALSA")) << names.joinIntoString (", ");
    EXPECT_TRUE (names.contains ("JACK")) << names.joinIntoString (", ");
}
