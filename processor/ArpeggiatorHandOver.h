#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

/**
    Hands (engine index, value) pairs from any thread to the audio thread, in order, without ever
    blocking either side.

    The parameter change callback runs on the host's automation thread, the message thread and the
    audio thread, so several producers may push at once; only the audio thread pops. A bounded
    queue with a sequence number per cell (no locks, no allocation). When it is full a push is
    refused and the overflow flag is raised: the audio thread then re-reads every value from the
    parameters, so nothing is lost.
*/
class ArpeggiatorHandOver
{
public:
    struct Item
    {
        int index = 0;
        float value = 0.0f;
    };

    ArpeggiatorHandOver() noexcept
    {
        for (std::size_t i = 0; i < capacity; ++i)
            cells[i].sequence.store (i, std::memory_order_relaxed);
    }

    /** Any thread. Returns false (and raises the overflow flag) when the queue is full. */
    bool push (int index, float value) noexcept
    {
        auto position = enqueuePosition.load (std::memory_order_relaxed);

        for (;;)
        {
            auto& cell = cells[position & mask];
            const auto sequence = cell.sequence.load (std::memory_order_acquire);
            const auto difference = (std::intptr_t) sequence - (std::intptr_t) position;

            if (difference == 0)
            {
                if (enqueuePosition.compare_exchange_weak (position, position + 1, std::memory_order_relaxed))
                {
                    cell.item = { index, value };
                    cell.sequence.store (position + 1, std::memory_order_release);
                    return true;
                }
            }
            else if (difference < 0)
            {
                overflowed.store (true, std::memory_order_release);
                return false;
            }
            else
            {
                position = enqueuePosition.load (std::memory_order_relaxed);
            }
        }
    }

    /** The audio thread only. */
    bool pop (Item& item) noexcept
    {
        auto& cell = cells[dequeuePosition & mask];
        const auto sequence = cell.sequence.load (std::memory_order_acquire);

        if ((std::intptr_t) sequence - (std::intptr_t) (dequeuePosition + 1) < 0)
            return false;

        item = cell.item;
        cell.sequence.store (dequeuePosition + capacity, std::memory_order_release);
        ++dequeuePosition;
        return true;
    }

    /** The audio thread only: true once after a refused push. */
    bool takeOverflow() noexcept { return overflowed.exchange (false, std::memory_order_acq_rel); }

    static constexpr std::size_t capacity = 256;

private:
    static constexpr std::size_t mask = capacity - 1;

    struct Cell
    {
        std::atomic<std::size_t> sequence { 0 };
        Item item;
    };

    std::array<Cell, capacity> cells;
    alignas (64) std::atomic<std::size_t> enqueuePosition { 0 };
    alignas (64) std::size_t dequeuePosition = 0;
    std::atomic<bool> overflowed { false };
};
