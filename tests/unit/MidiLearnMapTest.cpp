/*
 * Checks the map that binds MIDI controllers to a processor's parameters against a five-parameter
 * stub. The checks cover learning a controller for an armed parameter, following controller
 * values, clearing bindings, and reading and writing the shared learn file. Every test creates a
 * ScopedDataHome before anything touches settings, so the learn file lives in a folder of its own.
 * LearnFixture then builds the processor and the map and sizes the map to the parameters. The
 * scenario test runs one table of steps on one map, saving after each step and checking both
 * lookup directions, the file and the changed flag.
 */
#include "processor/MidiLearnMap.h"

#include "processor/GlobalSettings.h"
#include "processor/SafeXml.h"

#include "ReadOnlyFolder.h"
#include "ScopedDataHome.h"
#include "StubProcessor.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <random>
#include <thread>

using marlo::MidiLearnMap;
using testing_support::ScopedDataHome;

namespace
{
/** A parameter that is not a ranged one: the map keys it by its display name. */
class PlainParameter : public juce::AudioProcessorParameter
{
public:
    explicit PlainParameter (juce::String nameToUse) : name (std::move (nameToUse)) {}

    float getValue() const override { return value; }
    void setValue (float newValue) override { value = newValue; }
    float getDefaultValue() const override { return 0.0f; }
    // substring clamps to the string's length, so a maximumLength larger than the name returns the
    // whole name.
    juce::String getName (int maximumLength) const override { return name.substring (0, maximumLength); }
    juce::String getLabel() const override { return {}; }
    float getValueForText (const juce::String& text) const override { return text.getFloatValue(); }

private:
    juce::String name;
    std::atomic<float> value { 0.0f };
};

/** Five parameters in host order: Glide, Filter Frequency, Vibrato, Filter Resonance (whose ID
    differs from its name) and a plain "Mod Depth". */
class SmallProcessor : public testing_support::StubProcessor
{
public:
    // The order of addParameter calls fixes the indices named at the constants below, and every
    // expected Bindings row is written in this order.
    SmallProcessor()
    {
        addParameter (new juce::AudioParameterFloat ({ "Glide", 1 }, "Glide", juce::NormalisableRange<float> (0.0f, 1.0f), 0.5f));
        addParameter (new juce::AudioParameterFloat ({ "FilterFrequency", 1 }, "Filter Frequency", juce::NormalisableRange<float> (0.0f, 1.0f), 0.5f));
        addParameter (new juce::AudioParameterFloat ({ "Vibrato", 1 }, "Vibrato", juce::NormalisableRange<float> (0.0f, 1.0f), 0.5f));
        // The ID and the name differ here so the steps can show that loading accepts either key,
        // while saving writes the ID: a file with FilterResonance=9 is written back as
        // cutoffOld=9.
        addParameter (new juce::AudioParameterFloat ({ "cutoffOld", 1 }, "Filter Resonance", juce::NormalisableRange<float> (0.0f, 1.0f), 0.5f));
        // Without a ranged ID the map falls back to the name, which the steps expect to find
        // written without its space, as ModDepth.
        addParameter (new PlainParameter ("Mod Depth"));
    }

    const juce::String getName() const override { return "Small"; }
    bool acceptsMidi() const override { return true; }

    juce::AudioProcessorParameter* parameter (int index) const { return getParameters()[index]; }
    float value (int index) const { return parameter (index)->getValue(); }
};

// Must equal the number of parameters SmallProcessor adds, since bindings() reads exactly this
// many indices.
constexpr int numParameters = 5;
using Bindings = std::array<int, numParameters>;
constexpr int glide = 0, filterFrequency = 1, vibrato = 2, filterResonance = 3, modDepth = 4;

// Members are built in declaration order: data first so the learn file path points into the test
// folder, and processor before map because the map is given the processor.
struct LearnFixture
{
    explicit LearnFixture (const char* folderName) : data (folderName)
    {
        // Sizes the map to the processor's parameters before any binding or lookup is made.
        map.resize();
    }

    // One entry per parameter index, -1 where the parameter follows no controller.
    Bindings bindings() const
    {
        Bindings b;
        for (int i = 0; i < numParameters; ++i)
            b[(size_t) i] = map.getControllerForParameter (i);
        return b;
    }

