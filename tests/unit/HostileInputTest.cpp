// Hostile documents through every reader of the product: the host state, a preset file and a
// paste, and at construction the maker-wide and product settings files, the MIDI-learn file and
// the initial preset. Also what may stand in a file's place in the data folder: a named pipe, a
// link that points elsewhere.

#include "ChildProcessCheck.h"
#include "ScopedDataHome.h"
#include "ScopedPipes.h"
#include "processor/BrelixProcessor.h"
#include "processor/SafeXml.h"

#include <gtest/gtest.h>

#include <iostream>
#include <unistd.h>

namespace bp = BrelixParameter;
using marlo::GlobalSettings;
using testing_support::ScopedDataHome;

namespace
{
/** The start of each reader's document, with one value that shows it was read. */
const char* const stateStart = "<Brelix_SETTINGS Glide=\"0.3\">";
const char* const productStart = "<Brelix_GLOBAL_SETTINGS WindowSize=\"1.5\">";
const char* const makerStart = "<VELKMOOR_GLOBAL_SETTINGS VK-LHMouse=\"1\">";
const char* const learnStart = "<Brelix_MidiLearn Glide=\"74\">";

enum class Start { open, closed };   // "<Tag ...>" or "<Tag .../>"

juce::MemoryBlock bytesOf (const char* start, const juce::MemoryBlock& content, Start form = Start::open)
{
    const auto head = form == Start::open ? juce::String (start) : juce::String (start).replace (">", "/>");
    juce::MemoryBlock bytes (head.toRawUTF8(), head.getNumBytesAsUTF8());
    bytes.append (content.getData(), content.getSize());
    return bytes;
}

juce::MemoryBlock bytesOf (const juce::String& text)
{
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

juce::File initPresetFile() { return GlobalSettings().getPresetFolder().getChildFile ("Init.vkp"); }

/** Puts the four files that a processor reads at construction in place, each with its
    document's start followed by the content. */
void writeConstructionFiles (const juce::MemoryBlock& content, Start form = Start::open)
{
    const GlobalSettings settings;
    const std::pair<juce::File, const char*> files[] = {
        { settings.getMakerSettingsFile(), makerStart },
        { settings.getProductSettingsFile(), productStart },
        { settings.getMidiLearnFile(), learnStart },
        { initPresetFile(), stateStart },
    };

    for (const auto& [file, start] : files)
    {
        const auto bytes = bytesOf (start, content, form);
        file.replaceWithData (bytes.getData(), bytes.getSize());
    }
}

bool glideIs (BrelixProcessor& p, float value) { return std::abs (p.getParameterAt (bp::Glide)->getValue() - value) < 1.0e-6f; }

/** What of the four files a processor took at its construction. */
juce::StringArray readAtConstruction (BrelixProcessor& p)
{
    juce::StringArray read;
    if (p.swapMouseButtons)                                    read.add ("maker settings");
    if (p.windowScale == 1.5)                                  read.add ("product settings");
    if (p.midiLearn.getControllerForParameter (bp::Glide) == 74) read.add ("MIDI learn");
    if (glideIs (p, 0.3f))                                     read.add ("initial preset");
    return read;
}

const juce::StringArray allConstructionFiles { "maker settings", "product settings", "MIDI learn", "initial preset" };

/** What a processor takes at construction from files of this content: the settings files only
    within their size limit (larger ones are moved aside unread). */
juce::StringArray expectedAtConstruction (const juce::MemoryBlock& content)
{
    if ((juce::int64) content.getSize() + 64 <= GlobalSettings::maxSettingsFileBytes)
        return allConstructionFiles;
    return { "MIDI learn", "initial preset" };
}

/** Applies a state document of these bytes through each route in turn (Glide set to 0 first)
    and names the routes through which Glide became 0.3. */
juce::StringArray routesThatApplied (BrelixProcessor& p, const juce::MemoryBlock& document, const juce::File& folder)
{
    juce::StringArray applied;
    auto reset = [&p] { p.getParameterAt (bp::Glide)->setValueNotifyingHost (0.0f); };

    // A host state block as AudioProcessor::copyXmlToBinary lays it out.
    reset();
    juce::MemoryBlock block;
    {
        juce::MemoryOutputStream out (block, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) document.getSize() + 1);
        out.write (document.getData(), document.getSize());
        out.writeByte (0);
    }
    p.setStateInformation (block.getData(), (int) block.getSize());
    if (glideIs (p, 0.3f))
        applied.add ("host state");

    reset();
    const auto preset = folder.getChildFile ("hostile.vkp");
    preset.replaceWithData (document.getData(), document.getSize());
    p.loadPresetFile (preset.getFullPathName());
    if (glideIs (p, 0.3f))
        applied.add ("preset");

    reset();
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (document.getData()), (int) document.getSize());
    p.clipboard.read = [text] { return text; };
    p.pasteStateFromClipboard();
    if (glideIs (p, 0.3f))
        applied.add ("paste");

