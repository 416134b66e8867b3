#include "SafeXml.h"

#include "platform/PlatformFiles.h"

#include <cmath>
#include <cstring>

namespace marlo
{
namespace
{
/** The framework parser's white space, as far as ASCII goes. */
bool isParserWhitespace (char c) noexcept
{
    return c == ' ' || (c >= 9 && c <= 13);
}

/** The characters of a tag or attribute name to the framework's parser, as far as ASCII goes
    (beyond it, its verdict depends on the locale). */
bool isNameCharacter (char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
        || c == '_' || c == '-' || c == ':' || c == '.';
}

/** Follows a text (valid UTF-8, up to its terminator) the way the framework's parser reads it
    when it reads a whole tree: see scanForFullParse. No recursion, and every step moves on. */
class FullParseScan
{
public:
    explicit FullParseScan (const char* text) noexcept : p (text) {}

    std::optional<int> run() noexcept
    {
        // Before the document element the parser passes over white space, comments and
        // processing instructions, and reads nothing when it then finds no '<' or runs out of
        // text. A character beyond ASCII may be white space to it (that depends on the
        // locale): it is passed over as well, which can only find more.
        for (;;)
        {
            if (*p == 0)
                return 0;

            if (isParserWhitespace (*p) || (unsigned char) *p >= 0x80)
                ++p;
            else if (startsWith ("<!--"))
            {
                if (! skipPast (4, "-->"))
                    return 0;
            }
            else if (startsWith ("<?"))
            {
                if (! skipPast (2, "?>"))
                    return 0;
            }
            else
                break;
        }

        if (*p != '<')
            return 0;

        ++p;

        if (! isNameCharacter (*p) || ! readElements())
            return {};

        // The parser stops after the document element; of what follows only what may follow
        // in a well-formed document is taken.
        for (;;)
        {
            if (*p == 0)
                return deepest;

            if (isParserWhitespace (*p))
                ++p;
            else if (startsWith ("<!--"))
            {
                if (! skipPast (4, "-->"))
                    return {};
            }
            else if (startsWith ("<?"))
            {
                if (! skipPast (2, "?>"))
                    return {};
            }
            else
                return {};
        }
    }

private:
    enum class StartTag { open, closed, refused };

    struct Name
    {
        const char* start;
        size_t length;
    };

    const char* p;
    int depth = 0, deepest = 0;
    Name openElements[maxXmlDepth] {};

    bool startsWith (const char* marker) const noexcept
    {
        return std::strncmp (p, marker, std::strlen (marker)) == 0;
    }

    /** Steps over an opening marker of this length and past the closing one; false when the
        text holds no closing marker. */
    bool skipPast (size_t openingLength, const char* closing) noexcept
    {
        const auto* found = std::strstr (p + openingLength, closing);

        if (found == nullptr)
            return false;

        p = found + std::strlen (closing);
        return true;
    }

    void skipWhitespace() noexcept
    {
        while (isParserWhitespace (*p))
            ++p;
    }

    /** From the first character of a start tag's name to the end of the document element.
        The parser descends once for every start tag, and returns at every end tag. */
    bool readElements() noexcept
    {
        for (;;)
        {
            const auto* const name = p;

            while (isNameCharacter (*p))
                ++p;

            const auto nameLength = (size_t) (p - name);

            if (depth == maxXmlDepth)
                return false;

            deepest = juce::jmax (deepest, depth + 1);

            switch (readRestOfStartTag())
            {
                case StartTag::refused: return false;
                case StartTag::open:    openElements[(size_t) depth++] = { name, nameLength }; break;
                case StartTag::closed:  if (depth == 0) return true; break;
            }

            if (! readContentUpToAStartTag())
                return false;

            if (depth == 0)
                return true;
        }
    }

    /** The attributes and the end of a start tag: only names, '=' and quoted values, apart
        by white space. The parser would also pass over comments and processing instructions
        in a tag (and what the scan would take for the end of the tag in them). */
    StartTag readRestOfStartTag() noexcept
    {
        for (;;)
        {
            skipWhitespace();

            if (*p == '/')
            {
                if (p[1] != '>')
                    return StartTag::refused;

                p += 2;
                return StartTag::closed;
            }

            if (*p == '>')
            {
                ++p;
                return StartTag::open;
            }

            // Also the end of the text, '<' and every character beyond ASCII.
            if (! isNameCharacter (*p))
                return StartTag::refused;

            while (isNameCharacter (*p))
                ++p;

            skipWhitespace();

            if (*p != '=')
                return StartTag::refused;

            ++p;
            skipWhitespace();
            const auto quote = *p;

            if (quote != '"' && quote != '\'')
                return StartTag::refused;

            ++p;

            while (*p != quote)
            {
                if (*p == 0)
                    return StartTag::refused;

                if (*p == '&')
                {
                    if (! skipReference())
                        return StartTag::refused;
                }
                else
                {
                    ++p;
                }
            }

            ++p;
        }
    }