    /** The file's attributes as name=value, in file order; "<none>" without a file. */
    juce::String fileContent() const
    {
        const auto file = learnFile();
        if (! file.existsAsFile())
            return "<none>";

        auto element = juce::parseXML (file.loadFileAsString());
        if (element == nullptr)
            return "<unparsable>";

        juce::StringArray pairs;
        for (int i = 0; i < element->getNumAttributes(); ++i)
            pairs.add (element->getAttributeName (i) + "=" + element->getAttributeValue (i));
        // A file whose only binding is Glide to 75 reads as its tag, a colon, then Glide=75; an
        // empty element gives just the tag and colon.
        return element->getTagName() + ":" + pairs.joinIntoString (" ");
    }

    // A fresh GlobalSettings is asked each time, so the path always follows the ScopedDataHome
    // that is alive.
    static juce::File learnFile() { return marlo::GlobalSettings().getMidiLearnFile(); }

    ScopedDataHome data;
    SmallProcessor processor;
    MidiLearnMap map { processor };
};
} // namespace

TEST (MidiLearnMap, LearnsFollowsClearsAndLoads)
{
    LearnFixture f ("midilearn-scenario");
    auto& map = f.map;
    auto& processor = f.processor;
    // Never added to the processor, so clearing it must leave the map and the file untouched.
    PlainParameter foreign ("Not Mapped");

    // Returns a closure so it can sit in the steps table; composite steps call it at once with ().
    // Arming and then sending one controller message is how a binding is learned.
    auto learn = [&map] (int index, int controller, int value)
    {
        return [&map, index, controller, value]
        {
            map.armLearning (index);
            map.handleControllerMessage (controller, value);
        };
    };

    auto send = [&map] (int controller, int value) { return [&map, controller, value] { map.handleControllerMessage (controller, value); }; };
    // Dereferences the parse result directly, so the text must be well-formed XML.
    auto load = [&map] (const char* text) { return [&map, text] { map.load (*juce::parseXML (juce::String (text))); }; };

    struct Step
    {
        const char* what;
        std::function<void()> action;
        Bindings bindings;
        juce::String file;                          // as LearnFixture::fileContent gives it
        // The value takeChanged should return after the step.
        bool changed;
        std::vector<std::pair<int, float>> values;  // parameter index, expected value
    };

    // The default given in SmallProcessor, meaning the parameter was never moved by a controller.
    const float unset = 0.5f;
    const juce::String noBindings ("Brelix_MidiLearn:");

    // Steps run in order on one map and one file, so each starts from the state the previous one
    // left. Step one binds 74 to Filter Frequency. Step two learns 74 for Glide, so Filter
    // Frequency loses it. Step three learns 75 for Glide, which frees 74. From then on, sending 74
    // moves nothing. A value of 64 sets 64/127, about 0.504. The steps that delete the file first
    // show whether the action writes it again.
    const Step steps[] = {
        { "arm Filter Frequency, controller 74 at 127", learn (filterFrequency, 74, 127),
          { -1, 74, -1, -1, -1 }, "Brelix_MidiLearn:FilterFrequency=74", true, { { filterFrequency, 1.0f }, { glide, unset } } },

        { "arm Glide, controller 74 is stolen from Filter Frequency", learn (glide, 74, 0),
          { 74, -1, -1, -1, -1 }, "Brelix_MidiLearn:Glide=74", true, { { glide, 0.0f }, { filterFrequency, 1.0f } } },

        { "arm Glide again, controller 75 releases 74", learn (glide, 75, 127),
          { 75, -1, -1, -1, -1 }, "Brelix_MidiLearn:Glide=75", true, { { glide, 1.0f } } },

        { "the released controller moves nothing", send (74, 0),
          { 75, -1, -1, -1, -1 }, "Brelix_MidiLearn:Glide=75", false, { { glide, 1.0f }, { filterFrequency, 1.0f } } },

        { "value 64 gives 64/127", send (75, 64),
          { 75, -1, -1, -1, -1 }, "Brelix_MidiLearn:Glide=75", false, { { glide, 64.0f / 127.0f } } },

        { "values beyond 127 are limited", send (75, 1000),
          { 75, -1, -1, -1, -1 }, "Brelix_MidiLearn:Glide=75", false, { { glide, 1.0f } } },

        { "clearing an unbound parameter still rewrites the file",
          [&] { LearnFixture::learnFile().deleteFile(); map.clearParameter (processor.parameter (vibrato)); },
          { 75, -1, -1, -1, -1 }, "Brelix_MidiLearn:Glide=75", true, {} },

        { "a parameter outside the list changes nothing",
          [&] { LearnFixture::learnFile().deleteFile(); map.clearParameter (&foreign); map.clearParameter (nullptr); },
          { 75, -1, -1, -1, -1 }, "<none>", false, {} },

        { "clearing a bound parameter frees its controller",
          [&] { map.clearParameter (processor.parameter (glide)); map.handleControllerMessage (75, 0); },
          { -1, -1, -1, -1, -1 }, noBindings, true, { { glide, 1.0f } } },

        { "controller 128 while armed unbinds the parameter", [&] { learn (vibrato, 10, 20)(); learn (vibrato, 128, 127)(); },
          { -1, -1, -1, -1, -1 }, noBindings, true, { { vibrato, 20.0f / 127.0f } } },

        { "a negative controller number does the same", [&] { learn (vibrato, 11, 0)(); learn (vibrato, -1, 127)(); },
          { -1, -1, -1, -1, -1 }, noBindings, true, { { vibrato, 0.0f } } },

        { "an armed index beyond the list binds nothing", learn (99, 20, 127),
          { -1, -1, -1, -1, -1 }, noBindings, false, {} },

        { "a non-ranged parameter is keyed by its name", learn (modDepth, 1, 127),
          { -1, -1, -1, -1, 1 }, "Brelix_MidiLearn:ModDepth=1", true, { { modDepth, 1.0f } } },

        { "a file with 200 and -1, keyed by ID or by name",
          load ("<AnyTag Vibrato=\"200\" Glide=\"-1\" FilterFrequency=\"7\" FilterResonance=\"9\" ModDepth=\"3\"/>"),
          { -1, 7, -1, 9, 3 }, "Brelix_MidiLearn:FilterFrequency=7 cutoffOld=9 ModDepth=3", true, {} },

        { "a controller named twice goes to the later parameter; other texts are ignored",
          load ("<x Glide=\"5\" Vibrato=\" 5 \" FilterFrequency=\"abc\" cutoffOld=\"12abc\" ModDepth=\"\"/>"),
          { -1, -1, 5, -1, -1 }, "Brelix_MidiLearn:Vibrato=5", true, {} },

        { "a file with nothing to take writes no file",
          [&] { LearnFixture::learnFile().deleteFile(); load ("<x Other=\"3\" Glide=\"-4\"/>")(); },
          { -1, -1, -1, -1, -1 }, "<none>", false, {} },

        { "the shared file is read at construction",
          [&] { LearnFixture::learnFile().replaceWithText ("<Brelix_MidiLearn Glide=\"21\" Vibrato=\"300\"/>"); map.loadFile(); },
          { 21, -1, -1, -1, -1 }, "Brelix_MidiLearn:Glide=21", true, {} },

        // Hosts send the channel-mode controllers on every channel when the transport stops.
        { "controllers 120 to 127 are not learned: the armed parameter waits for the next one",
          [&]
          {
              // Each of 120 to 127 arrives while Vibrato is armed; none of them may bind it.
              map.armLearning (vibrato);
              for (int c = 120; c < 128; ++c)
                  map.handleControllerMessage (c, 0);
              EXPECT_EQ (map.getLearnTarget(), vibrato);
              // The first controller outside that range ends the learning: Vibrato takes 22 and
              // follows the value 127 to 1.0.
              map.handleControllerMessage (22, 127);
          },
          { 21, -1, 22, -1, -1 }, "Brelix_MidiLearn:Glide=21 Vibrato=22", true, { { vibrato, 1.0f } } },

        { "a file that binds them binds nothing, and they move nothing",
          [&]
          {
              // Glide at 123, Vibrato at 120 and cutoffOld at 127 are dropped on load; only
              // FilterFrequency at 119 is kept, just below the range.
              load ("<x Glide=\"123\" Vibrato=\"120\" FilterFrequency=\"119\" cutoffOld=\"127\"/>")();
              // Glide and Vibrato keep the 1.0 set by earlier steps and Filter Resonance stays at
              // its default, so no message here moved a parameter.
              for (int c = 120; c < 128; ++c)
                  map.handleControllerMessage (c, 0);
          },
          { -1, 119, -1, -1, -1 }, "Brelix_MidiLearn:FilterFrequency=119", true, { { glide, 1.0f }, { vibrato, 1.0f }, { filterResonance, unset } } },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.action();
        map.savePendingChanges();

        // Every step ends unarmed: the armed parameter either learned a controller or was dropped,
        // as with index 99 or controller 128.
        EXPECT_EQ (map.getLearnTarget(), -1);
        EXPECT_EQ (f.bindings(), step.bindings);
        EXPECT_EQ (f.fileContent(), step.file);
        // Step four expects false right after step three's true, so taking the flag must also
        // reset it.
        EXPECT_EQ (map.takeChanged(), step.changed);

        for (const auto& [index, value] : step.values)
            EXPECT_FLOAT_EQ (processor.value (index), value) << "parameter " << index;

        // Whatever the step did, the controller-to-parameter and parameter-to-controller tables
        // must describe the same bindings.
        for (int c = 0; c < MidiLearnMap::numControllers; ++c)
        {
            const int p = map.getParameterForController (c);
            if (p >= 0)
                EXPECT_EQ (map.getControllerForParameter (p), c) << "both directions agree";
        }
    }
}

