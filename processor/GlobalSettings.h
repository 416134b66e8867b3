#pragma once

#include <JuceHeader.h>

namespace marlo
{
/** Placeholder of the reader and writer of the settings files. */
class GlobalSettings
{
public:
    GlobalSettings() = default;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlobalSettings)
};
} // namespace marlo
