/*
 * Tests that GlobalSettings puts its folders and files below the data home, limits values as it
 * reads them, and writes back keys it does not own or cannot read exactly as it found them. Other
 * tests check attribute order and file layout on save, and files that are too large, malformed, or
 * use a DTD or entities: each is copied aside whole before any save. They also cover symbolic
 * links, missing or relative base folders, and failed saves whose values stay in memory until a
 * later save succeeds. Each test makes its own data home with ScopedDataHome, writes settings
 * files directly with the helpers below, then parses the saved file again to check it.
 */
#include "processor/GlobalSettings.h"

#include "ReadOnlyFolder.h"
#include "ScopedDataHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include <sys/inotify.h>
#include <unistd.h>

using marlo::AttributeDocument;
using marlo::GlobalSettings;
using testing_support::ScopedDataHome;
using testing_support::ScopedEnvironmentVariable;

namespace
{
/** The attribute names of a file's root element, in file order, joined with spaces. */
juce::String attributeOrder (const juce::File& file)
{
    // parseXML gives null for text it cannot parse, so the helper returns a fixed marker instead
    // of dereferencing.
    auto element = juce::parseXML (file.loadFileAsString());
    if (element == nullptr)
        return "<unparsable>";

    // Attributes are read by index, which keeps the order they stand in within the file; tests
    // compare the joined names against an expected order.
    juce::StringArray names;
    for (int i = 0; i < element->getNumAttributes(); ++i)
        names.add (element->getAttributeName (i));
    return names.joinIntoString (" ");
}

// Gives "<missing>" when the root lacks the attribute and "<unparsable>" when the file is not XML,
// so a test can tell either failure from a real value.
juce::String attribute (const juce::File& file, const char* name)
{
    auto element = juce::parseXML (file.loadFileAsString());
    return element != nullptr ? element->getStringAttribute (name, "<missing>") : "<unparsable>";
}

void writeFile (const juce::File& file, const juce::String& text)
{
    // A fatal assertion in a helper returning void ends only the helper, not the calling test. The
    // parent folder is made first so the write has a folder to go into.
    ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (file.replaceWithText (text, false, false, nullptr));
}

void makeLink (const juce::File& link, const juce::String& target)
{
    ASSERT_TRUE (link.getParentDirectory().createDirectory().wasOk());
    // symlink stores the target text as given, so a relative target is resolved against the link's
    // own folder, which the link tests rely on.
    ASSERT_EQ (::symlink (target.toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
}

// jmax turns a negative count into zero, so size arithmetic that comes out short yields an empty
// string.
juce::String repeated (const juce::String& piece, int times) { return juce::String::repeatedString (piece, juce::jmax (0, times)); }

enum class Which { product, maker };

juce::String rootTag (Which which)
{
    // Reads the tag from a freshly built instance, so the tests follow whatever tag the class uses
    // instead of spelling it out.
    const GlobalSettings settings;
    return which == Which::product ? settings.getProductRootTag() : settings.getMakerRootTag();
}

/** A settings text that measures the given size by the size rule: the root tag and the
    attributes, then a "Pad" attribute of the unit (as it stands in the file: a tab, an e with an
    accent) as often as it goes, topped up with 'x'. */
juce::String textOfSize (Which which, const juce::String& attributes, const juce::String& unit, juce::int64 size)
{
    // The key set changes how documentSize measures a document, so it must match the kind of file
    // being sized.
    const auto keys = which == Which::product ? GlobalSettings::productKeys() : GlobalSettings::makerKeys();
    const auto text = [&] (int units, int xs)
    {
        // One empty element: the given attributes, then a Pad value of units copies of the unit
        // followed by xs 'x' characters.
        return "<" + rootTag (which) + " " + attributes + " Pad=\"" + repeated (unit, units) + repeated ("x", xs) + "\"/>";
    };
    // Measures by the class's own rule. parse returns an optional that is dereferenced here, so
    // every text built must parse.
    const auto measure = [&] (int units, int xs) { return GlobalSettings::documentSize (*AttributeDocument::parse (text (units, xs)), keys); };

    // Beyond a few hundred bytes the measure grows by each character's escaped width.
    const auto base = measure (0, 1000);
    // base is the size with no units and 1000 x's; perUnit is what one unit adds. The 1000 x's
    // keep the text past the few hundred bytes after which growth is per character.
    const auto perUnit = measure (1, 1000) - base;
    // Example: with base 1100, perUnit 4 and size 5000, units = 3900 / 4 - 1 = 974, measure (974,
    // 1000) = 4996, so 1000 + 4 = 1004 x's reach 5000. The minus one keeps the x top-up from going
    // negative when the division rounds down; the top-up counts on each x adding exactly one.
    const int units = (int) ((size - base) / perUnit) - 1;
    return text (units, 1000 + (int) (size - measure (units, 1000)));
}

/** The copies kept beside a file ("<name>.bad", "<name>.bad-2", ...). */
juce::Array<juce::File> copiesOf (const juce::File& file)
{
    // A non-recursive search with the wildcard "<name>.bad*" finds the first copy and the numbered
    // ones; other files in the folder do not match.
    return file.getParentDirectory().findChildFiles (juce::File::findFiles, false, file.getFileName() + ".bad*");
}

int copiesHolding (const juce::File& file, const juce::String& content)
{
    int holding = 0;
    for (const auto& copy : copiesOf (file))
    {
        juce::MemoryBlock bytes;
        copy.loadFileAsData (bytes);
        // Byte-for-byte comparison, so a copy counts only if it holds exactly the content.
        holding += bytes == juce::MemoryBlock (content.toRawUTF8(), content.getNumBytesAsUTF8()) ? 1 : 0;
    }
    // Tests expect exactly one, so two copies of the same content show up as a count of two.
    return holding;
}
} // namespace

TEST (GlobalSettings, FoldersAndFilesLieBelowTheMakersDataFolder)
{
    ScopedDataHome data ("settings-layout");
    GlobalSettings settings;
    const auto maker = data.folder.getChildFile ("Velkmoor");

    // Checked before any getter is called: building the instance does not create the maker's
    // folder, but the getSettingsFolder call that follows creates it along with its parent.
    EXPECT_FALSE (maker.exists());
    EXPECT_EQ (settings.getSettingsFolder(), maker.getChildFile ("Settings"));
    EXPECT_TRUE (maker.getChildFile ("Settings").isDirectory()) << "created with its parent";

    struct Case
    {
        const char* what;
        // A pointer to a const member function that returns a File, so one loop can call each
        // getter.
        juce::File (GlobalSettings::*operation)() const;
        const char* path;
        bool isFolder;
    };

    const Case cases[] = {
        { "data folder",     &GlobalSettings::getDataFolder,          "",                    true },
        { "temp folder",     &GlobalSettings::getTempFolder,          "Temp",                true },
        { "news folder",     &GlobalSettings::getNewsFolder,          "Temp/News",           true },
        { "preset folder",   &GlobalSettings::getPresetFolder,        "Presets/Brelix",      true },
        { "maker file",      &GlobalSettings::getMakerSettingsFile,   "Settings/Velkmoor.vks", false },
        { "product file",    &GlobalSettings::getProductSettingsFile, "Settings/Brelix.vks", false },
        { "MIDI-learn file", &GlobalSettings::getMidiLearnFile,       "Settings/Brelix.vml", false },
        { "news cache",      &GlobalSettings::getNewsCacheFile,       "Temp/News/Brelix.vkn", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // An empty path stands for the data folder itself.
        const auto expected = juce::String (c.path).isEmpty() ? maker : maker.getChildFile (c.path);
        EXPECT_EQ ((settings.*c.operation)(), expected);
        // Calling a folder getter leaves that folder existing; calling a file getter only names
        // the file.
        EXPECT_EQ (expected.isDirectory(), c.isFolder) << "folders exist afterwards, files are not created";
    }
}

TEST (GlobalSettings, MissingFilesGiveTheDefaultsAndAreCreatedEmpty)
{
    ScopedDataHome data ("settings-defaults");
    GlobalSettings settings;

    // No settings file exists yet, so reading gives the defaults: news on, every other switch off.
    const auto switches = settings.readMakerSwitches();
    EXPECT_FALSE (switches.swapMouseButtons);
    EXPECT_FALSE (switches.accelerateGui);
    EXPECT_TRUE (switches.news);

    const auto preferences = settings.readProductPreferences();
    EXPECT_EQ (preferences.windowSize, 1.0);
    // -1 is also what out-of-range or unreadable channels read as in the next test.
    EXPECT_EQ (preferences.midiChannel, -1);
    EXPECT_EQ (preferences.gainBoost, 0);
    EXPECT_FALSE (preferences.softClip);
    EXPECT_EQ (preferences.brightness, 0.0);
    EXPECT_EQ (preferences.contrast, 0.0);

    // Reading also creates each missing file, with no content.
    for (const auto& file : { settings.getMakerSettingsFile(), settings.getProductSettingsFile() })
    {
        EXPECT_TRUE (file.existsAsFile()) << file.getFullPathName();
        EXPECT_EQ (file.getSize(), 0);
    }
}

TEST (GlobalSettings, ProductValuesAreLimitedWhenRead)
{
    ScopedDataHome data ("settings-limits");

    // What a save of the preferences as read writes back: limited values limited, "SoftClip" as
    // 1 or 0; a text that is not a number of the key's kind stays as it was (it reads as the
    // default, which is what is saved).
    struct Case
    {
        const char* attributes;
        double windowSize, brightness, contrast;
        int midiChannel;
        bool softClip;
        int gainBoost;
        const char* writtenWindowSize;
        const char* writtenSoftClip;
    };

    // Taken together: WindowSize 5 reads 2.0 and 0.1 reads 0.5; Brightness 3 reads 0.5 and
    // Contrast -3 reads -0.5; channels 5 and 16 are kept, while 0, 17, "abc" and a value past int
    // read -1. GainBoost 2.5 is not an int and reads 0. nan, inf and 1e999 read as defaults, and
    // SoftClip 7 reads true. Key names are case-sensitive: the lowercase ones are not read, and
    // the save adds the defaults.
    const Case cases[] = {
        { "WindowSize=\"5\"",                          2.0, 0.0, 0.0, -1, false, 0, "2.0", "0" },
        { "WindowSize=\"0.1\"",                        0.5, 0.0, 0.0, -1, false, 0, "0.5", "0" },
        { "WindowSize=\"1.5\" SoftClip=\"7\"",         1.5, 0.0, 0.0, -1, true,  0, "1.5", "1" },
        { "WindowSize=\"nan\" Brightness=\"inf\"",     1.0, 0.0, 0.0, -1, false, 0, "nan", "0" },
        { "WindowSize=\"abc\" Contrast=\"1e999\"",     1.0, 0.0, 0.0, -1, false, 0, "abc", "0" },
        { "Brightness=\"3\" Contrast=\"-3\"",          1.0, 0.5, -0.5, -1, false, 0, "1.0", "0" },
        { "Brightness=\"-0.25\" Contrast=\"0.125\"",   1.0, -0.25, 0.125, -1, false, 0, "1.0", "0" },
        { "MIDIchannel=\"5\" GainBoost=\"3\"",         1.0, 0.0, 0.0, 5, false, 3, "1.0", "0" },
        { "MIDIchannel=\"16\" SoftClip=\"0\"",         1.0, 0.0, 0.0, 16, false, 0, "1.0", "0" },
        { "MIDIchannel=\"0\"",                         1.0, 0.0, 0.0, -1, false, 0, "1.0", "0" },
        { "MIDIchannel=\"17\" SoftClip=\"on\"",        1.0, 0.0, 0.0, -1, false, 0, "1.0", "on" },
        { "MIDIchannel=\"abc\" GainBoost=\"2.5\"",     1.0, 0.0, 0.0, -1, false, 0, "1.0", "0" },
        { "MIDIchannel=\"99999999999\"",               1.0, 0.0, 0.0, -1, false, 0, "1.0", "0" },
        { "windowsize=\"1.5\" softclip=\"1\"",         1.0, 0.0, 0.0, -1, false, 0, "1.0", "0" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attributes);
        // A fresh instance per case, so nothing read in one case carries over; every case shares
        // one file, which writeFile replaces.
        GlobalSettings settings;
        writeFile (settings.getProductSettingsFile(), juce::String ("<Brelix_GLOBAL_SETTINGS ") + c.attributes + "/>");

        const auto p = settings.readProductPreferences();
        EXPECT_EQ (p.windowSize, c.windowSize);
        EXPECT_EQ (p.brightness, c.brightness);
        EXPECT_EQ (p.contrast, c.contrast);
        EXPECT_EQ (p.midiChannel, c.midiChannel);
        EXPECT_EQ (p.softClip, c.softClip);
        EXPECT_EQ (p.gainBoost, c.gainBoost);

        // Saving exactly what was read shows which texts survive: limited numbers come back
        // limited, and unreadable texts come back unchanged.
        ASSERT_TRUE (settings.writeProductPreferences (p));
        const auto file = settings.getProductSettingsFile();
        EXPECT_EQ (attribute (file, "WindowSize"), c.writtenWindowSize);
        EXPECT_EQ (attribute (file, "SoftClip"), c.writtenSoftClip);
    }
}

TEST (GlobalSettings, WhatItDoesNotOwnOrCannotReadIsWrittenBackAsRead)
{
    // The settings files are shared by the maker's products and versions: keys of others (any
    // number of them, with any text) and values of its own keys that are not numbers of their
    // kind are written back as they were read, by every kind of save; a preference that the
    // user changes is written.
    ScopedDataHome data ("settings-foreign");
    GlobalSettings settings;
    // The odd text holds XML's special characters, quotes and non-ASCII bytes, so keeping it
    // intact checks escaping both on the way out and on the way back in.
    const juce::String odd = juce::String::fromUTF8 ("a & <c> \"d\" \xc3\xa9\xe2\x82\xac ");
    // Keys 0, 7, 14 and so on carry the odd text with their index appended; the rest carry three
    // times their index, so every value is distinct.
    auto foreignValue = [&odd] (int i) { return i % 7 == 0 ? odd + juce::String (i) : juce::String (i * 3); };
    constexpr int foreignKeys = 280;

    auto writeWithForeignKeys = [&] (const juce::File& file, const juce::String& tag, const juce::String& own)
    {
        juce::XmlElement element (tag);
        for (int i = 0; i < foreignKeys; ++i)
            element.setAttribute ("o" + juce::String (i), foreignValue (i));
        // toString writes the foreign keys with escaping; the replace then splices the own
        // attributes in raw, right after the tag name, so texts such as "all" or "1e999" reach the
        // file exactly as given.
        writeFile (file, element.toString().replace ("<" + tag + " ", "<" + tag + " " + own + " "));
    };

    auto expectForeignKeysKept = [&] (const juce::File& file)
    {
        auto written = juce::parseXML (file.loadFileAsString());
        // An ASSERT inside the lambda returns from the lambda only; the checks after the call
        // still run.
        ASSERT_NE (written, nullptr);
        for (int i = 0; i < foreignKeys; ++i)
            ASSERT_EQ (written->getStringAttribute ("o" + juce::String (i), "<missing>"), foreignValue (i)) << "o" << i;
    };

    const auto product = settings.getProductSettingsFile();
    const auto maker = settings.getMakerSettingsFile();
    // Every own value here except Brightness holds a text the reader rejects for its key: a
    // fraction for an int, words for numbers, a value past double's range. Brightness 0.25 is
    // valid and comes back the same.
    writeWithForeignKeys (product, "Brelix_GLOBAL_SETTINGS",
                          "GainBoost=\"2.5\" MIDIchannel=\"all\" SoftClip=\"yes\" WindowSize=\"large\" Brightness=\"0.25\" Contrast=\"1e999\"");
    // VK-pn1 is the attribute the news switch is stored under, as the end of the test shows.
    writeWithForeignKeys (maker, "VELKMOOR_GLOBAL_SETTINGS", "VK-pn1=\"1\"");

    auto p = settings.readProductPreferences();
    // Rejected texts read as the defaults.
    EXPECT_EQ (p.gainBoost, 0);
    EXPECT_EQ (p.midiChannel, -1);
    EXPECT_FALSE (p.softClip);
    EXPECT_EQ (p.windowSize, 1.0);

    ASSERT_TRUE (settings.writeProductPreferences (p));
    expectForeignKeysKept (product);
    // The save wrote the defaults it had read, yet the file keeps the original texts: an
    // unreadable value is not replaced by one the user never set.
    for (const auto& [key, text] : { std::pair { "GainBoost", "2.5" }, std::pair { "MIDIchannel", "all" }, std::pair { "SoftClip", "yes" },
                                     std::pair { "WindowSize", "large" }, std::pair { "Brightness", "0.25" }, std::pair { "Contrast", "1e999" } })
        EXPECT_EQ (attribute (product, key), text) << key;

    // Changed preferences are written, one by one or all together; the rest stays.
    p.midiChannel = 5;
    // writeProductPreference saves only the named key. The full save that follows changes
    // WindowSize, and both reach the file while the rejected texts of the untouched keys stay.
    ASSERT_TRUE (settings.writeProductPreference (p, GlobalSettings::midiChannelKey));
    p.windowSize = 1.5;
    ASSERT_TRUE (settings.writeProductPreferences (p));
    expectForeignKeysKept (product);
    EXPECT_EQ (attribute (product, "MIDIchannel"), "5");
    EXPECT_EQ (attribute (product, "WindowSize"), "1.5");
    EXPECT_EQ (attribute (product, "GainBoost"), "2.5");
    EXPECT_EQ (attribute (product, "SoftClip"), "yes");

    EXPECT_TRUE (settings.readMakerSwitches().news);
    settings.setMakerInt (GlobalSettings::newsKey, 0);
    ASSERT_TRUE (settings.saveMakerSettings());
    expectForeignKeysKept (maker);
    EXPECT_EQ (attribute (maker, "VK-pn1"), "0");
}

TEST (GlobalSettings, SavesWriteInFirstSetOrderThenSorted)
{
    ScopedDataHome data ("settings-order");
    GlobalSettings settings;
    const auto file = settings.getProductSettingsFile();

    // Every field of a default-built ProductPreferences is changed and written to a file that does
    // not exist yet, so every key is set for the first time.
    GlobalSettings::ProductPreferences p;
    p.windowSize = 5.0;
    p.midiChannel = 5;
    p.gainBoost = 3;
    p.softClip = true;
    p.brightness = 0.25;
    p.contrast = -0.125;
    ASSERT_TRUE (settings.writeProductPreferences (p));

    // First-set order is the order in which the save sets the keys, not alphabetical.
    EXPECT_EQ (attributeOrder (file), "WindowSize MIDIchannel GainBoost SoftClip Brightness Contrast");
    // 5.0 was passed, but the file holds the limit.
    EXPECT_EQ (attribute (file, "WindowSize"), "2.0") << "limited when written";
    EXPECT_EQ (attribute (file, "SoftClip"), "1");
    EXPECT_EQ (attribute (file, "Contrast"), "-0.125");

    const auto text = file.loadFileAsString();
    // The layout is the XML declaration, an empty line, then the root element.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Brelix_GLOBAL_SETTINGS "));
    // Removing every CR LF pair leaves no LF only when no line ends in a bare LF.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "every line ends in CR LF";
    // More than three lines after trimming means the attributes are broken over several lines
    // rather than written on one.
    EXPECT_GT (juce::StringArray::fromLines (text.trim()).size(), 3) << "attribute lines wrapped";

    // The next save sorts what it loaded, case-insensitively.
    ASSERT_TRUE (settings.writeProductPreferences (p));
    EXPECT_EQ (attributeOrder (file), "Brightness Contrast GainBoost MIDIchannel SoftClip WindowSize");
}

TEST (GlobalSettings, OtherKeysSurviveAndLoadedKeysAreSorted)
{
    ScopedDataHome data ("settings-resave");
    GlobalSettings settings;
    const auto file = settings.getProductSettingsFile();
    // A lowercase key, an unknown key and a child element test the sort and show what the save
    // keeps.
    writeFile (file, "<Brelix_GLOBAL_SETTINGS Contrast=\"0.1\" Zeta=\"z\" Brightness=\"0.2\" alpha=\"a\">"
                     "<Child x=\"1\"/></Brelix_GLOBAL_SETTINGS>");

    auto p = settings.readProductPreferences();
    EXPECT_EQ (p.brightness, 0.2);
    ASSERT_TRUE (settings.writeProductPreferences (p));

    // Loaded keys sorted, then the keys set for the first time in the order they were set.
    EXPECT_EQ (attributeOrder (file), "alpha Brightness Contrast Zeta WindowSize MIDIchannel GainBoost SoftClip");
    EXPECT_EQ (attribute (file, "Zeta"), "z");
    EXPECT_FALSE (file.loadFileAsString().contains ("Child")) << "child elements are not kept";
}

// A file of thousands of attributes used to cost time in the square of their number at every
// load and save (a host's plug-in scan took minutes); every one of them is kept.
TEST (GlobalSettings, AFloodOfOtherKeysIsKeptWhole)
{
    ScopedDataHome data ("settings-flood");
    GlobalSettings settings;
    // The other keys sit between a known first key and a known last key, so the reader must get
    // past all of them to find the last one.
    constexpr int otherKeys = 300;

    struct Case
    {
        juce::File file;
        const char* tag;
        const char* knownFirst;     // a known key, written before the others
        const char* knownLast;      // and one written after them
    };

    const Case cases[] = {
        { settings.getProductSettingsFile(), "Brelix_GLOBAL_SETTINGS", "WindowSize=\"1.5\"", "SoftClip=\"1\"" },
        { settings.getMakerSettingsFile(), "VELKMOOR_GLOBAL_SETTINGS", "VK-LHMouse=\"1\"", "VK-pn1=\"0\"" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.tag);
        juce::MemoryOutputStream text;
        text << "<" << c.tag << " " << c.knownFirst;
        for (int i = 0; i < otherKeys; ++i)
            text << " k" << juce::String (i).paddedLeft ('0', 5) << "=\"" << i << "\"";
        text << " " << c.knownLast << "/>";
        writeFile (c.file, text.toString());
    }

    const auto preferences = settings.readProductPreferences();
    EXPECT_EQ (preferences.windowSize, 1.5);
    EXPECT_TRUE (preferences.softClip);
    const auto switches = settings.readMakerSwitches();
    // VK-LHMouse="1" reads as swapMouseButtons and VK-pn1="0" turns news off; both are found on
    // either side of the run of other keys.
    EXPECT_TRUE (switches.swapMouseButtons);
    EXPECT_FALSE (switches.news);

    ASSERT_TRUE (settings.writeProductPreferences (preferences));
    // One switch is changed so the maker save has something new to write among the kept keys.
    settings.setMakerInt (GlobalSettings::accelerateGuiKey, 1);
    ASSERT_TRUE (settings.saveMakerSettings());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.tag);
        auto written = juce::parseXML (c.file.loadFileAsString());
        ASSERT_NE (written, nullptr);

        int others = 0;
        for (int i = 0; i < written->getNumAttributes(); ++i)
            others += written->getAttributeName (i).startsWith ("k") ? 1 : 0;
        EXPECT_EQ (others, otherKeys);
        // The first and the last of the run, with their values, show both ends survived.
        EXPECT_EQ (written->getStringAttribute ("k00000"), "0");
        EXPECT_EQ (written->getStringAttribute ("k00299"), "299");
    }

    EXPECT_EQ (attribute (settings.getProductSettingsFile(), "SoftClip"), "1");
    EXPECT_EQ (attribute (settings.getMakerSettingsFile(), "VK-pn1"), "0");
    EXPECT_EQ (attribute (settings.getMakerSettingsFile(), "VK-AccelerateGUI"), "1");
}

TEST (GlobalSettings, MakerFileIsReadWhateverItsTag)
{
    ScopedDataHome data ("settings-maker");
    GlobalSettings settings;
    const auto file = settings.getMakerSettingsFile();

    // An empty file reads as the defaults, just like a missing one.
    writeFile (file, "");
    auto switches = settings.readMakerSwitches();
    EXPECT_FALSE (switches.swapMouseButtons);
    EXPECT_FALSE (switches.accelerateGui);
    EXPECT_TRUE (switches.news);

    // The root tag is not the maker's usual one, yet the values are read; " yes" with a leading
    // space and "T" both read as true.
    writeFile (file, "<OTHER_TAG VK-LHMouse=\" yes\" VK-AccelerateGUI=\"T\" VK-pn1=\"0\" Extra=\"keep\"/>");
    switches = settings.readMakerSwitches();
    EXPECT_TRUE (switches.swapMouseButtons);
    EXPECT_TRUE (switches.accelerateGui);
    EXPECT_FALSE (switches.news);

    settings.setMakerInt (GlobalSettings::newsKey, 1);
    // The save keeps the file's own tag and its unknown attribute, and writes news as 1.
    ASSERT_TRUE (settings.saveMakerSettings());
    auto element = juce::parseXML (file.loadFileAsString());
    ASSERT_NE (element, nullptr);
    EXPECT_EQ (element->getTagName(), "OTHER_TAG");
    EXPECT_EQ (element->getStringAttribute ("Extra"), "keep");
    EXPECT_EQ (element->getStringAttribute ("VK-pn1"), "1");

    // "abc" and "no" both read as false.
    writeFile (file, "<VELKMOOR_GLOBAL_SETTINGS VK-LHMouse=\"abc\" VK-AccelerateGUI=\"no\"/>");
    switches = settings.readMakerSwitches();
    EXPECT_FALSE (switches.swapMouseButtons);
    EXPECT_FALSE (switches.accelerateGui);
}

TEST (GlobalSettings, AnUnreadableFileIsMovedAsideBeforeASave)
{
    ScopedDataHome data ("settings-hostile");
    GlobalSettings settings;
    const auto file = settings.getProductSettingsFile();
    // The name each unreadable file is expected to be moved to.
    const auto aside = file.getSiblingFile ("Brelix.vks.bad");
    const auto dtd = file.getSiblingFile ("values.dtd");
    // A DTD that declares an entity; the first case names this file, so a reader that loaded it
    // would take the entity's value in.
    writeFile (dtd, "<!ENTITY w \"1.5\">");

    const juce::String valid ("<Brelix_GLOBAL_SETTINGS WindowSize=\"1.5\" SoftClip=\"1\" Pad=\"");
    const auto sized = [&valid] (juce::int64 bytes)
    {
        // Fills with x's to exactly the given byte count: prefix, x's, then the three closing
        // bytes. length counts bytes here because the text is ASCII; for 100 bytes and a
        // 60-character prefix, 37 x's are added.
        return valid + juce::String::repeatedString ("x", (int) bytes - valid.length() - 3) + "\"/>";
    };

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
    };