TEST (MidiLearnMap, TheAudioThreadOnlyRaisesSavePending)
{
    ScopedDataHome data ("midilearn-pending");
    SmallProcessor processor;
    const auto file = LearnFixture::learnFile();

    {
        // The map lives in an inner scope so its destructor has run before the file is read below.
        MidiLearnMap map (processor);
        map.resize();
        map.armLearning (vibrato);
        // Called as block processing would call it: the binding and the pending flag change, but
        // the file is left for a later save.
        map.handleControllerMessage (12, 127);

        // The overload taking a parameter pointer must agree with the index overload used
        // elsewhere.
        EXPECT_EQ (map.getControllerForParameter (processor.parameter (vibrato)), 12);
        EXPECT_TRUE (map.hasChanged()) << "the binding is in place";
        EXPECT_TRUE (map.isSavePending());
        EXPECT_FALSE (file.exists()) << "no file written inside the block";
    }

    // The map writes what is pending when it goes.
    auto written = juce::parseXML (file.loadFileAsString());
    ASSERT_NE (written, nullptr);
    EXPECT_EQ (written->getIntAttribute ("Vibrato", -1), 12);
}

// A file that cannot be read used to be ignored, and the first learn wrote over it: its bindings
// were gone for good. It is kept aside first, whole, beside the copies of earlier ones.
TEST (MidiLearnMap, AnUnreadableFileIsKeptAsideBeforeALearnWritesItsPlace)
{
    ScopedDataHome data ("midilearn-unreadable");
    const auto file = LearnFixture::learnFile();
    const juce::String bindings ("<Brelix_MidiLearn Glide=\"74\" FilterFrequency=\"71\" Vibrato=\"1\"/>");

    // Copies the string's UTF-8 bytes without a terminator, so the file holds exactly the text
    // given.
    const auto bytesOf = [] (const juce::String& text) { return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()); };
    auto latin1 = bytesOf (bindings + "<!-- caf");
    // The case's Latin-1 byte goes inside an XML comment, so it alone keeps the file from being
    // read; the five bytes are that byte and " -->".
    latin1.append ("\xe9 -->", 5);

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
    };
    const Case cases[] = {
        { "a Latin-1 byte in a comment", latin1 },
        { "padded just over 1 MB", bytesOf (bindings + juce::String::repeatedString (" ", (int) marlo::maxXmlBytes + 1 - bindings.length())) },
        { "malformed", bytesOf ("<Brelix_MidiLearn Glide=\"74\" FilterFrequency=\"71\" Vibrato=\"1\" <<<") },
    };

    // All cases reuse one file path, so the moved-aside copies pile up: after case i, copies 1 to
    // i+1 exist and copy k+1 holds case k's bytes.
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));

        SmallProcessor processor;
        MidiLearnMap map (processor);
        map.resize();
        // The read fails and no binding is taken from the file, even though its attributes would
        // name valid controllers.
        EXPECT_FALSE (map.loadFile());
        EXPECT_EQ (map.getControllerForParameter (glide), -1);

        map.armLearning (vibrato);
        map.handleControllerMessage (12, 127);
        // The first write after a failed read is where the old file must first be kept aside.
        EXPECT_TRUE (map.savePendingChanges());
        EXPECT_EQ (juce::parseXML (file)->getIntAttribute ("Vibrato"), 12);

        // This file's copy and every earlier one, whole.
        for (size_t k = 0; k <= i; ++k)
        {
            juce::MemoryBlock kept;
            EXPECT_TRUE (marlo::movedAsideFileFor (file, (int) k + 1).loadFileAsData (kept));
            EXPECT_EQ (kept, cases[k].bytes) << "copy " << k + 1;
        }
    }

    // While it cannot be moved aside (a read-only folder), nothing is written in its place; the
    // next write that can keeps it aside first.
    ASSERT_TRUE (file.replaceWithData (latin1.getData(), latin1.getSize()));
    SmallProcessor processor;
    MidiLearnMap map (processor);
    map.resize();
    {
        // While the folder is read-only, the file can neither be moved aside nor replaced.
        testing_support::ScopedReadOnlyFolder readOnly (file.getParentDirectory());
        ASSERT_TRUE (readOnly.isEffective) << "the settings folder could not be made read-only";
        EXPECT_FALSE (map.loadFile());
        map.armLearning (vibrato);
        map.handleControllerMessage (12, 127);
        // The save reports failure and leaves the unreadable file as it was, byte for byte, as the
        // check below shows.
        EXPECT_FALSE (map.savePendingChanges());
    }
    juce::MemoryBlock stuck;
    file.loadFileAsData (stuck);
    EXPECT_EQ (stuck, latin1);

    // Once the folder is writable again, a save writes the pending binding after keeping the file
    // aside as the next copy, number four.
    EXPECT_TRUE (map.save());
    EXPECT_EQ (juce::parseXML (file)->getIntAttribute ("Vibrato"), 12);
    juce::MemoryBlock kept;
    EXPECT_TRUE (marlo::movedAsideFileFor (file, (int) std::size (cases) + 1).loadFileAsData (kept));
    EXPECT_EQ (kept, latin1);
}