    /** The content of the innermost open element, up to the name of the next start tag
        (false, or depth 0 when the document element has closed). */
    bool readContentUpToAStartTag() noexcept
    {
        for (;;)
        {
            if (*p == 0)
                return false;

            if (*p == '&')
            {
                if (! skipReference())
                    return false;
            }
            else if (*p != '<')
            {
                ++p;
            }
            else if (startsWith ("<!--"))
            {
                if (! skipPast (4, "-->"))
                    return false;
            }
            else if (startsWith ("<![CDATA["))
            {
                if (! skipPast (9, "]]>"))
                    return false;
            }
            else if (p[1] == '/')
            {
                // The parser takes everything up to the next '>' for the end tag.
                const auto& name = openElements[(size_t) depth - 1];
                p += 2;

                if (std::strncmp (p, name.start, name.length) != 0 || isNameCharacter (p[name.length]))
                    return false;

                p += name.length;
                skipWhitespace();

                if (*p != '>')
                    return false;

                ++p;

                if (--depth == 0)
                    return true;
            }
            else if (isNameCharacter (p[1]))
            {
                ++p;
                return true;
            }
            else
            {
                // A processing instruction, a declaration, or a '<' that the parser may take
                // for a start tag after white space, a comment or another '<'.
                return false;
            }
        }
    }

    /** An entity or character reference, from its '&'. The parser looks any other name up
        (with no declarations, it stands for itself) and reads what it stands for as elements
        when it begins with '<'; it gives a character reference of more than 8 hexadecimal or
        12 decimal digits, or of no digit, a different length than the scan would, and one of
        no valid character puts a malformed character into the text. */
    bool skipReference() noexcept
    {
        ++p;

        // As the framework writes them. The parser also takes them in other cases, by a
        // comparison that depends on the locale; those are refused.
        for (const char* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        {
            if (startsWith (name))
            {
                p += std::strlen (name);
                return true;
            }
        }

        if (*p != '#')
            return false;

        ++p;
        juce::uint64 value = 0;
        int digits = 0;

        if (*p == 'x' || *p == 'X')
        {
            for (++p; juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) *p) >= 0; ++p)
            {
                if (++digits > 8)
                    return false;

                value = value * 16 + (juce::uint64) juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) *p);
            }
        }
        else
        {
            for (; *p >= '0' && *p <= '9'; ++p)
            {
                if (++digits > 12)
                    return false;

                value = value * 10 + (juce::uint64) (*p - '0');
            }
        }

        if (digits == 0 || *p != ';')
            return false;

        ++p;
        return value != 0 && value <= 0x10ffff && (value < 0xd800 || value > 0xdfff);
    }
};
} // namespace

bool isValidUtf8 (const void* data, size_t numBytes) noexcept
{
    const auto* p = static_cast<const juce::uint8*> (data);
    const auto* const end = p + numBytes;

    while (p < end)
    {
        const juce::uint32 lead = *p++;

        if (lead < 0x80)
            continue;

        int continuationBytes = 0;
        juce::uint32 codePoint = 0, smallest = 0;

        if ((lead & 0xe0) == 0xc0)      { continuationBytes = 1; codePoint = lead & 0x1f; smallest = 0x80; }
        else if ((lead & 0xf0) == 0xe0) { continuationBytes = 2; codePoint = lead & 0x0f; smallest = 0x800; }
        else if ((lead & 0xf8) == 0xf0) { continuationBytes = 3; codePoint = lead & 0x07; smallest = 0x10000; }
        else                            return false; // a continuation byte or a 5- or 6-byte lead

        if (end - p < continuationBytes)
            return false;

        for (int i = 0; i < continuationBytes; ++i)
        {
            const juce::uint32 c = *p++;

            if ((c & 0xc0) != 0x80)
                return false;

            codePoint = (codePoint << 6) | (c & 0x3f);
        }

        if (codePoint < smallest || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;
    }

    return true;
}

namespace
{
/** Whether the bytes hold the marker (which starts with a character that has no case), ASCII
    letters compared without case. */
bool holdsIgnoringCase (const char* text, size_t numBytes, const char* marker) noexcept
{
    const auto markerLength = std::strlen (marker);
    const auto* const end = text + numBytes;

    for (auto* p = text; (size_t) (end - p) >= markerLength; ++p)
    {
        p = static_cast<const char*> (std::memchr (p, marker[0], (size_t) (end - p)));

        if (p == nullptr || (size_t) (end - p) < markerLength)
            return false;

        size_t i = 1;
        while (i < markerLength && juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) (unsigned char) p[i]) == (juce::juce_wchar) marker[i])
            ++i;

        if (i == markerLength)
            return true;
    }

    return false;
}
} // namespace

