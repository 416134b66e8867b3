#pragma once

#include <JuceHeader.h>

namespace marlo
{
/** Placeholder of the controller-to-parameter map. */
class MidiLearnMap
{
public:
    MidiLearnMap() = default;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiLearnMap)
};
} // namespace marlo
