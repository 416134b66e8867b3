// The settings element in its three places: the host state, preset files and the clipboard; the
// initial preset; the product settings file as the processor reads and writes it; MIDI learn
// through block processing.

#include "ScopedDataHome.h"
#include "processor/BrelixProcessor.h"
#include "processor/SafeXml.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <future>

namespace bp = BrelixParameter;
using testing_support::ScopedDataHome;

namespace
{
// Normalised values of all parameters in host order; comparing two such vectors checks every
// parameter at once.
std::vector<float> valuesOf (BrelixProcessor& p)
{
    std::vector<float> values;
    for (auto* parameter : p.getParameters())
        values.push_back (parameter->getValue());
    return values;
}

// Gives each parameter a random normalised value in [0, 1), notifying listeners as a host edit
// would; with the fixture's seed the values repeat from run to run.
void setRandomValues (BrelixProcessor& p, juce::Random& random)
{
    for (auto* parameter : p.getParameters())
        parameter->setValueNotifyingHost (random.nextFloat());
}

// Returned by value, so two saves can be compared byte for byte.
juce::MemoryBlock stateOf (BrelixProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// The audio of this block is thrown away; callers only need the block's MIDI to reach the
// processor.
void render (BrelixProcessor& p, juce::MidiBuffer& midi, int samples = 64)
{
    juce::AudioBuffer<float> buffer (2, samples);
    p.processBlock (buffer, midi);
}

// Members are built before each test body and destroyed after it. The tests write their files
// under home.folder and the settings folders, and random gives repeatable values from seed 42.
class ProcessorState : public ::testing::Test
{
protected:
    ScopedDataHome home { "processor-state" };
    juce::Random random { 42 };

    juce::File presetFolder() { return marlo::GlobalSettings().getPresetFolder(); }
    // Both helpers work in normalised values, the same scale the host and the state attributes
    // use.
    void set (BrelixProcessor& p, bp::Index index, float value) { p.getParameterAt (index)->setValueNotifyingHost (value); }
    float get (BrelixProcessor& p, bp::Index index) { return p.getParameterAt (index)->getValue(); }
};

//==================================================================================================
TEST_F (ProcessorState, HostStateRoundTripIntoAFreshProcessor)
{
    BrelixProcessor a;
    setRandomValues (a, random);
    // A permutation of 0 to 3. setEffectOrder reports false for an order it refuses, so the
    // assertion makes sure the order below is really the one stored.
    const std::array<int, 4> order { 3, 1, 0, 2 };
    ASSERT_TRUE (a.setEffectOrder (order));
    a.setCurrentPresetPath ("/somewhere/My Sound.vkp");
    a.setLockedParameters ({ "Vibrato", "Filter Frequency" });
    // page goes into the state as its Page attribute and must survive the trip.
    a.page = 2;

    const auto block = stateOf (a);

    BrelixProcessor b;
    b.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_EQ (valuesOf (b), valuesOf (a));
    EXPECT_EQ (b.getEffectOrder(), order);
    EXPECT_EQ (b.getCurrentPresetPath(), a.getCurrentPresetPath());
    EXPECT_EQ (b.getLockedParameters(), a.getLockedParameters());
    // The lock list's text form joins the names with '|' in the order they were given.
    EXPECT_EQ (b.getLockedParametersText(), "Vibrato|Filter Frequency");
    EXPECT_EQ (b.page.load(), 2);
    // Saving b again gives exactly a's bytes: nothing is lost, added or reordered on the way.
    EXPECT_EQ (stateOf (b), block);
}

TEST_F (ProcessorState, EveryValueReadsBackBitForBitThroughRepeatedRoundTrips)
{
    // Each of 64 sets gives every one of the 69 parameters another value of the table (edges,
    // values next to them, values that used to creep by a float step per trip, random ones); the
    // state goes back and forth between two processors three times. Every value reads back as
    // the first processor held it, bit for bit, and every re-saved state is the same block.
    std::vector<float> table { 0.0f, 1.0f, 0.5f, 0.25f, 0.75f, 1.0e-7f, 1.0e-30f, std::nextafter (1.0f, 0.0f),
                               std::nextafter (0.0f, 1.0f), std::nextafter (0.5f, 0.0f), 0.8407158851623535f,
                               0.123456789f, 0.999f, 0.001f, 1.0f / 3.0f, 2.0f / 3.0f, 1.5f, -0.25f };
    // Fills the table from its 18 fixed entries up to 96 with seeded random floats.
    juce::Random values (7);
    while (table.size() < 96)
        table.push_back (values.nextFloat());

    // Compares raw bits, so two floats one step apart, or 0.0 and -0.0, count as different. memcpy
    // copies the bytes without a pointer cast.
    auto bitsOf = [] (const std::vector<float>& v)
    {
        std::vector<std::uint32_t> bits (v.size());
        std::memcpy (bits.data(), v.data(), v.size() * sizeof (float));
        return bits;
    };

    BrelixProcessor a, b;
    BrelixProcessor* const processors[] = { &a, &b };
    const int count = (int) a.getParameters().size();
    ASSERT_EQ (count, 69);

    for (int set = 0; set < 64; ++set)
    {
        // Entry (set + 7·i) mod 96 spreads the table over the parameters. For example, in set 3
        // parameter 20 gets entry (3 + 140) % 96 = 47. Entries such as 1.5 or -0.25 may be clamped
        // or snapped by a parameter.
        for (int i = 0; i < count; ++i)
            a.getParameterAt (i)->setValueNotifyingHost (table[(size_t) ((set + 7 * i) % (int) table.size())]);

        // held is read back from a after setting, so each value is compared as a holds it, not as
        // the table gives it.
        const auto held = bitsOf (valuesOf (a));
        const auto saved = stateOf (a);

        // Trip 1 loads a's state into b, trip 2 loads b's into a, and trip 3 loads a's into b
        // again. So a is itself overwritten by its own state coming back through b.
        for (int trip = 1; trip <= 3; ++trip)
        {
            auto& into = *processors[trip % 2];
            const auto block = stateOf (*processors[(trip + 1) % 2]);
            into.setStateInformation (block.getData(), (int) block.getSize());

            const auto read = bitsOf (valuesOf (into));
            for (int i = 0; i < count; ++i)
                ASSERT_EQ (read[(size_t) i], held[(size_t) i])
                    << into.getParameterAt (i)->getName (50) << ", set " << set << ", trip " << trip << ": "
                    << into.getParameterAt (i)->getValue() << " instead of " << valuesOf (a)[(size_t) i];
            // Every re-saved block must equal a's first save; a value that drifted by a single
            // float step would change the text.
            ASSERT_EQ (stateOf (into), saved) << "set " << set << ", trip " << trip;
        }
    }
}

TEST_F (ProcessorState, WhatAStateLoadKeepsIsSavedSoThatItLoadsAgain)
{
    // The host-only texts of a state may arrive in any form within the reader's limit, and a save
    // writes every character beyond ASCII as a numeric entity (up to ten bytes). A lock list of at
    // most maxLockListLength characters is kept and comes back from the saved state, a longer one
    // (no lock list is that long) is not kept; so is a preset path of at most
    // maxPresetPathBytes, a longer one becomes "none". The saved state loads again.
    const auto repeated = [] (juce::juce_wchar c, int times) { return juce::String::repeatedString (juce::String::charToString (c), times); };
    // longestPath counts characters of U+10FFFF, each four bytes in UTF-8, so that many fill
    // maxPresetPathBytes.
    const int limit = BrelixProcessor::maxLockListLength;
    const int longestPath = (int) MarloProcessor::maxPresetPathBytes / 4; // of four-byte characters

    struct Case
    {
        const char* what;
        juce::String locks, preset;
        juce::String keptLocks, keptPreset;
    };

    const Case cases[] = {
        { "196,608 characters of a lock list, two bytes each", repeated (0xe9, 196608), "/p.vkp", {}, "/p.vkp" },
        { "a lock list one character too long", repeated (0x10ffff, limit + 1), "/p.vkp", {}, "/p.vkp" },
        { "both as long as they may be, of the longest entities", repeated (0x10ffff, limit), repeated (0x10ffff, longestPath),
          repeated (0x10ffff, limit), repeated (0x10ffff, longestPath) },
        { "a path one character too long", "Vibrato", repeated (0x10ffff, longestPath + 1), "Vibrato", MarloProcessor::noPresetPath },
        { "names and a path of the usual kind", "Vibrato|Glide", juce::String::fromUTF8 ("/home/\xc3\xa9/Sounds/Bass.vkp"),
          "Vibrato|Glide", juce::String::fromUTF8 ("/home/\xc3\xa9/Sounds/Bass.vkp") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        BrelixProcessor source;
        set (source, bp::Glide, 0.3f);

        // The texts as plain UTF-8 (as another writer may put them), packed as the framework
        // packs a state.
        const auto text = source.createStateXml()->toString (juce::XmlElement::TextFormat().singleLine())
                              .replace ("/>", " Preset=\"" + c.preset + "\" ParameterLock=\"" + c.locks + "\"/>");
        // Packs the text as the framework's binary XML by hand: the magic number, the UTF-8 byte
        // count plus one for the terminating zero, then the bytes and the zero. The values are
        // spliced in before the single-line element's closing '/>' without escaping; none of the
        // case texts holds a quote or ampersand, so the XML stays well-formed.
        juce::MemoryBlock arriving;
        {
            juce::MemoryOutputStream out (arriving, false);
            out.writeInt (0x21324356);
            out.writeInt ((int) text.getNumBytesAsUTF8() + 1);
            out.write (text.toRawUTF8(), text.getNumBytesAsUTF8() + 1);
        }
        // The packed block fits the reader's cap, so a refused load below would point to the
        // texts, not the size.
        ASSERT_LE ((juce::int64) arriving.getSize(), marlo::maxXmlBytes);

        BrelixProcessor p;
        p.setStateInformation (arriving.getData(), (int) arriving.getSize());
        // A fresh processor's Glide is 0, so 0.3 shows the element was applied at all.
        EXPECT_FLOAT_EQ (get (p, bp::Glide), 0.3f) << "the state was taken";
        EXPECT_TRUE (p.getLockedParametersText() == c.keptLocks);
        EXPECT_TRUE (p.getCurrentPresetPath() == c.keptPreset);

        // The saved form writes non-ASCII characters as numeric entities, so it can be several
        // times larger than what arrived; loading it into another processor checks that it still
        // passes the reader.
        const auto saved = stateOf (p);
        BrelixProcessor again;
        again.setStateInformation (saved.getData(), (int) saved.getSize());
        EXPECT_FLOAT_EQ (get (again, bp::Glide), 0.3f) << "the saved state was refused (" << saved.getSize() << " bytes)";
        EXPECT_TRUE (again.getLockedParametersText() == p.getLockedParametersText());
        EXPECT_TRUE (again.getCurrentPresetPath() == p.getCurrentPresetPath());
    }
}

TEST_F (ProcessorState, HostStateBlockIsTheFrameworksBinaryXml)
{
    BrelixProcessor p;
    const auto block = stateOf (p);

    // A magic number, the text's size, then the XML text itself.
    ASSERT_GT (block.getSize(), 8u);
    // The header is little-endian: the first four bytes, read in that order, must give the magic
    // number.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (block.getData()), 0x21324356u);
    const auto size = juce::ByteOrder::littleEndianInt (static_cast<const char*> (block.getData()) + 4);
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) size);
    auto element = juce::parseXML (text);
    ASSERT_NE (element, nullptr);
    EXPECT_EQ (element->getTagName(), "Brelix_SETTINGS");

    // Parameters in host order, then Version, the effect order and the host-only items.
    EXPECT_EQ (element->getAttributeName (0), "Tune");
    // Choice parameters are written as their choice text, the others as numbers; these are a fresh
    // processor's defaults.
    EXPECT_EQ (element->getStringAttribute ("Octave"), "8'");
    EXPECT_EQ (element->getStringAttribute ("Waveform"), "SAW");
    EXPECT_EQ (element->getDoubleAttribute ("FilterVelocity"), 0.5);
    EXPECT_EQ (element->getDoubleAttribute ("Bypass"), 1.0);
    const int n = element->getNumAttributes();
    // 69 parameters, Version, Module0 to Module3, then Preset, ParameterLock and Page: 77
    // attributes. Module0 is therefore at index 70 and Page at 76.
    EXPECT_EQ (n, 69 + 1 + 4 + 3);
    EXPECT_EQ (element->getAttributeName (69), "Version");
    EXPECT_EQ (element->getStringAttribute ("Version"), "1.1.0");
    EXPECT_EQ (element->getAttributeName (70), "Module0");
    EXPECT_EQ (element->getAttributeName (n - 3), "Preset");
    EXPECT_EQ (element->getAttributeName (n - 2), "ParameterLock");
    EXPECT_EQ (element->getAttributeName (n - 1), "Page");
}

TEST_F (ProcessorState, HostStateWithoutAnElementChangesNothing)
{
    BrelixProcessor p;
    set (p, bp::Glide, 0.3f);
    const auto before = valuesOf (p);

    const char garbage[] = "not a state block at all";
    // Three blocks that hold no element: text without the binary header, a null pointer with size
    // 0, and a negative size. Each must leave every value as it was.
    p.setStateInformation (garbage, (int) sizeof (garbage));
    p.setStateInformation (nullptr, 0);
    p.setStateInformation (garbage, -5);
    EXPECT_EQ (valuesOf (p), before);
}

//==================================================================================================
// One table of elements applied as a preset, pasted, and restored as host state.

struct ApplyCase
{
    // Shown in the scoped trace together with the route.
    const char* name;
    // Changes the element created from a fresh processor before it is applied.
    std::function<void (juce::XmlElement&)> edit;
    // how is the route's name, used in failure messages.
    std::function<void (BrelixProcessor&, const char* how)> check;
    bool keepsPresetMarker = true; ///< a preset file without the marker is not loaded at all
};

// The three ways a settings element reaches a processor. The case table runs through each, so a
// difference between routes shows as a failure on that route only.
enum class Route { preset, paste, hostState };

// Delivers the element by one route: as a .vkp file written and then loaded, as text returned by
// the clipboard hook, or packed as the framework's binary XML and set as host state.
void applyThrough (Route route, BrelixProcessor& p, const juce::XmlElement& element, const juce::File& folder)
{
    switch (route)
    {
        case Route::preset:
        {
            auto file = folder.getChildFile ("case.vkp");
            // An ASSERT inside this helper returns from the helper only; the calling test goes on.
            ASSERT_TRUE (marlo::writeXmlFileAtomically (file, element));
            p.loadPresetFile (file.getFullPathName());
            break;
        }
        case Route::paste:
        {
            const auto text = element.toString();
            // clipboard.read is the hook the processor calls for the clipboard text. Capturing
            // text by value keeps it valid after this function returns.
            p.clipboard.read = [text] { return text; };
            p.pasteStateFromClipboard();
            break;
        }
        case Route::hostState:
        {
            juce::MemoryBlock block;
            // The same layout HostStateBlockIsTheFrameworksBinaryXml checks: magic number, size,
            // text.
            juce::AudioProcessor::copyXmlToBinary (element, block);
            p.setStateInformation (block.getData(), (int) block.getSize());
            break;
        }
    }
}

TEST_F (ProcessorState, ElementsAppliedThroughEveryRoute)
{
    const auto folder = home.folder.getChildFile ("cases");
    folder.createDirectory();
    const double nan = std::numeric_limits<double>::quiet_NaN();

    const ApplyCase cases[] = {
        { "plain values",
          [] (juce::XmlElement& e) { e.setAttribute ("Glide", 0.25); e.setAttribute ("Waveform", "PULSE"); },
          [] (BrelixProcessor& p, const char* how)
          {
              EXPECT_FLOAT_EQ (p.getParameterAt (bp::Glide)->getValue(), 0.25f) << how;
              // Index 2 is PULSE, the third of the waveform choices.
              EXPECT_EQ (p.choiceParameter (bp::Waveform)->getIndex(), 2) << how;
          } },
        { "missing Module2 keeps slot 2 on its own number",
          [] (juce::XmlElement& e)
          {
              e.setAttribute ("Module0", 2); e.setAttribute ("Module1", 1);
              e.setAttribute ("Module3", 0); e.removeAttribute ("Module2");
          },
          [] (BrelixProcessor& p, const char* how)
          {
              // 2, 1, 2, 0 names the flanger twice and the spring never: the default order is used.
              EXPECT_EQ (p.getEffectOrder()[2], 2) << how;
              // Slot 0 back at 0 as well shows the whole default order was taken, not only the
              // slot without an attribute.
              EXPECT_EQ (p.getEffectOrder()[0], 0) << how;
          } },
        { "an order that is a permutation",
          [] (juce::XmlElement& e)
          {
              // 3, 0, 2, 1 names each slot exactly once, so it is kept as given.
              e.setAttribute ("Module0", 3); e.setAttribute ("Module1", 0);
              e.setAttribute ("Module2", 2); e.setAttribute ("Module3", 1);
          },
          [] (BrelixProcessor& p, const char* how)
          {
              EXPECT_EQ (p.getEffectOrder()[0], 3) << how;
              EXPECT_EQ (p.getEffectOrder()[3], 1) << how;
          } },
        { "an order that is not a permutation",
          [] (juce::XmlElement& e)
          {
              // 7 is outside 0 to 3, so the whole order falls back to 0, 1, 2, 3.
              e.setAttribute ("Module0", 7); e.setAttribute ("Module1", 0);
              e.setAttribute ("Module2", 2); e.setAttribute ("Module3", 1);
          },
          [] (BrelixProcessor& p, const char* how)
          {
              for (int i = 0; i < 4; ++i)
                  EXPECT_EQ (p.getEffectOrder()[(size_t) i], i) << how;
          } },
        { "an empty choice text gives the default",
          [] (juce::XmlElement& e) { e.setAttribute ("Octave", ""); },
          [] (BrelixProcessor& p, const char* how) { EXPECT_EQ (p.choiceParameter (bp::Octave)->getIndex(), 2) << how; } },
        { "an unknown choice text gives the first choice",
          [] (juce::XmlElement& e) { e.setAttribute ("Waveform", "TRIANGLE"); },
          [] (BrelixProcessor& p, const char* how) { EXPECT_EQ (p.choiceParameter (bp::Waveform)->getIndex(), 0) << how; } },
        { "not finite and out-of-range values",
          [nan] (juce::XmlElement& e)
          {
              // NaN and "inf" are not finite, 7 and -3 lie outside [0, 1], and "rubbish" is no
              // number at all.
              e.setAttribute ("Glide", nan); e.setAttribute ("Vibrato", "inf");
              e.setAttribute ("NoiseLevel", 7.0); e.setAttribute ("PWM", -3.0);
              e.setAttribute ("Tune", "rubbish");
          },
          [] (BrelixProcessor& p, const char* how)
          {
              // Glide held 0.1 before, so 0 here is the value that replaced the NaN, not an
              // unchanged one. 7 ends at 1 and -3 at 0, the nearest ends of the range.
              EXPECT_EQ (p.getParameterAt (bp::Glide)->getValue(), 0.0f) << how;
              EXPECT_EQ (p.getParameterAt (bp::Vibrato)->getValue(), 0.0f) << how;
              EXPECT_EQ (p.getParameterAt (bp::NoiseLevel)->getValue(), 1.0f) << how;
              EXPECT_EQ (p.getParameterAt (bp::Pwm)->getValue(), 0.0f) << how;
              // Tune's text is no number; only its finiteness is checked, not which value it
              // takes.
              for (auto* parameter : p.getParameters())
                  EXPECT_TRUE (std::isfinite (parameter->getValue())) << how;
          } },
        { "a tag differing only in case",
          [] (juce::XmlElement& e) { e.setTagName ("brelix_settings"); e.setAttribute ("Glide", 0.75); },
          [] (BrelixProcessor& p, const char* how) { EXPECT_FLOAT_EQ (p.getParameterAt (bp::Glide)->getValue(), 0.75f) << how; },
          false },
        { "a foreign tag applies nothing",
          [] (juce::XmlElement& e) { e.setTagName ("Other_SETTINGS"); e.setAttribute ("Glide", 0.75); },
          [] (BrelixProcessor& p, const char* how) { EXPECT_FLOAT_EQ (p.getParameterAt (bp::Glide)->getValue(), 0.1f) << how; } },
    };

    // Every case runs through all three routes, each on its own fresh processor.
    for (auto route : { Route::preset, Route::paste, Route::hostState })
    {
        const char* how = route == Route::preset ? "preset" : (route == Route::paste ? "paste" : "host state");
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (c.name) + " via " + how);
            BrelixProcessor p;
            // Set before createStateXml, so the element carries 0.1 too; Glide still at 0.1 after
            // a load means nothing of the element was applied.
            p.getParameterAt (bp::Glide)->setValueNotifyingHost (0.1f);

            auto element = p.createStateXml();
            c.edit (*element);
            applyThrough (route, p, *element, folder);
            // As a preset file, an element without the marker is refused, so the case's own check
            // does not apply on that route.
            if (route == Route::preset && ! c.keepsPresetMarker)
                EXPECT_FLOAT_EQ (p.getParameterAt (bp::Glide)->getValue(), 0.1f) << "no marker, not loaded";
            else
                c.check (p, how);
        }
    }
}

