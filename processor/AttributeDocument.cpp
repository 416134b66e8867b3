#include "AttributeDocument.h"

#include "platform/PlatformFiles.h"
#include "processor/SafeXml.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace marlo
{
AttributeDocument::AttributeDocument (const juce::String& tagName)
    : tag (tagName)
{
}

//==================================================================================================
namespace
{
bool isWhitespace (char c) noexcept
{
    return c == ' ' || (c >= 9 && c <= 13);
}

/** The characters of a name to the framework's parser, as far as ASCII goes (beyond it, its
    verdict depends on the locale: such names are refused). */
bool isNameCharacter (char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
        || c == '_' || c == '-' || c == ':' || c == '.';
}

void appendUtf8 (std::string& out, juce::uint32 c)
{
    char bytes[4];
    const auto length = juce::CharPointer_UTF8 (bytes).getBytesRequiredFor ((juce::juce_wchar) c);
    juce::CharPointer_UTF8 (bytes).write ((juce::juce_wchar) c);
    out.append (bytes, length);
}

/** The names of a start tag met so far, as views into its text: open addressing in one array,
    so that looking for a name given twice allocates nothing per name. */
class NameSet
{
public:
    /** False when the name is there already. */
    bool insert (const char* name, size_t length)
    {
        if ((count + 1) * 2 > slots.size())
            grow();

        const auto hash = hashOf (name, length);

        for (auto i = hash & (slots.size() - 1);; i = (i + 1) & (slots.size() - 1))
        {
            auto& slot = slots[i];

            if (slot.name == nullptr)
            {
                slot = { name, length, hash };
                ++count;
                return true;
            }

            if (slot.hash == hash && slot.length == length && std::memcmp (slot.name, name, length) == 0)
                return false;
        }
    }

private:
    struct Slot
    {
        const char* name;
        size_t length, hash;
    };

    std::vector<Slot> slots = std::vector<Slot> (16, Slot { nullptr, 0, 0 });
    size_t count = 0;

    static size_t hashOf (const char* name, size_t length) noexcept
    {
        size_t hash = 14695981039346656037u;
        for (size_t i = 0; i < length; ++i)
            hash = (hash ^ (unsigned char) name[i]) * 1099511628211u;
        return hash;
    }

    void grow()
    {
        std::vector<Slot> larger (slots.size() * 2, Slot { nullptr, 0, 0 });

        for (const auto& slot : slots)
        {
            if (slot.name == nullptr)
                continue;

            auto i = slot.hash & (larger.size() - 1);
            while (larger[i].name != nullptr)
                i = (i + 1) & (larger.size() - 1);
            larger[i] = slot;
        }

        slots = std::move (larger);
    }
};

/** Reads a start tag from valid UTF-8 up to the end given; every step moves on. */
class StartTagReader
{
public:
    StartTagReader (const char* text, const char* textEnd) noexcept : p (text), end (textEnd) {}

    struct Element
    {
        juce::String tag;
        std::vector<AttributeDocument::Attribute> attributes;
    };

    std::optional<Element> read()
    {
        if (! skipSpace() || p == end || *p != '<')
            return {};

        ++p;
        Element element { readName(), {} };

        if (element.tag.isEmpty())
            return {};

        NameSet seen;

        for (;;)
        {
            if (! skipSpace() || p == end)
                return {};

            if (*p == '>' || (*p == '/' && end - p >= 2 && p[1] == '>'))
                return element;

            const auto* const nameStart = p;
            const auto name = readName();

            if (name.isEmpty() || ! skipSpace() || p == end || *p != '=')
                return {};

            ++p;
            std::string value;

            if (! skipSpace() || ! readValue (value))
                return {};

            if (seen.insert (nameStart, (size_t) (nameEnd - nameStart)))
                element.attributes.push_back ({ name, juce::String::fromUTF8 (value.data(), (int) value.size()) });
        }
    }

private:
    const char* p;
    const char* const end;
    const char* nameEnd = nullptr;

    bool startsWith (const char* marker) const noexcept
    {
        const auto length = std::strlen (marker);
        return (size_t) (end - p) >= length && std::memcmp (p, marker, length) == 0;
    }

    /** Steps over an opening marker of this length and past the closing one; false when the
        text holds no closing marker. */
    bool skipPast (size_t openingLength, const char* closing) noexcept
    {
        const auto closingLength = std::strlen (closing);

        for (auto* q = p + openingLength; end - q >= (std::ptrdiff_t) closingLength; ++q)
        {
            q = static_cast<const char*> (std::memchr (q, closing[0], (size_t) (end - q)));

            if (q == nullptr || end - q < (std::ptrdiff_t) closingLength)
                break;

            if (std::memcmp (q, closing, closingLength) == 0)
            {
                p = q + closingLength;
                return true;
            }
        }

        return false;
    }

    /** White space, comments and processing instructions, which the parser passes over between
        all parts of the start tag; false when one of them does not end. */
    bool skipSpace() noexcept
    {
        for (;;)
        {
            if (p != end && isWhitespace (*p))
                ++p;
            else if (startsWith ("<!--"))
            {
                if (! skipPast (4, "-->"))
                    return false;
            }
            else if (startsWith ("<?"))
            {
                if (! skipPast (2, "?>"))
                    return false;
            }
            else
                return true;
        }
    }

    /** A name, or an empty text when none starts here or it runs into a character beyond ASCII. */
    juce::String readName()
    {
        const auto* const start = p;

        while (p != end && isNameCharacter (*p))
            ++p;

        nameEnd = p;

        if (p == start || (p != end && (unsigned char) *p >= 0x80))
            return {};

        return juce::String (start, (size_t) (p - start));
    }

    bool readValue (std::string& value)
    {
        if (p == end || (*p != '"' && *p != '\''))
            return false;

        const char quote = *p++;

        for (;;)
        {
            const auto* const run = p;

            while (p != end && *p != quote && *p != '&')
                ++p;

            value.append (run, (size_t) (p - run));

            if (p == end)
                return false;

            if (*p == quote)
            {
                ++p;
                return true;
            }

            if (! readReference (value))
                return false;
        }
    }

    /** An entity or character reference, from its '&', as the framework writes them: the five
        predefined entities as written, decimal and hexadecimal references of at most 12 and 8
        digits to a character other than 0 or a surrogate. */
    bool readReference (std::string& value)
    {
        ++p;

        static constexpr std::pair<const char*, char> predefined[] = {
            { "amp;", '&' }, { "quot;", '"' }, { "apos;", '\'' }, { "lt;", '<' }, { "gt;", '>' }
        };

        for (const auto& [name, character] : predefined)
        {
            if (startsWith (name))
            {
                p += std::strlen (name);
                value += character;
                return true;
            }
        }

        if (p == end || *p != '#')
            return false;

        ++p;
        const bool hexadecimal = p != end && (*p == 'x' || *p == 'X');
        if (hexadecimal)
            ++p;

        juce::uint64 code = 0;
        int digits = 0;

        for (; p != end && *p != ';'; ++p)
        {
            const int digit = hexadecimal ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) *p)
                                          : (*p >= '0' && *p <= '9' ? *p - '0' : -1);

            if (digit < 0 || ++digits > (hexadecimal ? 8 : 12))
                return false;

            code = code * (hexadecimal ? 16 : 10) + (juce::uint64) digit;
        }

        if (p == end || digits == 0 || code == 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;

        ++p;
        appendUtf8 (value, (juce::uint32) code);
        return true;
    }
};

/** Characters that the framework's writer writes as they are; every other one it escapes. */
bool isWrittenAsItIs (juce::juce_wchar c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
        || (c < 128 && c > 0 && std::strchr (" .,;:-()_+=?!$#@[]/|*%~{}'\\", (int) c) != nullptr);
}

/** The value as the framework's writer escapes it in an attribute, each piece given to the sink. */
template <typename Sink>
void writeEscaped (const juce::String& value, Sink&& sink)
{
    for (auto t = value.getCharPointer(); ! t.isEmpty();)
    {
        const auto c = t.getAndAdvance();

        if (isWrittenAsItIs (c))
        {
            const char byte = (char) c;
            sink (&byte, 1);
            continue;
        }

        switch (c)
        {
            case '&': sink ("&amp;", 5); break;
            case '"': sink ("&quot;", 6); break;
            case '>': sink ("&gt;", 4); break;
            case '<': sink ("&lt;", 4); break;
            default:
            {
                char reference[16];
                const int length = std::snprintf (reference, sizeof (reference), "&#%d;", (int) c);
                sink (reference, (size_t) length);
                break;
            }
        }
    }
}

juce::int64 escapedBytes (const juce::String& value)
{
    juce::int64 bytes = 0;
    writeEscaped (value, [&bytes] (const char*, size_t length) { bytes += (juce::int64) length; });
    return bytes;
}

/** An attribute as written: a space, the name, '=' and the escaped value in double quotes. */
juce::int64 attributeWidth (const juce::String& name, juce::int64 valueBytes)
{
    return 4 + (juce::int64) name.getNumBytesAsUTF8() + valueBytes;
}

constexpr const char* declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n";
constexpr int lineWrapLength = 60;
} // namespace

