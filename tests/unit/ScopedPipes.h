#pragma once

#include <JuceHeader.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace testing_support
{
/**
    Named pipes (FIFOs) made in place of files, and a watchdog over them.

    A reader that opens one of the pipes waits for a writer for ever. So that a test of such a
    reader ends either way, the watchdog opens every pipe for writing (and closes it again) once
    the grace time has passed: a blocked reader then reads an empty file and goes on, and
    readerWasBlocked() tells the test that this happened. (A reader that merely looks at a pipe
    without waiting holds it open for a moment too; the grace time is long enough that a test
    which never blocks ends before the watchdog starts to look.) The pipes are removed with the
    object.
*/
class ScopedPipes
{
public:
    explicit ScopedPipes (std::chrono::milliseconds graceTime = std::chrono::seconds (60))
        : grace (graceTime)
    {
    }

    ~ScopedPipes()
    {
        stop();

        for (const auto& pipe : pipes)
            pipe.deleteFile();
    }

    /** Makes a pipe at the path (its folder is created); false when that fails. */
    bool make (const juce::File& path)
    {
        if (! path.getParentDirectory().createDirectory().wasOk() || ::mkfifo (path.getFullPathName().toRawUTF8(), 0644) != 0)
            return false;

        pipes.add (path);
        return true;
    }

    /** Starts the watchdog's clock; call it just before the reads under test. */
    void startWatching()
    {
        stop();
        stopping = false;
        watchdog = std::thread ([this]
        {
            const auto deadline = std::chrono::steady_clock::now() + grace;

            while (! stopping.load())
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (20));

                if (std::chrono::steady_clock::now() < deadline)
                    continue;

                for (const auto& pipe : pipes)
                {
                    // Opening for writing without waiting succeeds only while a reader has the
                    // pipe open, that is, while one is blocked on it.
                    const int fd = ::open (pipe.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);

                    if (fd >= 0)
                    {
                        blocked = true;
                        ::close (fd);
                    }
                }
            }
        });
    }

    /** Stops the watchdog; true when a reader had blocked on a pipe and was released. */
    bool readerWasBlocked()
    {
        stop();
        return blocked.load();
    }

private:
    void stop()
    {
        stopping = true;

        if (watchdog.joinable())
            watchdog.join();
    }

    const std::chrono::milliseconds grace;
    juce::Array<juce::File> pipes;
    std::thread watchdog;
    std::atomic<bool> stopping { false }, blocked { false };

    JUCE_DECLARE_NON_COPYABLE (ScopedPipes)
};
} // namespace testing_support
