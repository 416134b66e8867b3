#include "platform/OpenGLSupport.h"

// Only the platform macros: the framework's names would clash with the X headers'.
#include <juce_core/system/juce_TargetPlatform.h>

#if JUCE_LINUX || JUCE_BSD
 #include <GL/glx.h>
 #include <X11/Xlib.h>
#endif

namespace marlo
{
namespace platform
{
namespace
{
#if JUCE_LINUX || JUCE_BSD
/** Asks the X server through a connection of our own, so the framework's is never disturbed. */
bool probeDisplay()
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;

    bool usable = false;
    int errorBase = 0, eventBase = 0;

    if (glXQueryExtension (display, &errorBase, &eventBase))
    {
        const int attributes[] = {
            GLX_RENDER_TYPE, GLX_RGBA_BIT,
            GLX_DOUBLEBUFFER, True,
            GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_ALPHA_SIZE, 8,
            GLX_DEPTH_SIZE, 16,
            None
        };

        int count = 0;
        if (GLXFBConfig* configs = glXChooseFBConfig (display, DefaultScreen (display), attributes, &count))
        {
            if (count > 0)
            {
                if (GLXContext context = glXCreateNewContext (display, configs[0], GLX_RGBA_TYPE, nullptr, True))
                {
                    usable = true;
                    glXDestroyContext (display, context);
                }
            }
            XFree (configs);
        }
    }

    XCloseDisplay (display);
    return usable;
}
#endif
} // namespace

bool canCreateOpenGLContext()
{
   #if JUCE_LINUX || JUCE_BSD
    static const bool usable = probeDisplay();
    return usable;
   #else
    // Elsewhere the framework's own context creation is trusted.
    return true;
   #endif
}
} // namespace platform
} // namespace marlo
