/*
 * Builds and runs the About card, a rounded panel centred in this component with a logo, eleven
 * labels and a speech bubble. show lays the panel out again through resized, fades in and resets
 * the click counters. mouseDown sorts each click into three cases: the logo strip, the bubble, or
 * anywhere else. Strip clicks are counted to reveal and retitle the bubble, and any other click
 * closes the card behind a fading snapshot. All layout offsets are relative to the panel and get
 * shifted by panelX and panelY.
 */
#include "AboutWindow.h"

#include <BinaryData.h>

namespace
{
// One label's place and font: y and height in pixels from the panel's top, bold or plain, and font
// height.
struct LabelRow
{
    int y;
    int height;
    bool bold;
    float fontHeight;
};

// Product name, version line, four pairs of credit lines (bold heading, plain credit) and the
// maker's line, top to bottom; y relative to the panel.
constexpr std::array<LabelRow, AboutWindow::numLabels> labelRows { {
    { 73, 20, true, 16.0f },
    { 93, 20, false, 12.0f },
    { 125, 22, true, 14.0f }, { 141, 22, false, 14.0f },
    { 170, 22, true, 14.0f }, { 186, 22, false, 14.0f },
    { 215, 22, true, 14.0f }, { 231, 22, false, 14.0f },
    { 260, 22, true, 14.0f }, { 276, 22, false, 14.0f },
    { 308, 42, false, 14.0f },
} };

// Same order as labelRows: layoutContent reads both with one index, so each list needs numLabels
// entries.
juce::StringArray labelTexts()
{
    return {
        "Brelix",
        juce::String ("Version ") + JucePlugin_VersionString + " (" + "64-bit" + ")",
        "Sound engine", "Velkmoor sound team",
        "Interface", "Velkmoor design team",
        "Typeface", "Open Sans, Apache License 2.0",
        "Framework", "JUCE 7",
        "Velkmoor\nInstruments for musicians",
    };
}

// Bubble bounds relative to the panel, moved by panelX and panelY in layoutContent.
const juce::Rectangle<int> bubbleArea { 15, 78, 210, 38 };
} // namespace

AboutWindow::AboutWindow()
{
    for (auto& label : labels)
    {
        // Labels ignore clicks, so a click on one reaches this component's mouseDown.
        label.setJustificationType (juce::Justification::centred);
        label.setInterceptsMouseClicks (false, false);
        addAndMakeVisible (label);
    }

    bubble.setFont (juce::Font (14.0f));
    addChildComponent (bubble);
    // Clicks on the bubble reach mouseDown as well.
    bubble.addMouseListener (this, true);

    setAlwaysOnTop (true);
}

AboutWindow::~AboutWindow()
{
    bubble.removeMouseListener (this);
    animator.cancelAllAnimations (false);
}

void AboutWindow::show()
{
    // Centres the panel for the current size before fading in.
    resized();
    animator.fadeIn (this, fadeMilliseconds);
    // With one click allowed, the first outside click closes the card.
    outsideClicksToClose = 1;
    outsideClicks = 0;
    stripClicks = 0;
    // A bubble left showing goes at once, without a fading snapshot over the new panel.
    bubble.hide();
    bubble.finishFade();
}

void AboutWindow::resized()
{
    // Example: a width of 1100 gives panelX = (1100 - 240) / 2 = 430.
    panelX = (getWidth() - panelWidth) / 2;
    panelY = (getHeight() - panelHeight) / 2;
    layoutContent();
}

void AboutWindow::layoutContent()
{
    const auto textColour = findColour (juce::Label::textColourId);

    logo = juce::Drawable::createFromImageData (BinaryData::velkmoorlogo_svg, (size_t) BinaryData::velkmoorlogo_svgSize);
    if (logo != nullptr)
    {
        // Recolours the black logo to the label text colour so both match.
        logo->replaceColour (juce::Colours::black, textColour);
        logo->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (*logo);
        logo->setTransformToFit (juce::Rectangle<float> ((float) panelX, (float) (panelY + stripTop), (float) panelWidth, 48.0f),
                                 juce::RectanglePlacement::centred);
    }

    const auto texts = labelTexts();
    for (size_t i = 0; i < labels.size(); ++i)
    {
        const auto& row = labelRows[i];
        auto& label = labels[i];
        label.setFont (juce::Font (row.fontHeight, row.bold ? juce::Font::bold : juce::Font::plain));
        label.setText (texts[(int) i], juce::dontSendNotification);
        label.setBounds (panelX, panelY + row.y, panelWidth, row.height);
    }

    bubble.setBounds (bubbleArea.translated (panelX, panelY));
    // Every layout resets the bubble text, so a resize drops any later text.
    bubble.setText (firstBubbleText);
    // The logo is added after the bubble, so the bubble must be raised above it.
    bubble.toFront (false);
}

void AboutWindow::paint (juce::Graphics& g)
{
    const juce::Rectangle<float> area ((float) panelX + 1.0f, (float) panelY + 1.0f, (float) panelWidth - 2.0f,
                                       (float) panelHeight - 2.0f);
    g.setColour (juce::Colour (0xf2d2d2d2));
    g.fillRoundedRectangle (area, 9.0f);
    g.setColour (juce::Colour (0x73969696));
    g.drawRoundedRectangle (area, 9.0f, 1.0f);
}

void AboutWindow::mouseDown (const juce::MouseEvent& e)
{
    const auto at = e.getEventRelativeTo (this).getPosition();

    // Both borders count: with panelY = 1, rows 12 to 60 hit the strip.
    if (at.x >= panelX && at.x <= panelX + panelWidth && at.y >= panelY + stripTop && at.y <= panelY + stripBottom)
    {
        ++stripClicks;

        if (stripClicks == 4)
        {
            bubble.show();
            return;
        }

        // Counts past 42 change nothing, and the bubble is only shown at the 4th click.
        constexpr std::array<int, 5> textChanges { 6, 8, 10, 38, 42 };
        for (size_t i = 0; i < textChanges.size(); ++i)
            if (stripClicks == textChanges[i])
                bubble.setText (laterBubbleTexts[i]);
        return;
    }

    // Bubble clicks arrive through the mouse listener added in the constructor.
    if (e.eventComponent == &bubble || bubble.isParentOf (e.eventComponent))
    {
        bubble.hide();
        return;
    }

    // A fully transparent card does not close, though the click still counts.
    if (++outsideClicks >= outsideClicksToClose && getAlpha() > 0.0f)
        close();
}

void AboutWindow::close()
{
    // The snapshot that fades needs a parent to live in.
    if (isVisible() && getParentComponent() != nullptr)
        animator.animateComponent (this, getBounds(), 0.0f, fadeMilliseconds, true, 1.0, 1.0);
    setVisible (false);
}
