/*
 * Bridges SIGTERM and SIGINT to the message loop on Linux and BSD through a self-pipe. The handler
 * writes one byte into a non-blocking pipe, and the event loop's callback drains the pipe and
 * calls the stored callback. The pipe ends and the previous handlers are file-level statics, so
 * only one instance at a time can own them.
 */
#include "QuitSignals.h"

#if JUCE_LINUX || JUCE_BSD
 #include <cerrno>
 #include <csignal>
 #include <fcntl.h>
 #include <unistd.h>
#endif

namespace marlo
{
#if JUCE_LINUX || JUCE_BSD

namespace
{
int pipeEnds[2] = { -1, -1 };
struct sigaction previousTerm {}, previousInt {};

extern "C" void noteQuitSignal (int)
{
    // Only async-signal-safe calls here.
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write (pipeEnds[1], &byte, 1);
    errno = savedErrno;
}

void closePipe()
{
    for (auto& end : pipeEnds)
    {
        if (end >= 0)
            ::close (end);
        end = -1;
    }
}
} // namespace

QuitSignals::QuitSignals (std::function<void()> onQuitRequest)
    : callback (std::move (onQuitRequest))
{
    // A pipe that is already open means another instance is active, so this one stays inactive.
    if (pipeEnds[0] >= 0 || ::pipe2 (pipeEnds, O_NONBLOCK | O_CLOEXEC) != 0)
        return;

    juce::LinuxEventLoop::registerFdCallback (pipeEnds[0], [this] (int fd)
    {
        char bytes[64];
        // Draining every byte first turns several quick signals into one callback; the
        // non-blocking read ends the loop once the pipe is empty.
        while (::read (fd, bytes, sizeof (bytes)) > 0) {}

        if (callback)
            callback();
    });

    struct sigaction action {};
    action.sa_handler = noteQuitSignal;
    sigemptyset (&action.sa_mask);
    // SA_RESTART lets system calls that the signal interrupts resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;

    if (::sigaction (SIGTERM, &action, &previousTerm) != 0 || ::sigaction (SIGINT, &action, &previousInt) != 0)
    {
        ::sigaction (SIGTERM, &previousTerm, nullptr);
        juce::LinuxEventLoop::unregisterFdCallback (pipeEnds[0]);
        closePipe();
        return;
    }

    active = true;
}

QuitSignals::~QuitSignals()
{
    if (! active)
        return;

    ::sigaction (SIGTERM, &previousTerm, nullptr);
    ::sigaction (SIGINT, &previousInt, nullptr);
    juce::LinuxEventLoop::unregisterFdCallback (pipeEnds[0]);
    closePipe();
}

#else

QuitSignals::QuitSignals (std::function<void()> onQuitRequest)
    : callback (std::move (onQuitRequest))
{
}

QuitSignals::~QuitSignals() = default;

#endif
} // namespace marlo
