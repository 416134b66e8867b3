/*
 * setAmount resizes the badge to 11 x 16 at its current position and repaints it; paint fills a
 * rounded rectangle inset by 1 and centres the number in the area inset by 2.
 */
#include "MarloTopNotificationAmount.h"

#include "widgets/MarloLookAndFeel.h"

namespace marlo
{
MarloTopNotificationAmount::MarloTopNotificationAmount()
{
    setInterceptsMouseClicks (false, false);
}

MarloTopNotificationAmount::~MarloTopNotificationAmount() = default;

juce::Rectangle<int> MarloTopNotificationAmount::boundsForButton (juce::Rectangle<int> buttonBounds)
{
    return { buttonBounds.getX() + 12, buttonBounds.getY() - 3, 10, 20 };
}

void MarloTopNotificationAmount::setAmount (int newAmount)
{
    // Replaces the size that boundsForButton gave: 10 x 20 becomes 11 x 16, while x and y stay.
    setBounds (getX(), getY(), 11, 16);
    amount = newAmount;
    repaint();
}

void MarloTopNotificationAmount::paint (juce::Graphics& g)
{
    if (amount <= 0)
        return;

    const int w = getWidth(), h = getHeight();

    g.setColour (juce::Colour (fillColour));
    // jmax keeps the sizes at 0 or more for a badge narrower or lower than 2 units.
    g.fillRoundedRectangle (1.0f, 1.0f, (float) juce::jmax (0, w - 2), (float) juce::jmax (0, h - 2), (float) cornerSize);

    g.setColour (juce::Colour (textColour));
    g.setFont (juce::Font (MarloLookAndFeel::getRegularTypeface()).withHeight (12.0f));
    g.drawText (juce::String (amount), juce::Rectangle<int> (2, 2, juce::jmax (0, w - 4), juce::jmax (0, h - 4)),
                juce::Justification::centred, true);
}
} // namespace marlo