std::optional<AttributeDocument> AttributeDocument::parse (const juce::String& text)
{
    if (! isAcceptableXmlText (text))
        return {};

    const auto* const start = text.toRawUTF8();
    auto element = StartTagReader (start, start + text.getCharPointer().sizeInBytes() - 1).read();

    if (! element.has_value())
        return {};

    AttributeDocument document (element->tag);
    document.attributes = std::move (element->attributes);
    return document;
}

//==================================================================================================
const juce::String* AttributeDocument::find (const juce::String& name) const noexcept
{
    for (const auto& attribute : attributes)
        if (attribute.name == name)
            return &attribute.value;

    return nullptr;
}

void AttributeDocument::set (const juce::String& name, const juce::String& value)
{
    for (auto& attribute : attributes)
    {
        if (attribute.name == name)
        {
            attribute.value = value;
            return;
        }
    }

    attributes.push_back ({ name, value });
}

namespace
{
/** String::compareIgnoreCase (a, b) < 0, without its per-character case tables while both are ASCII
    (which every name that the reader takes is). */
bool precedesIgnoringCase (const juce::String& a, const juce::String& b)
{
    const auto upper = [] (unsigned char c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : (int) c; };

    for (auto* x = reinterpret_cast<const unsigned char*> (a.toRawUTF8()), * y = reinterpret_cast<const unsigned char*> (b.toRawUTF8());; ++x, ++y)
    {
        if (*x >= 0x80 || *y >= 0x80)
            return a.compareIgnoreCase (b) < 0;

        const int difference = upper (*x) - upper (*y);

        if (difference != 0)
            return difference < 0;

        if (*x == 0)
            return false;
    }
}
} // namespace

