#pragma once

#include <JuceHeader.h>

namespace marlo
{
/** Placeholder of the in-house look-and-feel. */
class MarloLookAndFeel : public juce::LookAndFeel_V4
{
public:
    MarloLookAndFeel() = default;
};
} // namespace marlo
