#include "SafeXml.h"

#include <cmath>
#include <cstring>

namespace marlo
{
namespace
{
bool isNameStart (juce::juce_wchar c) noexcept
{
    return juce::CharacterFunctions::isLetter (c) || c == '_' || c == ':' || c > 127;
}

/** Skips to just after the next occurrence of the marker, or to the end. */
template <typename CharPointer>
CharPointer skipPast (CharPointer p, const char* marker) noexcept
{
    const auto length = (int) std::strlen (marker);

    while (! p.isEmpty())
    {
        if (juce::CharacterFunctions::compareUpTo (p, juce::CharPointer_ASCII (marker), length) == 0)
            return p + length;

        ++p;
    }

    return p;
}

/** The deepest element nesting of a text, counted the way the parser descends: every start tag
    that is not closed by "/>" opens a level and every end tag closes one. Comments, CDATA
    sections and processing instructions are skipped, quoted attribute values are passed over.
    It stops counting as soon as the limit is passed. */
int nestingDepth (const juce::String& text, int limit) noexcept
{
    auto p = text.getCharPointer();
    int depth = 0, deepest = 0;

    while (! p.isEmpty() && deepest <= limit)
    {
        if (*p != '<')
        {
            ++p;
            continue;
        }

        const auto next = p[1];

        if (next == '!')
        {
            if (juce::CharacterFunctions::compareUpTo (p, juce::CharPointer_ASCII ("<!--"), 4) == 0)
                p = skipPast (p + 4, "-->");
            else if (juce::CharacterFunctions::compareUpTo (p, juce::CharPointer_ASCII ("<![CDATA["), 9) == 0)
                p = skipPast (p + 9, "]]>");
            else
                p = skipPast (p + 2, ">");
        }
        else if (next == '?')
        {
            p = skipPast (p + 2, "?>");
        }
        else if (next == '/')
        {
            depth = juce::jmax (0, depth - 1);
            p = skipPast (p + 2, ">");
        }
        else if (isNameStart (next))
        {
            ++p;
            juce::juce_wchar quote = 0, previous = 0;

            while (! p.isEmpty())
            {
                const auto c = *p;
                ++p;

                if (quote != 0)
                {
                    if (c == quote)
                        quote = 0;
                }
                else if (c == '"' || c == '\'')
                {
                    quote = c;
                }
                else if (c == '>')
                {
                    break;
                }

                previous = c;
            }

            if (previous != '/')
                deepest = juce::jmax (deepest, ++depth);
        }
        else
        {
            ++p;
        }
    }

    return deepest;
}
} // namespace

bool isAcceptableXmlText (const juce::String& text)
{
    if ((juce::int64) text.getNumBytesAsUTF8() > maxXmlBytes)
        return false;

    // XML is case-sensitive, but nothing we write comes close to these in any case.
    if (text.containsIgnoreCase ("<!DOCTYPE") || text.containsIgnoreCase ("<!ENTITY"))
        return false;

    return nestingDepth (text, maxXmlDepth) <= maxXmlDepth;
}

std::unique_ptr<juce::XmlElement> parseXmlText (const juce::String& text)
{
    if (! isAcceptableXmlText (text))
        return {};

    juce::XmlDocument document (text);
    return document.getDocumentElement();
}

std::unique_ptr<juce::XmlElement> readXmlFile (const juce::File& file)
{
    if (file == juce::File() || ! file.existsAsFile() || file.getSize() > maxXmlBytes)
        return {};

    juce::FileInputStream in (file);

    if (! in.openedOk())
        return {};

    // Read one byte past the limit, in case the file grew since its size was asked.
    juce::MemoryBlock data;
    const auto bytesRead = in.readIntoMemoryBlock (data, (::ssize_t) (maxXmlBytes + 1));

    if (bytesRead == 0 || (juce::int64) bytesRead > maxXmlBytes)
        return {};

    return parseXmlText (juce::String::createStringFromData (data.getData(), (int) data.getSize()));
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

    return parseXmlText (juce::String::fromUTF8 (static_cast<const char*> (data) + 8, (int) available));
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
