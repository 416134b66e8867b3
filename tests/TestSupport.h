#pragma once

#include <JuceHeader.h>

namespace testing_support
{
/** The private folder that stands in for the user's home and data folders during a test run. */
juce::File testHomeFolder();

/** Removes everything below the test data folder, so a test starts without settings or presets. */
void clearTestDataFolder();
} // namespace testing_support
