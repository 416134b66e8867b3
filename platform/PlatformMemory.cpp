#include "platform/PlatformMemory.h"

#if defined (__GLIBC__)
 #include <malloc.h>
#endif

namespace marlo
{
namespace platform
{
void returnFreedMemoryToSystem() noexcept
{
   #if defined (__GLIBC__)
    malloc_trim (0);
   #endif
}
} // namespace platform
} // namespace marlo
