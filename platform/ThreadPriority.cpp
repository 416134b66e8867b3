#include "platform/ThreadPriority.h"

#include <juce_core/juce_core.h>

#if JUCE_WINDOWS
 #include <windows.h>
#elif JUCE_LINUX || JUCE_BSD
 #include <cerrno>
 #include <pthread.h>
 #include <sched.h>
 #include <sys/resource.h>
 #include <sys/syscall.h>
 #include <unistd.h>
#endif

namespace marlo
{
namespace platform
{
ThreadPriorityResult raiseCurrentThreadPriority() noexcept
{
   #if JUCE_WINDOWS
    if (SetThreadPriority (GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL))
        return ThreadPriorityResult::realtime;

    if (SetThreadPriority (GetCurrentThread(), THREAD_PRIORITY_HIGHEST))
        return ThreadPriorityResult::highestNormal;

    return ThreadPriorityResult::unchanged;
   #elif JUCE_LINUX || JUCE_BSD
    // Round-robin real-time scheduling in the middle of the range: above every normal thread,
    // below the audio threads that audio servers run near the top of it.
    const int lowest = sched_get_priority_min (SCHED_RR);
    const int highest = sched_get_priority_max (SCHED_RR);

    if (lowest >= 0 && highest >= lowest)
    {
        sched_param param {};
        param.sched_priority = lowest + (highest - lowest) / 2;

        if (pthread_setschedparam (pthread_self(), SCHED_RR, &param) == 0)
            return ThreadPriorityResult::realtime;
    }

    // Otherwise the lowest nice value this thread may take (the limit set by RLIMIT_NICE).
    const auto tid = (id_t) ::syscall (SYS_gettid);
    errno = 0;
    const int niceNow = ::getpriority (PRIO_PROCESS, tid);

    if (errno != 0)
        return ThreadPriorityResult::unchanged;

    for (int nice = -20; nice < niceNow; ++nice)
        if (::setpriority (PRIO_PROCESS, tid, nice) == 0)
            return ThreadPriorityResult::highestNormal;

    return ThreadPriorityResult::unchanged;
   #else
    return ThreadPriorityResult::unchanged;
   #endif
}
} // namespace platform
} // namespace marlo
