// The one-pass reader and writer of the settings and MIDI-learn files against the framework's
// parser and writer, the size bound that the settings files are held to, and keeping a file aside
// without losing any copy.

#include "processor/AttributeDocument.h"

#include "ReadOnlyFolder.h"
#include "ScopedDataHome.h"
#include "processor/SafeXml.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using marlo::AttributeDocument;
using testing_support::ScopedDataHome;

namespace
{
/** The framework's reading of a text's document element: its tag and attributes in order. */
std::optional<AttributeDocument> frameworkReading (const juce::String& text)
{
    auto element = juce::XmlDocument (text).getDocumentElement (true);
    if (element == nullptr)
        return {};

    AttributeDocument document (element->getTagName());
    for (int i = 0; i < element->getNumAttributes(); ++i)
        if (document.find (element->getAttributeName (i)) == nullptr) // the first counts, as for its getters
            document.set (element->getAttributeName (i), element->getAttributeValue (i));
    return document;
}

::testing::AssertionResult sameDocument (const std::optional<AttributeDocument>& a, const std::optional<AttributeDocument>& b)
{
    if (a.has_value() != b.has_value())
        return ::testing::AssertionFailure() << (a.has_value() ? "only the first" : "only the second") << " was read";
    if (! a.has_value())
        return ::testing::AssertionSuccess();
    if (a->getTag() != b->getTag())
        return ::testing::AssertionFailure() << "tags " << a->getTag() << " and " << b->getTag();
    if (a->getAttributes().size() != b->getAttributes().size())
        return ::testing::AssertionFailure() << a->getAttributes().size() << " and " << b->getAttributes().size() << " attributes";
    for (size_t i = 0; i < a->getAttributes().size(); ++i)
    {
        const auto& x = a->getAttributes()[i];
        const auto& y = b->getAttributes()[i];
        if (x.name != y.name || x.value != y.value)
            return ::testing::AssertionFailure() << "attribute " << i << ": " << x.name << "=[" << x.value << "] and " << y.name << "=[" << y.value << "]";
    }
    return ::testing::AssertionSuccess();
}

/** Random documents: names of ASCII name characters, values of every kind of character that
    the writer escapes or not (controls, quotes, markup, characters of two, three and four bytes). */
struct RandomDocuments
{
    std::mt19937 random;

    explicit RandomDocuments (unsigned seed) : random (seed) {}

    int below (int n) { return (int) (random() % (unsigned) n); }

    juce::String name()
    {
        static const char characters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-:.";
        juce::String text;
        for (int i = 0, length = 1 + below (14); i < length; ++i)
            text += juce::String::charToString ((juce::juce_wchar) characters[below ((int) sizeof (characters) - 1)]);
        return text;
    }

    juce::String value()
    {
        static const juce::juce_wchar characters[] = { 'a', 'Z', '7', ' ', '.', '\'', '\\', '&', '"', '<', '>', '\t', '\n', '\r',
                                                       1, 0x7f, 0xe9, 0x20ac, 0x1d11e, '#', ';', '=', '/' };
        juce::String text;
        for (int i = 0, length = below (4) == 0 ? 0 : below (90); i < length; ++i)
            text += juce::String::charToString (characters[below ((int) std::size (characters))]);
        return text;
    }

    AttributeDocument document (int maxAttributes, const juce::StringArray& alsoNames = {})
    {
        AttributeDocument document (below (3) == 0 ? name() + name() + name() : name());
        for (int i = 0, count = below (maxAttributes + 1); i < count; ++i)
        {
            const auto n = alsoNames.isEmpty() || below (3) != 0 ? name() : alsoNames[below (alsoNames.size())];
            if (document.find (n) == nullptr)
                document.set (n, value());
        }
        return document;
    }
};

juce::String frameworkText (const AttributeDocument& document)
{
    juce::XmlElement element (document.getTag());
    for (const auto& attribute : document.getAttributes())
        element.setAttribute (attribute.name, attribute.value);
    return element.toString (juce::XmlElement::TextFormat());
}
} // namespace

//==================================================================================================
TEST (AttributeDocument, WritesAsTheFrameworkWritesAndReadsWhatItWrote)
{
    RandomDocuments make (35);

    for (int round = 0; round < 400; ++round)
    {
        const auto document = make.document (round < 200 ? 8 : 60);
        const auto text = document.toText();
        ASSERT_EQ (text, frameworkText (document)) << "round " << round;
        ASSERT_TRUE (sameDocument (AttributeDocument::parse (text), document)) << "round " << round;
        ASSERT_TRUE (sameDocument (AttributeDocument::parse (text), frameworkReading (text))) << "round " << round;
    }

    // The attribute lines break where the framework's do: once a line holds more than 60 bytes.
    for (int width = 1; width <= 130; ++width)
    {
        AttributeDocument document ("T");
        for (int i = 0; i < 6; ++i)
            document.set ("k" + juce::String (i), juce::String::repeatedString ("x", width));
        ASSERT_EQ (document.toText(), frameworkText (document)) << width;
    }
}