    return applied;
}

const juce::StringArray allRoutes { "host state", "preset", "paste" };
} // namespace

//==================================================================================================
// Before only the document element was parsed, the framework's parser recursed into these (and
// the process died of a stack overflow) or, for the last, went round for ever.
TEST (HostileInput, DeepNestingOfAnyNamesThroughEveryReader)
{
    const auto repeated = [] (const char* piece, int times) { return bytesOf (juce::String::repeatedString (piece, times)); };

    const std::vector<std::pair<const char*, juce::MemoryBlock>> shapes = {
        { "names starting with a digit", repeated ("<1>", 100000) },
        { "names starting with a digit, within a settings file's size", repeated ("<1>", 2500) },
        { "names starting with '-'", repeated ("<-a>", 100000) },
        { "names starting with '.'", repeated ("<.a>", 100000) },
        { "a space before the name", repeated ("< a>", 100000) },
        { "a stray quote before plain names", bytesOf ("<b \"" + juce::String::repeatedString ("<a>", 100000)) },
        { "a processing instruction and text", bytesOf ("<?p?>text") },
    };

    testing_support::expectCleanRunInChildProcess ([&shapes]
    {
        ScopedDataHome home ("hostile-nesting");
        const auto folder = home.folder.getChildFile ("presets");
        folder.createDirectory();
        bool allWell = true;

        for (const auto& [what, content] : shapes)
        {
            writeConstructionFiles (content);
            BrelixProcessor p;

            const auto read = readAtConstruction (p);
            const auto applied = routesThatApplied (p, bytesOf (stateStart, content), folder);

            if (read != expectedAtConstruction (content) || applied != allRoutes)
            {
                std::cerr << what << ": read " << read.joinIntoString (", ") << "; applied " << applied.joinIntoString (", ") << "\n";
                allWell = false;
            }
        }

        return allWell;
    });
}

// A lead byte just before the end of a text used to make the checks step past its terminator;
// the documents were taken (their element is complete before the bad bytes).
TEST (HostileInput, InvalidUtf8IsRefusedByEveryReader)
{
    ScopedDataHome home ("hostile-utf8");
    const auto folder = home.folder.getChildFile ("presets");
    folder.createDirectory();

    for (const char* tail : { "\xf0", "\xc3", "\xe2\x82", "\xed\xa0\x80 " })
    {
        SCOPED_TRACE (juce::String::toHexString (tail, (int) std::strlen (tail)));
        const juce::MemoryBlock content (tail, std::strlen (tail));

        writeConstructionFiles (content, Start::closed);
        BrelixProcessor p;
        EXPECT_TRUE (readAtConstruction (p).isEmpty()) << readAtConstruction (p).joinIntoString (", ");
        EXPECT_TRUE (routesThatApplied (p, bytesOf (stateStart, content, Start::closed), folder).isEmpty());
    }

    // The same documents with a valid character where the bad bytes were are read everywhere.
    const juce::MemoryBlock valid ("\xc3\xa9", 2);
    writeConstructionFiles (valid, Start::closed);
    BrelixProcessor p;
    EXPECT_EQ (readAtConstruction (p), allConstructionFiles);
    EXPECT_EQ (routesThatApplied (p, bytesOf (stateStart, valid, Start::closed), folder), allRoutes);
}

