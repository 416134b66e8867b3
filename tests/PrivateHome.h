#pragma once

// A private stand-in for the user's home and data folders, so that test and benchmark runs never
// read or write the real settings, presets or MIDI-learn files. Plain C++: the unit tests, the
// host tests and the benchmarks each include it.

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace testing_support
{
/** Makes a fresh folder under /tmp and points HOME, XDG_DATA_HOME and XDG_CONFIG_HOME into it.
    Returns its path (empty when no folder could be made). */
inline std::string usePrivateHome (const char* prefix)
{
    std::string pattern = std::string ("/tmp/") + prefix + "-XXXXXX";
    if (::mkdtemp (pattern.data()) == nullptr)
        return {};

    ::setenv ("HOME", pattern.c_str(), 1);
    ::setenv ("XDG_DATA_HOME", (pattern + "/data").c_str(), 1);
    ::setenv ("XDG_CONFIG_HOME", (pattern + "/config").c_str(), 1);
    return pattern;
}
} // namespace testing_support
