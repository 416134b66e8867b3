/*
 * Wraps one Xlib connection that tests use to find a top-level window of another process, send it
 * a window-manager close request or synthetic key events, move the pointer, and read back screen
 * pixels. The constructor installs the tolerant error handler before opening the display, then
 * interns the window-manager atoms, so they exist on the server from then on. Every public method
 * checks the display handle first and returns 0, false or an empty result when the connection
 * failed. waitForWindow and hasWindow both go through findWindow. The only other state is the
 * key-event timestamp counter that sendKey advances.
 */
#include "X11Session.h"
#include "XErrorTolerance.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace testing_support
{
namespace
{
// The header keeps the display as void* so it needs no Xlib include; this cast restores the real
// type.
Display* asDisplay (void* d)
{
    return static_cast<Display*> (d);
}

// Copies exactly nitems bytes, so the value need not be null-terminated; the result is empty when
// the window has no name or the request fails.
std::string titleOf (Display* display, Window window)
{
    // The framework writes WM_NAME as UTF8_STRING, which XFetchName does not return.
    XTextProperty property {};
    std::string title;

    if (XGetWMName (display, window, &property) != 0 && property.value != nullptr)
    {
        title.assign (reinterpret_cast<const char*> (property.value), property.nitems);
        // The property buffer is allocated by Xlib and must be released with XFree.
        XFree (property.value);
    }

    return title;
}

// Reads one 32-bit CARDINAL from _NET_WM_PID and returns -1 when the property is absent or is not
// exactly one 32-bit item.
long processOf (Display* display, Window window)
{
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, remaining = 0;
    unsigned char* data = nullptr;
    long pid = -1;

    if (XGetWindowProperty (display, window, XInternAtom (display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                            &type, &format, &items, &remaining, &data) == Success
        && data != nullptr)
    {
        if (format == 32 && items == 1)
            pid = (long) *reinterpret_cast<unsigned long*> (data);
        XFree (data);
    }

    return pid;
}
} // namespace

X11Session::X11Session()
{
    // The session asks about windows of other processes, which may be gone by the time the
    // request arrives: such errors are expected here.
    tolerateXErrors();
    // A null name means the DISPLAY environment variable; on failure this stays null, which isOpen
    // reports and every method checks.
    display = XOpenDisplay (nullptr);

    // A bare X server knows the window-manager protocol's names only once someone creates them
    // (a window manager does); the framework only looks them up, and ignores close requests
    // without them. The session creates them, standing in for the window manager.
    if (display != nullptr)
        for (const char* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "WM_STATE", "WM_CHANGE_STATE" })
            XInternAtom (asDisplay (display), name, False);
}

X11Session::~X11Session()
{
    if (display != nullptr)
        XCloseDisplay (asDisplay (display));
}

// Looks only at the root's direct children, in the order XQueryTree returns them, and stops at the
// first match. The cheap attribute tests come before the two property round trips, so those round
// trips run only for viewable windows that are large enough. A window that vanished fails
// XGetWindowAttributes; the tolerant handler swallows that error and the window is skipped. A pid
// of -1 matches windows with no readable _NET_WM_PID, because processOf returns -1 for them.
unsigned long X11Session::findWindow (const std::string& title, long pid, int minimumWidth, int minimumHeight)
{
    if (display == nullptr)
        return 0;

    auto* d = asDisplay (display);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    unsigned long found = 0;

    if (XQueryTree (d, DefaultRootWindow (d), &root, &parent, &children, &count) != 0)
    {
        for (unsigned int i = 0; i < count && found == 0; ++i)
        {
            XWindowAttributes attributes {};
            if (XGetWindowAttributes (d, children[i], &attributes) != 0 && attributes.map_state == IsViewable
                && attributes.width >= minimumWidth && attributes.height >= minimumHeight && titleOf (d, children[i]) == title && processOf (d, children[i]) == pid)
                found = children[i];
        }

        // The child list belongs to Xlib and is released whether or not a match was found.
        if (children != nullptr)
            XFree (children);
    }

    return found;
}

// Always looks at least once, even when timeoutMs is zero or negative. The deadline is tested only
// after a failed search, so the last search can come up to one pollMs late. For example, with
// timeout 100 and poll 50 it searches at about 0, 50, 100 and possibly 150 ms.
unsigned long X11Session::waitForWindow (const std::string& title, long pid, int timeoutMs, int pollMs,
                                        int minimumWidth, int minimumHeight)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    for (;;)
    {
        if (const auto window = findWindow (title, pid, minimumWidth, minimumHeight))
            return window;

        if (std::chrono::steady_clock::now() > end)
            return 0;

        std::this_thread::sleep_for (std::chrono::milliseconds (pollMs));
    }
}