void AttributeDocument::sortByName()
{
    // Sorted by keys that hold the first eight bytes of each name in upper case, in one array, so
    // that most comparisons look at no name at all (a file's names are scattered over the heap);
    // names that agree in those are compared whole. A name beyond ASCII (only a caller's) is
    // compared as the framework compares it, all names then.
    struct Key
    {
        juce::uint64 head;
        size_t index;
    };

    std::vector<Key> keys;
    keys.reserve (attributes.size());

    for (size_t i = 0; i < attributes.size(); ++i)
    {
        juce::uint64 head = 0;
        const auto* name = reinterpret_cast<const unsigned char*> (attributes[i].name.toRawUTF8());

        for (int k = 0; k < 8; ++k)
        {
            const auto c = *name != 0 ? *name++ : 0;

            if (c >= 0x80)
            {
                std::stable_sort (attributes.begin(), attributes.end(),
                                  [] (const Attribute& a, const Attribute& b) { return a.name.compareIgnoreCase (b.name) < 0; });
                return;
            }

            head = (head << 8) | (juce::uint64) (c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
        }

        keys.push_back ({ head, i });
    }

    std::stable_sort (keys.begin(), keys.end(), [this] (const Key& a, const Key& b)
    {
        return a.head != b.head ? a.head < b.head : precedesIgnoringCase (attributes[a.index].name, attributes[b.index].name);
    });

    std::vector<Attribute> sorted;
    sorted.reserve (attributes.size());
    for (const auto& key : keys)
        sorted.push_back (std::move (attributes[key.index]));
    attributes = std::move (sorted);
}

juce::String AttributeDocument::toText() const
{
    std::string out (declaration);
    out += '<';
    out += tag.toRawUTF8();

    const auto indent = (size_t) tag.length() + 1;
    size_t lineLength = 0;

    for (const auto& attribute : attributes)
    {
        if (lineLength > (size_t) lineWrapLength)
        {
            out += "\r\n";
            out.append (indent, ' ');
            lineLength = 0;
        }

        const auto lineStart = out.size();
        out += ' ';
        out += attribute.name.toRawUTF8();
        out += "=\"";
        writeEscaped (attribute.value, [&out] (const char* piece, size_t length) { out.append (piece, length); });
        out += '"';
        lineLength += out.size() - lineStart;
    }

    out += "/>\r\n";
    return juce::String::fromUTF8 (out.data(), (int) out.size());
}

juce::int64 AttributeDocument::textBound (const juce::StringArray& reservedKeys, int reservedValueBytes) const
{
    // Each reserved key at its room, or wider when its value is; the others as written.
    std::vector<juce::int64> reservedWidths;
    for (const auto& key : reservedKeys)
        reservedWidths.push_back (attributeWidth (key, reservedValueBytes));

    juce::int64 widths = 0, count = reservedKeys.size();

    for (const auto& attribute : attributes)
    {
        const auto width = attributeWidth (attribute.name, escapedBytes (attribute.value));
        const auto* name = attribute.name.toRawUTF8();
        const auto reserved = std::find_if (reservedKeys.begin(), reservedKeys.end(),
                                            [name] (const juce::String& key) { return std::strcmp (key.toRawUTF8(), name) == 0; });

        if (reserved == reservedKeys.end())
        {
            widths += width;
            ++count;
        }
        else
        {
            auto& room = reservedWidths[(size_t) (reserved - reservedKeys.begin())];
            room = juce::jmax (room, width);
        }
    }

    for (const auto width : reservedWidths)
        widths += width;

    // A break comes only before an attribute other than the first, and only after a line of more
    // than lineWrapLength bytes.
    const auto lineBreaks = juce::jmin (juce::jmax ((juce::int64) 0, count - 1), widths / (lineWrapLength + 1));
    const auto frame = (juce::int64) std::strlen (declaration) + 1 + (juce::int64) tag.getNumBytesAsUTF8() + 4;
    const auto lineBreak = 2 + (juce::int64) tag.length() + 1;
    return frame + widths + lineBreaks * lineBreak;
}

//==================================================================================================
namespace
{
/** What a file of the data folder held for its reader. */
enum class AttributeFileReading
{
    read,       ///< a document
    empty,      ///< a regular file of no bytes
    unusable,   ///< a file that holds something that cannot be read: larger than the limit, not
                ///< text, not of the form that AttributeDocument reads, or not readable by this user
    absent      ///< nothing at the path, or no regular file (a folder, a pipe, a device)
};

/** Reads a regular file of at most maxBytes bytes whole, as text (UTF-8, or UTF-16 after its
    byte-order mark), and parses it. */
AttributeFileReading readAttributeFile (const juce::File& file, juce::int64 maxBytes, std::optional<AttributeDocument>& document)
{
    document.reset();
    juce::MemoryBlock bytes;

    switch (PlatformFiles::readRegularFile (file, maxBytes, bytes))
    {
        case PlatformFiles::ReadResult::ok:
        {
            if (bytes.isEmpty())
                return AttributeFileReading::empty;

            if (const auto text = textOfXmlFileBytes (bytes))
                document = AttributeDocument::parse (*text);

            return document.has_value() ? AttributeFileReading::read : AttributeFileReading::unusable;
        }

        case PlatformFiles::ReadResult::tooLarge:
        case PlatformFiles::ReadResult::failed:
            return AttributeFileReading::unusable;

        case PlatformFiles::ReadResult::missing:
            // A regular file that cannot be opened (its permissions) cannot be read either.
            return file.existsAsFile() ? AttributeFileReading::unusable : AttributeFileReading::absent;

        case PlatformFiles::ReadResult::notRegular:
            break;
    }

    return AttributeFileReading::absent;
}
} // namespace

KeptAttributeFile readKeepingUnusableAside (const juce::File& file, juce::int64 maxBytes, bool createIfAbsent,
                                            const std::function<bool (const AttributeDocument&)>& isUsable)
{
    const auto usableReading = [maxBytes, &isUsable] (const juce::File& f, std::optional<AttributeDocument>& document)
    {
        auto reading = readAttributeFile (f, maxBytes, document);

        if (reading == AttributeFileReading::read && ! isUsable (*document))
        {
            document.reset();
            reading = AttributeFileReading::unusable;
        }

        return reading;
    };

    if (file == juce::File())
        return {};

    // Another process may keep putting unusable files in the place; after a few rounds the
    // place is left alone.
    for (int round = 0; round < 4; ++round)
    {
        // Created only where nothing is: a link in the file's place (even a dangling one) is
        // never followed to make a file wherever it points.
        if (createIfAbsent)
            PlatformFiles::createEmptyFileIfAbsent (file);

        KeptAttributeFile kept;

        if (usableReading (file, kept.document) != AttributeFileReading::unusable)
            return kept;

        std::optional<AttributeDocument> copy;
        if (! keepAside (file, [&] (const juce::File& moved) { return usableReading (moved, copy) == AttributeFileReading::unusable; }).placeFreed)
            break;
    }

    return { std::nullopt, false };
}
} // namespace marlo