TEST_F (ProcessorState, TheHostHearsOfLoadedValuesWithoutTheCallbackLockHeld)
{
    // A host's listener may wait for its audio thread, which takes the callback lock for every
    // block: a state applied while the lock is held would deadlock it. The listener here asks
    // another thread whether it could take the lock at that moment.
    struct Host : juce::AudioProcessorListener
    {
        explicit Host (juce::AudioProcessor& p) : processor (p) {}

        // Called once per changed parameter. It counts the call and asks a second thread whether
        // the callback lock is free. Because the lock is re-entrant, trying it on the calling
        // thread would succeed even while held, so the probe must run on another thread; get()
        // waits for its answer.
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override
        {
            ++changes;
            auto& lock = processor.getCallbackLock();
            const bool free = std::async (std::launch::async, [&lock]
            {
                if (! lock.tryEnter())
                    return false;
                lock.exit();
                return true;
            }).get();
            if (! free)
                ++whileLocked;
        }

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

        juce::AudioProcessor& processor;
        // changes counts notifications, and whileLocked counts those that came while another
        // thread held the callback lock.
        int changes = 0, whileLocked = 0;
    };

    const auto folder = home.folder.getChildFile ("listened");
    folder.createDirectory();

    BrelixProcessor source;
    setRandomValues (source, random);
    const auto element = source.createStateXml();

    for (auto route : { Route::preset, Route::paste, Route::hostState })
    {
        BrelixProcessor p;
        Host host (p);
        p.addListener (&host);
        applyThrough (route, p, *element, folder);
        p.removeListener (&host);

        // The preset route leaves Bypass alone, so one parameter may go unreported; every other
        // random value differs from a fresh processor's and must be reported.
        EXPECT_GE (host.changes, bp::count - 1) << (int) route;
        EXPECT_EQ (host.whileLocked, 0) << (int) route;
        // Glide matching the source shows the values really arrived by each route.
        EXPECT_FLOAT_EQ (get (p, bp::Glide), get (source, bp::Glide)) << (int) route;
    }
}

