#pragma once

// A private stand-in for the user's home and data folders, so that test and benchmark runs never
// read or write the real settings, presets or MIDI-learn files. Plain C++: the unit tests, the
// host tests and the benchmarks each include it.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace testing_support
{
/** Makes a fresh folder in $TMPDIR (by default /tmp) and points HOME, XDG_DATA_HOME,
    XDG_CONFIG_HOME and XDG_CACHE_HOME into it, and Mesa's shader cache too (Mesa finds the home
    folder through the password database, not HOME, when no cache variable is set); removes the
    folder with everything in it when destroyed. */
class PrivateHome
{
public:
    explicit PrivateHome (const char* prefix)
    {
        const char* tmp = std::getenv ("TMPDIR");
        std::string pattern = std::string (tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
        if (::mkdtemp (pattern.data()) == nullptr)
            return;

        folder = pattern;
        ::setenv ("HOME", folder.c_str(), 1);
        ::setenv ("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
        ::setenv ("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
        ::setenv ("XDG_CACHE_HOME", (folder + "/cache").c_str(), 1);
        for (const char* mesaCache : { "MESA_SHADER_CACHE_DIR", "MESA_GLSL_CACHE_DIR" })
            ::setenv (mesaCache, (folder + "/cache/mesa_shader_cache").c_str(), 1);
    }

    ~PrivateHome()
    {
        if (! folder.empty())
        {
            std::error_code ignored;
            std::filesystem::remove_all (folder, ignored);
        }
    }

    PrivateHome (const PrivateHome&) = delete;
    PrivateHome& operator= (const PrivateHome&) = delete;

    /** The folder's path; empty when no folder could be made. */
    const std::string& path() const { return folder; }

private:
    std::string folder;
};

/** Writes a maker-wide settings file with the news switched off into a private home, so the
    plug-ins and processors of a run that cannot point their news fetcher elsewhere (host tests,
    benchmarks) never reach the network. False when it cannot be written. */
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
