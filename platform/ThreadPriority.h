#pragma once

namespace marlo
{
namespace platform
{
enum class ThreadPriorityResult
{
    realtime,       ///< the thread now runs with real-time scheduling
    highestNormal,  ///< real-time was refused; the thread runs at the highest normal priority allowed
    unchanged       ///< neither could be raised
};

/**
    Raises the calling thread to real-time scheduling where the system allows it, otherwise to the
    highest normal priority it may take. Called by a thread on itself, once, when it starts.
*/
ThreadPriorityResult raiseCurrentThreadPriority() noexcept;
} // namespace platform
} // namespace marlo