TEST_F (ProcessorState, PresetsLeaveBypassAndLockedParametersAlone)
{
    BrelixProcessor p;
    auto element = p.createStateXml();
    element->setAttribute ("Bypass", 0.0);
    element->setAttribute ("Vibrato", 0.9);
    element->setAttribute ("Glide", 0.9);

    const auto folder = home.folder;
    for (auto route : { Route::preset, Route::paste, Route::hostState })
    {
        BrelixProcessor q;
        // Only Vibrato is locked; Glide is left free as the control case.
        q.setLockedParameters ({ "Vibrato" });
        applyThrough (route, q, *element, folder);

        const bool preset = route == Route::preset;
        // Through a preset, Bypass keeps the fresh processor's true and the locked Vibrato keeps
        // 0. Paste and host state apply both, locks or not. Glide follows the element on every
        // route.
        EXPECT_EQ (q.boolParameter (bp::Bypass)->get(), preset) << (int) route;
        EXPECT_FLOAT_EQ (q.getParameterAt (bp::Vibrato)->getValue(), preset ? 0.0f : 0.9f) << (int) route;
        EXPECT_FLOAT_EQ (q.getParameterAt (bp::Glide)->getValue(), 0.9f) << (int) route;
    }
}

//==================================================================================================
TEST_F (ProcessorState, PresetFileSavedAndLoaded)
{
    BrelixProcessor a;
    setRandomValues (a, random);
    // Forced to 1, a fresh processor's value, because loading a preset leaves Bypass alone: only
    // then can all of b's values equal a's.
    a.boolParameter (bp::Bypass)->setValueNotifyingHost (1.0f);
    ASSERT_TRUE (a.setEffectOrder ({ 1, 0, 2, 3 }));

    // The Bass subfolder does not exist yet; the save must still produce the file.
    const auto file = presetFolder().getChildFile ("Bass/Deep.vkp");
    // An empty string means success; a failed save returns presetSaveError.
    EXPECT_EQ (a.savePresetFile (file), juce::String());
    ASSERT_TRUE (file.existsAsFile());

    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    EXPECT_TRUE (text.contains (BrelixProcessor::presetLoadMarker));
    // Host-only items, the preset path and the lock list, stay out of preset files.
    EXPECT_FALSE (text.contains ("Preset=\""));
    EXPECT_FALSE (text.contains ("ParameterLock"));

    BrelixProcessor b;
    b.loadPresetFile (file.getFullPathName());
    EXPECT_EQ (valuesOf (b), valuesOf (a));
    EXPECT_EQ (b.getEffectOrder()[0], 1);
    // Loading records the file's full path as the current preset.
    EXPECT_EQ (b.getCurrentPresetPath(), file.getFullPathName());
}

