#include "processor/SafeXml.h"

#include "ChildProcessCheck.h"
#include "ReadOnlyFolder.h"
#include "ScopedDataHome.h"
#include "ScopedPipes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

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
    const auto repeated = [] (const char* piece, int times) { return juce::String::repeatedString (piece, times); };

    struct Case
    {
        const char* what;
        juce::String content;   // after the start tag of the document element
    };

    const std::vector<Case> cases = {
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
