// The small components around the controls: the clickable label, the message bubble, the loading
// overlay and the rounded boxes, with a picture of a panel that uses them all.

#include "WidgetTestSupport.h"
#include "widgets/LoadingOverlay.h"
#include "widgets/MarloBox.h"
#include "widgets/MarloBubble.h"
#include "widgets/MarloKnob.h"
#include "widgets/MarloLabel.h"
#include "widgets/RoundedBox.h"
#include "widgets/SharedData.h"

using namespace widget_tests;

namespace
{
// Counts change broadcasts. These arrive through the message loop, so tests drain messages before
// reading the count.
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++changes; }
    int changes = 0;
};

juce::Image snapshotOf (juce::Component& c)
{
    // Takes a snapshot at scale 1, so pixel coordinates equal the component's own coordinates.
    return c.createComponentSnapshot (c.getLocalBounds(), false, 1.0f);
}
} // namespace

TEST (MarloLabel, ActsAsALinkOnlyWithAClickFunction)
{
    TestWindow window;
    MarloLabel label ("caption", "Filter");
    window.addAndMakeVisible (label);
    label.setBounds (10, 10, 80, 20);
    Mouse mouse (label);

    // Without onClick, hovering leaves the normal cursor, and a click has no callback to run.
    label.mouseEnter (mouse.event ({ 5.0f, 5.0f }, {}));
    EXPECT_EQ (label.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
    mouse.click ({ 5.0f, 5.0f });

    int clicks = 0;
    label.onClick = [&clicks] { ++clicks; };
    label.mouseEnter (mouse.event ({ 5.0f, 5.0f }, {}));
    EXPECT_EQ (label.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    // Once onClick is set, the pointing hand shows, and a left, a right and a middle click each
    // call it, giving 3.
    for (auto button : { Mouse::left, Mouse::right, juce::ModifierKeys::middleButtonModifier })
        mouse.click ({ 5.0f, 5.0f }, button);
    EXPECT_EQ (clicks, 3);
}

TEST (MarloBubble, HidingSendsAChangeOnlyWhenItWasShowing)
{
    WIDGET_TEST_NEEDS_DISPLAY();
    TestWindow window;
    marlo::MarloBubble bubble (0.99f);
    window.addChildComponent (bubble);
    bubble.setBounds (20, 20, 210, 38);
    ChangeCounter counter;
    bubble.addChangeListener (&counter);

    // Hiding a bubble that was never shown must broadcast nothing.
    bubble.hide();
    drainMessages();
    EXPECT_EQ (counter.changes, 0) << "already transparent";

    bubble.setText ("You are uncommonly curious!");
    bubble.show();
    EXPECT_TRUE (bubble.isVisible());
    // The fade-in runs while messages are pumped. The test waits up to 2000 ms for the alpha to
    // get close to full.
    ASSERT_TRUE (pumpUntil ([&] { return bubble.getAlpha() > 0.98f; }, 2000));
    drainMessages();
    // Showing may itself broadcast, so later counts are measured from this value.
    const int afterShow = counter.changes;

    Mouse (bubble).click ({ 10.0f, 10.0f }); // a click hides it
    // The click hides the bubble at once, even though its alpha then fades over time.
    EXPECT_FALSE (bubble.isVisible());
    drainMessages();
    EXPECT_EQ (counter.changes, afterShow + 1);
    ASSERT_TRUE (pumpUntil ([&] { return bubble.getAlpha() == 0.0f; }, 2000));

    // Once faded to zero, a second hide adds no change.
    bubble.hide();
    drainMessages();
    EXPECT_EQ (counter.changes, afterShow + 1);
    bubble.removeChangeListener (&counter);
}

TEST (LoadingOverlay, DotsCycleAndTheCoverIsTranslucent)
{
    marlo::LoadingOverlay overlay;
    overlay.setSize (400, 200);
    EXPECT_TRUE (overlay.isAlwaysOnTop());

    juce::StringArray seen;
    for (int tick = 0; tick < 5; ++tick)
    {
        // The timer is driven by hand, one step per call. The dots cycle through four states, so
        // the fifth tick is back at ".".
        overlay.timerCallback();
        seen.add (overlay.getDotsText());
    }
    EXPECT_EQ (seen, juce::StringArray ({ ".", "..", "...", "", "." }));

    const auto image = snapshotOf (overlay);
    const auto cover = image.getPixelAt (100, 30);
    EXPECT_EQ (cover.getAlpha(), 0x8c);
    EXPECT_NEAR (cover.getRed(), 0xc9, 1);
    // The frame's first dash runs along the top from x = 7 to 19, then a gap of 12.
    EXPECT_EQ (image.getPixelAt (12, 7), juce::Colour (0xff3d3d3d)) << "a dash";
    // The pixel in the gap equals the cover pixel, so the frame draws nothing between its dashes.
    EXPECT_EQ (image.getPixelAt (25, 7), cover) << "a gap";
    keepSnapshot (image, "loading-overlay");
}

TEST (RoundedBox, FillsOutlinesAndLeavesALowerEdgeLine)
{
    const auto fill = juce::Colour (0xff18191a), outline = juce::Colour (0xff0000ff), lowerEdge = juce::Colour (0xffff0000);
    marlo::RoundedBox box;
    marlo::MarloTopBox topBox;
    for (marlo::RoundedPanel* panel : { (marlo::RoundedPanel*) &box, (marlo::RoundedPanel*) &topBox })
    {
        panel->setSize (100, 30);
        panel->setColours (outline, lowerEdge, fill);
        bool self = true, children = true;
        // Both panels report that neither they nor their children take mouse clicks.
        panel->getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self || children);
    }
    // Only RoundedBox caches its image. The loop at the end still requires both panels to paint
    // identically.
    EXPECT_NE (box.getCachedComponentImage(), nullptr) << "buffered";
    EXPECT_EQ (topBox.getCachedComponentImage(), nullptr);

    const auto image = snapshotOf (box);
    EXPECT_EQ (image.getPixelAt (50, 15), fill);
    // Only the colour is compared because the bottom line's alpha is not fixed here.
    EXPECT_EQ (image.getPixelAt (50, 29).withAlpha (1.0f), lowerEdge) << "the line along the bottom";
    // Elsewhere the outline, drawn last, covers the lower edge (but for anti-aliasing).
    EXPECT_GT (image.getPixelAt (50, 1).getBlue(), image.getPixelAt (50, 1).getRed()) << "top";
    EXPECT_GT (image.getPixelAt (1, 15).getBlue(), image.getPixelAt (1, 15).getRed()) << "side";

    const auto other = snapshotOf (topBox);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ (other.getPixelAt (x, y), image.getPixelAt (x, y)) << x << ", " << y;
}

TEST (WidgetGallery, APanelOfTheProductsWidgets)
{
    WIDGET_TEST_NEEDS_DISPLAY();
    auto store = SharedData::getSharedInstance();
    ParameterHost host;
    auto& cutoff = host.addFloat ("Filter Frequency", 0.7f);
    auto& wave = host.addChoice ("LFO Wave", { "sine", "triangle", "square", "saw up", "saw down", "s&h" });

    TestWindow window (300, 160);
    marlo::MarloKnob knob ("Filter Frequency");
    window.addAndMakeVisible (knob);
    // The bubble's parent is the window, so the bubble is placed in the window rather than inside
    // the knob.
    knob.setValueLabelMode (marlo::MarloKnob::valueBubble, &window);
    knob.attachToParameter (&cutoff, store->getImage (SharedImageSlot::whiteKnob), 129, 30, 60);
    knob.useHalfScale();
    // The offset uses the knob's height, so it is computed after useHalfScale has set that height;
    // the bubble ends up 42 pixels more than the knob's height above it.
    knob.setBubbleOffset (1.0f, -42.0f - (float) knob.getHeight());
    knob.setLocked (true);

    marlo::RoundedBox back;
    window.addAndMakeVisible (back);
    back.setColours (juce::Colour (0xff000000), juce::Colour (0xff333535), juce::Colour (0xff18191a));
    back.setCornerSize (2);
    back.setBounds (150, 90, 110, 21);
    marlo::MarloBox box;
    window.addAndMakeVisible (box);
    // Choice i gets id i + 1, so the six choices get ids 1 to 6.
    for (int i = 0; i < wave.choices.size(); ++i)
        box.addItemWithImage (wave.choices[i], i + 1);
    // The box sits on the rounded back: the same x and width, one pixel higher.
    box.attachToParameter (&wave, back.getX(), back.getY() - 1, back.getWidth());
    box.createArrowButtons();

    Mouse (knob).press ({ 10.0f, 10.0f });
    box.mouseEnter (Mouse (box).event ({ 50.0f, 10.0f }, {}));
    // The knob press opens the value bubble and the hover shows the arrows. Pumping for 400 ms
    // lets them appear before the checks and the snapshot.
    pumpFor (400);

    ASSERT_NE (knob.getValueBubble(), nullptr);
    // The parameter value 0.7 shows as "70%".
    EXPECT_EQ (knob.getValueBubble()->getText(), "70%");
    EXPECT_TRUE (box.getNextArrow()->isVisible());
    EXPECT_EQ (box.getText(), "sine");
    keepSnapshot (window.createComponentSnapshot (window.getLocalBounds(), true, 2.0f), "gallery");
    // Releasing the mouse ends the press begun above.
    Mouse (knob).release ({ 10.0f, 10.0f });
}
