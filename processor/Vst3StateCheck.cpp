#include "Vst3StateCheck.h"

#include <cstring>

namespace marlo
{
namespace
{
// The records, as the wrapper writes and reads them:
//   "VstW" block:  "VstW", header length (big-endian; 8), version, bypass, then a "CcnK" bank
//                  at 8 + the header length.
//   "CcnK" bank:   160 bytes of header, its chunk size (big-endian) in the last 4 of them, then
//                  the chunk: what the wrapper gives its own state reader.
//   "VST3" file:   the chunk list's offset at byte 40 (little-endian); the list: "List", an entry
//                  count, then entries of 20 bytes ("Comp" and the like, a 64-bit offset and
//                  size); each "Comp" chunk is read as a "VstW" block.
//   The wrapper's state: the processor's block, 8 zero bytes, the private data, its size
//                  (64-bit little-endian), then "JUCEPrivateData".
constexpr size_t bankHeaderSize = 160;
constexpr size_t presetListOffsetAt = 40;
constexpr size_t presetMinimumSize = 48;
constexpr size_t presetEntrySize = 20;
constexpr const char* privateDataMarker = "JUCEPrivateData";
constexpr size_t privateDataMarkerSize = 15;

// The private data: a ValueTree in the framework's binary form, which its reader takes with
// sizes it trusts (a child count is allocated for before a child is read, children and arrays
// recurse). Only the flat form that the wrapper writes passes.
constexpr int maxPrivateProperties = 64;

struct Bytes
{
    const juce::uint8* data;
    size_t size;

    juce::uint32 bigEndian32 (size_t at) const noexcept    { return juce::ByteOrder::bigEndianInt (data + at); }
    juce::uint32 littleEndian32 (size_t at) const noexcept { return juce::ByteOrder::littleEndianInt (data + at); }
    juce::uint64 littleEndian64 (size_t at) const noexcept { return juce::ByteOrder::littleEndianInt64 (data + at); }
    bool holdsAt (size_t at, const char* text, size_t length) const noexcept { return at + length <= size && std::memcmp (data + at, text, length) == 0; }
    Bytes from (size_t at) const noexcept                  { return { data + at, size - at }; }
    Bytes first (size_t length) const noexcept             { return { data, length }; }
};

/** Reads the ValueTree stream form strictly; every read stays inside the bytes. */
struct TreeReader
{
    Bytes bytes;
    size_t position = 0;

    bool readString() noexcept
    {
        const auto* start = bytes.data + position;
        const auto* zero = static_cast<const juce::uint8*> (std::memchr (start, 0, bytes.size - position));

        if (zero == nullptr || zero == start)
            return false; // unterminated, or empty (a name or type is never empty)

        position += (size_t) (zero - start) + 1;
        return true;
    }

    bool readCompressedInt (juce::int64& value) noexcept
    {
        if (position >= bytes.size)
            return false;

        const auto sizeByte = bytes.data[position++];
        const int numBytes = sizeByte & 0x7f;

        if (numBytes > 4 || position + (size_t) numBytes > bytes.size)
            return false;

        juce::uint32 magnitude = 0;
        for (int i = 0; i < numBytes; ++i)
            magnitude |= (juce::uint32) bytes.data[position++] << (8 * i);

        value = (sizeByte & 0x80) != 0 ? -(juce::int64) magnitude : (juce::int64) magnitude;
        return true;
    }

    bool readScalar() noexcept
    {
        juce::int64 numBytes = 0;

        if (! readCompressedInt (numBytes) || numBytes < 1 || (juce::uint64) numBytes > bytes.size - position)
            return false;

        const auto marker = bytes.data[position];
        const auto payload = (size_t) numBytes - 1;

        // int, bool true, bool false, double, string, int64
        static constexpr int fixedPayload[] = { -1, 4, 0, 0, 8, -2, 8 };

        if (marker < 1 || marker > 6 || (fixedPayload[marker] >= 0 && payload != (size_t) fixedPayload[marker]))
            return false;

        position += (size_t) numBytes;
        return true;
    }

