#pragma once

#include <cstddef>

namespace marlo
{
namespace platform
{
/**
    Hands memory that the process has freed back to the system where the allocator keeps it
    otherwise (glibc's allocator keeps freed blocks of its thread arenas resident). Called after
    work that frees a lot of memory at once, such as decoding the interface pictures on several
    threads; it takes a few milliseconds, so never on the audio thread.
*/
void returnFreedMemoryToSystem() noexcept;

/**
    Memory of its own pages for one large block (zero-filled), given straight back to the system
    by releasePages, whatever the allocator would keep: for blocks of many megabytes that come
    and go (the interface pictures). nullptr when the system refuses.
*/
void* allocatePages (std::size_t bytes) noexcept;

/** Gives back a block from allocatePages (with the size it was asked with). */
void releasePages (void* block, std::size_t bytes) noexcept;
} // namespace platform
} // namespace marlo