TEST_F (ProcessorState, PresetFilesThatAreNotLoaded)
{
    const auto folder = home.folder;
    // A settings element outside the preset files, for the DOCTYPE case to name; if the reader
    // followed that reference, Glide would become 0.9.
    const auto elsewhere = folder.getChildFile ("secret.txt");
    elsewhere.replaceWithText ("<Brelix_SETTINGS Glide=\"0.9\"/>");

    struct Case { const char* name; juce::String text; };
    const juce::String header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
    // 1100 × 1024 = 1,126,400 bytes of comment inside an otherwise valid element.
    const juce::String huge = header + "<Brelix_SETTINGS Glide=\"0.9\"><!--" + juce::String::repeatedString ("x", 1100 * 1024)
                              + "--></Brelix_SETTINGS>";

    const Case cases[] = {
        { "no marker", header + "<BRELIX_settings Glide=\"0.9\"/>" },
        { "marker beyond 4096 bytes", header + "<!--" + juce::String::repeatedString ("x", 5000) + "--><Brelix_SETTINGS Glide=\"0.9\"/>" },
        { "a DOCTYPE that names another file",
          header + "<!DOCTYPE Brelix_SETTINGS SYSTEM \"" + elsewhere.getFullPathName() + "\">\r\n<Brelix_SETTINGS Glide=\"0.9\"/>" },
        { "a self-referencing entity",
          header + "<!DOCTYPE x [<!ENTITY a \"&a;&a;\">]>\r\n<Brelix_SETTINGS Glide=\"0.9\" Tune=\"&a;\"/>" },
        { "a file over the size cap", huge },
        { "empty", "" },
        { "not XML", "Brelix_SETTINGS but not XML at all <<<" },
    };

    for (const auto& c : cases)
    {
        BrelixProcessor p;
        const auto file = folder.getChildFile ("bad.vkp");
        file.replaceWithText (c.text);
        p.loadPresetFile (file.getFullPathName());
        // Every refused file leaves Glide at a fresh processor's 0, although each text tries to
        // set 0.9.
        EXPECT_FLOAT_EQ (p.getParameterAt (bp::Glide)->getValue(), 0.0f) << c.name;
        // The path is recorded even when the file's contents are refused.
        EXPECT_EQ (p.getCurrentPresetPath(), file.getFullPathName()) << c.name;
    }

    BrelixProcessor p;
    // A relative path is recorded as given, with nothing loaded from it.
    p.loadPresetFile ("relative/path.vkp");
    EXPECT_EQ (p.getCurrentPresetPath(), "relative/path.vkp");
    p.loadPresetFile (folder.getChildFile ("missing.vkp").getFullPathName());
    // A missing file loads nothing and leaves Glide at 0.
    EXPECT_FLOAT_EQ (p.getParameterAt (bp::Glide)->getValue(), 0.0f);
}

