#pragma once

// A private stand-in for the user's home and data folders, so that test and benchmark runs never
// read or write the real settings, presets or MIDI-learn files. Plain C++: the unit tests, the
// host tests and the benchmarks each include it.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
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

/** Writes a maker-wide settings file with the news switched off into the private home made by
    usePrivateHome, so the plug-ins and processors of a run that cannot point their news fetcher
    elsewhere (host tests, benchmarks) never reach the network. False when it cannot be written. */
inline bool switchNewsOff (const std::string& home)
{
    std::string folder = home;
    for (const char* level : { "/data", "/Velkmoor", "/Settings" })
    {
        folder += level;
        if (::mkdir (folder.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }

    std::FILE* file = std::fopen ((folder + "/Velkmoor.vks").c_str(), "wb");
    if (file == nullptr)
        return false;

    const char text[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<VELKMOOR_GLOBAL_SETTINGS VK-pn1=\"0\"/>\r\n";
    const bool written = std::fwrite (text, 1, sizeof (text) - 1, file) == sizeof (text) - 1;
    return std::fclose (file) == 0 && written;
}
} // namespace testing_support
