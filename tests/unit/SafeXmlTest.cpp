#include "processor/SafeXml.h"

#include "ChildProcessCheck.h"
#include "PaintedStack.h"
#include "ReadOnlyFolder.h"
#include "ScopedDataHome.h"
#include "ScopedPipes.h"
#include "processor/BrelixProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>

using namespace marlo;
using testing_support::ScopedDataHome;

namespace
{
juce::String nested (int depth)
{
    juce::MemoryOutputStream out;
    for (int i = 0; i < depth; ++i)
        out << "<a>";
    for (int i = 0; i < depth; ++i)
        out << "</a>";
    return out.toString();
}

/** A block in the layout of AudioProcessor::copyXmlToBinary holding these text bytes. */
juce::MemoryBlock binaryBlockOf (const void* text, size_t numBytes)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) numBytes + 1);
    out.write (text, numBytes);
    out.writeByte (0);
    return block;
}

juce::String withPadding (juce::int64 bytes)
{
    return "<S WindowSize=\"1.5\" Pad=\"" + juce::String::repeatedString ("x", (int) bytes) + "\"/>";
}

juce::String repeated (const char* piece, int times)
{
    return juce::String::repeatedString (piece, times);
}

struct HostileContent
{
    const char* what;
    juce::String content;   // after the start tag of the document element
};

/** Contents that the framework's parser recurses into once per piece (its stack overflows at
    some 30,000 levels), whatever a depth count that looks for plain start tags finds, or, for
    the last two, goes round on for ever. */
std::vector<HostileContent> hostileContents()
{
    return {
        { "plain names", repeated ("<a>", 100000) },
        { "names starting with a digit", repeated ("<1>", 100000) },
        { "names starting with '-'", repeated ("<-a>", 100000) },
        { "names starting with '.'", repeated ("<.a>", 100000) },
        { "a space before the name", repeated ("< a>", 100000) },
        { "a comment before the name", repeated ("<<!-- -->a>", 50000) },
        { "a comment holding '/>' inside the tag", repeated ("<a<!--/>-->>", 50000) },
        { "a stray quote before them", "<b \"" + repeated ("<a>", 100000) },
        { "bare '<'", repeated ("<", 300000) },
        { "'<9' without '>'", repeated ("<9", 300000) },
        { "CDATA and comments between levels", repeated ("<a><![CDATA[x]]><!--y-->", 30000) },
        { "a processing instruction and text", "<?p?>text</S>" },
        { "a processing instruction after white space", " <?p?>text</S>" },
    };
}

/** The deepest nesting of elements in a tree (text elements are no level). */
int depthOf (const juce::XmlElement& element)
{
    int deepest = 0;

    for (auto* child : element.getChildIterator())
        if (! child->isTextElement())
            deepest = juce::jmax (deepest, depthOf (*child));

    return deepest + 1;
}
} // namespace

