#pragma once

#include <cstring>

namespace marlo
{
/** Whether one step of the per-sample glide value += (target - value) * coefficient leaves the
    value as it is, to the bit. Then every further step does too: the glide is at rest, and a
    block can take the value as a constant. */
inline bool glideStepLeaves (float value, float target, float coefficient) noexcept
{
    const float next = value + (target - value) * coefficient;
    return std::memcmp (&next, &value, sizeof (float)) == 0;
}
} // namespace marlo
