/*
 * Turns a parameter's own division map into knob detents. detentFor gives each division the middle
 * of its interval, snap sends a clamped value through the map and returns that division's detent,
 * and createRange builds a linear 0..1 knob range that uses snap as its snapping function.
 */
#include "SyncedRateDetents.h"

SyncedRateDetents::SyncedRateDetents (int numberOfDivisions, DivisionMap map)
    : numDivisions (juce::jmax (2, numberOfDivisions)), divisionOf (map)
{
}

double SyncedRateDetents::detentFor (int division) const noexcept
{
    const int last = numDivisions - 1;
    division = juce::jlimit (0, last, division);
    // With 5 divisions last is 4: division 1 gives 1.5 / 4 = 0.375, and division 4 gives 1.0.
    return division == last ? 1.0 : ((double) division + 0.5) / (double) last;
}

double SyncedRateDetents::snap (double value) const noexcept
{
    // The clamp keeps the map's input inside 0..1, whatever the knob passes in.
    return detentFor (divisionOf ((float) juce::jlimit (0.0, 1.0, value)));
}

juce::NormalisableRange<double> SyncedRateDetents::createRange() const
{
    // The snap lambda holds its own copy of these detents, so the range keeps working after this
    // object is gone.
    juce::NormalisableRange<double> range (0.0, 1.0,
                                           [] (double start, double end, double proportion) { return start + (end - start) * proportion; },
                                           [] (double start, double end, double value) { return (value - start) / (end - start); },
                                           [detents = *this] (double, double, double value) { return detents.snap (value); });
    // With 5 divisions each division spans 0.25 and the interval is 0.1875.
    range.interval = 0.75 / (double) (numDivisions - 1);
    return range;
}
