#pragma once

namespace marlo
{
namespace platform
{
/**
    Whether the display can give the editor an OpenGL context of the framework's default pixel
    format (8 bits per colour and alpha, a 16-bit depth buffer, double-buffered). The framework
    attaches a context without asking and, on some systems, fails badly when none can be made;
    the editor asks this first and draws through the normal renderer when the answer is no.

    Message thread. The first answer is kept for the life of the process.
*/
bool canCreateOpenGLContext();
} // namespace platform
} // namespace marlo
