/*
 * Returns memory to the system. On glibc it trims freed heap memory. On Unix-like systems large
 * blocks are anonymous mappings, and munmap hands their pages back at once. Elsewhere calloc and
 * free are used.
 */
#include "platform/PlatformMemory.h"

#include <cstdlib>

#if defined (__GLIBC__)
 #include <malloc.h>
#endif

#if defined (__unix__) || defined (__APPLE__)
 #include <sys/mman.h>
#endif

namespace marlo
{
namespace platform
{
void returnFreedMemoryToSystem() noexcept
{
   #if defined (__GLIBC__)
    malloc_trim (0);
   #endif
}

void* allocatePages (std::size_t bytes) noexcept
{
    if (bytes == 0)
        return nullptr;
   #if defined (__unix__) || defined (__APPLE__)
    // MAP_POPULATE has the pages faulted in now, and anonymous mappings start zero-filled, just as
    // calloc's blocks do.
    void* block = mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
   #else
    return std::calloc (bytes, 1);
   #endif
}

void releasePages (void* block, std::size_t bytes) noexcept
{
    if (block == nullptr)
        return;
   #if defined (__unix__) || defined (__APPLE__)
    munmap (block, bytes);
   #else
    (void) bytes;
    std::free (block);
   #endif
}
} // namespace platform
} // namespace marlo