// Run under ThreadSanitizer: one thread learns and follows controllers as block processing
// does, while the message thread clears parameters, writes the file and reads the bindings.
TEST (MidiLearnMapThreads, LearningAgainstClearingAndSaving)
{
    LearnFixture f ("midilearn-threads");
    auto& map = f.map;
    std::atomic<bool> audioDone { false };

    // The audio thread arms on every seventh message, with indices 0 to 5, where 5 is one past the
    // list. It sends controller numbers 0 to 131 with values 0 to 127.
    std::thread audio ([&]
    {
        std::minstd_rand random (1);

        for (int i = 0; i < 20000; ++i)
        {
            if (i % 7 == 0)
                map.armLearning ((int) (random() % (numParameters + 1)));   // sometimes past the list

            map.handleControllerMessage ((int) (random() % 132), (int) (random() % 128));
        }

        audioDone = true;
    });

    std::minstd_rand random (2);
    int rounds = 0;

    // The message thread keeps going until the audio thread is done and at least 200 rounds have
    // run, so the final rounds also run after the audio thread stops.
    while (! audioDone.load() || rounds < 200)
    {
        map.clearParameter (f.processor.parameter ((int) (random() % numParameters)));
        map.savePendingChanges();
        map.takeChanged();

        for (int i = 0; i < numParameters; ++i)
        {
            const int c = map.getControllerForParameter (i);
            // A reading taken mid-change must still be unbound or a controller inside the table.
            EXPECT_TRUE (c == -1 || (c >= 0 && c < MidiLearnMap::numControllers));
        }

        ++rounds;
    }

    audio.join();
    // Saving once more after the join makes the file reflect the final table that the checks below
    // read.
    map.savePendingChanges();

    // Every parameter follows at most one controller, and the file describes the table.
    std::array<int, numParameters> seen {};
    // Counting each parameter's controllers shows that no race left one parameter bound twice.
    for (int c = 0; c < MidiLearnMap::numControllers; ++c)
    {
        const int p = map.getParameterForController (c);
        ASSERT_LT (p, numParameters);
        if (p >= 0)
            EXPECT_EQ (++seen[(size_t) p], 1) << "parameter " << p;
    }

    auto written = juce::parseXML (LearnFixture::learnFile().loadFileAsString());
    ASSERT_NE (written, nullptr);
    // false means attribute order counts too, so the file matches the element the map builds now.
    EXPECT_TRUE (written->isEquivalentTo (map.createElement().get(), false));
}