    // Copies the UTF-8 bytes of a text without a terminating zero, so the cases compare as raw
    // bytes.
    const auto text = [] (const juce::String& t) { return juce::MemoryBlock (t.toRawUTF8(), t.getNumBytesAsUTF8()); };
    // sizeof includes the terminating zero, which the case drops with the minus one.
    static const char notUtf8[] = "<Brelix_GLOBAL_SETTINGS WindowSize=\"1.5\xff\"/>";
    const Case cases[] = {
        { "a DOCTYPE naming another file", text ("<!DOCTYPE Brelix_GLOBAL_SETTINGS SYSTEM \"values.dtd\">"
                                                "<Brelix_GLOBAL_SETTINGS WindowSize=\"&w;\" SoftClip=\"1\"/>") },
        { "a self-referencing entity", text ("<!DOCTYPE Brelix_GLOBAL_SETTINGS [<!ENTITY e \"&e;&e;\">]>"
                                            "<Brelix_GLOBAL_SETTINGS WindowSize=\"1.5&e;\" SoftClip=\"1\"/>") },
        { "a valid file one byte over the limit", text (sized (GlobalSettings::maxSettingsFileBytes + 1)) },
        { "a valid file of 2 MiB", text (sized (2 << 20)) },
        { "malformed", text ("<Brelix_GLOBAL_SETTINGS WindowSize=\"1.5\" SoftClip=\"1\" <<<") },
        { "not UTF-8", juce::MemoryBlock (notUtf8, sizeof (notUtf8) - 1) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case starts with no copy, so the copy checked is the one this case made.
        aside.deleteFile();
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));

