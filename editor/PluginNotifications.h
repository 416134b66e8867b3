#pragma once

#include <JuceHeader.h>

namespace marlo
{
/** Placeholder of the news fetcher thread. */
class PluginNotifications
{
public:
    PluginNotifications() = default;

    /** Starts fetching the news feed when the news option is on. */
    void start() {}

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginNotifications)
};
} // namespace marlo
