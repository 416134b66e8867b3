#pragma once

#include <JuceHeader.h>

namespace marlo
{
/**
    The system services that only the standalone program needs: where a user's program settings
    live, and whether windows can be shown at all.
*/
struct StandalonePlatform
{
    /** The folder that holds the maker's folder of program settings: on Linux $XDG_CONFIG_HOME
        when it is an absolute path, else $HOME/.config; on Windows the user's application-data
        folder. An empty File when the system gives none. */
    static juce::File getUserSettingsFolder();

    /** True when the program can open windows. On Linux that needs an X display that accepts a
        connection; on false, reason says what is missing. */
    static bool canShowWindows (juce::String& reason);
};
} // namespace marlo
