#pragma once

#include <JuceHeader.h>

namespace marlo
{
/**
    The small red badge on the top bar's notifications button with the news fetcher's new-item
    count. It draws nothing for a count of 0 or less and lets every click through to the button
    beneath it.
*/
class MarloTopNotificationAmount : public juce::Component
{
public:
    MarloTopNotificationAmount();
    ~MarloTopNotificationAmount() override;

    /** Keeps the position, becomes 11 x 16 and shows the count. */
    void setAmount (int newAmount);
    int getAmount() const noexcept { return amount; }

    /** Where the top bar puts the badge for a notifications button with these bounds:
        (x + 12, y - 3, 10, 20). */
    static juce::Rectangle<int> boundsForButton (juce::Rectangle<int> buttonBounds);

    void paint (juce::Graphics&) override;

    static constexpr juce::uint32 fillColour = 0xffe74f47;
    static constexpr juce::uint32 textColour = 0xfff2f2f2;

private:
    int cornerSize = 1;
    int amount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarloTopNotificationAmount)
};
} // namespace marlo
