/*
 * Reads the process's memory and CPU figures from the system and reports -1 where it cannot. On
 * Windows they come from the process counters and times, on Linux from /proc/self/status and the
 * process CPU clock. It can also pin the calling thread to one processor and count the processors
 * the process may use.
 */
#include "platform/ProcessUsage.h"

#include <chrono>
#include <thread>

#if defined (_WIN32)
 #define NOMINMAX
 #include <windows.h>
 #include <psapi.h>
#elif defined (__linux__)
 #include <cstdio>
 #include <cstring>
 #include <ctime>
 #include <sched.h>
 #include <sys/resource.h>
 #include <unistd.h>
#endif

namespace marlo
{
namespace platform
{
#if defined (__linux__)
namespace
{
/** A "VmXXX:   1234 kB" line of /proc/self/status, in bytes. */
std::int64_t statusField (const char* name) noexcept
{
    // The file is read again on each call, so the figures are current; when it cannot be opened
    // the result is -1.
    std::FILE* file = std::fopen ("/proc/self/status", "r");
    if (file == nullptr)
        return -1;

    std::int64_t bytes = -1;
    char line[256];
    const auto length = std::strlen (name);
    while (std::fgets (line, sizeof (line), file) != nullptr)
    {
        // The name must be followed at once by ':', so a field whose name merely starts with the
        // same letters is not taken.
        if (std::strncmp (line, name, length) == 0 && line[length] == ':')
        {
            long long kilobytes = 0;
            // The kernel gives the figure in kB, so "VmRSS:   2048 kB" gives 2048 * 1024 = 2097152
            // bytes. A field that is found but cannot be parsed stays -1.
            if (std::sscanf (line + length + 1, "%lld", &kilobytes) == 1)
                bytes = (std::int64_t) kilobytes * 1024;
            break;
        }
    }
    std::fclose (file);
    return bytes;
}
} // namespace
#endif

std::int64_t ProcessUsage::residentBytes() noexcept
{
   #if defined (_WIN32)
    PROCESS_MEMORY_COUNTERS counters {};
    if (GetProcessMemoryInfo (GetCurrentProcess(), &counters, sizeof (counters)))
        return (std::int64_t) counters.WorkingSetSize;
    return -1;
   #elif defined (__linux__)
    return statusField ("VmRSS");
   #else
    return -1;
   #endif
}

std::int64_t ProcessUsage::peakResidentBytes() noexcept
{
   #if defined (_WIN32)
    PROCESS_MEMORY_COUNTERS counters {};
    if (GetProcessMemoryInfo (GetCurrentProcess(), &counters, sizeof (counters)))
        return (std::int64_t) counters.PeakWorkingSetSize;
    return -1;
   #elif defined (__linux__)
    return statusField ("VmHWM");
   #else
    return -1;
   #endif
}

double ProcessUsage::cpuSeconds() noexcept
{
   #if defined (_WIN32)
    FILETIME created, exited, kernel, user;
    if (! GetProcessTimes (GetCurrentProcess(), &created, &exited, &kernel, &user))
        return -1.0;
    auto ticks = [] (const FILETIME& t) { return ((std::uint64_t) t.dwHighDateTime << 32) | t.dwLowDateTime; };
    // FILETIME counts 100-nanosecond ticks, hence the factor 1e-7: 25,000,000 ticks of kernel plus
    // user time give 2.5 seconds.
    return (double) (ticks (kernel) + ticks (user)) * 1.0e-7;
   #elif defined (__linux__)
    timespec t {};
    if (clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t) != 0)
        return -1.0;
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
   #else
    return -1.0;
   #endif
}

double ProcessUsage::wallSeconds() noexcept
{
    using namespace std::chrono;
    // steady_clock's epoch is unspecified, so only the difference between two calls means
    // anything.
    return duration<double> (steady_clock::now().time_since_epoch()).count();
}

bool ProcessUsage::pinToProcessor (int processor) noexcept
{
    if (processor < 0)
        return false;

   #if defined (_WIN32)
    // The affinity mask has one bit per processor, so processors 0 to 63 are accepted where
    // DWORD_PTR has 64 bits.
    if (processor >= (int) (sizeof (DWORD_PTR) * 8))
        return false;
    return SetProcessAffinityMask (GetCurrentProcess(), (DWORD_PTR) 1 << processor) != 0;
   #elif defined (__linux__)
    // CPU_SET with a number at or beyond CPU_SETSIZE would write outside the set.
    if (processor >= CPU_SETSIZE)
        return false;
    cpu_set_t set;
    CPU_ZERO (&set);
    CPU_SET (processor, &set);
    // Process id 0 pins only the calling thread; threads started later inherit it. The callers
    // pin before they load anything.
    return sched_setaffinity (0, sizeof (set), &set) == 0;
   #else
    return false;
   #endif
}

int ProcessUsage::availableProcessors() noexcept
{
   #if defined (__linux__)
    cpu_set_t set;
    CPU_ZERO (&set);
    // The affinity mask can allow fewer processors than the machine has. If the call fails or
    // counts none, hardware_concurrency is used instead, and 1 when that reports 0.
    if (sched_getaffinity (0, sizeof (set), &set) == 0)
    {
        const int count = CPU_COUNT (&set);
        if (count > 0)
            return count;
    }
   #endif
    const auto count = (int) std::thread::hardware_concurrency();
    return count > 0 ? count : 1;
}
} // namespace platform
} // namespace marlo