    bool readFlatTree() noexcept
    {
        juce::int64 numProperties = 0, numChildren = 0;

        if (! readString() || ! readCompressedInt (numProperties) || numProperties < 0 || numProperties > maxPrivateProperties)
            return false;

        for (juce::int64 i = 0; i < numProperties; ++i)
            if (! readString() || ! readScalar())
                return false;

        return readCompressedInt (numChildren) && numChildren == 0;
    }
};

/** What the wrapper does with a block it takes as its own state: it cuts its private data off
    the end and gives the rest to the processor. */
bool isSafeWrapperState (Bytes state) noexcept
{
    if (state.size < privateDataMarkerSize + 8 || ! state.holdsAt (state.size - privateDataMarkerSize, privateDataMarker, privateDataMarkerSize))
        return true; // all of it goes to the processor

    const auto privateSize = state.littleEndian64 (state.size - privateDataMarkerSize - 8);
    const auto trailerSize = (juce::uint64) privateDataMarkerSize + 8;

    // The processor's part, then 8 bytes, then the private data, then its size and the marker.
    if (privateSize > state.size - trailerSize || state.size - trailerSize - privateSize < 8)
        return false;

    const auto privateStart = (size_t) (state.size - trailerSize - privateSize);

    if (privateSize == 0)
        return true;

    TreeReader reader { { state.data + privateStart, (size_t) privateSize } };
    return reader.readFlatTree();
}

bool isSafeBank (Bytes bank) noexcept
{
    if (bank.size < bankHeaderSize)
        return false;

    // The chunk size is taken as a signed int and limited to what follows the header.
    const auto chunkSize = (juce::int32) bank.bigEndian32 (bankHeaderSize - 4);

    if (chunkSize < 0)
        return false;

    const auto chunk = bank.from (bankHeaderSize);
    return isSafeWrapperState (chunk.first (juce::jmin (chunk.size, (size_t) chunkSize)));
}

bool isSafeVstWBlock (Bytes block) noexcept
{
    if (block.size < 12)
        return false;

    // The bank starts 8 bytes plus the header length in, whatever the block's own tag says.
    const juce::uint64 bankStart = (juce::uint64) block.bigEndian32 (4) + 8;

    if ((juce::int32) block.bigEndian32 (4) < 0 || bankStart > block.size)
        return false;

    return isSafeBank (block.from ((size_t) bankStart));
}

bool isSafePresetFile (Bytes file) noexcept
{
    const auto listOffset = (juce::int32) file.littleEndian32 (presetListOffsetAt);

    if (listOffset < 0 || (juce::uint64) listOffset + 8 > file.size)
        return false;

    const auto entryCount = (juce::int32) file.littleEndian32 ((size_t) listOffset + 4);

    for (juce::int64 i = 0; i < entryCount; ++i)
    {
        const auto entryOffset = (juce::uint64) listOffset + 8 + presetEntrySize * (juce::uint64) i;

        // An entry past the end ends the list, and the wrapper then takes the whole file as
        // its own state.
        if (entryOffset + presetEntrySize > file.size)
            return isSafeWrapperState (file);

        if (! file.holdsAt ((size_t) entryOffset, "Comp", 4))
            continue;

        const auto chunkOffset = file.littleEndian64 ((size_t) entryOffset + 4);
        const auto chunkSize = file.littleEndian64 ((size_t) entryOffset + 12);

        // The wrapper compares the wrapped sum of the two with the file's size: so does this,
        // and then asks for each on its own.
        if (chunkOffset + chunkSize > (juce::uint64) file.size)
            return isSafeWrapperState (file);

        if (chunkOffset > file.size || chunkSize > file.size - chunkOffset)
            return false;

        if (! isSafeVstWBlock ({ file.data + chunkOffset, (size_t) chunkSize }))
            return false;
    }

    return true;
}
} // namespace

bool Vst3StateCheck::isSafeForWrapper (const void* data, size_t numBytes) noexcept
{
    if (data == nullptr || numBytes > maxStateBytes)
        return numBytes == 0;

    const Bytes state { static_cast<const juce::uint8*> (data), numBytes };

    if (state.holdsAt (0, "VstW", 4))
        return isSafeVstWBlock (state);

    if (state.holdsAt (0, "CcnK", 4))
        return isSafeBank (state);

    if (state.holdsAt (0, "VST3", 4) && state.size >= presetMinimumSize)
        return isSafePresetFile (state);

    return isSafeWrapperState (state);
}
} // namespace marlo