        // Watch the DTD: the settings reader must not even open it.
        const int watcher = ::inotify_init1 (IN_NONBLOCK);
        ASSERT_GE (watcher, 0);
        // IN_OPEN and IN_ACCESS fire when any process opens or reads the DTD, this one included.
        ASSERT_GE (::inotify_add_watch (watcher, dtd.getFullPathName().toRawUTF8(), IN_OPEN | IN_ACCESS), 0);

        auto p = settings.readProductPreferences();

        char events[4096];
        // A negative result means no event was queued, so the DTD was neither opened nor read.
        EXPECT_LT (::read (watcher, events, sizeof (events)), 0) << "the DTD was opened";
        ::close (watcher);

        // Even where the text holds WindowSize 1.5 and SoftClip 1, the values read are the
        // defaults: nothing of a rejected file is used.
        EXPECT_EQ (p.windowSize, 1.0);
        EXPECT_FALSE (p.softClip);

        // Moved aside whole before anything is saved, and kept there by the save, which writes
        // a clean document with the default tag.
        const auto movedAside = [&aside]
        {
            juce::MemoryBlock bytes;
            aside.loadFileAsData (bytes);
            return bytes;
        };
        // The move happens during the read itself, before any save.
        EXPECT_EQ (movedAside(), c.bytes);
        EXPECT_EQ (file.getSize(), 0) << "an empty file takes its place";

