#pragma once

namespace testing_support
{
/** Makes X errors harmless for the rest of the process, as a host's own handler does. */
void tolerateXErrors();
} // namespace testing_support
