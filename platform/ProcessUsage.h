#pragma once

#include <cstdint>

namespace marlo
{
namespace platform
{
/**
    What the running process costs the machine, for the benchmarks that load plug-ins the way a
    host does. Plain C++ (no JUCE), so that a host program with its own JUCE configuration can
    compile it on its own.
*/
struct ProcessUsage
{
    /** Memory of the process resident now, in bytes; -1 where the system does not tell. */
    static std::int64_t residentBytes() noexcept;

    /** The most memory the process has had resident so far, in bytes; -1 where unknown. */
    static std::int64_t peakResidentBytes() noexcept;

    /** CPU time of all of the process's threads so far, in seconds; -1 where unknown. */
    static double cpuSeconds() noexcept;

    /** A monotonic clock, in seconds. */
    static double wallSeconds() noexcept;

    /** Keeps the whole process on one processor (counted from 0); false when refused. */
    static bool pinToProcessor (int processor) noexcept;

    /** The number of processors the process may run on (at least 1). */
    static int availableProcessors() noexcept;
};
} // namespace platform
} // namespace marlo
