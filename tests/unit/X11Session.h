#pragma once

// The tests' own connection to the X display (the one DISPLAY names, e.g. Xvfb's): finds a
// program's window by its title, asks it to close as a window manager would, and captures the
// screen. Plain C++ (Xlib's names clash with the framework's), so it includes no framework header.

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support
{
class X11Session
{
public:
    /** Connects, and creates the window-manager protocol's atoms on the server: open a session
        before starting a program whose windows it should close. Makes X errors in this process
        harmless (see tolerateXErrors), as the windows it looks at are other programs'. */
    X11Session();
    ~X11Session();

    /** True when the display took the connection. */
    bool isOpen() const noexcept { return display != nullptr; }

    /** The first shown top-level window with this title that the process pid made (its
        _NET_WM_PID; other tests may show windows of the same title at the same time) and that
        has at least the given size, waiting up to timeoutMs for it and looking every pollMs; 0
        when none. */
    unsigned long waitForWindow (const std::string& title, long pid, int timeoutMs, int pollMs = 50,
                                 int minimumWidth = 0, int minimumHeight = 0);

    /** True while such a window exists. */
    bool hasWindow (const std::string& title, long pid);

    /** Sends the window the close request (WM_DELETE_WINDOW) that a window manager sends when
        its close button is clicked. */
    bool requestClose (unsigned long window);

    /** Sends a window the press or the release of a key, named as X names it ("a", "semicolon"),
        without modifiers, as the server delivers a key to the window that has the focus (the
        event is addressed to the window, so it arrives whichever window holds the focus). */
    bool sendKey (unsigned long window, const std::string& keyName, bool down);

    /** A picture of the screen: width x height pixels, three bytes (red, green, blue) each. */
    struct Picture
    {
        int width = 0, height = 0;
        std::vector<std::uint8_t> rgb;
    };

    /** The whole screen as it is now (empty when it cannot be read). */
    Picture captureScreen();

    /** Where a window lies on the screen; false when that cannot be asked. */
    bool windowArea (unsigned long window, int& x, int& y, int& width, int& height);

    /** A hash of the screen's pixels in each square tile of an area, row by row (empty when
        they cannot be read): the same pixels give the same values, so two signatures tell how
        much of the area differs (for watching when a drawing is complete). */
    std::vector<std::uint32_t> areaSignature (int x, int y, int width, int height, int tileSize);

    /** Moves the pointer to a point of the screen (out of the way of hover effects). */
    void movePointer (int x, int y);

    X11Session (const X11Session&) = delete;
    X11Session& operator= (const X11Session&) = delete;

private:
    unsigned long findWindow (const std::string& title, long pid, int minimumWidth = 0, int minimumHeight = 0);

    void* display = nullptr;
    unsigned long keyTime = 1;
};
} // namespace testing_support