// Makes a single search with no size minimum and no waiting.
bool X11Session::hasWindow (const std::string& title, long pid)
{
    return findWindow (title, pid) != 0;
}

// Builds the WM_PROTOCOLS client message with the WM_DELETE_WINDOW atom in l[0] and a timestamp in
// l[1]. With an empty event mask, XSendEvent delivers the event to the client that created the
// window. The result only says whether the request was sent, not whether the program closed.
// XFlush pushes it out now, because no later request would flush it.
bool X11Session::requestClose (unsigned long window)
{
    if (display == nullptr || window == 0)
        return false;

    auto* d = asDisplay (display);
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (d, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;

    const bool sent = XSendEvent (d, window, False, NoEventMask, &event) != 0;
    XFlush (d);
    return sent;
}

bool X11Session::sendKey (unsigned long window, const std::string& keyName, bool down)
{
    if (display == nullptr || window == 0)
        return false;

    auto* d = asDisplay (display);
    // An unknown key name gives NoSymbol, and a keysym absent from the keymap gives keycode 0;
    // both end with false.
    const auto keycode = XKeysymToKeycode (d, XStringToKeysym (keyName.c_str()));
    if (keycode == 0)
        return false;

    XEvent event {};
    event.xkey.type = down ? KeyPress : KeyRelease;
    event.xkey.display = d;
    event.xkey.window = window;
    event.xkey.root = DefaultRootWindow (d);
    event.xkey.subwindow = None;
    // Each event a time of its own: a release followed by a press of the same time is how the
    // server reports a held key repeating.
    event.xkey.time = keyTime++;
    // With state 0 no modifier is reported, so the receiver sees the bare key.
    event.xkey.x = event.xkey.y = event.xkey.x_root = event.xkey.y_root = 1;
    event.xkey.state = 0;
    event.xkey.keycode = keycode;
    event.xkey.same_screen = True;

    // The mask matches the event type, so clients that selected key presses or key releases on the
    // window receive it.
    const bool sent = XSendEvent (d, window, False, down ? KeyPressMask : KeyReleaseMask, &event) != 0;
    XFlush (d);
    return sent;
}

// Fetches the whole root window in one request and converts it pixel by pixel to packed RGB,
// row-major. A 1920 x 1080 screen reserves 6,220,800 bytes. When the display is missing or the
// request fails, the Picture is 0 x 0 and empty.
X11Session::Picture X11Session::captureScreen()
{
    if (display == nullptr)
        return {};

    auto* d = asDisplay (display);
    const auto root = DefaultRootWindow (d);
    XWindowAttributes attributes {};

    if (XGetWindowAttributes (d, root, &attributes) == 0)
        return {};

    XImage* shot = XGetImage (d, root, 0, 0, (unsigned int) attributes.width, (unsigned int) attributes.height,
                              AllPlanes, ZPixmap);

    if (shot == nullptr)
        return {};

    Picture picture;
    picture.width = attributes.width;
    picture.height = attributes.height;
    picture.rgb.reserve ((size_t) attributes.width * (size_t) attributes.height * 3);

    for (int y = 0; y < attributes.height; ++y)
    {
        for (int x = 0; x < attributes.width; ++x)
        {
            // A 24-bit true-colour screen (Xvfb's): eight bits per primary.
            const auto value = XGetPixel (shot, x, y);
            picture.rgb.push_back ((std::uint8_t) ((value & shot->red_mask) >> 16));
            picture.rgb.push_back ((std::uint8_t) ((value & shot->green_mask) >> 8));
            picture.rgb.push_back ((std::uint8_t) (value & shot->blue_mask));
        }
    }

    // Frees both the image structure and its pixel buffer.
    XDestroyImage (shot);
    return picture;
}

// Translates the window's own (0,0) into root coordinates, so x and y point inside any border, and
// the width and height from the attributes exclude the border. Once the translation succeeds, x
// and y are already written even if the size test then returns false.
bool X11Session::windowArea (unsigned long window, int& x, int& y, int& width, int& height)
{
    if (display == nullptr || window == 0)
        return false;

    auto* d = asDisplay (display);
    XWindowAttributes attributes {};
    Window child = 0;
    if (XGetWindowAttributes (d, window, &attributes) == 0
        || XTranslateCoordinates (d, window, DefaultRootWindow (d), 0, 0, &x, &y, &child) == 0)
        return false;

    width = attributes.width;
    height = attributes.height;
    return width > 0 && height > 0;
}

// Reads the area in one XGetImage, so an area reaching off the screen makes the request fail and
// the result empty. Tiles are counted with rounded-up division, so edge tiles can be partial. For
// example, width 100, height 50 and tileSize 32 give 4 columns and 2 rows, which is 8 hashes. Each
// hash starts at the FNV offset basis, XORs in each pixel as a 32-bit word and multiplies by the
// FNV prime.
std::vector<std::uint32_t> X11Session::areaSignature (int x, int y, int width, int height, int tileSize)
{
    if (display == nullptr || width <= 0 || height <= 0 || tileSize <= 0)
        return {};

    auto* d = asDisplay (display);
    XImage* shot = XGetImage (d, DefaultRootWindow (d), x, y, (unsigned int) width, (unsigned int) height, AllPlanes, ZPixmap);
    if (shot == nullptr)
        return {};

    // An FNV-1a-like hash over each tile's pixels, a whole pixel at a time (a 24-bit screen has
    // 32 bits per pixel in its images).
    const int columns = (width + tileSize - 1) / tileSize, rows = (height + tileSize - 1) / tileSize;
    std::vector<std::uint32_t> tiles ((size_t) (columns * rows), 2166136261u);
    const int bytesPerPixel = shot->bits_per_pixel / 8;
    for (int row = 0; row < height; ++row)
    {
        // Rows are addressed through bytes_per_line, because image rows may carry padding beyond
        // width times the pixel size.
        const auto* p = reinterpret_cast<const unsigned char*> (shot->data) + (size_t) row * (size_t) shot->bytes_per_line;
        // Row 40 with tileSize 32 falls into tile row 1, so that row's hashes start at index
        // columns.
        auto* tileRow = tiles.data() + (size_t) ((row / tileSize) * columns);
        for (int column = 0; column < width; ++column)
        {
            std::uint32_t pixel = 0;
            // Copies at most four bytes of each pixel, so the word fits the 32-bit hash input.
            std::memcpy (&pixel, p + column * bytesPerPixel, (size_t) std::min (bytesPerPixel, 4));
            auto& hash = tileRow[column / tileSize];
            hash = (hash ^ pixel) * 16777619u;
        }
    }

    XDestroyImage (shot);
    return tiles;
}

// With source None the pointer jumps to absolute root coordinates; the flush makes the move happen
// before the caller continues.
void X11Session::movePointer (int x, int y)
{
    if (display == nullptr)
        return;

    auto* d = asDisplay (display);
    XWarpPointer (d, None, DefaultRootWindow (d), 0, 0, 0, 0, x, y);
    XFlush (d);
}
} // namespace testing_support
