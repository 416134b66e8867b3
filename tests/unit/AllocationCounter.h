#pragma once

// Counts heap allocations made on one thread. The test binary replaces the global operator new
// (AllocationCounter.cpp): while a ScopedAllocationCount lives, every allocation made on the
// thread that created it is counted.

namespace testing_support
{
class ScopedAllocationCount
{
public:
    ScopedAllocationCount();
    ~ScopedAllocationCount();

    /** Allocations made on this thread since construction. */
    long count() const;

    ScopedAllocationCount (const ScopedAllocationCount&) = delete;
    ScopedAllocationCount& operator= (const ScopedAllocationCount&) = delete;
};
} // namespace testing_support
