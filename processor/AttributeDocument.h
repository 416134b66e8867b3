#pragma once

#include <JuceHeader.h>

#include <functional>
#include <optional>
#include <vector>

namespace marlo
{
/**
    A document element's tag and attributes as plain values: the form of the settings files and
    the MIDI-learn file, which carry everything in the attributes of one element.

    Read and written in one pass over the text, whatever the number of attributes and whatever
    their values hold. (The framework's element keeps every attribute name in its process-wide
    name pool, where adding one costs time in the number already there, and its parser grows a
    value by one exact reallocation per entity; a file of many names or entities cost time in the
    square of its size.)

    The text it reads is what the framework's parser reads of a document element when it reads
    only that element, as far as a well-formed document goes, and gives the same tag and
    attributes: before the element white space, comments and processing instructions (the XML
    declaration among them); the start tag of ASCII names, attributes in double or single quotes,
    white space (comments and processing instructions too, which the parser passes over inside a
    tag) and the five predefined entities and character references of valid characters in the
    values; whatever follows the start tag is not read. Anything else refuses the text: no element,
    a name with characters beyond ASCII, another entity, a reference of no valid character, an
    attribute without '=' or quotes, a text that ends inside the start tag. Of a name that comes
    twice, the first value counts, as for the framework's readers, and the others go.

    The text it writes is what the framework's writer gives for the element without children in
    its default text format: the XML declaration, "\r\n" line ends, an attribute line wrapped once
    it passes 60 bytes (the next line indented to the tag's width), characters escaped as the
    framework escapes them.
*/
class AttributeDocument
{
public:
    explicit AttributeDocument (const juce::String& tagName);

    struct Attribute
    {
        juce::String name, value;
    };

    /** The document element of a text (checked first as isAcceptableXmlText does), or nothing
        when the text is not of the form described above. */
    static std::optional<AttributeDocument> parse (const juce::String& text);

    const juce::String& getTag() const noexcept { return tag; }
    const std::vector<Attribute>& getAttributes() const noexcept { return attributes; }

    /** The value of an attribute, or nullptr. Names are case-sensitive. */
    const juce::String* find (const juce::String& name) const noexcept;

    /** Replaces the value of the attribute, or adds it after the others. */
    void set (const juce::String& name, const juce::String& value);

    /** Puts the attributes in ascending order of their names, compared case-insensitively;
        names that differ only in case keep their order. */
    void sortByName();

    /** The text as the framework's writer writes the element (see above). */
    juce::String toText() const;

    /** The most bytes that toText can give for this document once each of the reserved keys
        holds a value of at most reservedValueBytes bytes as written, in any order of the
        attributes: every other attribute is counted as written, each reserved key at the
        larger of that room and its width now (present or not), and as many line breaks as the
        writer can make of these widths (one before each attribute but the first, at most one
        per 61 bytes: it breaks a line only once the line holds more than 60).

        It depends on the tag, the names and the values only, so a document that is written and
        read again measures the same, and setting reserved keys to values within their room never
        makes it larger. */
    juce::int64 textBound (const juce::StringArray& reservedKeys, int reservedValueBytes) const;

private:
    juce::String tag;
    std::vector<Attribute> attributes;
};

//==================================================================================================
struct KeptAttributeFile
{
    std::optional<AttributeDocument> document;  ///< what the file held, when it was read
    bool canBeReplaced = true;                  ///< false while a file that cannot be used is in its place
};

/** Reads a regular file of the data folder of at most maxBytes bytes whole, as text (UTF-8, or
    UTF-16 after its byte-order mark), and parses it. A file that cannot be used (larger, not
    text, not of the form that AttributeDocument reads, not readable by this user, or a document
    that isUsable refuses) is kept aside (keepAside) and what then stands in its place is read;
    nothing at the path, or no regular file there (a folder, a pipe, a device), gives no
    document. When a missing file is to be created, it is created empty before each read.
    When the file cannot be kept aside, nothing is read and canBeReplaced is false: the caller
    must not save over it. */
KeptAttributeFile readKeepingUnusableAside (const juce::File& file, juce::int64 maxBytes, bool createIfAbsent,
                                            const std::function<bool (const AttributeDocument&)>& isUsable);
} // namespace marlo
