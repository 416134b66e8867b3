/*
 * Replaces the global allocation functions so that each call adds one to a process-wide count, but
 * only while the calling thread's flag is set. A ScopedAllocationCount resets the count and sets
 * the flag for its own thread when it is constructed, and clears the flag when it is destroyed.
 * count() reads the shared total, so a scope begun on another thread also resets it. Each replaced
 * new takes its memory from malloc or aligned_alloc, and that is why each delete form ends in
 * std::free.
 */
#include "AllocationCounter.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
// Because the flag is thread_local, allocations on a thread with no live scope are not counted,
// even while a scope lives on another thread.
thread_local bool countAllocations = false;
std::atomic<long> allocationCount { 0 };

void noteAllocation()
{
    // Relaxed order is enough: only the total is read, and nothing else is ordered by it.
    if (countAllocations)
        allocationCount.fetch_add (1, std::memory_order_relaxed);
}
} // namespace

namespace testing_support
{
ScopedAllocationCount::ScopedAllocationCount()
{
    allocationCount = 0;
    countAllocations = true;
}

ScopedAllocationCount::~ScopedAllocationCount()
{
    countAllocations = false;
}

long ScopedAllocationCount::count() const
{
    return allocationCount.load();
}
} // namespace testing_support

void* operator new (std::size_t size)
{
    noteAllocation();
    // A request for zero bytes asks malloc for one byte, so a zero-size new gets its own non-null
    // pointer unless malloc fails.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    noteAllocation();
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return std::malloc (size == 0 ? 1 : size);
}

void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return std::malloc (size == 0 ? 1 : size);
}

void* operator new (std::size_t size, std::align_val_t alignment)
{
    noteAllocation();
    // Rounds the size up to a multiple of the alignment, which aligned_alloc requires. For
    // example, size 10 with alignment 64 gives (10 + 63) / 64 * 64 = 64.
    const auto a = std::max ((std::size_t) alignment, sizeof (void*));
    if (void* p = std::aligned_alloc (a, (size + a - 1) / a * a))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size, std::align_val_t alignment)
{
    return operator new (size, alignment);
}

// The C allocator too: the framework allocates some things (a MIDI message longer than eight
// bytes, for one) with malloc, which the operators above never see. glibc lets a program replace
// malloc and still reach its own; the sanitizers bring their own allocator instead.
#if defined (__GLIBC__) && ! defined (__SANITIZE_ADDRESS__) && ! defined (__SANITIZE_THREAD__)
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);

void* malloc (std::size_t size) noexcept
{
    noteAllocation();
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size) noexcept
{
    noteAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* p, std::size_t size) noexcept
{
    noteAllocation();
    return __libc_realloc (p, size);
}
}
#endif

// Each form frees with std::free and ignores the size and alignment, since the replaced new forms
// take memory from malloc or aligned_alloc.
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
