#pragma once

#include <JuceHeader.h>

#include "widgets/MarloBubble.h"

#include <array>
#include <memory>

/**
    The About card: a rounded 240 x 360 panel centred in the editor window with the logo, the
    product name, the version, four credits and the maker's line. The window adds it as a hidden
    child that covers the whole window (so clicks beside the panel reach it) and the options
    menu's About item calls show, which fades it in over 35 ms.

    Any click outside the logo strip closes it (a snapshot fades out, the component hides at
    once); a click on the speech bubble only hides the bubble. Clicks on the logo strip are
    counted: the 4th shows the bubble, the 6th, 8th, 10th, 38th and 42nd change its text. Every
    show starts the counting again.

    No product logo exists: the maker's logo stands in the logo strip. Message thread only.
*/
class AboutWindow : public juce::Component
{
public:
    AboutWindow();
    ~AboutWindow() override;

    /** Lays the panel out, fades in, restarts the click counting and hides the bubble. */
    void show();

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr int panelWidth = 240;
    static constexpr int panelHeight = 360;
    static constexpr int fadeMilliseconds = 35;
    /** The logo strip's rows relative to the panel, both borders included. */
    static constexpr int stripTop = 11;
    static constexpr int stripBottom = 59;

    static constexpr const char* firstBubbleText = "You are uncommonly curious!";
    /** The texts that replace the bubble's, at the 6th, 8th, 10th, 38th and 42nd strip click. */
    static constexpr std::array<const char*, 5> laterBubbleTexts {
        "Still here? There is nothing more to find.",
        "Really, there is nothing more.",
        "Not even a secret sound.",
        "Thirty-eight clicks. Impressive.",
        "Forty-two. Now go and make music!",
    };

    juce::Rectangle<int> getPanelBounds() const { return { panelX, panelY, panelWidth, panelHeight }; }
    int getStripClickCount() const noexcept { return stripClicks; }
    marlo::MarloBubble& getBubble() noexcept { return bubble; }
    const juce::Label& getLabel (int index) const { return labels[(size_t) index]; }
    static constexpr int numLabels = 11;

private:
    void layoutContent();
    void close();

    std::unique_ptr<juce::Drawable> logo;
    std::array<juce::Label, numLabels> labels;
    marlo::MarloBubble bubble { 0.99f };
    juce::ComponentAnimator animator;
    int panelX = 1, panelY = 1;
    int outsideClicks = 0;
    int outsideClicksToClose = 1;
    int stripClicks = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutWindow)
};