        p.contrast = 0.25;
        // Only Contrast is set on the empty file, so it is the sole attribute, and the copy beside
        // the file stays byte-for-byte as it was.
        ASSERT_TRUE (settings.writeProductPreference (p, GlobalSettings::contrastKey));
        EXPECT_EQ (attributeOrder (file), "Contrast");
        EXPECT_EQ (movedAside(), c.bytes);
    }

    // The maker's file is moved aside alike.
    const auto maker = settings.getMakerSettingsFile();
    // A malformed maker file reads as news on and is moved aside under the maker file's own name
    // with ".bad" added.
    writeFile (maker, "<VELKMOOR_GLOBAL_SETTINGS VK-pn1=\"0\" <<<");
    EXPECT_TRUE (settings.readMakerSwitches().news);
    EXPECT_EQ (maker.getSiblingFile ("Velkmoor.vks.bad").loadFileAsString(), "<VELKMOOR_GLOBAL_SETTINGS VK-pn1=\"0\" <<<");
}

TEST (GlobalSettings, AnUnreadableFileThatCannotBeMovedIsNeverWrittenOver)
{
    ScopedDataHome data ("settings-stuck");
    GlobalSettings settings;
    const auto file = settings.getProductSettingsFile();
    const juce::String old ("<Brelix_GLOBAL_SETTINGS WindowSize=\"1.5\" <<<");
    writeFile (file, old);

    {
        // The folder stays read-only until the block ends, so the unreadable file cannot be moved
        // aside.
        testing_support::ScopedReadOnlyFolder readOnly (file.getParentDirectory());
        ASSERT_TRUE (readOnly.isEffective) << "the settings folder could not be made read-only";

        // The stuck file reads as the defaults and stays in place.
        auto p = settings.readProductPreferences();
        EXPECT_EQ (p.windowSize, 1.0);
        p.windowSize = 2.0;
        // The save fails rather than write over the file it could not move.
        EXPECT_FALSE (settings.writeProductPreferences (p));
    }

    // The folder is writable again, but the document read while the file was stuck is not
    // saved over it; the next load moves it aside.
    EXPECT_FALSE (settings.saveProductSettings());
    EXPECT_EQ (file.loadFileAsString(), old);

    // This read can move the file aside, after which the write succeeds.
    auto p = settings.readProductPreferences();
    p.windowSize = 2.0;
    EXPECT_TRUE (settings.writeProductPreferences (p));
    EXPECT_EQ (file.getSiblingFile ("Brelix.vks.bad").loadFileAsString(), old);
    EXPECT_EQ (attribute (file, "WindowSize"), "2.0");
}

