#pragma once

#include <JuceHeader.h>

#include <memory>

/** Placeholder of the process-wide store of interface images. */
class SharedData
{
public:
    SharedData() = default;

    /** The process-wide instance, created on first use and shared by every processor and editor. */
    static std::shared_ptr<SharedData> getSharedInstance();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SharedData)
};
