#pragma once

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
} // namespace platform
} // namespace marlo