TEST (GlobalSettings, LinkedFoldersAreReadAndWrittenInTheirTarget)
{
    ScopedDataHome data ("settings-links");
    // A target outside the maker's folder, with a space in its path, for the links to point to.
    const auto elsewhere = data.folder.getChildFile ("other disk/settings target");
    ASSERT_TRUE (elsewhere.createDirectory().wasOk());

    struct Case
    {
        const char* what;
        const char* linkBelowData;   // the link, below XDG_DATA_HOME
        juce::String target;         // as the link holds it
        juce::File expectedSettings;
    };

    // The Settings folder linked by an absolute path, the same link by a path relative to its own
    // folder, and the data folder itself linked by a path relative to the data home.
    const Case cases[] = {
        { "Settings, absolute target", "Velkmoor/Settings", elsewhere.getFullPathName(), elsewhere },
        { "Settings, relative target", "Velkmoor/Settings", "../other disk/settings target", elsewhere },
        { "the data folder itself", "Velkmoor", "other disk/settings target", elsewhere.getChildFile ("Settings") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Clears what the previous case left, so each case starts with only its own link.
        data.folder.getChildFile ("Velkmoor").deleteRecursively();
        elsewhere.deleteRecursively();
        elsewhere.createDirectory();
        makeLink (data.folder.getChildFile (c.linkBelowData), c.target);

        GlobalSettings settings;
        // getSettingsFolder gives the resolved target, not the path through the link.
        EXPECT_EQ (settings.getSettingsFolder(), c.expectedSettings);

        writeFile (c.expectedSettings.getChildFile ("Brelix.vks"), "<Brelix_GLOBAL_SETTINGS WindowSize=\"1.5\"/>");
        auto p = settings.readProductPreferences();
        EXPECT_EQ (p.windowSize, 1.5);

        p.contrast = 0.25;
        ASSERT_TRUE (settings.writeProductPreferences (p));
        EXPECT_EQ (attribute (c.expectedSettings.getChildFile ("Brelix.vks"), "Contrast"), "0.25");
        // The save wrote through the link into the target and left the link itself in place.
        EXPECT_TRUE (data.folder.getChildFile (c.linkBelowData).isSymbolicLink()) << "the link was not replaced";
    }
}

TEST (GlobalSettings, UnresolvableLinksAreLeftAsTheyAre)
{
    ScopedDataHome data ("settings-badlinks");

    struct Case
    {
        const char* what;
        const char* target;
    };

    // The dangling link points to a folder that does not exist; the loop is the data folder's link
    // pointing at a link that points back.
    const Case cases[] = {
        { "a dangling link", "nowhere/Velkmoor" },
        { "a link loop", "loop" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto link = data.folder.getChildFile ("Velkmoor");
        // Removes both links left by the previous case before new ones are made.
        link.deleteFile();
        data.folder.getChildFile ("loop").deleteFile();
        makeLink (link, c.target);
        // Made in both cases; only when the data folder's link points to "loop" do the two form a
        // cycle.
        makeLink (data.folder.getChildFile ("loop"), "Velkmoor");

        GlobalSettings settings;
        // An unresolvable link is given as its own path, not followed.
        EXPECT_EQ (settings.getDataFolder(), link);
        EXPECT_EQ (settings.readProductPreferences().windowSize, 1.0);
        EXPECT_FALSE (settings.writeProductPreferences ({}));
        EXPECT_FALSE (settings.saveMakerSettings());
        // Neither save created the missing target, and the link is still a link.
        EXPECT_FALSE (data.folder.getChildFile ("nowhere").exists()) << "nothing created at the target";
        EXPECT_TRUE (link.isSymbolicLink());
    }
}

TEST (GlobalSettings, ARelativeDataHomeIsIgnored)
{
    ScopedDataHome data ("settings-relative");
    // HOME points into the test's folder so the fallback lands where the test can look.
    ScopedEnvironmentVariable home ("HOME", data.folder.getFullPathName().toRawUTF8());
    ScopedEnvironmentVariable xdg ("XDG_DATA_HOME", "relative/data");

    GlobalSettings settings;
    // The relative value is dropped and the data home falls back to HOME/.local/share.
    EXPECT_EQ (settings.getSettingsFolder(), data.folder.getChildFile (".local/share/Velkmoor/Settings"));
    // Nothing is created relative to the working directory.
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("relative").exists());
}

TEST (GlobalSettings, WithoutABaseFolderNothingIsCreatedAndSavesFail)
{
    // Both variables are given nullptr so that no base folder can be found.
    ScopedEnvironmentVariable xdg ("XDG_DATA_HOME", nullptr);
    ScopedEnvironmentVariable home ("HOME", nullptr);
    const auto rootFolder = juce::File ("/Velkmoor");
    // The root folder check runs only if the folder was absent beforehand, so a folder made by
    // something else does not fail the test.
    const bool rootFolderExisted = rootFolder.exists();

    GlobalSettings settings;
    // Every getter gives the default juce::File.
    for (const auto& file : { settings.getDataFolder(), settings.getSettingsFolder(), settings.getTempFolder(),
                              settings.getNewsFolder(), settings.getPresetFolder(), settings.getMakerSettingsFile(),
                              settings.getProductSettingsFile(), settings.getMidiLearnFile(), settings.getNewsCacheFile() })
        EXPECT_EQ (file, juce::File());

    EXPECT_TRUE (settings.readMakerSwitches().news);
    EXPECT_EQ (settings.readProductPreferences().midiChannel, -1);
    // With no file to save to, the value set still lives in memory, as the last check shows.
    settings.setMakerInt (GlobalSettings::leftHandedMouseKey, 1);
    EXPECT_FALSE (settings.saveMakerSettings());
    EXPECT_FALSE (settings.writeProductPreferences ({}));
    EXPECT_TRUE (settings.getMakerBool (GlobalSettings::leftHandedMouseKey, false)) << "kept in memory";

    if (! rootFolderExisted)
        EXPECT_FALSE (rootFolder.exists());
}

TEST (GlobalSettings, AFailedSaveReportsFailureAndKeepsTheOldFile)
{
    ScopedDataHome data ("settings-readonly");
    GlobalSettings settings;
    const auto file = settings.getProductSettingsFile();
    const juce::String old ("<Brelix_GLOBAL_SETTINGS WindowSize=\"1.5\"/>");
    writeFile (file, old);

    {
        testing_support::ScopedReadOnlyFolder readOnly (file.getParentDirectory());

        // When the folder cannot be made read-only, the test records a failure instead of checking
        // what it cannot test.
        if (readOnly.isEffective)
        {
            auto p = settings.readProductPreferences();
            p.windowSize = 2.0;
            EXPECT_FALSE (settings.writeProductPreferences (p));
            EXPECT_FALSE (settings.saveProductSettings());
            // After the failed saves, the instance still reads the value it was given.
            EXPECT_EQ (settings.getProductDouble (GlobalSettings::windowSizeKey, 0.0), 2.0) << "kept in memory";
        }
        else
        {
            ADD_FAILURE() << "the settings folder could not be made read-only";
        }
    }

    EXPECT_EQ (file.loadFileAsString(), old);

    // A folder where the file should be: the save fails and the folder stays.
    // (The instance keeps its window size, which no save has written.)
    file.deleteFile();
    // create makes the missing parent folder, so the settings file's path becomes a folder that
    // holds one file.
    ASSERT_TRUE (file.getChildFile ("inner").create().wasOk());
    // Reading a folder gives back the unsaved 2.0 kept in memory, not a default.
    EXPECT_EQ (settings.readProductPreferences().windowSize, 2.0);
    EXPECT_FALSE (settings.writeProductPreferences ({}));
    // The failed save left the folder and its content in place.
    EXPECT_TRUE (file.getChildFile ("inner").existsAsFile());
}

//==================================================================================================
// Settings files at and around the bounds, and the unreadable ones that are kept aside: whatever
// happens, every byte of the user's data is either in the settings file (each attribute with its
// value, but for the one that the save changes) or in one copy kept beside it. Before, a file over
// 8 KiB was emptied, a file that grew when written was read but never saved again, and each copy
// replaced the one before.
TEST (GlobalSettings, DataFolderFilesAtAndAroundTheBoundsLoseNoData)
{
    // The class's own limit, so the cases follow it.
    constexpr auto bound = GlobalSettings::maxSettingsFileBytes;
    const auto productStart = rootTag (Which::product) + " WindowSize=\"1.5\"";
    const auto makerStart = rootTag (Which::maker) + " VK-LHMouse=\"1\"";
    // The declaration exactly as the class writes it, so files built here measure the same as
    // saved ones.
    const juce::String declaration ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n");
    const auto accent = juce::String::fromUTF8 ("\xc3\xa9");

    // A file of so many bytes: a value of the unit as often as it goes, topped up with 'x'.
    const auto fileOfBytes = [&] (const juce::String& start, juce::int64 bytes, const juce::String& unit)
    {
        const auto head = declaration + "<" + start + " Other=\"";
        // room is what is left after the head and the three closing bytes. With a 3-byte unit and
        // a room of 100, the text gets 33 units and one x.
        const auto room = bytes - (juce::int64) head.getNumBytesAsUTF8() - 3;
        const auto units = (int) (room / (juce::int64) unit.getNumBytesAsUTF8());
        return head + repeated (unit, units) + repeated ("x", (int) (room - units * (juce::int64) unit.getNumBytesAsUTF8())) + "\"/>";
    };
    const auto withWhiteSpaceTo = [&] (const juce::String& text, juce::int64 bytes)
    {
        // Pads with spaces after the element up to the exact byte count, so the file's size
        // includes white space that the document does not hold.
        return text + repeated (" ", (int) (bytes - text.getNumBytesAsUTF8()));
    };
    const auto manyKeys = [&] (int count)
    {
        juce::String text = declaration + "<" + makerStart;
        for (int i = 0; i < count; ++i)
            text << " OtherProduct-Option" << juce::String (i).paddedLeft ('0', 3) << "=\"value " << i << "\"";
        return text + "/>";
    };
    // A root tag and one attribute, then a stray "<<<" that makes the text malformed; i keeps each
    // round's text distinct, so the copies can be told apart.
    const auto malformed = [&] (Which which, int i) { return "<" + rootTag (which) + " Other=\"" + juce::String (i) + "\" <<<"; };
    std::vector<juce::String> malformedRounds;
    // Twelve distinct malformed texts for the two-instance case, so each round puts a new file in
    // place.
    for (int i = 0; i < 12; ++i)
        malformedRounds.push_back (malformed (Which::product, i));

    struct Case
    {
        const char* what;
        Which which;
        std::vector<juce::String> contents;   // put in the file one after another, each then loaded and saved
        int instances;                        // loading the file at once
        bool used;                            // read and written back whole; else kept aside
    };

    // Cases at the bound are expected to be used and those one byte over to be moved aside. The
    // size comes from plain x's, from tabs or accents whose written form is longer, or from white
    // space after the element.
    const Case cases[] = {
        { "at the bound", Which::product, { textOfSize (Which::product, "WindowSize=\"1.5\" Other=\"o\"", "x", bound) }, 1, true },
        { "one over the bound", Which::product, { textOfSize (Which::product, "WindowSize=\"1.5\" Other=\"o\"", "x", bound + 1) }, 1, false },
        { "at the bound without the product's keys, which the save adds",
          Which::product, { textOfSize (Which::product, "Other=\"o\"", "x", bound) }, 1, true },
        { "at the bound with tabs, written four times as long",
          Which::product, { textOfSize (Which::product, "WindowSize=\"1.5\"", "\t", bound) }, 1, true },
        { "one over the bound with tabs", Which::product, { textOfSize (Which::product, "WindowSize=\"1.5\"", "\t", bound + 1) }, 1, false },
        { "at the bound with accents, written three times as long",
          Which::maker, { textOfSize (Which::maker, "VK-LHMouse=\"1\"", accent, bound) }, 1, true },
        { "one over the bound with accents", Which::maker, { textOfSize (Which::maker, "VK-LHMouse=\"1\"", accent, bound + 1) }, 1, false },
        { "as many bytes as the bound, white space after the element",
          Which::product, { withWhiteSpaceTo ("<" + productStart + " Other=\"o\"/>", bound) }, 1, true },
        { "a byte more than the bound", Which::product, { withWhiteSpaceTo ("<" + productStart + " Other=\"o\"/>", bound + 1) }, 1, false },
        { "280 short keys of another product in 10.5 KiB", Which::maker, { manyKeys (280) }, 1, true },
        { "tabs in 2,127 bytes", Which::product, { fileOfBytes (productStart, 2127, "\t") }, 1, true },
        { "accents in 3,129 bytes", Which::maker, { fileOfBytes (makerStart, 3129, accent) }, 1, true },
        { "8,185 bytes", Which::product, { fileOfBytes (productStart, 8185, "x") }, 1, true },
        { "8,192 bytes", Which::product, { fileOfBytes (productStart, 8192, "x") }, 1, true },
        { "two unreadable files in a row", Which::product, { malformed (Which::product, 1), malformed (Which::product, 2) }, 1, false },
        { "two unreadable maker files in a row", Which::maker, { malformed (Which::maker, 1), malformed (Which::maker, 2) }, 1, false },
        { "two instances meeting one unreadable file, time after time", Which::product, malformedRounds, 2, false },
        { "two instances meeting a file at the bound", Which::product,
          { textOfSize (Which::product, "WindowSize=\"1.5\" Other=\"o\"", "x", bound) }, 2, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case gets its own data home, so copies left by one case are not counted in another.
        ScopedDataHome data ("settings-bounds");
        const bool product = c.which == Which::product;
        // Temporary instances, used only to name the file.
        const auto file = product ? GlobalSettings().getProductSettingsFile() : GlobalSettings().getMakerSettingsFile();
        // The one key that each save changes; every other attribute must come back unchanged.
        const juce::String changedKey = product ? GlobalSettings::contrastKey : GlobalSettings::newsKey;
        const juce::String changedValue = product ? "0.25" : "0";

        for (const auto& content : c.contents)
        {
            ASSERT_TRUE (file.replaceWithData (content.toRawUTF8(), content.getNumBytesAsUTF8()));

            std::vector<std::unique_ptr<GlobalSettings>> instances;
            // vector<char> rather than vector<bool>: bools are packed into shared bytes, so two
            // threads writing neighbouring elements would race, while chars are separate objects.
            std::vector<char> readOwnValue ((size_t) c.instances, 0);
            for (int i = 0; i < c.instances; ++i)
                instances.push_back (std::make_unique<GlobalSettings>());

            const auto load = [&] (int i)
            {
                readOwnValue[(size_t) i] = product ? instances[(size_t) i]->readProductPreferences().windowSize == 1.5
                                                   : instances[(size_t) i]->readMakerSwitches().swapMouseButtons;
            };
            if (c.instances == 1)
            {
                load (0);
            }
            else
            {
                std::atomic<bool> go { false };
                std::vector<std::thread> threads;
                for (int i = 0; i < c.instances; ++i)
                    threads.emplace_back ([&, i] { while (! go) {} load (i); });
                go = true;
                for (auto& thread : threads)
                    thread.join();
            }

            // Each instance saves a change, which must succeed.
            for (auto& settings : instances)
            {
                if (product)
                {
                    GlobalSettings::ProductPreferences p;
                    p.contrast = 0.25;
                    EXPECT_TRUE (settings->writeProductPreference (p, GlobalSettings::contrastKey));
                }
                else
                {
                    settings->setMakerInt (GlobalSettings::newsKey, 0);
                    EXPECT_TRUE (settings->saveMakerSettings());
                }
            }

            const auto saved = AttributeDocument::parse (file.loadFileAsString());
            ASSERT_TRUE (saved.has_value()) << "the file holds no document";
            // In every case the saved file parses and holds the changed value.
            EXPECT_EQ (*saved->find (changedKey), changedValue);

            if (c.used)
            {
                // In the case without the product's own key, every read must find nothing.
                const bool hasOwnValue = content.contains (product ? "WindowSize=\"1.5\"" : "VK-LHMouse=\"1\"");
                for (auto read : readOwnValue)
                    EXPECT_EQ ((bool) read, hasOwnValue) << "the product's own value was not read";

                // No copy is made of a file that can be used.
                EXPECT_TRUE (copiesOf (file).isEmpty()) << "a file that can be used was moved aside";
                const auto original = AttributeDocument::parse (content);
                ASSERT_TRUE (original.has_value());
                // Every attribute of the original other than the changed one must come back with
                // the same value.
                for (const auto& attribute : original->getAttributes())
                {
                    if (attribute.name == changedKey)
                        continue;
                    const auto* value = saved->find (attribute.name);
                    ASSERT_NE (value, nullptr) << attribute.name << " is missing";
                    EXPECT_TRUE (*value == attribute.value) << attribute.name << " changed";
                }
                // Even with the change added and the longer escapes, the saved file stays within
                // the bound, so the next load can use it.
                EXPECT_LE (file.getSize(), bound);

                // And it is used again, as it was saved.
                GlobalSettings again;
                EXPECT_EQ (product ? again.readProductPreferences().contrast == 0.25 : ! again.readMakerSwitches().news, true);
                EXPECT_TRUE (copiesOf (file).isEmpty());
            }
            else
            {
                // Nothing of an unusable file is read.
                for (auto read : readOwnValue)
                    EXPECT_FALSE (read);
                // Exactly one copy per content, even when two instances loaded it at once.
                EXPECT_EQ (copiesHolding (file, content), 1) << "the unusable file is not kept whole, once";
            }
        }

        // Every copy kept holds one of the files, whole, and none replaced another.
        if (! c.used)
        {
            // One copy per round: each round's content added a new copy instead of replacing the
            // last one.
            EXPECT_EQ (copiesOf (file).size(), (int) c.contents.size());
            for (const auto& content : c.contents)
                EXPECT_EQ (copiesHolding (file, content), 1);
        }
    }
}

// A change that the running instance could not save stays its value (its own reads see it) and
// goes to the file with the next save that succeeds, beside what other instances saved meanwhile.
TEST (GlobalSettings, ValuesWhoseSaveFailedReachTheFileWithTheNextSaveThatCan)
{
    ScopedDataHome data ("settings-pending");
    GlobalSettings settings;
    const auto product = settings.getProductSettingsFile();
    const auto maker = settings.getMakerSettingsFile();
    writeFile (product, "<Brelix_GLOBAL_SETTINGS WindowSize=\"1.0\" Other=\"kept\"/>");
    writeFile (maker, "<VELKMOOR_GLOBAL_SETTINGS VK-pn1=\"1\" Other=\"kept\"/>");

    // Both files are read now, so the later changes apply to these loaded values.
    auto p = settings.readProductPreferences();
    EXPECT_FALSE (settings.readMakerSwitches().swapMouseButtons);

    {
        testing_support::ScopedReadOnlyFolder readOnly (product.getParentDirectory());
        ASSERT_TRUE (readOnly.isEffective) << "the settings folder could not be made read-only";

        p.windowSize = 1.25;
        // The save fails in the read-only folder, and the change stays pending in this instance.
        EXPECT_FALSE (settings.writeProductPreference (p, GlobalSettings::windowSizeKey));
        settings.loadMakerSettings();
        settings.setMakerInt (GlobalSettings::leftHandedMouseKey, 1);
        EXPECT_FALSE (settings.saveMakerSettings());

        // Neither file changed while the folder was read-only.
        EXPECT_EQ (attribute (product, "WindowSize"), "1.0");
        EXPECT_EQ (attribute (maker, "VK-LHMouse"), "<missing>");
        EXPECT_TRUE (settings.readMakerSwitches().swapMouseButtons) << "the instance's own value, though no file holds it";
        EXPECT_EQ (settings.readProductPreferences().windowSize, 1.25);
    }

    // Another instance saves a value of its own in between.
    GlobalSettings other;
    // The other instance loads the file as it stands, still at WindowSize 1.0, and saves a channel
    // of its own.
    other.loadProductSettings();
    other.setProductInt (GlobalSettings::midiChannelKey, 7);
    ASSERT_TRUE (other.saveProductSettings());

    p.contrast = 0.25;
    // This save writes the pending window size beside the new Contrast, and the channel the other
    // instance saved is kept.
    ASSERT_TRUE (settings.writeProductPreference (p, GlobalSettings::contrastKey));
    EXPECT_EQ (attribute (product, "WindowSize"), "1.25");
    EXPECT_EQ (attribute (product, "Contrast"), "0.25");
    EXPECT_EQ (attribute (product, "MIDIchannel"), "7");
    EXPECT_EQ (attribute (product, "Other"), "kept");

    // Reloading the maker file keeps the pending mouse switch, which the save then writes along
    // with news off.
    settings.loadMakerSettings();
    settings.setMakerInt (GlobalSettings::newsKey, 0);
    ASSERT_TRUE (settings.saveMakerSettings());
    EXPECT_EQ (attribute (maker, "VK-LHMouse"), "1");
    EXPECT_EQ (attribute (maker, "VK-pn1"), "0");
    EXPECT_EQ (attribute (maker, "Other"), "kept");

    // Once saved, what the file holds counts again: another instance's later change is read.
    other.loadProductSettings();
    other.setProductDouble (GlobalSettings::windowSizeKey, 0.75);
    ASSERT_TRUE (other.saveProductSettings());
    EXPECT_EQ (settings.readProductPreferences().windowSize, 0.75);
}
