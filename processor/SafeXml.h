#pragma once

#include <JuceHeader.h>

#include <functional>
#include <memory>
#include <optional>

namespace marlo
{
/**
    The one way in which the product reads and writes its XML files and texts.

    Every document the product reads (host state, presets, the clipboard, the settings and
    MIDI-learn files) carries what it means in the attributes of its document element, so only
    that element is parsed: its tag and attributes. Whatever follows its start tag (children,
    text) is never parsed, so no nesting, of whatever names, can make the framework's parser
    recurse (it descends once per level and would exhaust the stack), and no content can send it
    round in a loop (it does so on a processing instruction followed by text).

    Texts that reach the framework's parser whole elsewhere (the standalone program's settings
    file, which the framework's properties file reads and writes itself, and the values in it)
    and replies that must parse whole (the news feed) are first scanned the way that parser
    reads them, and parsed whole only when the scan finds them shallow and plain (see
    scanForFullParse).

    Every text is checked before the parser sees it. A text counts as unparsable when it
    - is larger than maxXmlBytes;
    - is not valid UTF-8 (the framework's text walkers trust a lead byte's length and would step
      past the end of the text);
    - holds a document type declaration or an entity declaration ("<!DOCTYPE", "<!ENTITY"):
      the framework's writer never writes one, and its parser would open the files that a
      DOCTYPE names and expand a self-referencing entity without end.

    Files are read only when they are regular files (never a pipe or a device, which would block
    or never end), and written whole: into a temporary file next to the target, which then
    replaces the target, so a failed write leaves the old file (and a link in the target's place
    is replaced, never written through).
*/

/** The largest file or text (in UTF-8 bytes) that is parsed at all. */
constexpr juce::int64 maxXmlBytes = 1024 * 1024;

/** True when the bytes are well-formed UTF-8: no truncated or overlong sequence, no surrogate,
    nothing above U+10FFFF. */
bool isValidUtf8 (const void* data, size_t numBytes) noexcept;

/** True when the text passes the checks above (it may still be malformed XML). */
bool isAcceptableXmlText (const juce::String& text);

/** The document element of an XML text (its tag and attributes, no children), or nullptr when
    the text is unacceptable or its document element does not parse. */
std::unique_ptr<juce::XmlElement> parseXmlText (const juce::String& text);

/** The deepest element nesting that the whole-tree readers below let the parser into. */
constexpr int maxXmlDepth = 64;

/** How deep the framework's parser would descend into the text if it read all of it, found by
    a scan that reads the text the way that parser does (a self-closed element counts as a
    level). Nothing when the text is unacceptable, nests deeper than maxXmlDepth or holds
    anything the scan does not follow with certainty. After the document element's start tag
    that is: a processing instruction or a declaration (the parser goes round for ever on one
    followed by text), an entity other than the five predefined ones and character references
    of a valid character (the parser reads what an unknown one stands for as elements), a '<'
    that does not begin a start tag, an end tag, a comment or a CDATA section, a start tag that
    is not a plain run of names, '=' and quoted values (the parser skips comments and
    processing instructions inside a tag, and reads a name after "< "), an end tag that does not
    match, anything but white space, comments and processing instructions after the document
    element, and a text that ends inside the element. A text in which the parser would find no
    element at all (it does not begin, after white space, comments and processing
    instructions, with '<') scans as 0: the parser reads nothing of it. */
std::optional<int> scanForFullParse (const juce::String& text);

/** Whether the framework's own parser may be given the whole text: scanForFullParse finds it
    within the limits. For texts that the framework parses itself (the settings file of the
    standalone program and the values in it). */
bool isSafeForFullParse (const juce::String& text);

/** The whole element tree of an XML text (the document element with its children and text),
    or nullptr when the text is not safe for a full parse or holds no document element. For
    the few documents whose meaning lies in their children; every document of the product's
    own is read by parseXmlText. */
std::unique_ptr<juce::XmlElement> parseXmlDocumentTree (const juce::String& text);

/** The whole content of a regular file of at most maxXmlBytes; nothing when the file is
    missing, is not a regular file, is larger or cannot be read. */
std::optional<juce::MemoryBlock> readSmallRegularFile (const juce::File& file);

/** The text of a file's bytes, read as UTF-8 (a byte-order mark is skipped, and the text ends at
    the first zero byte) or as UTF-16 after its byte-order mark; nothing when there are no bytes,
    more than maxXmlBytes, or they are not valid UTF-8. */
std::optional<juce::String> textOfXmlFileBytes (const juce::MemoryBlock& bytes);

/** The document element of a file's bytes, read as UTF-8 (a byte-order mark is skipped) or as
    UTF-16 after its byte-order mark, then as parseXmlText; nullptr when they hold none. */
std::unique_ptr<juce::XmlElement> parseXmlFileBytes (const juce::MemoryBlock& bytes);

/** The whole element tree of a file's bytes, read as parseXmlFileBytes reads them, then as
    parseXmlDocumentTree. */
std::unique_ptr<juce::XmlElement> parseXmlDocumentTreeFileBytes (const juce::MemoryBlock& bytes);

/** Whether the first maxBytes bytes of a block hold the marker, byte for byte. */
bool headHolds (const juce::MemoryBlock& bytes, const char* marker, size_t maxBytes);

/** The document element of an XML file, or nullptr when the file is missing, is not a regular
    file, is empty or larger than maxXmlBytes, is unacceptable or does not parse. */
std::unique_ptr<juce::XmlElement> readXmlFile (const juce::File& file);

/** The whole element tree of an XML file, read as readXmlFile reads it, then as
    parseXmlDocumentTree. */
std::unique_ptr<juce::XmlElement> readXmlDocumentTreeFile (const juce::File& file);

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

/** Where a file that cannot be used is kept aside: beside it, the first copy as "<name>.bad",
    later ones as "<name>.bad-2", "<name>.bad-3", ... */
juce::File movedAsideFileFor (const juce::File& file, int number = 1);

struct KeptAside
{
    bool placeFreed = false;    ///< the file that could not be used is no longer in its place
    juce::File copy;            ///< where it is kept (none when it went back, see keepAside)
};

/** Moves a file that cannot be used out of its place, to the first free name of
    movedAsideFileFor, never replacing or removing anything there (so that no earlier copy is
    lost, and two processes that found the same file unusable each keep what they moved). The
    copy is looked at once it is moved: when isUnusable finds it usable after all (another process
    put a new file in the place between the caller's read and the move), it goes back, unless
    something has taken the place meanwhile (then both stay). A file that is no longer there
    (another process moved it first) leaves the place free as well. placeFreed is false when the
    file could not be moved: nothing may then be written in its place. */
KeptAside keepAside (const juce::File& file, const std::function<bool (const juce::File&)>& isUnusable);

/** writeTextFileAtomically with toXmlFileText. */
bool writeXmlFileAtomically (const juce::File& file, const juce::XmlElement& element);

/** A value text that is a whole number (white space, an optional sign, digits, white space),
    saturated to ±1e15; nothing for any other text. */
std::optional<juce::int64> parseWholeNumber (const juce::String& text);

/** A value text that is one finite number in the framework's notation (a decimal point,
    an optional exponent); nothing for any other text, NaN or infinity. */
std::optional<double> parseFiniteNumber (const juce::String& text);
} // namespace marlo