TEST (AttributeDocument, ReadsTheDocumentElementAsTheFrameworkDoes)
{
    const char* const texts[] = {
        "<T/>",
        "<T>",
        "<T a=\"1\" b='2'/>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<T a=\"1\"\r\n   b=\"2\"/>\r\n",
        "  <!-- a comment --> <?pi x?>\n<T a=\"x\"/>",
        "<T a=\"1\"b=\"2\"/>",
        "<T a = \"1\"\tb\n=\n'2' >",
        "<T a=\"1\" <!-- between --> b=\"2\" <?pi?> c=\"3\"/>",
        "<T a=\"&amp;&quot;&apos;&lt;&gt;\" b='\"' c=\"'\"/>",
        "<T a=\"&#233;&#xE9;&#Xe9;&#x1D11E;&#9;&#10;&#13;&#1;\"/>",
        "<T a=\"raw\ttab\nnewline\r< > \xc3\xa9 \xe2\x82\xac \xf0\x9d\x84\x9e\"/>",
        "<T a=\"\" b=''/>",
        "<T a=\"first\" a=\"second\" b=\"x\"/>",
        "<a-b.c:d_9 x.y=\"1\" -z=\"2\" 9=\"3\"/>",
        "<T a=\"1\">children <c/> and text &unknown; are not read",
        "<T a=\"1\"/> trailing <<< garbage",
    };

    for (const char* text : texts)
    {
        SCOPED_TRACE (text);
        const auto parsed = AttributeDocument::parse (juce::String::fromUTF8 (text));
        ASSERT_TRUE (parsed.has_value());
        EXPECT_TRUE (sameDocument (parsed, frameworkReading (juce::String::fromUTF8 (text))));
    }

    // Of a name given twice, the first value counts, as for the framework's getters; the others go.
    const auto twice = AttributeDocument::parse ("<T a=\"first\" a=\"second\" b=\"x\"/>");
    ASSERT_TRUE (twice.has_value());
    EXPECT_EQ (twice->getAttributes().size(), 2u);
    EXPECT_EQ (*twice->find ("a"), "first");
}

TEST (AttributeDocument, RefusesWhatIsNoPlainDocumentElement)
{
    // Each is malformed; the framework's parser gives none of them, or something other than what
    // the text says (an unknown entity as its name, a reference as a wrong or broken character,
    // the attributes before a flaw as the whole element).
    const char* const texts[] = {
        "",
        "   ",
        "no element",
        "<!-- a comment that does not end <T a=\"1\"/>",
        "< T a=\"1\"/>",
        "<T a=\"1\" <<<",
        "<T a=\"1\"",
        "<T a=\"1",
        "<T a=1/>",
        "<T a=\"1\" b/>",
        "<T a=\"1\" / >",
        "<T a=\"&unknown;\"/>",
        "<T a=\"&AMP;\"/>",
        "<T a=\"&amp\"/>",
        "<T a=\"&#;\"/>",
        "<T a=\"&#0;\"/>",
        "<T a=\"&#xD800;\"/>",
        "<T a=\"&#x110000;\"/>",
        "<T a=\"&#1a;\"/>",
        "<T a=\"&#x000000041;\"/>",
        "<T a=\"&#0000000000065;\"/>",
        "<T a=\"1\" <!-- unterminated",
        "<T\xc3\xa9 a=\"1\"/>",
        "<T n\xc3\xa9=\"1\"/>",
        "<!DOCTYPE T [<!ENTITY e \"x\">]><T a=\"&e;\"/>",
    };

    for (const char* text : texts)
        EXPECT_FALSE (AttributeDocument::parse (juce::String::fromUTF8 (text)).has_value()) << text;
}

//==================================================================================================
TEST (AttributeDocument, TheBoundHoldsEveryTextAndIsTheSameWrittenAndRead)
{
    // Whatever the document and whatever values of at most the room the reserved keys are given,
    // in whatever order, the text stays within the bound measured before; the text written and
    // read again measures the same.
    const juce::StringArray reserved { "WindowSize", "MIDIchannel", "Brightness" };
    RandomDocuments make (36);
    std::mt19937 shuffle (37);

    for (int round = 0; round < 600; ++round)
    {
        auto document = make.document (round % 3 == 0 ? 200 : 12, reserved);
        const auto bound = document.textBound (reserved, 32);
        ASSERT_LE ((juce::int64) document.toText().getNumBytesAsUTF8(), bound) << "round " << round;

        const auto reread = AttributeDocument::parse (document.toText());
        ASSERT_TRUE (reread.has_value());
        ASSERT_EQ (reread->textBound (reserved, 32), bound) << "round " << round;

        for (const auto& key : reserved)
            if (make.below (2) == 0)
                document.set (key, juce::String::repeatedString ("9", make.below (33)));

        auto attributes = document.getAttributes();
        std::shuffle (attributes.begin(), attributes.end(), shuffle);
        AttributeDocument shuffled (document.getTag());
        for (const auto& attribute : attributes)
            shuffled.set (attribute.name, attribute.value);

        ASSERT_LE (shuffled.textBound (reserved, 32), bound) << "round " << round;
        ASSERT_LE ((juce::int64) shuffled.toText().getNumBytesAsUTF8(), bound) << "round " << round;
    }
}

