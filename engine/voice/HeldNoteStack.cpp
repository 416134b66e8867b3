/*
 * Tracks held keys in two ways: a two-word bit set (keys 0..63 in bits[0], 64..127 in bits[1])
 * answers lowest and highest by bit scans, and a list in press order answers the most recent key.
 * push removes the key first, so each key appears once in the list, at its end.
 */
#include "voice/HeldNoteStack.h"

namespace marlo
{
namespace
{
int lowestBit (uint64_t word) noexcept
{
    // The scan of a zero word is undefined, so lowest and highest test each word before calling
    // these.
    return __builtin_ctzll (word);
}

int highestBit (uint64_t word) noexcept
{
    return 63 - __builtin_clzll (word);
}
} // namespace

void HeldNoteStack::push (int note) noexcept
{
    note &= 0x7f;
    remove (note);

    bits[(std::size_t) (note >> 6)] |= uint64_t { 1 } << (note & 63);
    list[(std::size_t) count] = (uint8_t) note;

    if (count < maxCounted)
        ++count;
}

int HeldNoteStack::remove (int note) noexcept
{
    note &= 0x7f;
    bits[(std::size_t) (note >> 6)] &= ~(uint64_t { 1 } << (note & 63));

    for (int i = 0; i < count; ++i)
    {
        if (list[(std::size_t) i] != note)
            continue;

        for (int j = i + 1; j < count; ++j)
            list[(std::size_t) (j - 1)] = list[(std::size_t) j];

        --count;
        break;
    }

    // An emptied list also clears the whole set, including a 128th key that was never counted.
    if (count == 0)
        bits = {};

    return count;
}

int HeldNoteStack::lowest() const noexcept
{
    if (bits[0] != 0)
        return lowestBit (bits[0]);
    if (bits[1] != 0)
        return 64 + lowestBit (bits[1]);
    return -1;
}

int HeldNoteStack::highest() const noexcept
{
    if (bits[1] != 0)
        return 64 + highestBit (bits[1]);
    if (bits[0] != 0)
        return highestBit (bits[0]);
    return -1;
}

int HeldNoteStack::last() const noexcept
{
    return count > 0 ? (int) list[(std::size_t) (count - 1)] : -1;
}

void HeldNoteStack::clear() noexcept
{
    count = 0;
    bits = {};
}
} // namespace marlo
