#pragma once

#include <JuceHeader.h>

/**
    The detents of a knob whose parameter, while synced to the host's tempo, selects one of a
    number of note divisions: division d covers the values v with divisionOf (v) == d, roughly
    [d / (n - 1), (d + 1) / (n - 1)) for n divisions, the last one only the end of the range.

    The knob gets one detent per division, in the middle of its interval (the last at 1), and
    snaps every value to the detent of the division that the parameter's own map gives it, so
    every division can be reached, none is reached twice, and a value from the host shows the
    division that sounds. The parameter's map is not changed: stored projects keep their sound.
*/
class SyncedRateDetents
{
public:
    using DivisionMap = int (*) (float value) noexcept;

    SyncedRateDetents (int numberOfDivisions, DivisionMap map);

    int getNumDivisions() const noexcept { return numDivisions; }

    /** The detent value of a division (clamped to the divisions there are). */
    double detentFor (int division) const noexcept;

    /** The detent of the division a value falls in. */
    double snap (double value) const noexcept;

    /** A knob range of 0..1 that snaps as above; its interval, three quarters of a division, is
        the smallest step of a mouse-wheel turn, so each step moves exactly one division. */
    juce::NormalisableRange<double> createRange() const;

private:
    int numDivisions;
    DivisionMap divisionOf;
};
