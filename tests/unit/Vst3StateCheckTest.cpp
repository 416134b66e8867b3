// The check of a VST3 component state against what the framework's VST3 wrapper reads from it,
// at the edges of each record: a size that just fits passes, one byte more does not. (The host
// tests send hostile states through the built plug-in.)

#include "processor/Vst3StateCheck.h"

#include <gtest/gtest.h>

using marlo::Vst3StateCheck;

namespace
{
using Bytes = std::vector<juce::uint8>;

// Takes `a` by value, so the left operand's copy is extended and returned while the caller's bytes
// stay unchanged; this lets each record be written as a sum of its pieces.
Bytes operator+ (Bytes a, const Bytes& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

// Copies the characters of `t`, adding its terminating zero byte unless `terminated` is false;
// text ("ab") gives three bytes 'a', 'b', 0 and text ("ab", false) gives two.
Bytes text (const char* t, bool terminated = true) { return Bytes (t, t + std::strlen (t) + (terminated ? 1 : 0)); }
Bytes zeros (size_t n) { return Bytes (n, 0); }
// Cuts a record down to `n` bytes, which makes a header exactly one or more bytes short; a larger
// `n` would pad with zeros instead.
Bytes truncated (Bytes b, size_t n) { b.resize (n); return b; }

// Most significant byte first: bigEndian32 (0x01020304) gives 01 02 03 04. The VST2 and bank
// builders write their lengths this way.
Bytes bigEndian32 (juce::uint32 v) { return { (juce::uint8) (v >> 24), (juce::uint8) (v >> 16), (juce::uint8) (v >> 8), (juce::uint8) v }; }

// Least significant byte first for `numBytes` bytes: littleEndian (0x0102, 4) gives 02 01 00 00.
// Bytes above `numBytes` are dropped.
Bytes littleEndian (juce::uint64 v, int numBytes)
{
    Bytes b;
    for (int i = 0; i < numBytes; ++i)
        b.push_back ((juce::uint8) (v >> (8 * i)));
    return b;
}

/** The private data that the wrapper writes: a tree of its type with one bool property. */
Bytes flatTree (const Bytes& properties = Bytes { 1, 1 } + text ("Bypass") + Bytes { 1, 1, 3 }, const Bytes& children = { 0 })
{
    // The type name with its terminator comes first, then the property bytes and the child bytes
    // exactly as given, so a case can put a malformed count or value in either part.
    return text ("JUCEPrivateData") + properties + children;
}

/** A processor block followed by the wrapper's private data. */
Bytes wrapperState (const Bytes& tree, juce::uint64 claimedTreeSize, size_t blockSize = 100)
{
    // Filler standing for the processor block, eight zero bytes, the tree, its claimed size as 8
    // little-endian bytes, then the marker without a terminator. The claim is separate from the
    // real size so cases can overstate it; with `blockSize` 0 only the eight zero bytes precede
    // the tree.
    return Bytes (blockSize, 'x') + zeros (8) + tree + littleEndian (claimedTreeSize, 8) + text ("JUCEPrivateData", false);
}

// The honest form, in which the claimed tree size is the tree's real size.
Bytes wrapperState (const Bytes& tree = flatTree()) { return wrapperState (tree, tree.size()); }

/** A bank header of 160 bytes claiming a chunk of that size, then the chunk. */
Bytes bank (const Bytes& chunk, juce::uint32 claimedChunkSize)
{
    // The 4-byte tag, 152 zeros and the 4-byte claimed size make up the 160-byte header. The
    // claimed size need not match the chunk that follows.
    return text ("CcnK", false) + zeros (152) + bigEndian32 (claimedChunkSize) + chunk;
}

// An honest bank that wraps the default wrapper state.
Bytes bank (const Bytes& chunk = wrapperState()) { return bank (chunk, (juce::uint32) chunk.size()); }

Bytes vstw (const Bytes& rest, juce::uint32 headerLength = 8)
{
    // The tag, the header length, two more big-endian fields, then `rest`. The cases treat the
    // default length of 8 as the one that lands exactly on the bank: a value of 9 with an empty
    // bank is rejected.
    return text ("VstW", false) + bigEndian32 (headerLength) + bigEndian32 (1) + bigEndian32 (0) + rest;
}

/** A "VST3" preset file: a 48-byte header, the chunks, then the list at the given offset. */
Bytes presetFile (const Bytes& chunk, juce::uint64 chunkOffset, juce::uint64 chunkSize, juce::int64 listOffsetShift = 0, juce::uint32 entries = 1)
{
    // By default the recorded list offset is 48 + chunk size, which is exactly where the list
    // bytes begin. `listOffsetShift` moves only the recorded offset, not the bytes: a 200-byte
    // chunk gives 248, and a shift of 21 gives 269.
    const auto listOffset = (juce::uint64) ((juce::int64) (48 + chunk.size()) + listOffsetShift);
    // The header is the tag, a 4-byte 1, 32 zeros and the 8-byte list offset, 48 bytes in all. The
    // chunk follows, then a list made of its tag, the entry count and one "Comp" entry holding an
    // offset and a size: 4 + 4 + 4 + 8 + 8 = 28 bytes.
    return text ("VST3", false) + littleEndian (1, 4) + zeros (32) + littleEndian (listOffset, 8) + chunk
         + text ("List", false) + littleEndian (entries, 4) + text ("Comp", false) + littleEndian (chunkOffset, 8) + littleEndian (chunkSize, 8);
}

// Hands over the vector's buffer and length; for the empty "nothing" case the length is 0.
bool safe (const Bytes& b) { return Vst3StateCheck::isSafeForWrapper (b.data(), b.size()); }
} // namespace

// Each table entry pairs a built input with the verdict the checker must give, mostly in pairs
// just inside and just outside a limit.
TEST (Vst3StateCheck, SizesThatFitPassAndOneByteMoreDoesNot)
{
    // `stateSize` lets one case claim a chunk 10 bytes shorter than the state, so the private data
    // is cut off.
    const auto state = wrapperState();
    const auto stateSize = (juce::uint32) state.size();
    // A complete VST2 block around the default bank. It is reused as the preset file's chunk and,
    // cut to 11 bytes, as a VST2 header that is too short.
    const auto oneVstw = vstw (bank());
    // Each property is a name from "p0" to "p63" with its terminator, followed by the same three
    // bytes. The 64 and 65 cases therefore differ only in the count and one extra property.
    Bytes sixtyFourProperties;
    for (int i = 0; i < 64; ++i)
        sixtyFourProperties = sixtyFourProperties + text (("p" + std::to_string (i)).c_str()) + Bytes { 1, 1, 2 };

    // The label for the trace, the input bytes and the expected verdict.
    struct Case
    {
        const char* what;
        Bytes bytes;
        bool safe;
    };

    // For the preset list with 0 entries, a shift of 20 moves the offset 20 bytes into the 28-byte
    // list, leaving its 4-byte tag and 4-byte count, which must pass; a shift of 21 leaves 7 bytes
    // and must fail. A chunk offset of (juce::uint64) -16 wraps to 2^64 - 16.
    const Case cases[] = {
        { "nothing", {}, true },
        { "a processor block alone", Bytes (50, 'x'), true },
        { "the wrapper's layout", vstw (bank()), true },
        { "a bank alone", bank(), true },

        { "a VST2 header that leads to an empty bank header", vstw (bank (Bytes (), 0), 8), true },
        { "a header length one past", vstw (bank (Bytes (), 0), 9), false },
        { "a header length past the end", vstw (bank(), 0x7ffffff7), false },
        { "a negative header length", vstw (bank(), 0xfffffff8), false },
        { "a VST2 header of 11 bytes", truncated (oneVstw, 11), false },

        { "a bank header of 160 bytes", bank (Bytes(), 0), true },
        { "a bank header of 159 bytes", truncated (bank (Bytes(), 0), 159), false },
        { "a chunk size past the end (limited to it)", bank (state, 0x7fffffff), true },
        { "a negative chunk size", bank (state, 0x80000000), false },
        { "a chunk size that cuts the private data off", bank (state, stateSize - 10), true },

        { "private data that leaves the 8 bytes before it", wrapperState (flatTree(), flatTree().size(), 0), true },
        { "private data one byte larger than that", wrapperState (flatTree(), flatTree().size() + 1, 0), false },
        { "private data larger than the state", wrapperState (flatTree(), 0xffffffffffffull), false },
        { "no private data", wrapperState ({}, 0), true },

        { "an int property", wrapperState (flatTree (Bytes { 1, 1 } + text ("a") + Bytes { 1, 5, 1, 1, 2, 3, 4 })), true },
        { "a double and an int64 property", wrapperState (flatTree (Bytes { 1, 2 } + text ("d") + Bytes { 1, 9, 4 } + zeros (8) + text ("l") + Bytes { 1, 9, 6 } + zeros (8))), true },
        { "a string property", wrapperState (flatTree (Bytes { 1, 1 } + text ("s") + Bytes { 1, 4, 5, 'a', 'b', 0 })), true },
        { "an int property of the wrong size", wrapperState (flatTree (Bytes { 1, 1 } + text ("a") + Bytes { 1, 3, 1, 1, 2 })), false },
        { "a string longer than the data", wrapperState (flatTree (Bytes { 1, 1 } + text ("s") + Bytes { 4, 0xff, 0xff, 0xff, 0x7f, 5 })), false },
        { "an array property", wrapperState (flatTree (Bytes { 1, 1 } + text ("a") + Bytes { 1, 2, 7, 0 })), false },
        { "a binary property", wrapperState (flatTree (Bytes { 1, 1 } + text ("b") + Bytes { 1, 2, 8, 0 })), false },
        { "a child", wrapperState (flatTree (Bytes { 0 }, Bytes { 1, 1 } + text ("c") + Bytes { 0, 0 })), false },
        { "a negative child count", wrapperState (flatTree (Bytes { 0 }, Bytes { 0x81, 1 })), false },
        { "64 properties", wrapperState (flatTree (Bytes { 1, 64 } + sixtyFourProperties)), true },
        { "65 properties", wrapperState (flatTree (Bytes { 1, 65 } + sixtyFourProperties + text ("q") + Bytes { 1, 1, 2 })), false },
        { "a count of five bytes", wrapperState (flatTree (Bytes { 5, 1, 0, 0, 0, 0 })), false },
        { "a property without its value", wrapperState (flatTree (Bytes { 1, 1 } + text ("Bypass", false))), false },

        { "a preset file's chunk", presetFile (oneVstw, 48, oneVstw.size()), true },
        { "a preset file's list that just fits", presetFile (oneVstw, 48, oneVstw.size(), 20, 0), true },
        { "a preset file's list one byte later", presetFile (oneVstw, 48, oneVstw.size(), 21, 0), false },
        { "a preset file's negative list offset", presetFile (oneVstw, 48, oneVstw.size(), -10'000), false },
        { "a preset file's chunk one byte past its end (the file taken whole)", presetFile (oneVstw, 48, oneVstw.size() + 100), true },
        { "a preset file's chunk before its start", presetFile (oneVstw, (juce::uint64) -16, oneVstw.size() + 16), false },
        { "a preset file's chunk that is no VST2 block", presetFile (oneVstw, 48, 11), false },
        { "a preset file with entries past its end", presetFile (oneVstw, 48, oneVstw.size(), 0, 1000), true },

        { "larger than any state", Bytes (Vst3StateCheck::maxStateBytes + 1, 'x'), false },
    };

    // EXPECT_EQ rather than ASSERT_EQ, so every case runs after a failure; SCOPED_TRACE puts the
    // case's label into any failure message.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (safe (c.bytes), c.safe);
    }
}
