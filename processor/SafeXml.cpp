#include "SafeXml.h"

#include "platform/PlatformFiles.h"

#include <cmath>
#include <cstring>

namespace marlo
{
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

bool isAcceptableXmlText (const juce::String& text)
{
    // Counted up to the terminator: the framework's own byte count walks the characters, which
    // nothing may do before the text is known to be valid UTF-8.
    const auto numBytes = text.getCharPointer().sizeInBytes() - 1;

    if ((juce::int64) numBytes > maxXmlBytes || ! isValidUtf8 (text.toRawUTF8(), numBytes))
        return false;

    // XML is case-sensitive, but nothing we write comes close to these in any case.
    return ! text.containsIgnoreCase ("<!DOCTYPE") && ! text.containsIgnoreCase ("<!ENTITY");
}

std::unique_ptr<juce::XmlElement> parseXmlText (const juce::String& text)
{
    if (! isAcceptableXmlText (text))
        return {};

    juce::XmlDocument document (text);
    return document.getDocumentElement (true);
}

std::optional<juce::MemoryBlock> readSmallRegularFile (const juce::File& file)
{
    juce::MemoryBlock bytes;

    if (PlatformFiles::readRegularFile (file, maxXmlBytes, bytes) != PlatformFiles::ReadResult::ok)
        return {};

    return bytes;
}

std::unique_ptr<juce::XmlElement> parseXmlFileBytes (const juce::MemoryBlock& bytes)
{
    const auto* data = static_cast<const juce::uint8*> (bytes.getData());
    auto size = bytes.getSize();

    if (size == 0 || (juce::int64) size > maxXmlBytes)
        return {};

    // UTF-16 with its byte-order mark: the framework converts it unit by unit, which always
    // gives a text of whole characters; parseXmlText then checks it like any other.
    if (size >= 2 && ((data[0] == 0xff && data[1] == 0xfe) || (data[0] == 0xfe && data[1] == 0xff)))
        return parseXmlText (juce::String::createStringFromData (data, (int) size));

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

    return parseXmlText (juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size));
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