TEST (SafeXml, TextsAreCheckedBeforeParsing)
{
    struct Case
    {
        const char* what;
        juce::String text;
        bool parses;
    };

    const Case cases[] = {
        { "a plain element", "<S a=\"1\"/>", true },
        { "with the declaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<S a=\"1\"/>\r\n", true },
        { "a DOCTYPE naming a file", "<!DOCTYPE S SYSTEM \"/etc/hostname\"><S a=\"1\"/>", false },
        { "a DOCTYPE in lower case", "<!doctype S SYSTEM \"other.dtd\"><S a=\"1\"/>", false },
        { "a self-referencing entity", "<!DOCTYPE S [<!ENTITY e \"&e;&e;\">]><S a=\"&e;\"/>", false },
        { "an entity declaration alone", "<S a=\"1\"><!ENTITY e \"x\"></S>", false },
        { "not XML", "plain words", false },
        { "empty", "", false },
        { "'>' and '/>' inside quoted values", "<S a=\"/>\" b='>'><T c=\"x/\"/></S>", true },
        { "just below the size limit", withPadding (maxXmlBytes - 64), true },
        { "above the size limit", withPadding (maxXmlBytes), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (parseXmlText (c.text) != nullptr, c.parses);
    }

    // Only the document element is read: its tag and attributes, never what it holds.
    auto element = parseXmlText ("<S a=\"1\"><T b=\"2\"/>text" + nested (50) + "</S>");
    ASSERT_NE (element, nullptr);
    EXPECT_EQ (element->getTagName(), "S");
    EXPECT_EQ (element->getStringAttribute ("a"), "1");
    EXPECT_EQ (element->getNumChildElements(), 0);
}

// The framework's parser descends once per level of nesting, whatever the names, and goes
// round for ever on a processing instruction followed by text. Before only the document element
// was parsed, each of these killed the process (stack overflow) or hung it.
TEST (SafeXml, NoNestingOrContentReachesTheParser)
{
    const auto cases = hostileContents();

    testing_support::expectCleanRunInChildProcess ([&cases]
    {
        bool allWell = true;

        for (const auto& c : cases)
        {
            auto element = parseXmlText ("<S a=\"1\">" + c.content);

            if (element == nullptr || element->getStringAttribute ("a") != "1")
            {
                std::cerr << c.what << ": the document element was not read\n";
                allWell = false;
            }
        }

        return allWell;
    });
}

//==================================================================================================
// The whole-tree readers: a scan that reads a text as the framework's parser does decides
// whether that parser may have all of it.
TEST (SafeXml, FullParseScanFollowsTheParser)
{
    struct Case
    {
        const char* what;
        juce::String text;
        std::optional<int> depth;   // nothing: refused
    };

    const auto open = [] (int depth) { return repeated ("<a>", depth); };
    const auto close = [] (int depth) { return repeated ("</a>", depth); };

    const Case cases[] = {
        // What the parser reads as the scan does.
        { "a plain element", "<S a=\"1\"/>", 1 },
        { "declaration, comments and instructions around it",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- c --><?p x?>\n<S a=\"1\"/>\r\n<!-- after --><?q?>\n", 1 },
        { "children, text, references, CDATA and comments",
          "<S a='1' b = \"2\"\n\tc=\"3\"><T>x &amp; &lt;b&gt; &quot;&apos;&#10;&#x1F600;</T><![CDATA[<c><d>]]><!-- <e> --><U/> > </S>", 2 },
        { "'/>', '>' and '<' inside quoted values", "<S a=\"/>\" b='>' c=\"<d>\"><T e=\"x/\"/></S>", 2 },
        { "names the parser takes", "<1 -a=\".b\" _:x.y-z=\"1\"><.a></.a><9/></1>", 2 },
        { "nested to the limit", open (maxXmlDepth) + close (maxXmlDepth), maxXmlDepth },
        { "self-closed at the limit", open (maxXmlDepth - 1) + "<a/>" + close (maxXmlDepth - 1), maxXmlDepth },
        { "white space in end tags", "<S><T></T\r\n></S >", 2 },

        // Texts in which the parser finds no element read nothing.
        { "plain words", "plain words", 0 },
        { "empty", "", 0 },
        { "a number", "1", 0 },
        { "words, then an element", "x <S/>", 0 },
        { "an unterminated comment first", "<!-- <S>", 0 },

        // Refused.
        { "one level too deep", open (maxXmlDepth + 1) + close (maxXmlDepth + 1), std::nullopt },
        { "self-closed one level too deep", open (maxXmlDepth) + "<a/>" + close (maxXmlDepth), std::nullopt },
        { "unclosed", "<S><T></T>", std::nullopt },
        { "an open start tag at the end", "<S", std::nullopt },
        { "an end tag that does not match", "<S><T></U></S>", std::nullopt },
        { "an end tag with more in it", "<S></S x>", std::nullopt },
        { "an unquoted value", "<S a=1/>", std::nullopt },
        { "an attribute without a value", "<S a/>", std::nullopt },
        { "'/' apart from '>'", "<S / >", std::nullopt },
        { "a comment inside a tag", "<S <!-- x -->/>", std::nullopt },
        { "a name after '< '", "<S>< T/></S>", std::nullopt },
        { "'<' inside a tag", "<S<T>></S>", std::nullopt },
        { "a name after '< ' at the start", "< S/>", std::nullopt },
        { "a processing instruction inside", "<S><?p?><T/></S>", std::nullopt },
        { "a declaration inside", "<S><!ELEMENT x></S>", std::nullopt },
        { "an unknown entity", "<S>&e;</S>", std::nullopt },
        { "an entity that the parser would read as elements", "<S>&<a><a><a>;</S>", std::nullopt },
        { "an unknown entity in a value", "<S a=\"&e;\"/>", std::nullopt },
        { "a predefined entity in upper case", "<S>&LT;</S>", std::nullopt },
        { "a reference without ';'", "<S a=\"&#65\"/>", std::nullopt },
        { "a hexadecimal reference at the end", "<S a=\"&#x", std::nullopt },
        { "a reference of no digit", "<S>&#;</S>", std::nullopt },
        { "a reference to character 0", "<S>&#0;</S>", std::nullopt },
        { "a reference above U+10FFFF", "<S>&#x110000;</S>", std::nullopt },
        { "a reference to a surrogate", "<S>&#xD800;</S>", std::nullopt },
        { "13 decimal digits", "<S>&#0000000000065;</S>", std::nullopt },
        { "9 hexadecimal digits", "<S>&#x000000041;</S>", std::nullopt },
        { "an unterminated comment inside", "<S><!-- x</S>", std::nullopt },
        { "an unterminated CDATA section", "<S><![CDATA[x</S>", std::nullopt },
        { "an unterminated value", "<S a=\"1/>", std::nullopt },
        { "text after the document element", "<S/>junk", std::nullopt },
        { "a second element", "<S/><T/>", std::nullopt },
        { "a name beyond ASCII", juce::String::fromUTF8 ("<S\xc3\xa9/>"), std::nullopt },
        { "white space beyond ASCII inside a tag", juce::String::fromUTF8 ("<S\xe2\x80\x83" "a=\"1\"/>"), std::nullopt },
        { "a DOCTYPE", "<!DOCTYPE S><S/>", std::nullopt },
        { "invalid UTF-8", juce::String::fromUTF8 ("<S a=\"\xc3\"/>", 9), std::nullopt },
        { "above the size limit", withPadding (maxXmlBytes), std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (scanForFullParse (c.text), c.depth);
        EXPECT_EQ (isSafeForFullParse (c.text), c.depth.has_value());

        // What passes and holds an element parses whole, as deep as the scan found.
        const auto tree = parseXmlDocumentTree (c.text);
        EXPECT_EQ (tree != nullptr, c.depth.value_or (0) > 0);
        if (tree != nullptr)
            EXPECT_EQ (depthOf (*tree), *c.depth);
    }

    // The tree holds the children and the text, references resolved.
    const auto tree = parseXmlDocumentTree (cases[2].text);
    ASSERT_NE (tree, nullptr);
    EXPECT_EQ (tree->getStringAttribute ("c"), "3");
    ASSERT_EQ (tree->getNumChildElements(), 4);
    EXPECT_EQ (tree->getChildElement (0)->getAllSubText(), juce::String::fromUTF8 ("x & <b> \"'\n\xf0\x9f\x98\x80"));
    EXPECT_EQ (tree->getChildElement (1)->getText(), "<c><d>");
    EXPECT_TRUE (tree->getChildElement (2)->hasTagName ("U"));
    EXPECT_EQ (tree->getChildElement (3)->getText(), " > ");
}

// The framework's own documents and the product's pass whole.
TEST (SafeXml, FrameworkAndProductDocumentsParseWhole)
{
    ScopedDataHome data ("safexml-tree");

    // A device set-up as the framework's device manager writes one, and a properties file
    // that holds it, as the framework's properties file writes one.
    juce::XmlElement setUp ("DEVICESETUP");
    setUp.setAttribute ("deviceType", "ALSA");
    setUp.setAttribute ("audioOutputDeviceName", juce::String::fromUTF8 ("Kl\xc3\xa4nge & \"Co\" <1>"));
    setUp.setAttribute ("audioDeviceRate", 48000.0);
    for (const char* name : { "Keys", "Pads" })
    {
        auto* input = setUp.createNewChildElement ("MIDIINPUT");
        input->setAttribute ("name", name);
        input->setAttribute ("identifier", juce::String (name) + ":0");
    }

    const auto setUpText = setUp.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    auto parsedSetUp = parseXmlDocumentTree (setUpText);
    ASSERT_NE (parsedSetUp, nullptr);
    EXPECT_TRUE (parsedSetUp->isEquivalentTo (&setUp, false));

    const auto file = data.folder.getChildFile ("Brelix.settings");
    {
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        juce::PropertiesFile properties (file, options);
        properties.setValue ("audioSetup", &setUp);
        properties.setValue ("text", "a \"quoted\" <value> & more\nlines\tand tabs");
        properties.setValue ("number", 0.25);
        ASSERT_TRUE (properties.save());
    }

    const auto document = readXmlDocumentTreeFile (file);
    ASSERT_NE (document, nullptr) << file.loadFileAsString();
    EXPECT_TRUE (document->hasTagName ("PROPERTIES"));
    ASSERT_EQ (document->getNumChildElements(), 3);
    auto* stored = document->getChildByAttribute ("name", "audioSetup");
    ASSERT_NE (stored, nullptr);
    ASSERT_NE (stored->getFirstChildElement(), nullptr);
    EXPECT_TRUE (stored->getFirstChildElement()->isEquivalentTo (&setUp, false));
    EXPECT_EQ (document->getChildByAttribute ("name", "text")->getStringAttribute ("val"), "a \"quoted\" <value> & more\nlines\tand tabs");

    for (auto* value : document->getChildIterator())
        EXPECT_TRUE (isSafeForFullParse (value->getStringAttribute ("val"))) << value->getStringAttribute ("name");

    // The product's own documents: a state and a settings file.
    BrelixProcessor processor;
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    const auto stateElement = parseXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (stateElement, nullptr);
    const auto stateText = juce::String::fromUTF8 (static_cast<const char*> (state.getData()) + 8);
    const auto stateTree = parseXmlDocumentTree (stateText);
    ASSERT_NE (stateTree, nullptr);
    EXPECT_TRUE (stateTree->isEquivalentTo (stateElement.get(), false));

    ASSERT_TRUE (processor.saveGlobalSettings());
    const auto settingsFile = processor.globalSettings.getProductSettingsFile();
    const auto settingsTree = readXmlDocumentTreeFile (settingsFile);
    ASSERT_NE (settingsTree, nullptr);
    EXPECT_TRUE (settingsTree->isEquivalentTo (readXmlFile (settingsFile).get(), false));
}

// Before the scan, each of these killed the process (stack overflow) or hung it once the
// framework's parser had the whole text.
TEST (SafeXml, HostileShapesNeverReachTheFullParse)
{
    auto cases = hostileContents();
    cases.push_back ({ "well-formed and deep", repeated ("<a>", 100000) + repeated ("</a>", 100000) + "</S>" });
    cases.push_back ({ "an entity that the parser would read as deep elements", "&" + repeated ("<a>", 50000) + ";</S>" });
    cases.push_back ({ "deep inside a reference", "&#x" + repeated ("<a>", 50000) });

    testing_support::expectCleanRunInChildProcess ([&cases]
    {
        bool allWell = true;

        for (const auto& c : cases)
        {
            // As a text and as a file's bytes.
            const auto text = "<S a=\"1\">" + c.content;
            const juce::MemoryBlock bytes (text.toRawUTF8(), text.getNumBytesAsUTF8());

            if (isSafeForFullParse (text) || parseXmlDocumentTree (text) != nullptr || parseXmlDocumentTreeFileBytes (bytes) != nullptr)
            {
                std::cerr << c.what << ": passed the scan\n";
                allWell = false;
            }
        }

        return allWell;
    });
}

namespace
{
/** Well-formed texts to mutate: the framework's properties file, a feed, and a document with
    every kind of content at every level, nested close to the limit. */
std::vector<std::string> fuzzSeeds()
{
    juce::XmlElement properties ("PROPERTIES");
    auto* setUp = properties.createNewChildElement ("VALUE");
    setUp->setAttribute ("name", "audioSetup");
    auto* devices = setUp->createNewChildElement ("DEVICESETUP");
    devices->setAttribute ("deviceType", "ALSA");
    devices->createNewChildElement ("MIDIINPUT")->setAttribute ("name", "Keys");
    auto* state = properties.createNewChildElement ("VALUE");
    state->setAttribute ("name", "filterState");
    state->setAttribute ("val", "12.VC0AAAvbQEAA\n&<\"x\">");

    juce::String rich ("<?xml version=\"1.0\"?>\n<!-- start --><R>");
    for (int level = 0; level < 56; ++level)
        rich << "<L" << level % 3 << " a=\"v&amp;" << level << "\" b='&#x41;'>t" << level << " &lt;<!-- c --><![CDATA[<d>]]><E/>";
    for (int level = 56; --level >= 0;)
        rich << "</L" << level % 3 << ">";
    rich << "</R>\n";

    const juce::String feed ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FEED version=\"1.2.0\" type=\"update\">"
                             "<item id=\"1\">News &amp; more</item><status>0</status></FEED>\n");

    std::vector<std::string> seeds;
    for (const auto& text : { toXmlFileText (properties), rich, feed, repeated ("<a>", 60) + repeated ("</a>", 60) })
        seeds.push_back (text.toStdString());
    return seeds;
}

/** The seed after a few random edits: pieces of markup put in or in place of a character,
    stretches taken out or repeated (up to thousands of times, which nests), a deep element put
    in. Edits fall between characters. */
std::string mutated (std::string text, juce::Random& random)
{
    static const char* const pieces[] = {
        "<", ">", "/>", "</a>", "<a>", "<a/>", "<1>", "<-a>", "<.a>", "< a>", "<9", "\"", "'", "=", " ", "\t", "\r\n",
        "<!--", "-->", "<![CDATA[", "]]>", "<?p?>", "<?", "?>", "&", ";", "&amp;", "&lt;", "&#x", "&#65;", "&e;",
        "&<a>;", "<!X>", "a", "b=\"1\"", "\xc3\xa9", "\xe2\x80\x83",
    };

    const auto boundary = [&text] (size_t position)
    {
        position = std::min (position, text.size());
        while (position > 0 && position < text.size() && ((unsigned char) text[position] & 0xc0) == 0x80)
            --position;
        return position;
    };

    const auto anywhere = [&] { return boundary ((size_t) random.nextInt ((int) text.size() + 1)); };

    for (int edits = 1 + random.nextInt (3); --edits >= 0;)
    {
        const auto at = anywhere();
        const auto until = boundary (at + 1 + (size_t) random.nextInt (24));
        const std::string piece = pieces[random.nextInt ((int) std::size (pieces))];

        switch (random.nextInt (5))
        {
            case 0: text.insert (at, piece); break;
            case 1: text.replace (at, boundary (at + 1) - at, piece); break;
            case 2: text.erase (at, until - at); break;

            case 3:
            {
                const auto stretch = text.substr (at, until - at);
                std::string copies;
                for (int times = 1 + random.nextInt (random.nextBool() ? 8 : 3000); --times >= 0;)
                    copies += stretch;
                text.insert (at, copies);
                break;
            }

            default:
            {
                const int depth = 1 + random.nextInt (random.nextBool() ? 8 : 80);
                text.insert (at, repeated ("<w>", depth).toStdString() + repeated ("</w>", depth).toStdString());
                break;
            }
        }
    }

    return text;
}
} // namespace

// Random edits of well-formed texts: whatever the scan lets through, the framework's parser
// (run on a stack of its own, whose use shows how deep it went) parses whole, to the depth
// the scan found and no deeper, and in time. Run in a child process, since a text that the
// scan let through wrongly could kill or hang it.
TEST (SafeXml, FullParseScanNeverCountsFewerLevelsThanTheParserDescends)
{
    const auto seeds = fuzzSeeds();

    testing_support::expectCleanRunInChildProcess ([&seeds]
    {
        testing_support::PaintedStack stack (64 * 1024 * 1024);

        struct Parse
        {
            size_t stackBytes;
            int depth;    // of the tree; -1 without one
        };

        const auto parse = [&stack] (const juce::String& text)
        {
            Parse result { 0, -1 };
            result.stackBytes = stack.run ([&text, &result]
            {
                if (const auto tree = juce::XmlDocument (text).getDocumentElement())
                    result.depth = depthOf (*tree);
            });
            return result;
        };

        // The stack that the parser takes for a level, and for the rest.
        const auto shallow = parse (repeated ("<a>", 100) + repeated ("</a>", 100));
        const auto deep = parse (repeated ("<a>", 600) + repeated ("</a>", 600));
        const double perLevel = ((double) deep.stackBytes - (double) shallow.stackBytes) / 500.0;
        const double base = (double) shallow.stackBytes - 100.0 * perLevel;
        std::cerr << "stack: " << base << " bytes and " << perLevel << " a level\n";

        if (deep.depth != 600 || perLevel < 16.0)
        {
            std::cerr << "the parser's use of the stack does not show its depth\n";
            return false;
        }

        // A few levels more than the scan found are still within the measure's noise; the
        // shapes that the scan refuses because the parser recurses into them go far beyond.
        const auto mostFor = [&] (int depth) { return base + (depth + 4) * perLevel; };
        bool allWell = true;

        for (const char* piece : { "<1>", "<-a>", "< a>", "<<!-- -->a>", "<a<!--/>-->>", "<a><![CDATA[x]]><!--y-->" })
        {
            const auto text = "<S>" + repeated (piece, 2000);
            const auto measured = parse (text).stackBytes;

            if (scanForFullParse (text).has_value() || (double) measured < mostFor (1000))
            {
                std::cerr << piece << ": " << measured << " bytes of stack, scanned as " << scanForFullParse (text).value_or (-1) << "\n";
                allWell = false;
            }
        }

        juce::Random random (20261216);
        constexpr int mutants = 20000;
        int accepted = 0, withTree = 0, nearLimit = 0;

        for (int i = 0; i < mutants && allWell; ++i)
        {
            const auto bytes = mutated (seeds[(size_t) random.nextInt ((int) seeds.size())], random);
            const auto text = juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
            const auto depth = scanForFullParse (text);

            if (! depth.has_value())
                continue;

            ++accepted;
            const auto result = parse (text);
            const bool ascii = std::all_of (bytes.begin(), bytes.end(), [] (char c) { return (unsigned char) c < 0x80; });
            withTree += result.depth >= 0 ? 1 : 0;
            nearLimit += *depth > maxXmlDepth - 4 ? 1 : 0;

            // The scan passes over characters beyond ASCII before the document element, which
            // the parser may take for no white space: then it reads no element at all.
            const bool treeAsScanned = result.depth >= 0 ? result.depth == *depth : (*depth == 0 || ! ascii);

            if ((double) result.stackBytes > mostFor (*depth) || ! treeAsScanned)
            {
                std::cerr << "scanned as " << *depth << " levels, parsed as " << result.depth << " with "
                          << result.stackBytes << " bytes of stack:\n" << bytes.substr (0, 2000) << "\n";
                allWell = false;
            }
        }

        // The edits must leave many texts that pass and many that do not.
        std::cerr << accepted << " of " << mutants << " passed, " << withTree << " with a tree, " << nearLimit << " near the limit\n";
        return allWell && accepted > mutants / 10 && accepted < mutants * 9 / 10 && withTree > mutants / 20;
    }, 600);
}

TEST (SafeXml, InvalidUtf8IsRefusedBeforeAnythingWalksIt)
{
    struct Case
    {
        const char* what;
        const char* tail;    // bytes inside an attribute value of a valid element
        bool valid;
    };

    const Case cases[] = {
        { "two-byte character", "\xc3\xa9", true },
        { "three-byte character", "\xe2\x82\xac", true },
        { "four-byte character", "\xf0\x9d\x84\x9e", true },
        { "lead byte of four at the end", "\xf0", false },
        { "lead byte of two at the end", "\xc3", false },
        { "four-byte sequence cut after two", "\xf0\x9d", false },
        { "continuation byte alone", "\x80", false },
        { "overlong '/'", "\xc0\xaf", false },
        { "overlong three-byte zero", "\xe0\x80\x80", false },
        { "surrogate", "\xed\xa0\x80", false },
        { "above U+10FFFF", "\xf4\x90\x80\x80", false },
        { "five-byte lead", "\xf8\x88\x80\x80\x80", false },
        { "lead byte followed by ASCII", "\xe2x\x82", false },
    };

    ScopedDataHome data ("safexml-utf8");
    const auto file = data.folder.getChildFile ("doc.xml");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // The element ends before the bytes in one form and holds them in the other; a lead
        // byte at the very end of a text is what used to make the checks read past it.
        for (const juce::String layout : { "<S a=\"%\"/>", "<S a=\"1\"/>%" })
        {
            const auto before = layout.upToFirstOccurrenceOf ("%", false, false);
            const auto after = layout.fromFirstOccurrenceOf ("%", false, false);
            juce::MemoryBlock bytes;
            bytes.append (before.toRawUTF8(), before.getNumBytesAsUTF8());
            bytes.append (c.tail, std::strlen (c.tail));
            bytes.append (after.toRawUTF8(), after.getNumBytesAsUTF8());

            EXPECT_EQ (isValidUtf8 (bytes.getData(), bytes.getSize()), c.valid);

            // As the clipboard gives it, as a host state block, as a file.
            const auto text = juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize());
            EXPECT_EQ (parseXmlText (text) != nullptr, c.valid) << "text";

            const auto block = binaryBlockOf (bytes.getData(), bytes.getSize());
            EXPECT_EQ (parseXmlFromBinary (block.getData(), (int) block.getSize()) != nullptr, c.valid) << "host state";

            ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
            EXPECT_EQ (readXmlFile (file) != nullptr, c.valid) << "file";
        }
    }

    // A byte-order mark is no part of the text.
    const char withMark[] = "\xef\xbb\xbf<S a=\"1\"/>";
    ASSERT_TRUE (file.replaceWithData (withMark, sizeof (withMark) - 1));
    ASSERT_NE (readXmlFile (file), nullptr);
    EXPECT_EQ (readXmlFile (file)->getStringAttribute ("a"), "1");
}

