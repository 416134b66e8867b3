#pragma once

#include <JuceHeader.h>

#include <memory>
#include <optional>

namespace marlo
{
/**
    The one way in which the product reads and writes its XML files and texts.

    Every text is checked before the framework's parser sees it. A text counts as unparsable
    when it
    - holds a document type declaration or an entity declaration ("<!DOCTYPE", "<!ENTITY"):
      the framework's writer never writes one, and its parser would open the files that a
      DOCTYPE names and expand a self-referencing entity without end;
    - is larger than maxXmlBytes;
    - nests elements deeper than maxXmlDepth (the parser recurses once per level).

    Files are read as text and parsed from that text, and written whole: into a temporary file
    next to the target, which then replaces the target, so a failed write leaves the old file.
*/

/** The largest file or text (in UTF-8 bytes) that is parsed at all. */
constexpr juce::int64 maxXmlBytes = 1024 * 1024;

/** The deepest element nesting that is parsed. */
constexpr int maxXmlDepth = 64;

/** True when the text passes the checks above (it may still be malformed XML). */
bool isAcceptableXmlText (const juce::String& text);

/** The document element of an XML text, or nullptr when it is unacceptable or does not parse. */
std::unique_ptr<juce::XmlElement> parseXmlText (const juce::String& text);

/** The document element of an XML file, or nullptr when the file is missing, unreadable,
    larger than maxXmlBytes, unacceptable or does not parse. */
std::unique_ptr<juce::XmlElement> readXmlFile (const juce::File& file);

/** The element of a block packed by AudioProcessor::copyXmlToBinary, parsed through
    parseXmlText; nullptr when the block holds none. */
std::unique_ptr<juce::XmlElement> parseXmlFromBinary (const void* data, int sizeInBytes);

/** Writes the text as UTF-8 (no byte-order mark, line ends as they stand) into a temporary file
    in the target's folder and moves it over the target. False when anything fails; the old
    file is then left as it was. */
bool writeTextFileAtomically (const juce::File& file, const juce::String& text);

/** The framework's default text form of an element: the XML declaration, "\r\n" line ends and
    attribute lines wrapped at 60 characters. */
juce::String toXmlFileText (const juce::XmlElement& element);

/** writeTextFileAtomically with toXmlFileText. */
bool writeXmlFileAtomically (const juce::File& file, const juce::XmlElement& element);

/** A value text that is a whole number (white space, an optional sign, digits, white space),
    saturated to ±1e15; nothing for any other text. */
std::optional<juce::int64> parseWholeNumber (const juce::String& text);

/** A value text that is one finite number in the framework's notation (a decimal point,
    an optional exponent); nothing for any other text, NaN or infinity. */
std::optional<double> parseFiniteNumber (const juce::String& text);
} // namespace marlo
