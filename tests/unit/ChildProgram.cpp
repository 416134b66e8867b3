/*
 * Starts a program with posix_spawn, passing the parent's environment with the test's changes
 * applied and sending both standard output and standard error to one file. isRunning polls with
 * waitpid and, once the child is reaped, stores its exit code and signal, which waitForExit, the
 * destructor and peakMemoryKb then rely on. waitForExit checks every 20 ms until the time limit.
 * peakMemoryKb reads the child's /proc status file while it has not yet been reaped.
 */
#include "ChildProgram.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace testing_support
{
ChildProgram::ChildProgram (const std::string& path, const Environment& changes, const juce::File& output)
    : outputFile (output)
{
    std::map<std::string, std::string> variables;

    // Entries without '=' are skipped; the map keeps one value per name, so a later duplicate
    // replaces an earlier one.
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string text (*entry);
        const auto equals = text.find ('=');
        if (equals != std::string::npos)
            variables[text.substr (0, equals)] = text.substr (equals + 1);
    }

    for (const auto& [name, value] : changes)
    {
        if (value.has_value())
            variables[name] = *value;
        else
            variables.erase (name);
    }

    std::vector<std::string> texts;
    for (const auto& [name, value] : variables)
        texts.push_back (name + "=" + value);

    // envp points into the strings in texts, so texts must stay alive until posix_spawn returns.
    std::vector<char*> envp;
    for (auto& text : texts)
        envp.push_back (text.data());
    envp.push_back (nullptr);

    std::string program = path;
    char* argv[] = { program.data(), nullptr };

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    const auto outputPath = outputFile.getFullPathName().toStdString();
    posix_spawn_file_actions_addopen (&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Order matters: fd 1 must already be open on the file before fd 2 is made a copy of it.
    posix_spawn_file_actions_adddup2 (&actions, 1, 2);

    // A failed spawn leaves pid at -1, so isRunning and sendSignal then return false.
    if (::posix_spawn (&pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0)
        pid = -1;

    posix_spawn_file_actions_destroy (&actions);
}

ChildProgram::~ChildProgram()
{
    if (isRunning())
    {
        ::kill (pid, SIGKILL);
        // Reaping after SIGKILL keeps the killed child from staying a zombie.
        waitForExit (5000);
    }
}

bool ChildProgram::isRunning()
{
    if (pid <= 0 || exited)
        return false;

    int status = 0;
    const auto result = ::waitpid (pid, &status, WNOHANG);

    // A reaped pid cannot be waited for again, so exited caches the outcome for every later call.
    if (result == pid)
    {
        exited = true;
        exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        terminatingSignal = WIFSIGNALED (status) ? WTERMSIG (status) : 0;
        return false;
    }

    return result == 0;
}

bool ChildProgram::sendSignal (int signalNumber)
{
    return isRunning() && ::kill (pid, signalNumber) == 0;
}

std::optional<int> ChildProgram::waitForExit (int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    while (isRunning() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));

    // A timeout and a death by signal both give nullopt; endedBySignal tells them apart.
    if (! exited || terminatingSignal != 0)
        return std::nullopt;

    return exitCode;
}

long ChildProgram::peakMemoryKb() const
{
    if (pid <= 0 || exited)
        return -1;

    const auto status = juce::File ("/proc/" + juce::String (pid) + "/status").loadFileAsString();
    const auto line = status.fromFirstOccurrenceOf ("VmHWM:", false, false).upToFirstOccurrenceOf ("\n", false, false);
    // A line such as "  1234 kB" trims to "1234 kB" and reads as 1234.
    return line.isNotEmpty() ? (long) line.trim().getLargeIntValue() : -1;
}
} // namespace testing_support
