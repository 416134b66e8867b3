#pragma once

#include <JuceHeader.h>

#include <functional>

namespace marlo
{
/**
    Calls a function on the message thread about every interval, for a component that polls what
    it shows (parameters, the keyboard's notes).

    While the component is in a window on screen the calls ride on that window's vertical blanks.
    The framework runs those anyway and dispatches the window's repaints right after them, so the
    polling adds no wake-up of its own, and whatever a call repaints shows in the frame it would
    have shown in had a timer made the call: the next one after the call was due. The calls come
    at the first vertical blank at or after each due time; due times advance by the interval, so
    they keep its average whatever the display's rate. A slow timer keeps watch meanwhile.

    Without a window, or while its vertical blanks do not come, a timer at the interval makes the
    calls, as a plain timer would.

    Message thread only.
*/
class PacedCalls : private juce::Timer
{
public:
    PacedCalls (juce::Component& owner, std::function<void()> call);
    ~PacedCalls() override;

    /** Starts (or restarts) the calls, the first one an interval from now. */
    void start (int intervalMs);
    void stop();

    bool isRunning() const noexcept { return intervalMs > 0; }
    int getIntervalMs() const noexcept { return intervalMs; }

    /** True while the calls come from the window's vertical blanks (the timer only keeps watch). */
    bool isRidingVerticalBlanks() const noexcept { return riding; }
    /** The timer's own interval: the calls' interval, or the watch's while riding the blanks. */
    int getTimerIntervalMs() const noexcept { return getTimerInterval(); }

    /** How long the timer lets vertical blanks stay away before it makes the calls itself. */
    static constexpr double staleAfterMs = 100.0;
    static constexpr int watchIntervalMs = 1000;

private:
    void onVerticalBlank();
    void timerCallback() override;
    void callAndAdvance (double now);

    juce::Component& owner;
    std::function<void()> call;
    juce::VBlankAttachment attachment;
    int intervalMs = 0;
    double dueMs = 0.0;
    double lastBlankMs = 0.0;
    bool riding = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PacedCalls)
};
} // namespace marlo
