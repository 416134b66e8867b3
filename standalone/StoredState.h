#pragma once

#include <JuceHeader.h>

#include <optional>

namespace marlo
{
/**
    The instrument's state block as the standalone program keeps it: as text under "filterState"
    in the properties file, and as the whole content of a state file. Both are outside input and
    are checked before the framework decodes them or the processor sees them.
*/
struct StoredState
{
    /** The largest state block that is read at all. */
    static constexpr juce::int64 maxStateBytes = 1024 * 1024;

    /** The text form of a block: the decimal byte count, ".", then six bits per character
        (the framework's MemoryBlock::toBase64Encoding). */
    static juce::String toText (const juce::MemoryBlock& block);

    /** The block of a text form, or nothing when the byte count is not a plain decimal number of
        1..maxStateBytes, or the text after the "." is too short to hold that many bytes. */
    static std::optional<juce::MemoryBlock> fromText (const juce::String& text);

    /** True when the block is a state block of this instrument (the framework's binary XML
        form of the instrument's settings element). */
    static bool isInstrumentState (const juce::MemoryBlock& block);

    enum class FileRead
    {
        ok,           ///< the block holds the file's state
        unreadable,   ///< missing, a folder, larger than maxStateBytes, or not read whole
        notAState     ///< read, but not a state block of this instrument
    };

    /** Reads a state file into block (which is left empty unless the result is ok). */
    static FileRead readFile (const juce::File& file, juce::MemoryBlock& block);
};
} // namespace marlo