TEST (SafeXml, FilesAreReadAsCheckedText)
{
    ScopedDataHome data ("safexml-read");
    const auto file = data.folder.getChildFile ("doc.xml");

    // The document type names a DTD beside the file which would give the attribute its value.
    data.folder.getChildFile ("values.dtd").replaceWithText ("<!ENTITY w \"1.5\">");
    file.replaceWithText ("<!DOCTYPE S SYSTEM \"values.dtd\"><S WindowSize=\"&w;\"/>");
    EXPECT_EQ (readXmlFile (file), nullptr);

    ASSERT_TRUE (file.replaceWithText (withPadding (2 * maxXmlBytes)));
    EXPECT_EQ (readXmlFile (file), nullptr) << "2 MiB";

    ASSERT_TRUE (file.replaceWithText (withPadding (1000)));
    auto element = readXmlFile (file);
    ASSERT_NE (element, nullptr);
    EXPECT_EQ (element->getStringAttribute ("WindowSize"), "1.5");

    ASSERT_TRUE (file.replaceWithText (""));
    EXPECT_EQ (readXmlFile (file), nullptr) << "empty file";
    EXPECT_EQ (readXmlFile (data.folder.getChildFile ("missing.xml")), nullptr);
    EXPECT_EQ (readXmlFile (data.folder), nullptr) << "a folder";
    EXPECT_EQ (readXmlFile (juce::File()), nullptr);
    EXPECT_EQ (readXmlFile (juce::File ("/dev/zero")), nullptr) << "a device that never ends";

    // A link is followed to the regular file it names.
    const auto link = data.folder.getChildFile ("link.xml");
    ASSERT_EQ (::symlink (file.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    ASSERT_TRUE (file.replaceWithText (withPadding (10)));
    ASSERT_NE (readXmlFile (link), nullptr);

    // A named pipe is refused at once, not waited on for a writer.
    testing_support::ScopedPipes pipes;
    const auto pipe = data.folder.getChildFile ("pipe.xml");
    ASSERT_TRUE (pipes.make (pipe));
    pipes.startWatching();
    EXPECT_EQ (readXmlFile (pipe), nullptr);
    EXPECT_FALSE (readSmallRegularFile (pipe).has_value());
    EXPECT_FALSE (pipes.readerWasBlocked()) << "the read waited for a writer";
}

TEST (SafeXml, HostStateBlocksRoundTripAndAreChecked)
{
    juce::XmlElement element ("Brelix_SETTINGS");
    element.setAttribute ("Glide", 0.25);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (element, block);

    auto parsed = parseXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (parsed, nullptr);
    EXPECT_TRUE (parsed->isEquivalentTo (&element, false));

    EXPECT_EQ (parseXmlFromBinary (block.getData(), 8), nullptr) << "header only";
    EXPECT_EQ (parseXmlFromBinary (nullptr, 100), nullptr);
    const char junk[] = "this is not a state block at all";
    EXPECT_EQ (parseXmlFromBinary (junk, (int) sizeof (junk)), nullptr);

    // A block whose text declares an entity is refused like any other text.
    juce::MemoryBlock hostile;
    {
        juce::MemoryOutputStream out (hostile, false);
        const juce::String text ("<!DOCTYPE S [<!ENTITY e \"&e;&e;\">]><S a=\"&e;\"/>");
        out.writeInt (0x21324356);
        out.writeInt ((int) text.getNumBytesAsUTF8());
        out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        out.writeByte (0);
    }
    EXPECT_EQ (parseXmlFromBinary (hostile.getData(), (int) hostile.getSize()), nullptr);
}

TEST (SafeXml, WholeFileWritesKeepTheOldFileOnFailure)
{
    ScopedDataHome data ("safexml-write");
    const auto file = data.folder.getChildFile ("out.vks");
    const juce::String text ("line one\r\nline two \xc3\xa9\r\n");

    ASSERT_TRUE (writeTextFileAtomically (file, text));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(), text) << "UTF-8 without a byte-order mark, line ends as given";
    EXPECT_EQ (bytes.getSize(), text.getNumBytesAsUTF8());

    ASSERT_TRUE (writeTextFileAtomically (file, "new"));
    EXPECT_EQ (file.loadFileAsString(), "new") << "replaced, not appended";
    EXPECT_EQ (data.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ (data.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1) << "no temporary file left";

    EXPECT_FALSE (writeTextFileAtomically (data.folder.getChildFile ("missing/out.vks"), text));
    EXPECT_FALSE (data.folder.getChildFile ("missing").exists());
    EXPECT_FALSE (writeTextFileAtomically (juce::File(), text));

    const auto folderInTheWay = data.folder.getChildFile ("taken.vks");
    ASSERT_TRUE (folderInTheWay.getChildFile ("inner").create().wasOk());
    EXPECT_FALSE (writeTextFileAtomically (folderInTheWay, text));
    EXPECT_TRUE (folderInTheWay.getChildFile ("inner").existsAsFile());

    {
        testing_support::ScopedReadOnlyFolder readOnly (data.folder);

        if (! readOnly.isEffective)
            GTEST_SKIP() << "the folder cannot be made read-only here";

        EXPECT_FALSE (writeTextFileAtomically (file, "lost"));
    }

    EXPECT_EQ (file.loadFileAsString(), "new");
}

TEST (SafeXml, NumberTextsAreReadStrictly)
{
    struct WholeCase
    {
        const char* text;
        std::optional<juce::int64> expected;
    };

    const WholeCase wholes[] = {
        { "74", 74 }, { " -1 ", -1 }, { "+5", 5 }, { "0", 0 }, { "200", 200 },
        { "99999999999999999999", 1000000000000000LL }, { "-99999999999999999999", -1000000000000000LL },
        { "", std::nullopt }, { "abc", std::nullopt }, { "12abc", std::nullopt }, { "1.5", std::nullopt },
        { "-", std::nullopt }, { "0x10", std::nullopt }, { "1 2", std::nullopt },
    };

    for (const auto& c : wholes)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (parseWholeNumber (c.text), c.expected);
    }

    struct FiniteCase
    {
        const char* text;
        std::optional<double> expected;
    };

    const FiniteCase finites[] = {
        { "1.0", 1.0 }, { "-0.25", -0.25 }, { " 5 ", 5.0 }, { "1e2", 100.0 }, { "2.5E-1", 0.25 },
        { "nan", std::nullopt }, { "inf", std::nullopt }, { "-inf", std::nullopt }, { "1e999", std::nullopt },
        { "", std::nullopt }, { "abc", std::nullopt }, { "1.5x", std::nullopt }, { "1,5", std::nullopt },
        { ".", std::nullopt },
    };

    for (const auto& c : finites)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (parseFiniteNumber (c.text), c.expected);
    }
}
