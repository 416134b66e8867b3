#include "processor/SafeXml.h"

#include "ReadOnlyFolder.h"
#include "ScopedDataHome.h"

#include <gtest/gtest.h>

#include <cmath>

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
        { "nesting at the limit", nested (maxXmlDepth), true },
        { "nesting past the limit", nested (maxXmlDepth + 1), false },
        { "nesting that would exhaust the stack", nested (300000), false },
        { "tags in comments and CDATA do not nest",
          "<S><!--" + nested (200) + "--><![CDATA[" + nested (200) + "]]></S>", true },
        { "'>' and '/>' inside quoted values", "<S a=\"/>\" b='>'><T c=\"x/\"/></S>", true },
        { "just below the size limit", withPadding (maxXmlBytes - 64), true },
        { "above the size limit", withPadding (maxXmlBytes), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (parseXmlText (c.text) != nullptr, c.parses);
    }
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
