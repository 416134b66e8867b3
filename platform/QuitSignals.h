#pragma once

#include <JuceHeader.h>

#include <functional>

namespace marlo
{
/**
    Turns the system's requests to end the program (on Linux the signals SIGTERM and SIGINT) into
    a call on the message thread, so the program can save and quit in order instead of dying.

    The signal handler only writes one byte into a pipe; the message loop watches the pipe and
    calls onQuitRequest for each batch of signals. One object at a time; its destructor puts the
    previous handlers back. Elsewhere than Linux the object does nothing (Windows asks a program
    to quit through its windows, which the framework passes on as a quit request).
*/
class QuitSignals
{
public:
    explicit QuitSignals (std::function<void()> onQuitRequest);
    ~QuitSignals();

    /** True when the handlers are installed. */
    bool isActive() const noexcept { return active; }

private:
    std::function<void()> callback;
    bool active = false;

    JUCE_DECLARE_NON_COPYABLE (QuitSignals)
};
} // namespace marlo
