#pragma once

#include <JuceHeader.h>

#include "NotificationList.h"
#include "PluginNotifications.h"

#include <functional>
#include <vector>

namespace marlo
{
/**
    The notification panel: a full-window overlay (the editor window adds it hidden, sized to
    the whole 1100 x 715 window) that dims the editor and shows a small rounded panel hanging
    below the top bar's notifications button, with a scrolling list of entries.

    The top bar places it with setAnchor (anchorForButton (button bounds)); its notifications
    button empties it, adds the records (or a notice entry of type NotificationEntry::noticeType
    with link "#") and calls showPanel, which fades it in. A click on the overlay outside the
    list fades it out; a click on an entry with a link opens the link and leaves the panel open.

    Links are opened through openLink: by default through the platform launcher (http and https
    only), with a message box naming the address when nothing can be started. Tests replace it.
*/
class NotificationWindow : public juce::Component
{
public:
    NotificationWindow();
    ~NotificationWindow() override;

    void addEntry (const juce::String& title, const juce::String& text, const juce::String& link,
                   const juce::String& type);
    /** addEntry for each record, in order. */
    void addRecords (const std::vector<NotificationRecord>& records);
    void clearEntries();

    /** Lays the panel out for the current number of entries and fades it in. */
    void showPanel();

    /** The point under the notifications button: the panel's top-right corner lies 24 units
        below it. Lays the panel out again. */
    void setAnchor (juce::Point<int> anchor);
    /** The anchor for a notifications button with these bounds: its position + (19, 3). */
    static juce::Point<int> anchorForButton (juce::Rectangle<int> buttonBounds);

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** The panel's rectangle in the window (before the width allowance). */
    juce::Rectangle<int> getPanelBounds() const { return { panelX, panelY, panelWidth, panelHeight }; }
    /** The rounded rectangle that paint fills and outlines. */
    juce::Rectangle<float> getDrawnPanelBounds() const;

    NotificationList& getList() noexcept { return list; }
    juce::Viewport& getViewport() noexcept { return viewport; }

    /** Opens a link of an entry; set before entries are added. */
    std::function<void (const juce::String&)> openLink;

    /** Opens the address through the platform launcher; when that fails, a message box shows
        the address so the user can open it by hand. */
    static void openOrShowAddress (const juce::String& address);

    static constexpr int fadeMilliseconds = 35;

private:
    juce::ComponentAnimator animator;
    juce::Viewport viewport;
    NotificationList list;
    int panelWidth = 300;
    int panelHeight = 72;
    int widthAllowance = 0;
    int panelX = 0, panelY = 0;
    int clickCount = 0;
    int clicksToClose = 1;
    int anchorX = 0, anchorY = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NotificationWindow)
};
} // namespace marlo
