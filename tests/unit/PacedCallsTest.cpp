// Polling paced by a window's vertical blanks: off screen a timer at the interval makes the calls;
// on screen they ride on the window's blanks with no timer of their own faster than the watch,
// still about one per interval; when the window goes the timer takes over again.

#include "MessagePump.h"
#include "XErrorTolerance.h"
#include "widgets/PacedCalls.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <vector>

using testing_support::pumpFor;
using testing_support::pumpUntil;

namespace
{
struct Counted
{
    explicit Counted (juce::Component& owner) : calls (owner, [this] { times.push_back (juce::Time::getMillisecondCounterHiRes()); }) {}

    /** Calls during a stretch of the message loop. */
    int countOver (int milliseconds)
    {
        const auto before = times.size();
        pumpFor (milliseconds);
        return (int) (times.size() - before);
    }

    std::vector<double> times;
    marlo::PacedCalls calls;
};

struct PacedPolling : ::testing::Test
{
    PacedPolling()
    {
        testing_support::tolerateXErrors();
        window.setSize (200, 100);
    }
    ~PacedPolling() override
    {
        if (window.isOnDesktop())
            window.removeFromDesktop();
    }
    void show()
    {
        window.setVisible (true);
        window.addToDesktop (0);
    }

    juce::Component window;
    juce::Component child; // the polling component sits inside the window, as the keyboard does
};
} // namespace

TEST_F (PacedPolling, OffScreenATimerAtTheIntervalMakesTheCalls)
{
    window.addAndMakeVisible (child);
    Counted counted (child);
    counted.calls.start (50);
    EXPECT_TRUE (counted.calls.isRunning());
    EXPECT_EQ (counted.calls.getIntervalMs(), 50);

    const int calls = counted.countOver (600);
    EXPECT_FALSE (counted.calls.isRidingVerticalBlanks());
    EXPECT_EQ (counted.calls.getTimerIntervalMs(), 50);
    EXPECT_GE (calls, 8);
    EXPECT_LE (calls, 13);

    counted.calls.stop();
    EXPECT_FALSE (counted.calls.isRunning());
    EXPECT_EQ (counted.countOver (200), 0);
}

TEST_F (PacedPolling, OnScreenTheCallsRideTheBlanksAtTheSamePace)
{
    window.addAndMakeVisible (child);
    show();
    Counted counted (child);
    counted.calls.start (55);

    ASSERT_TRUE (pumpUntil ([&] { return counted.calls.isRidingVerticalBlanks(); }, 2000));
    // No timer of its own beyond the slow watch: the blanks run anyway.
    EXPECT_EQ (counted.calls.getTimerIntervalMs(), marlo::PacedCalls::watchIntervalMs);

    const auto first = counted.times.size();
    const int calls = counted.countOver (1100);
    EXPECT_GE (calls, 16); // 1100 / 55 = 20, less what a loaded machine holds back
    EXPECT_LE (calls, 21);
    for (size_t i = first + 1; i < counted.times.size(); ++i)
        EXPECT_GE (counted.times[i] - counted.times[i - 1], 20.0) << "calls come no faster than the blanks allow";
    EXPECT_TRUE (counted.calls.isRidingVerticalBlanks());
}

TEST_F (PacedPolling, WhenTheWindowGoesTheTimerTakesOver)
{
    window.addAndMakeVisible (child);
    show();
    Counted counted (child);
    counted.calls.start (50);
    ASSERT_TRUE (pumpUntil ([&] { return counted.calls.isRidingVerticalBlanks(); }, 2000));

    window.removeFromDesktop();
    // The watch sees the blanks gone within its interval, then the calls go on at the interval.
    ASSERT_TRUE (pumpUntil ([&] { return ! counted.calls.isRidingVerticalBlanks(); }, 3000));
    EXPECT_EQ (counted.calls.getTimerIntervalMs(), 50);
    EXPECT_GE (counted.countOver (500), 6);

    // Back on screen, the blanks carry the calls again.
    show();
    ASSERT_TRUE (pumpUntil ([&] { return counted.calls.isRidingVerticalBlanks(); }, 2000));
    EXPECT_GE (counted.countOver (500), 6);
}
