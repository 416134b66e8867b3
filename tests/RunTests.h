#pragma once

// The body of every test program's main: the tests run with JUCE's message system up, after
// whatever set-up the program needs once JUCE is there, and JUCE's singletons go before exit.

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

namespace testing_support
{
template <typename SetUp>
int runTestsWithJuce (int& argc, char** argv, SetUp&& setUpWithJuce)
{
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        setUpWithJuce();
        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
        juce::DeletedAtShutdown::deleteAll();
    }
    return result;
}

inline int runTestsWithJuce (int& argc, char** argv)
{
    return runTestsWithJuce (argc, argv, [] {});
}
} // namespace testing_support
