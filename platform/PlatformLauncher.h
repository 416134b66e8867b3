#pragma once

#include <JuceHeader.h>

namespace marlo
{
/**
    Opens web addresses in the user's browser and shows folders in the file manager.

    On Linux both start `xdg-open` with the address or the folder as its one argument (never
    through a shell), in a process of its own that is not a child of the host: the launcher forks
    a short-lived go-between that starts xdg-open and exits at once, so the host never keeps a
    zombie and never waits for a browser that xdg-open may wait for. xdg-open is looked up along
    PATH (absolute entries only). Elsewhere the system's own opening service is used.

    Both return false when they refuse the request or nothing could be started; the caller then
    shows the address or the path to the user instead.
*/
struct PlatformLauncher
{
    /** True for an address that openWebAddress accepts: "http://" or "https://" (any case), a
        host name, and only the characters that an address may hold unescaped. */
    static bool isOpenableWebAddress (const juce::String& address);

    /** Opens an http or https address. */
    static bool openWebAddress (const juce::String& address);

    /** Shows an existing folder (an absolute path that is a folder now). */
    static bool revealFolder (const juce::File& folder);
};
} // namespace marlo
