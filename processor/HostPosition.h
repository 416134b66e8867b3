#pragma once

#include <JuceHeader.h>

/**
    The host's transport as the instrument uses it, made safe before any use: a tempo that is not
    finite or outside 1..999 bpm counts as 120, a position that is not finite counts as 0, and loop
    points that are not finite, or an end not after the start, turn the loop off. Negative positions
    (pre-roll) are kept; their users wrap them with floor.
*/
struct HostPosition
{
    double ppq = 0.0;
    double bpm = 120.0;
    bool playing = false;
    bool looping = false;
    double loopStart = 0.0;
    double loopEnd = 0.0;

    /** Nothing when the host gives no position. */
    static juce::Optional<HostPosition> from (juce::AudioPlayHead* playHead);
    static HostPosition from (const juce::AudioPlayHead::PositionInfo& info);
};
