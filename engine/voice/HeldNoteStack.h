#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace marlo
{
/**
    The keys that are held down, for the monophonic key modes.

    A 128-bit set answers the lowest and the highest held key; a list in the order the keys went
    down answers the last one. The list counts at most 127 keys: a 128th key goes into the set and
    into the one spare slot behind the list without raising the count, so the last-key answer does
    not see it while the lowest and highest answers do. Note numbers are masked to 0..127.
*/
class HeldNoteStack
{
public:
    static constexpr int maxCounted = 127;

    /** Adds a key, moving it to the end of the list when it was already held. */
    void push (int note) noexcept;

    /** Removes a key; returns the number of keys left in the list. */
    int remove (int note) noexcept;

    /** The lowest, highest and most recent held key, or -1 when none is held. */
    int lowest() const noexcept;
    int highest() const noexcept;
    int last() const noexcept;

    void clear() noexcept;

    int size() const noexcept { return count; }

private:
    int count = 0;
    std::array<uint64_t, 2> bits {};
    std::array<uint8_t, maxCounted + 1> list {};
};
} // namespace marlo