//==================================================================================================
// Opening a named pipe waits for a writer: a pipe in a file's place used to hang the
// construction (and so a host's plug-in scan) for ever.
TEST (HostileInput, NamedPipesInPlaceOfFilesAreNotWaitedOn)
{
    ScopedDataHome home ("hostile-pipes");
    const GlobalSettings settings;
    testing_support::ScopedPipes pipes;

    for (const auto& file : { settings.getMakerSettingsFile(), settings.getProductSettingsFile(), settings.getMidiLearnFile(), initPresetFile() })
        ASSERT_TRUE (pipes.make (file)) << file.getFullPathName();

    const auto pipedPreset = home.folder.getChildFile ("piped.vkp");
    ASSERT_TRUE (pipes.make (pipedPreset));

    pipes.startWatching();
    {
        BrelixProcessor p;
        EXPECT_TRUE (readAtConstruction (p).isEmpty());
        EXPECT_FLOAT_EQ (p.getParameterAt (bp::Glide)->getDefaultValue(), 0.0f) << "defaults as without an initial preset";

        p.getParameterAt (bp::Glide)->setValueNotifyingHost (0.6f);
        p.loadPresetFile (pipedPreset.getFullPathName());
        EXPECT_TRUE (glideIs (p, 0.6f));
        EXPECT_EQ (p.getCurrentPresetPath(), pipedPreset.getFullPathName());

        // A save puts a regular file in the pipe's place.
        p.windowScale = 1.25;
        EXPECT_TRUE (p.saveGlobalSettings());
        auto written = marlo::readXmlFile (settings.getProductSettingsFile());
        ASSERT_NE (written, nullptr);
        EXPECT_EQ (written->getStringAttribute ("WindowSize"), "1.25");
    }
    EXPECT_FALSE (pipes.readerWasBlocked()) << "a read waited on a pipe";
}

//==================================================================================================
// The settings and MIDI-learn files are written whole, through a temporary file that replaces
// the target: a link in a file's place is replaced, never written through, and a dangling one is
// not followed to create a file wherever it points.
TEST (HostileInput, LinksInPlaceOfSettingsFilesAreNeverWrittenThrough)
{
    ScopedDataHome home ("hostile-links");
    const GlobalSettings settings;
    const auto outside = home.folder.getChildFile ("outside");
    ASSERT_TRUE (outside.createDirectory());

    const juce::File files[] = { settings.getMakerSettingsFile(), settings.getProductSettingsFile(), settings.getMidiLearnFile() };
    auto link = [] (const juce::File& file, const juce::File& target)
    {
        file.deleteFile();
        return ::symlink (target.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) == 0;
    };

    // Dangling links: the files they name must never come to exist.
    for (const auto& file : files)
        ASSERT_TRUE (link (file, outside.getChildFile (file.getFileName())));

    {
        BrelixProcessor p;
        EXPECT_TRUE (readAtConstruction (p).isEmpty());
        EXPECT_EQ (outside.getNumberOfChildFiles (juce::File::findFiles), 0) << "created through a link at construction";

        p.windowScale = 1.25;
        EXPECT_TRUE (p.saveGlobalSettings());
        p.globalSettings.setMakerInt (GlobalSettings::leftHandedMouseKey, 1);
        EXPECT_TRUE (p.globalSettings.saveMakerSettings());
        p.midiLearn.armLearning (bp::Glide);
        p.midiLearn.handleControllerMessage (74, 0);
        EXPECT_TRUE (p.midiLearn.savePendingChanges());
    }

    EXPECT_EQ (outside.getNumberOfChildFiles (juce::File::findFiles), 0) << "written through a link";
    for (const auto& file : files)
    {
        EXPECT_FALSE (file.isSymbolicLink()) << file.getFileName();
        EXPECT_TRUE (file.existsAsFile()) << file.getFileName();
    }

    // Links to existing files elsewhere: read through, then replaced by the saves; the files
    // they named stay as they were.
    const auto product = outside.getChildFile ("product.vks");
    const auto learn = outside.getChildFile ("learn.vml");
    const auto productBytes = bytesOf (productStart, {}, Start::closed);
    const auto learnBytes = bytesOf (learnStart, {}, Start::closed);
    ASSERT_TRUE (product.replaceWithData (productBytes.getData(), productBytes.getSize()));
    ASSERT_TRUE (learn.replaceWithData (learnBytes.getData(), learnBytes.getSize()));
    ASSERT_TRUE (link (settings.getProductSettingsFile(), product));
    ASSERT_TRUE (link (settings.getMidiLearnFile(), learn));
    const auto productBefore = product.loadFileAsString();
    const auto learnBefore = learn.loadFileAsString();

    {
        BrelixProcessor p;
        EXPECT_EQ (p.windowScale, 1.5);
        EXPECT_EQ (p.midiLearn.getControllerForParameter (bp::Glide), 74);
        p.windowScale = 0.75;
        EXPECT_TRUE (p.saveGlobalSettings());
        p.midiLearn.clearParameter (p.getParameterAt (bp::Glide));
    }

    EXPECT_EQ (product.loadFileAsString(), productBefore);
    EXPECT_EQ (learn.loadFileAsString(), learnBefore);
    EXPECT_FALSE (settings.getProductSettingsFile().isSymbolicLink());
    EXPECT_EQ (marlo::readXmlFile (settings.getProductSettingsFile())->getStringAttribute ("WindowSize"), "0.75");
}