bool isAcceptableXmlText (const juce::String& text)
{
    // Counted up to the terminator: the framework's own byte count walks the characters, which
    // nothing may do before the text is known to be valid UTF-8.
    const auto numBytes = text.getCharPointer().sizeInBytes() - 1;

    if ((juce::int64) numBytes > maxXmlBytes || ! isValidUtf8 (text.toRawUTF8(), numBytes))
        return false;

    // XML is case-sensitive, but nothing we write comes close to these in any case.
    return ! holdsIgnoringCase (text.toRawUTF8(), numBytes, "<!DOCTYPE") && ! holdsIgnoringCase (text.toRawUTF8(), numBytes, "<!ENTITY");
}

std::unique_ptr<juce::XmlElement> parseXmlText (const juce::String& text)
{
    if (! isAcceptableXmlText (text))
        return {};

    juce::XmlDocument document (text);
    return document.getDocumentElement (true);
}

std::optional<int> scanForFullParse (const juce::String& text)
{
    if (! isAcceptableXmlText (text))
        return {};

    return FullParseScan (text.toRawUTF8()).run();
}

bool isSafeForFullParse (const juce::String& text)
{
    return scanForFullParse (text).has_value();
}

std::unique_ptr<juce::XmlElement> parseXmlDocumentTree (const juce::String& text)
{
    if (! isSafeForFullParse (text))
        return {};

    juce::XmlDocument document (text);
    return document.getDocumentElement();
}

std::optional<juce::MemoryBlock> readSmallRegularFile (const juce::File& file)
{
    juce::MemoryBlock bytes;

    if (PlatformFiles::readRegularFile (file, maxXmlBytes, bytes) != PlatformFiles::ReadResult::ok)
        return {};

    return bytes;
}

std::optional<juce::String> textOfXmlFileBytes (const juce::MemoryBlock& bytes)
{
    const auto* data = static_cast<const juce::uint8*> (bytes.getData());
    auto size = bytes.getSize();

    if (size == 0 || (juce::int64) size > maxXmlBytes)
        return {};

    // UTF-16 with its byte-order mark: the framework converts it unit by unit, which always
    // gives a text of whole characters; the parsers then check it like any other.
    if (size >= 2 && ((data[0] == 0xff && data[1] == 0xfe) || (data[0] == 0xfe && data[1] == 0xff)))
        return juce::String::createStringFromData (data, (int) size);

    if (size >= 3 && data[0] == 0xef && data[1] == 0xbb && data[2] == 0xbf)
    {
        data += 3;
        size -= 3;
    }

    // The text ends at the first zero byte, as a String of these bytes would.
    if (const auto* zero = static_cast<const juce::uint8*> (std::memchr (data, 0, size)))
        size = (size_t) (zero - data);

    if (! isValidUtf8 (data, size))
        return {};

    return juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);
}

std::unique_ptr<juce::XmlElement> parseXmlFileBytes (const juce::MemoryBlock& bytes)
{
    const auto text = textOfXmlFileBytes (bytes);
    return text.has_value() ? parseXmlText (*text) : nullptr;
}

std::unique_ptr<juce::XmlElement> parseXmlDocumentTreeFileBytes (const juce::MemoryBlock& bytes)
{
    const auto text = textOfXmlFileBytes (bytes);
    return text.has_value() ? parseXmlDocumentTree (*text) : nullptr;
}

bool headHolds (const juce::MemoryBlock& bytes, const char* marker, size_t maxBytes)
{
    const auto markerLength = std::strlen (marker);
    const auto headLength = juce::jmin (bytes.getSize(), maxBytes);
    const auto* head = static_cast<const char*> (bytes.getData());

    if (markerLength == 0 || headLength < markerLength)
        return markerLength == 0;

    for (size_t i = 0; i + markerLength <= headLength; ++i)
        if (std::memcmp (head + i, marker, markerLength) == 0)
            return true;

    return false;
}