//==================================================================================================
TEST (AttributeDocument, KeepingAFileAsideNeverReplacesACopyNorTakesAnotherProcessesFile)
{
    ScopedDataHome data ("keep-aside");
    const auto file = data.folder.getChildFile ("Brelix.vks");
    const auto unusable = [] (const juce::File& copy) { return copy.loadFileAsString().startsWith ("bad"); };

    // Copies of earlier files stay; the next one takes the next free number.
    for (int i = 1; i <= 3; ++i)
    {
        ASSERT_TRUE (file.replaceWithText ("bad " + juce::String (i)));
        const auto kept = marlo::keepAside (file, unusable);
        EXPECT_TRUE (kept.placeFreed);
        EXPECT_EQ (kept.copy, marlo::movedAsideFileFor (file, i));
        EXPECT_FALSE (file.exists());
    }
    EXPECT_EQ (file.getSiblingFile ("Brelix.vks.bad").loadFileAsString(), "bad 1");
    EXPECT_EQ (file.getSiblingFile ("Brelix.vks.bad-2").loadFileAsString(), "bad 2");
    EXPECT_EQ (file.getSiblingFile ("Brelix.vks.bad-3").loadFileAsString(), "bad 3");

    // A second process found the file unusable too, but the first has kept it aside and written a
    // good one meanwhile: that one goes back to its place.
    ASSERT_TRUE (file.replaceWithText ("good, from the first process"));
    auto kept = marlo::keepAside (file, unusable);
    EXPECT_TRUE (kept.placeFreed);
    EXPECT_EQ (kept.copy, juce::File());
    EXPECT_EQ (file.loadFileAsString(), "good, from the first process");
    EXPECT_FALSE (marlo::movedAsideFileFor (file, 4).exists());

    // The same, while yet another file takes the place between the move and the way back: both
    // stay.
    kept = marlo::keepAside (file, [&file] (const juce::File&)
    {
        file.replaceWithText ("newer still");
        return false;
    });
    EXPECT_TRUE (kept.placeFreed);
    EXPECT_EQ (kept.copy.loadFileAsString(), "good, from the first process");
    EXPECT_EQ (file.loadFileAsString(), "newer still");

    // Nothing there any more (another process moved it first): the place is free.
    file.deleteFile();
    kept = marlo::keepAside (file, unusable);
    EXPECT_TRUE (kept.placeFreed);
    EXPECT_EQ (kept.copy, juce::File());

    // No way to move it (a read-only folder): the place is not freed, and the file stays.
    ASSERT_TRUE (file.replaceWithText ("bad, stuck"));
    {
        testing_support::ScopedReadOnlyFolder readOnly (data.folder);
        ASSERT_TRUE (readOnly.isEffective) << "the folder could not be made read-only";
        EXPECT_FALSE (marlo::keepAside (file, unusable).placeFreed);
    }
    EXPECT_EQ (file.loadFileAsString(), "bad, stuck");
}

TEST (AttributeDocument, SortsByNameAsTheFrameworkComparesThemIgnoringCase)
{
    RandomDocuments make (38);

    for (int round = 0; round < 100; ++round)
    {
        auto document = make.document (80);
        for (const auto& name : { "abc", "ABC", "aBc", "ab_c", "abC1", "Ab-c", "abc" })
            document.set (name + juce::String (round % 3), "v" + juce::String (round));

        const auto before = document.getAttributes();
        document.sortByName();
        const auto& after = document.getAttributes();
        ASSERT_EQ (after.size(), before.size());

        const auto positionBefore = [&before] (const juce::String& name)
        {
            return std::find_if (before.begin(), before.end(), [&name] (const auto& a) { return a.name == name; }) - before.begin();
        };
        for (size_t i = 1; i < after.size(); ++i)
        {
            const int order = after[i - 1].name.compareIgnoreCase (after[i].name);
            ASSERT_LE (order, 0) << after[i - 1].name << " before " << after[i].name;
            if (order == 0)
                ASSERT_LT (positionBefore (after[i - 1].name), positionBefore (after[i].name)) << "names equal but for case keep their order";
        }
    }
}