TEST_F (ProcessorState, SavingIntoAFolderThatCannotBeWrittenReportsTheError)
{
    BrelixProcessor p;
    // A default-constructed File has no path, so there is nowhere to write.
    EXPECT_EQ (p.savePresetFile (juce::File()), BrelixProcessor::presetSaveError);

    // A file in the way of the folder.
    const auto blocker = home.folder.getChildFile ("blocker");
    blocker.replaceWithText ("x");
    EXPECT_EQ (p.savePresetFile (blocker.getChildFile ("preset.vkp")), BrelixProcessor::presetSaveError);

    // A folder where the preset should be: the rename cannot replace it.
    const auto folderInTheWay = home.folder.getChildFile ("taken.vkp");
    folderInTheWay.getChildFile ("inside").createDirectory();
    EXPECT_EQ (p.savePresetFile (folderInTheWay), BrelixProcessor::presetSaveError);
}

//==================================================================================================
TEST_F (ProcessorState, InitPresetBecomesTheDefaults)
{
    {
        // In its own scope, so Init.vkp is written and the author destroyed before p's constructor
        // reads the file.
        BrelixProcessor author;
        author.getParameterAt (bp::Glide)->setValueNotifyingHost (0.3f);
        // 1.0 is the last waveform choice, index 2.
        author.getParameterAt (bp::Waveform)->setValueNotifyingHost (1.0f);
        author.getParameterAt (bp::EchoEnable)->setValueNotifyingHost (1.0f);
        ASSERT_EQ (author.savePresetFile (presetFolder().getChildFile ("Init.vkp")), juce::String());
    }

    BrelixProcessor p;
    EXPECT_FLOAT_EQ (p.getParameterAt (bp::Glide)->getValue(), 0.3f);
    // The initial preset's values become the parameters' defaults as well as their starting
    // values.
    EXPECT_FLOAT_EQ (p.getParameterAt (bp::Glide)->getDefaultValue(), 0.3f);
    EXPECT_EQ (p.choiceParameter (bp::Waveform)->getIndex(), 2);
    EXPECT_FLOAT_EQ (p.getParameterAt (bp::Waveform)->getDefaultValue(), 1.0f);
    EXPECT_TRUE (p.boolParameter (bp::EchoEnable)->get());
    EXPECT_FLOAT_EQ (p.getParameterAt (bp::EchoEnable)->getDefaultValue(), 1.0f);

    // Resetting a parameter to its default gives the initial preset's value; so does a missing
    // attribute in a later preset.
    p.getParameterAt (bp::Glide)->setValueNotifyingHost (0.9f);
    p.getParameterAt (bp::Glide)->setValueNotifyingHost (p.getParameterAt (bp::Glide)->getDefaultValue());
    EXPECT_FLOAT_EQ (p.getParameterAt (bp::Glide)->getValue(), 0.3f);

    auto element = p.createStateXml();
    element->removeAttribute ("Glide");
    p.getParameterAt (bp::Glide)->setValueNotifyingHost (0.9f);
    // The element has no Glide attribute, and Glide falls back to the new default 0.3 instead of
    // keeping 0.9.
    p.applyStateXml (element.get(), false);
    EXPECT_FLOAT_EQ (p.getParameterAt (bp::Glide)->getValue(), 0.3f);
}

