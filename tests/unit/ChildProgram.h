#pragma once

// Starts a program as a child process with an environment of the test's choosing, its output
// written to a file, and waits for it (with a time limit) or signals it.

#include <JuceHeader.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace testing_support
{
class ChildProgram
{
public:
    /** Environment changes: a value replaces the variable, nullopt removes it. */
    using Environment = std::map<std::string, std::optional<std::string>>;

    /** Starts the program; isRunning() tells whether that worked. Its standard output and error
        go to outputFile. */
    ChildProgram (const std::string& path, const Environment& changes, const juce::File& outputFile);

    /** Kills the program if it still runs. */
    ~ChildProgram();

    bool isRunning();

    /** The process id (-1 when the program did not start). */
    long processId() const noexcept { return (long) pid; }

    /** Sends a signal; false when the program is gone. */
    bool sendSignal (int signalNumber);

    /** Waits up to timeoutMs for the program to end; its exit code, or nothing when it is still
        running (or was ended by a signal, then signalNumber says which). */
    std::optional<int> waitForExit (int timeoutMs);

    /** The signal that ended the program, 0 if none. */
    int endedBySignal() const noexcept { return terminatingSignal; }

    /** The program's peak resident memory in kB so far (VmHWM), -1 when unknown. */
    long peakMemoryKb() const;

    /** What the program printed. */
    juce::String output() const { return outputFile.loadFileAsString(); }

    ChildProgram (const ChildProgram&) = delete;
    ChildProgram& operator= (const ChildProgram&) = delete;

private:
    pid_t pid = -1;
    bool exited = false;
    int exitCode = -1;
    int terminatingSignal = 0;
    juce::File outputFile;
};
} // namespace testing_support
