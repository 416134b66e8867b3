/*
 * Answers the standalone program's system questions. On Linux and BSD it finds the settings folder
 * from XDG_CONFIG_HOME or HOME. It tests the X display by loading libX11 at run time and opening a
 * connection. Elsewhere it uses the framework's application-data folder and always allows windows.
 */
#include "StandalonePlatform.h"

#if JUCE_LINUX || JUCE_BSD
 #include <cstdlib>
 #include <dlfcn.h>
#endif

namespace marlo
{
#if JUCE_LINUX || JUCE_BSD

juce::File StandalonePlatform::getUserSettingsFolder()
{
    // The XDG rule: a relative or empty value is ignored.
    if (const char* config = std::getenv ("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/')
        return juce::File (juce::String::fromUTF8 (config));

    // A HOME that is unset or relative gives an empty File rather than a folder relative to the
    // working directory.
    if (const char* home = std::getenv ("HOME"); home != nullptr && home[0] == '/')
        return juce::File (juce::String::fromUTF8 (home)).getChildFile (".config");

    return {};
}

bool StandalonePlatform::canShowWindows (juce::String& reason)
{
    const char* display = std::getenv ("DISPLAY");

    if (display == nullptr || display[0] == 0)
    {
        reason = "no X display is set (the DISPLAY variable is empty)";
        return false;
    }

    // The framework loads the X library at run time as well; it is asked here, before any window
    // exists, whether the display takes a connection.
    void* library = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);

    if (library == nullptr)
    {
        reason = "the X library (libX11.so.6) cannot be loaded";
        return false;
    }

    using OpenDisplay = void* (*) (const char*);
    using CloseDisplay = int (*) (void*);
    // Both functions are looked up by name, so the program needs no link-time dependency on the X
    // library. A missing symbol counts as no connection.
    auto openDisplay = reinterpret_cast<OpenDisplay> (::dlsym (library, "XOpenDisplay"));
    auto closeDisplay = reinterpret_cast<CloseDisplay> (::dlsym (library, "XCloseDisplay"));

    bool connected = false;

    if (openDisplay != nullptr && closeDisplay != nullptr)
    {
        // A null name makes XOpenDisplay use the DISPLAY variable checked above. The connection is
        // closed at once, since only its success matters.
        if (void* connection = openDisplay (nullptr))
        {
            connected = true;
            closeDisplay (connection);
        }
    }

    ::dlclose (library);

    if (! connected)
        reason = "the X display \"" + juce::String::fromUTF8 (display) + "\" cannot be opened";

    return connected;
}

#else

juce::File StandalonePlatform::getUserSettingsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
}

bool StandalonePlatform::canShowWindows (juce::String&)
{
    return true;
}

#endif
} // namespace marlo