TEST_F (ProcessorState, ACorruptInitPresetLeavesTheEffectsOff)
{
    // Cut off in the middle of a value, as a failed disk write would leave it.
    presetFolder().getChildFile ("Init.vkp").replaceWithText ("<?xml version=\"1.0\"?>\r\n<Brelix_SETTINGS Tune=\"0.5\" FoldEnable=\"1");

    // The cut-off text fails to parse, so nothing of it is taken. FoldEnable stays off although
    // the text begins to set it, the effects' defaults stay 0, and Bypass stays on.
    BrelixProcessor p;
    for (auto index : { bp::FoldEnable, bp::EchoEnable, bp::SpringEnable, bp::FlangerEnable })
    {
        EXPECT_FALSE (p.boolParameter (index)->get());
        EXPECT_EQ (p.getParameterAt (index)->getDefaultValue(), 0.0f);
    }
    EXPECT_TRUE (p.boolParameter (bp::Bypass)->get());
}

//==================================================================================================
TEST_F (ProcessorState, CopyAndPasteThroughTheClipboard)
{
    juce::String clipboardText;
    BrelixProcessor a;
    // The write hook catches the text the processor would put on the system clipboard.
    a.clipboard.write = [&] (const juce::String& text) { clipboardText = text; };
    setRandomValues (a, random);
    a.copyStateToClipboard();

    EXPECT_TRUE (clipboardText.startsWith ("<?xml"));
    auto parsed = juce::parseXML (clipboardText);
    ASSERT_NE (parsed, nullptr);
    // The preset path and the page are host-only and are left out of copied text.
    EXPECT_FALSE (parsed->hasAttribute ("Preset"));
    EXPECT_FALSE (parsed->hasAttribute ("Page"));

    BrelixProcessor b;
    b.clipboard.read = [&] { return clipboardText; };
    b.pasteStateFromClipboard();
    EXPECT_EQ (valuesOf (b), valuesOf (a));

    // Text that is not a settings element applies nothing.
    const auto before = valuesOf (b);
    // Empty text, a plain word, a foreign tag, an element cut off inside a value, and a
    // self-referencing entity. Each must apply nothing.
    for (const char* text : { "", "hello", "<Other Glide=\"1\"/>", "<Brelix_SETTINGS Glide=\"0.", "<!DOCTYPE x [<!ENTITY a \"&a;&a;\">]><Brelix_SETTINGS Glide=\"&a;\"/>" })
    {
        b.clipboard.read = [text] { return juce::String (text); };
        b.pasteStateFromClipboard();
        EXPECT_EQ (valuesOf (b), before) << text;
    }
}

