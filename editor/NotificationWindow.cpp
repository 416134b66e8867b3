/*
 * Dims the whole editor and draws a rounded panel hanging from the anchor point, with a viewport
 * onto the entry list. setAnchor and showPanel both run resized, which derives the panel's place
 * from the anchor and sizes the viewport and the list. Before that, showPanel picks the height,
 * the drawn width and the scroll bars from the entry count.
 */
#include "NotificationWindow.h"

#include "platform/PlatformLauncher.h"

namespace marlo
{
NotificationWindow::NotificationWindow()
    : openLink (&NotificationWindow::openOrShowAddress)
{
    // Reads openLink at click time, so replacing it later still reaches entries already in the
    // list.
    list.openLink = [this] (const juce::String& link)
    {
        if (openLink != nullptr)
            openLink (link);
    };

    setAlwaysOnTop (true);
}

NotificationWindow::~NotificationWindow()
{
    animator.cancelAllAnimations (false);
}

void NotificationWindow::openOrShowAddress (const juce::String& address)
{
    if (PlatformLauncher::openWebAddress (address))
        return;

    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, "Notifications",
                                            "The address could not be opened in a browser:\n\n" + address);
}

void NotificationWindow::addEntry (const juce::String& title, const juce::String& text, const juce::String& link,
                                   const juce::String& type)
{
    list.addEntry (title, text, link, type);
}

void NotificationWindow::addRecords (const std::vector<NotificationRecord>& records)
{
    for (const auto& record : records)
        addEntry (record.title, record.text, record.link, record.type);
}

void NotificationWindow::clearEntries()
{
    list.clearEntries();
}

juce::Point<int> NotificationWindow::anchorForButton (juce::Rectangle<int> buttonBounds)
{
    // A button at (1000, 10) gives the anchor (1019, 13), so resized puts the panel at x 719, y
    // 37.
    return buttonBounds.getPosition() + juce::Point<int> (19, 3);
}

void NotificationWindow::setAnchor (juce::Point<int> anchor)
{
    anchorX = anchor.x;
    anchorY = anchor.y;
    resized();
}

void NotificationWindow::showPanel()
{
    const int n = list.getNumEntries();
    // One entry gives a height of 66; two or more give 130, room for two 64-unit entries, with
    // scrolling from three on. With up to two entries the drawn panel is 10 units narrower.
    widthAllowance = n <= 2 ? -10 : 0;
    panelHeight = n <= 1 ? 66 : 130;
    viewport.setScrollBarsShown (n > 2, false);

    resized();
    viewport.setViewPosition (0, 0);
    repaint();

    animator.fadeIn (this, fadeMilliseconds);
    clickCount = 0;
    clicksToClose = 1;
}

juce::Rectangle<float> NotificationWindow::getDrawnPanelBounds() const
{
    return { (float) panelX + 0.5f, (float) panelY + 0.5f, (float) (panelWidth + widthAllowance - 1), (float) (panelHeight - 1) };
}

void NotificationWindow::resized()
{
    panelX = anchorX - panelWidth;
    panelY = anchorY + 24;

    addAndMakeVisible (viewport);
    viewport.setBounds (panelX + 4, panelY + 4, panelWidth - 6, panelHeight - 8);
    viewport.setScrollBarThickness (12);

    // 300 - 18 = 282 wide, inside the 294-wide viewport.
    list.setSize (panelWidth - 18, NotificationList::entryHeight * list.getNumEntries());
    viewport.setViewedComponent (&list, false);
}

void NotificationWindow::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0x73));

    const auto panel = getDrawnPanelBounds();
    g.setColour (juce::Colour (0xf2d2d2d2));
    g.fillRoundedRectangle (panel, 9.0f);
    g.setColour (juce::Colour (0x73969696));
    g.drawRoundedRectangle (panel, 9.0f, 1.0f);
}

void NotificationWindow::mouseDown (const juce::MouseEvent&)
{
    // With clicksToClose at 1, the first press fades the panel out; showPanel resets both
    // counters.
    if (++clickCount < clicksToClose)
        return;

    if (getAlpha() > 0.0f)
        animator.fadeOut (this, fadeMilliseconds);
}
} // namespace marlo
