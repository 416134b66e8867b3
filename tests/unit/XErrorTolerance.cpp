// Hosts install an X error handler of their own; a test binary has none, and Xlib's default
// handler ends the process at the first error. Without a window manager on the virtual display
// the framework asks for window-manager properties that do not exist and gets such errors.
// No framework header here: its names clash with the X headers'.

#include "XErrorTolerance.h"

#include <X11/Xlib.h>

namespace
{
int ignoreError (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

namespace testing_support
{
void tolerateXErrors()
{
    XSetErrorHandler (ignoreError);
}
} // namespace testing_support