TEST_F (ProcessorState, StateLoadingClearsTheEcho)
{
    BrelixProcessor p;
    p.prepareToPlay (44100.0, 256);
    set (p, bp::EchoEnable, 1.0f);
    set (p, bp::EchoMix, 1.0f);

    // Feed sound into the echo, then restore a state: nothing of it may repeat.
    juce::AudioBuffer<float> buffer (2, 256);
    // Twenty blocks of noise in [-0.5, 0.5) go straight into the echo, not through processBlock,
    // so its delay line is full of sound.
    for (int block = 0; block < 20; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                buffer.setSample (ch, i, random.nextFloat() - 0.5f);
        p.echo.process (buffer.getWritePointer (0), buffer.getWritePointer (1), 256);
    }

    const auto block = stateOf (p);
    // Restores the processor's own state, so any change to the echo can only come from the load
    // itself.
    p.setStateInformation (block.getData(), (int) block.getSize());

    float peak = 0.0f;
    // 200 silent blocks of 256 make 51,200 samples, about 1.16 s at 44.1 kHz, long enough for old
    // sound to repeat.
    for (int round = 0; round < 200; ++round)
    {
        buffer.clear();
        p.echo.process (buffer.getWritePointer (0), buffer.getWritePointer (1), 256);
        peak = std::max (peak, buffer.getMagnitude (0, 256));
    }
    EXPECT_LT (peak, 0.01f); // only the tape hiss remains
}

//==================================================================================================
TEST_F (ProcessorState, ProductSettingsAreReadAtConstructionAndWrittenBack)
{
    const auto file = marlo::GlobalSettings().getProductSettingsFile();
    // WindowSize, SoftClip and Contrast lie outside what the processor accepts, and Other is an
    // attribute it does not know.
    file.replaceWithText ("<Brelix_GLOBAL_SETTINGS WindowSize=\"5\" MIDIchannel=\"5\" SoftClip=\"7\" "
                          "GainBoost=\"3\" Contrast=\"0.9\" Brightness=\"-0.2\" Other=\"kept\"/>");

    BrelixProcessor p;
    // 5 becomes 2.0, 7 becomes true and 0.9 becomes 0.5, so each value is limited as it is read.
    // MIDIchannel 5, GainBoost 3 and Brightness -0.2 are taken as written.
    EXPECT_EQ (p.windowScale, 2.0);
    EXPECT_EQ (p.midiChannel.load(), 5);
    EXPECT_TRUE (p.softClip.load());
    EXPECT_EQ (p.gainBoost, 3);
    EXPECT_FLOAT_EQ (p.brightness, -0.2f);
    EXPECT_FLOAT_EQ (p.contrast, 0.5f);

    EXPECT_TRUE (p.saveGlobalSettings());
    auto written = marlo::readXmlFile (file);
    ASSERT_NE (written, nullptr);
    // The limited values are what get written back, and the unknown Other attribute is carried
    // over unchanged.
    EXPECT_EQ (written->getStringAttribute ("WindowSize"), "2.0");
    EXPECT_EQ (written->getStringAttribute ("SoftClip"), "1");
    EXPECT_EQ (written->getStringAttribute ("Other"), "kept");
    EXPECT_EQ (written->getAttributeName (0), "Brightness"); // sorted since the last load
}

TEST_F (ProcessorState, DefaultsWithoutSettingsFiles)
{
    // The values a processor starts with when no settings file exists.
    BrelixProcessor p;
    EXPECT_EQ (p.windowScale, 1.0);
    EXPECT_EQ (p.midiChannel.load(), -1);
    EXPECT_FALSE (p.softClip.load());
    EXPECT_EQ (p.brightness, 0.0f);
    EXPECT_FALSE (p.swapMouseButtons);
    EXPECT_FALSE (p.accelerateGui);
}

