#include "PlatformLauncher.h"

#if JUCE_LINUX || JUCE_BSD
 #include <cerrno>
 #include <csignal>
 #include <cstdlib>
 #include <fcntl.h>
 #include <poll.h>
 #include <string>
 #include <sys/resource.h>
 #include <sys/stat.h>
 #include <sys/syscall.h>
 #include <sys/wait.h>
 #include <unistd.h>

extern char** environ;
#endif

namespace marlo
{
namespace
{
constexpr int maxAddressLength = 4096;

/** The characters that RFC 3986 allows in an address without escaping, and the "%" of an
    escape. Everything else (spaces, quotes, back-quotes, backslashes, control characters,
    non-ASCII) makes the address unacceptable. */
bool isAddressCharacter (juce::juce_wchar c) noexcept
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;

    return c != 0 && juce::CharPointer_ASCII ("-._~:/?#[]@!$&'()*+,;=%").indexOf (c) >= 0;
}
} // namespace

bool PlatformLauncher::isOpenableWebAddress (const juce::String& address)
{
    if (address.length() > maxAddressLength)
        return false;

    juce::String rest;

    if (address.startsWithIgnoreCase ("https://"))
        rest = address.substring (8);
    else if (address.startsWithIgnoreCase ("http://"))
        rest = address.substring (7);
    else
        return false;

    const auto host = rest.upToFirstOccurrenceOf ("/", false, false)
                          .upToFirstOccurrenceOf ("?", false, false)
                          .upToFirstOccurrenceOf ("#", false, false);

    if (host.isEmpty() || host.startsWithChar (':') || host.startsWithChar ('@'))
        return false;

    for (auto p = address.getCharPointer(); ! p.isEmpty(); ++p)
        if (! isAddressCharacter (*p))
            return false;

    return true;
}

#if JUCE_LINUX || JUCE_BSD

namespace
{
/** The first regular, executable file of that name in an absolute folder of PATH (the search
    that execvp makes, without the current folder that an empty or relative entry names). */
std::string findProgramOnPath (const char* name)
{
    const char* variable = std::getenv ("PATH");
    const std::string path = (variable != nullptr && variable[0] != 0) ? variable : "/usr/local/bin:/usr/bin:/bin";

    std::string::size_type start = 0;

    while (start <= path.size())
    {
        auto end = path.find (':', start);
        if (end == std::string::npos)
            end = path.size();

        const auto folder = path.substr (start, end - start);
        start = end + 1;

        if (folder.empty() || folder[0] != '/')
            continue;

        const auto candidate = folder + "/" + name;
        struct stat info {};

        if (::stat (candidate.c_str(), &info) == 0 && S_ISREG (info.st_mode) && ::access (candidate.c_str(), X_OK) == 0)
            return candidate;
    }

    return {};
}

/** Marks every descriptor from 3 up as close-on-exec, so the started program inherits none of
    the host's files, devices and sockets. Only async-signal-safe calls: it runs between fork and
    exec. */
void closeInheritedDescriptorsOnExec (int highestDescriptor) noexcept
{
   #if defined (SYS_close_range)
    constexpr unsigned int closeRangeCloexec = 1u << 2;   // CLOSE_RANGE_CLOEXEC

    if (::syscall (SYS_close_range, 3u, ~0u, closeRangeCloexec) == 0)
        return;
   #endif

    for (int fd = 3; fd <= highestDescriptor; ++fd)
        ::fcntl (fd, F_SETFD, FD_CLOEXEC);
}

/** Starts the program with one argument in a process that is not our child; true when the
    program image was started. */
bool startDetached (const std::string& program, const std::string& argument)
{
    // Everything the children need is made before the fork: after it, only async-signal-safe
    // calls are allowed (the host has other threads).
    const std::string programName = "xdg-open";
    char* const arguments[] = { const_cast<char*> (programName.c_str()), const_cast<char*> (argument.c_str()), nullptr };
    char** const environment = environ;

    struct rlimit limit {};
    int highestDescriptor = 1023;
    if (::getrlimit (RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        highestDescriptor = (int) juce::jmin ((rlim_t) 65535, limit.rlim_cur);

    // The started process reports a failed exec through this pipe; a successful exec closes it.
    int report[2] = { -1, -1 };
    if (::pipe2 (report, O_CLOEXEC) != 0)
        return false;

    const pid_t goBetween = ::fork();

    if (goBetween < 0)
    {
        ::close (report[0]);
        ::close (report[1]);
        return false;
    }

    if (goBetween == 0)
    {
        const pid_t started = ::fork();

        if (started == 0)
        {
            ::setsid();

            sigset_t none;
            ::sigemptyset (&none);
            ::sigprocmask (SIG_SETMASK, &none, nullptr);
            ::signal (SIGPIPE, SIG_DFL);

            ::close (report[0]);
            closeInheritedDescriptorsOnExec (highestDescriptor);
            ::execve (program.c_str(), arguments, environment);

            const int error = errno;
            [[maybe_unused]] const auto written = ::write (report[1], &error, sizeof (error));
            ::_exit (127);
        }

        if (started < 0)
        {
            const int error = errno;
            [[maybe_unused]] const auto written = ::write (report[1], &error, sizeof (error));
        }

        ::_exit (0);
    }

    ::close (report[1]);

    // The go-between exits at once; xdg-open is adopted by the system, which reaps it.
    int status = 0;
    while (::waitpid (goBetween, &status, 0) < 0 && errno == EINTR) {}

    // Until the exec: a word means it failed, the end of the pipe that it started. Another
    // thread of the host that forks meanwhile may hold the pipe open, hence the time limit.
    bool started = true;
    pollfd waiting { report[0], POLLIN, 0 };
    int ready = 0;

    do
        ready = ::poll (&waiting, 1, 2000);
    while (ready < 0 && errno == EINTR);

    if (ready > 0)
    {
        int error = 0;
        ssize_t bytes = 0;

        do
            bytes = ::read (report[0], &error, sizeof (error));
        while (bytes < 0 && errno == EINTR);

        started = bytes == 0;
    }

    ::close (report[0]);
    return started;
}

bool openWithDesktop (const juce::String& argument)
{
    const auto program = findProgramOnPath ("xdg-open");

    if (program.empty())
        return false;

    return startDetached (program, argument.toStdString());
}
} // namespace

bool PlatformLauncher::openWebAddress (const juce::String& address)
{
    return isOpenableWebAddress (address) && openWithDesktop (address);
}

bool PlatformLauncher::revealFolder (const juce::File& folder)
{
    // A File always holds an absolute path; an argument that starts with "/" is never taken
    // for an option.
    if (folder == juce::File() || ! folder.isDirectory())
        return false;

    return openWithDesktop (folder.getFullPathName());
}

#else

bool PlatformLauncher::openWebAddress (const juce::String& address)
{
    return isOpenableWebAddress (address) && juce::URL (address).launchInDefaultBrowser();
}

bool PlatformLauncher::revealFolder (const juce::File& folder)
{
    if (folder == juce::File() || ! folder.isDirectory())
        return false;

    return folder.startAsProcess();
}

#endif
} // namespace marlo