std::unique_ptr<juce::XmlElement> readXmlFile (const juce::File& file)
{
    const auto bytes = readSmallRegularFile (file);
    return bytes.has_value() ? parseXmlFileBytes (*bytes) : nullptr;
}

std::unique_ptr<juce::XmlElement> readXmlDocumentTreeFile (const juce::File& file)
{
    const auto bytes = readSmallRegularFile (file);
    return bytes.has_value() ? parseXmlDocumentTreeFileBytes (*bytes) : nullptr;
}

std::unique_ptr<juce::XmlElement> parseXmlFromBinary (const void* data, int sizeInBytes)
{
    // The layout of AudioProcessor::copyXmlToBinary: a magic number, the text length, the text.
    constexpr juce::uint32 magicXmlNumber = 0x21324356;

    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magicXmlNumber)
        return {};

    const auto stringLength = (juce::int64) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    const auto available = juce::jmin ((juce::int64) sizeInBytes - 8, stringLength);

    if (available <= 0 || available > maxXmlBytes)
        return {};

    // The text ends at its terminator (the block's length counts it) or at the block's end.
    const auto* text = static_cast<const char*> (data) + 8;
    auto textLength = (size_t) available;

    if (const auto* zero = static_cast<const char*> (std::memchr (text, 0, textLength)))
        textLength = (size_t) (zero - text);

    if (! isValidUtf8 (text, textLength))
        return {};

    return parseXmlText (juce::String::fromUTF8 (text, (int) textLength));
}

bool writeTextFileAtomically (const juce::File& file, const juce::String& text)
{
    if (file == juce::File() || file.isDirectory() || ! file.getParentDirectory().isDirectory())
        return false;

    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);

    {
        juce::FileOutputStream out (temporary.getFile());

        if (! out.openedOk())
            return false;

        if (! out.write (text.toRawUTF8(), text.getNumBytesAsUTF8()))
            return false;

        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    return temporary.overwriteTargetFileWithTemporary();
}

juce::String toXmlFileText (const juce::XmlElement& element)
{
    return element.toString (juce::XmlElement::TextFormat());
}

juce::File movedAsideFileFor (const juce::File& file, int number)
{
    return file.getSiblingFile (file.getFileName() + ".bad" + (number > 1 ? "-" + juce::String (number) : juce::String()));
}

KeptAside keepAside (const juce::File& file, const std::function<bool (const juce::File&)>& isUnusable)
{
    // Enough for any number of damaged files a user meets; beyond it the file stays in place.
    constexpr int maxCopies = 1000;

    for (int number = 1; number <= maxCopies; ++number)
    {
        const auto copy = movedAsideFileFor (file, number);

        switch (PlatformFiles::moveWithoutReplacing (file, copy))
        {
            case PlatformFiles::MoveResult::targetExists:
                continue;

            case PlatformFiles::MoveResult::failed:
                return {};

            case PlatformFiles::MoveResult::sourceMissing:
                // Another process has moved it first.
                return { true, {} };

            case PlatformFiles::MoveResult::moved:
                if (! isUnusable (copy) && PlatformFiles::moveWithoutReplacing (copy, file) == PlatformFiles::MoveResult::moved)
                    return { true, {} };

                return { true, copy };
        }
    }

    return {};
}

bool writeXmlFileAtomically (const juce::File& file, const juce::XmlElement& element)
{
    return writeTextFileAtomically (file, toXmlFileText (element));
}

std::optional<juce::int64> parseWholeNumber (const juce::String& text)
{
    constexpr juce::int64 saturation = 1000000000000000LL;
    auto p = text.getCharPointer().findEndOfWhitespace();
    bool negative = false;

    if (*p == '-' || *p == '+')
    {
        negative = *p == '-';
        ++p;
    }

    if (! juce::CharacterFunctions::isDigit (*p))
        return {};

    juce::int64 value = 0;

    while (juce::CharacterFunctions::isDigit (*p))
    {
        value = juce::jmin (saturation, value * 10 + (juce::int64) (*p - '0'));
        ++p;
    }

    if (! p.findEndOfWhitespace().isEmpty())
        return {};

    return negative ? -value : value;
}

std::optional<double> parseFiniteNumber (const juce::String& text)
{
    if (! text.containsAnyOf ("0123456789"))
        return {};

    auto p = text.getCharPointer();
    const double value = juce::CharacterFunctions::readDoubleValue (p);

    if (! p.findEndOfWhitespace().isEmpty() || ! std::isfinite (value))
        return {};

    return value;
}
} // namespace marlo