//==================================================================================================
TEST_F (ProcessorState, MidiLearnThroughBlockProcessing)
{
    BrelixProcessor p;
    p.prepareToPlay (44100.0, 64);
    const auto learnFile = marlo::GlobalSettings().getMidiLearnFile();

    // Sends one controller message on channel 1 at sample 3 and renders one block, so each call is
    // one step the processor sees on its own.
    auto controller = [&p] (int number, int value)
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, number, value), 3);
        render (p, midi);
    };

    // Learn with the power switch off: learning and following still work.
    set (p, bp::Bypass, 0.0f);
    juce::MidiBuffer none;
    // One block goes through with the power switch already off before learning begins.
    render (p, none);
    p.midiLearn.armLearning (bp::FilterFrequency);
    set (p, bp::FilterFrequency, 0.2f);
    // The learning message binds controller 74 and is applied at once: 127/127 = 1.0 replaces the
    // 0.2.
    controller (74, 127);
    EXPECT_FLOAT_EQ (get (p, bp::FilterFrequency), 1.0f);
    EXPECT_EQ (p.midiLearn.getControllerForParameter (bp::FilterFrequency), 74);
    // -1 means no parameter is armed any more once a controller has been learned.
    EXPECT_EQ (p.midiLearn.getLearnTarget(), -1);

    // The file is written off the audio thread, soon after.
    EXPECT_TRUE (p.midiLearn.isSavePending());
    // Writes the pending bindings to the learn file; the read that follows checks the stored
    // number.
    EXPECT_TRUE (p.midiLearn.savePendingChanges());
    EXPECT_TRUE (marlo::readXmlFile (learnFile)->getStringAttribute ("FilterFrequency") == "74");

    controller (74, 64);
    // The value maps linearly: 64/127 ≈ 0.504.
    EXPECT_FLOAT_EQ (get (p, bp::FilterFrequency), 64.0f / 127.0f);

    // Steal: Glide takes 74 and Filter Frequency loses it.
    p.midiLearn.armLearning (bp::Glide);
    // Learning Glide on 74 takes the controller away from Filter Frequency, leaving it with no
    // binding (-1).
    controller (74, 0);
    EXPECT_EQ (p.midiLearn.getControllerForParameter (bp::Glide), 74);
    EXPECT_EQ (p.midiLearn.getControllerForParameter (bp::FilterFrequency), -1);

    // Re-learn: Glide moves to 75, and 74 drives nothing.
    p.midiLearn.armLearning (bp::Glide);
    controller (75, 127);
    // Glide is now on 75 and stays at 1.0 from 127; the 0 on 74 reaches nothing.
    controller (74, 0);
    EXPECT_FLOAT_EQ (get (p, bp::Glide), 1.0f);
    EXPECT_TRUE (p.midiLearn.savePendingChanges());

    // The host's transport stops: all notes off and reset all controllers on every channel. An
    // armed Glide keeps its controller and its value, and waits for another controller.
    p.midiLearn.armLearning (bp::Glide);
    set (p, bp::Glide, 0.4f);
    juce::MidiBuffer stop;
    // 32 events at position 0, an all-notes-off and a controller 121 on each of the 16 channels,
    // rendered twice.
    for (int channel = 1; channel <= 16; ++channel)
    {
        stop.addEvent (juce::MidiMessage::allNotesOff (channel), 0);
        stop.addEvent (juce::MidiMessage::controllerEvent (channel, 121, 0), 0);
    }
    render (p, stop);
    render (p, stop);
    // None of these messages is taken as a controller to learn or as a value for Glide.
    EXPECT_FLOAT_EQ (get (p, bp::Glide), 0.4f);
    EXPECT_EQ (p.midiLearn.getLearnTarget(), (int) bp::Glide);
    EXPECT_EQ (p.midiLearn.getControllerForParameter (bp::Glide), 75);
    // Disarms Glide so that q, built next, reads only the stored bindings.
    p.midiLearn.cancelLearning();

    // A fresh processor reads the bindings back.
    BrelixProcessor q;
    // q reads the file saved after the re-learn, where Glide is on 75 and Filter Frequency has no
    // controller.
    EXPECT_EQ (q.midiLearn.getControllerForParameter (bp::Glide), 75);
    EXPECT_EQ (q.midiLearn.getControllerForParameter (bp::FilterFrequency), -1);
}
TEST_F (ProcessorState, LearnedControllersChangeOnlyWhatTheyChange)
{
    // A controller message that leaves its parameter's value as it is (the same number again, or
    // a switch or a menu that stays where it is) changes nothing: the host hears of nothing.
    struct Host : juce::AudioProcessorListener
    {
        // Counts notifications per parameter index, so only the learned parameter's count is
        // checked.
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { ++changes[(size_t) index]; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        std::array<int, bp::count> changes {};
    };

    struct Case
    {
        bp::Index parameter;
        std::vector<int> values; // the first one is the message that is learned
        int changes;
        float last;
    };
    // Glide starts at 0: 64, 65 and 0 change it, and the repeats do not, giving 3. The switch
    // turns on at 100 and off at 10; 20 and 0 keep it off, so 10/127 stays stored. The mode and
    // waveform snap to choice steps: 64 gives 2/3, not 64/127.
    const Case cases[] = {
        { bp::Glide, { 64, 64, 65, 65, 0 }, 3, 0.0f },
        { bp::ArpeggiatorEnable, { 100, 101, 102, 107, 127, 10, 20, 0 }, 2, 10.0f / 127.0f },  // stays on, then off
        { bp::ArpeggiatorMode, { 127, 120, 0, 10, 64 }, 2, 2.0f / 3.0f },                        // UP already, RANDOM, UP & DOWN
        { bp::Waveform, { 0, 1, 42, 43, 127 }, 2, 1.0f },                                       // SAW already, SQUARE, PULSE
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (bp::table[c.parameter].name);
        BrelixProcessor p;
        p.prepareToPlay (44100.0, 64);
        Host host;
        p.addListener (&host);

        p.midiLearn.armLearning (c.parameter);
        for (int value : c.values)
        {
            juce::MidiBuffer midi;
            // Always controller 30 on channel 1, one block per message; the first message is
            // learned and applied like the rest.
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 30, value), 0);
            render (p, midi);
        }
        p.removeListener (&host);

        EXPECT_EQ (p.midiLearn.getControllerForParameter (c.parameter), 30);
        // Exactly the expected count: a message that leaves the value where it is must not reach
        // the host.
        EXPECT_EQ (host.changes[(size_t) c.parameter], c.changes);
        EXPECT_FLOAT_EQ (get (p, c.parameter), c.last);
    }
}
} // namespace
