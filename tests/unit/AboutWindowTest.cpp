// The About card over a stand-in editor window on the virtual display: its layout, the clicks
// that close it, count on the logo strip or hide the bubble, the restart at every opening, and
// how it looks. Set BRELIX_SNAPSHOT_DIR to keep the drawings as PNG files.

#include "EditorTestSupport.h"
#include "Snapshots.h"
#include "editor/AboutWindow.h"
#include "widgets/MarloLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
struct Editor : juce::Component
{
    Editor()
    {
        setLookAndFeel (&lookAndFeel);
        setOpaque (true);
        setSize (1100, 715);
        // addChildComponent adds the card without showing it; it becomes visible only through
        // show().
        addChildComponent (about);
        about.setBounds (getLocalBounds());
    }

    ~Editor() override
    {
        // Taking the window off the desktop here undoes putOnDesktop, for the tests that called
        // it, while every member still exists.
        removeFromDesktop();
        // The look and feel is a member and is destroyed after this body runs, so the window must
        // stop pointing at it first. The framework checks, when a look and feel is deleted, that
        // no component still uses it.
        setLookAndFeel (nullptr);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (background)); }

    // Only the tests that click need this. A click is sent through the window's peer, and the
    // window has a peer only once it has been added to the desktop.
    void putOnDesktop()
    {
        testing_support::tolerateXErrors();
        setVisible (true);
        addToDesktop (0);
        testing_support::pumpFor (50);
    }

    // Opens the card and waits up to five seconds for the fade-in to reach full opacity. A failing
    // ASSERT here returns from this helper only, not from the calling test, so that test goes on
    // after the failure.
    void open()
    {
        about.show();
        ASSERT_TRUE (testing_support::pumpUntil ([this] { return about.getAlpha() == 1.0f; }, 5000));
        ASSERT_TRUE (about.isVisible());
    }

    /** A press and release at a point of the window, through the display as the system sends it. */
    void click (juce::Point<int> at) { testing_support::clickThroughPeer (*this, at, 1); }

    // The window's fill colour. The drawing test also uses it as the expected colour of pixels
    // outside the card.
    static constexpr juce::uint32 background = 0xff2c2c2d;
    marlo::MarloLookAndFeel lookAndFeel;
    AboutWindow about;
};

// Skips rather than fails where there is no display. GTEST_SKIP returns from the test at once, so
// the macro must come before anything that needs the display.
#define ABOUT_TEST_NEEDS_DISPLAY()                  \
    if (! testing_support::hasDisplay())            \
    GTEST_SKIP() << "needs a display (run under xvfb-run)"

// The card's top-left corner, with the card centred: (1100 − 240) / 2 = 430, and (715 − 360) / 2 =
// 177 in integer division. These are the same numbers the first test expects.
constexpr juce::Point<int> panel { 430, 177 };
} // namespace

//==================================================================================================
TEST (AboutWindow, LaysOutTheCardInTheMiddleOfTheWindow)
{
    Editor editor;
    // No display is needed here: the bounds are read right after show(), without waiting for the
    // fade.
    editor.about.show();

    EXPECT_EQ (editor.about.getPanelBounds(), juce::Rectangle<int> (430, 177, 240, 360));
    EXPECT_FALSE (editor.about.getBubble().isVisible());
    // The bubble sits 15 in from each side of the 240-wide card (445 − 430 = 15, and 210 = 240 −
    // 30) and 78 below the card's top.
    EXPECT_EQ (editor.about.getBubble().getBounds(), juce::Rectangle<int> (445, 255, 210, 38));
    EXPECT_EQ (editor.about.getBubble().getText(), AboutWindow::firstBubbleText);

    struct Row { int y; int height; bool bold; float fontHeight; };
    // The y values are measured from the card's top, so label i is expected at (430, 177 + y)
    // across the full card width. There are eleven rows; a larger numLabels would read past the
    // end of this array.
    const Row rows[] = {
        { 73, 20, true, 16 }, { 93, 20, false, 12 },
        { 125, 22, true, 14 }, { 141, 22, false, 14 }, { 170, 22, true, 14 }, { 186, 22, false, 14 },
        { 215, 22, true, 14 }, { 231, 22, false, 14 }, { 260, 22, true, 14 }, { 276, 22, false, 14 },
        { 308, 42, false, 14 },
    };
    for (int i = 0; i < AboutWindow::numLabels; ++i)
    {
        SCOPED_TRACE (i);
        const auto& label = editor.about.getLabel (i);
        EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (430, 177 + rows[i].y, 240, rows[i].height));
        EXPECT_EQ (label.getFont().isBold(), rows[i].bold);
        EXPECT_FLOAT_EQ (label.getFont().getHeight(), rows[i].fontHeight);
        EXPECT_EQ (label.getJustificationType(), juce::Justification::centred);
        EXPECT_FALSE (label.getText().isEmpty());
    }
    EXPECT_EQ (editor.about.getLabel (0).getText(), "Brelix");
    EXPECT_TRUE (editor.about.getLabel (1).getText().contains (" 1.1.0 "));
    EXPECT_TRUE (editor.about.getLabel (1).getText().endsWith (")"));
    // The last label, 42 high, must hold exactly two lines of text.
    EXPECT_EQ (juce::StringArray::fromLines (editor.about.getLabel (10).getText()).size(), 2);
}

TEST (AboutWindow, WhereAClickLandsDecidesWhatItDoes)
{
    ABOUT_TEST_NEEDS_DISPLAY();
    Editor editor;
    editor.putOnDesktop();

    enum Effect { counts, closes };
    struct Row { const char* where; juce::Point<int> at; Effect effect; };
    // The strip counts from 11 to 59 below the card's top, both ends included, and from x 0 to x
    // 240, both edges included. One pixel above or below it closes the card.
    const Row rows[] = {
        { "strip, top border", panel + juce::Point<int> (120, 11), counts },
        { "strip, bottom border", panel + juce::Point<int> (120, 59), counts },
        { "strip, left edge", panel + juce::Point<int> (0, 30), counts },
        { "strip, right edge", panel + juce::Point<int> (240, 30), counts },
        { "above the strip", panel + juce::Point<int> (120, 10), closes },
        { "below the strip", panel + juce::Point<int> (120, 60), closes },
        { "the product name", panel + juce::Point<int> (120, 80), closes },
        { "a credit line", panel + juce::Point<int> (120, 150), closes },
        { "the maker line", panel + juce::Point<int> (120, 330), closes },
        { "beside the panel", { 100, 400 }, closes },
        { "where the hidden bubble is", panel + juce::Point<int> (30, 100), closes },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.where);
        // Each row opens the card afresh and waits out the whole fade. The count is expected back
        // at 0 after every reopening, so a count of 1 comes from this row's single click alone.
        editor.open();
        editor.click (row.at);
        if (row.effect == counts)
        {
            EXPECT_TRUE (editor.about.isVisible());
            EXPECT_EQ (editor.about.getStripClickCount(), 1);
        }
        else
        {
            EXPECT_FALSE (editor.about.isVisible());
            EXPECT_EQ (editor.about.getStripClickCount(), 0);
        }
    }

    // A click before the fade-in has begun finds the card fully transparent and leaves it open.
    editor.about.show();
    editor.click ({ 100, 400 });
    EXPECT_TRUE (editor.about.isVisible());
    // Once the fade has finished, the same point beside the panel closes the card.
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return editor.about.getAlpha() == 1.0f; }, 5000));
    editor.click ({ 100, 400 });
    EXPECT_FALSE (editor.about.isVisible());
}

TEST (AboutWindow, StripClicksRevealTheBubbleAndChangeItsText)
{
    ABOUT_TEST_NEEDS_DISPLAY();
    Editor editor;
    editor.putOnDesktop();
    editor.open();
    auto& bubble = editor.about.getBubble();
    const auto& later = AboutWindow::laterBubbleTexts;

    // After click n: whether the bubble shows and its text.
    struct Row { int click; bool shown; const char* text; };
    // The bubble appears at click 4. Its text moves to the next later text at clicks 6, 8, 10, 38
    // and 42. The rows in between check that the text holds; for example, later[2] stays from
    // click 10 through click 37.
    const Row rows[] = {
        { 1, false, AboutWindow::firstBubbleText }, { 3, false, AboutWindow::firstBubbleText },
        { 4, true, AboutWindow::firstBubbleText }, { 5, true, AboutWindow::firstBubbleText },
        { 6, true, later[0] }, { 7, true, later[0] }, { 8, true, later[1] }, { 10, true, later[2] },
        { 37, true, later[2] }, { 38, true, later[3] }, { 41, true, later[3] }, { 42, true, later[4] },
        { 45, true, later[4] },
    };

    int clicks = 0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.click);
        // Clicks add up across rows: clicks holds how many have been made so far, so each row
        // makes only the difference. For example, 27 clicks are made between the rows for click 10
        // and click 37.
        while (clicks < row.click)
        {
            editor.click (panel + juce::Point<int> (120, 35));
            ++clicks;
        }
        // finishes the bubble's fade so that its visibility and its alpha can be checked at once,
        // without waiting.
        bubble.finishFade();
        EXPECT_EQ (editor.about.getStripClickCount(), row.click);
        EXPECT_EQ (bubble.isVisible(), row.shown);
        // A visible bubble must have some opacity, and a hidden bubble must have faded fully out.
        EXPECT_EQ (bubble.getAlpha() > 0.0f, row.shown);
        EXPECT_EQ (bubble.getText(), row.text);
        EXPECT_TRUE (editor.about.isVisible());
    }

    // A click on the bubble hides only the bubble.
    editor.click (bubble.getBounds().getCentre());
    bubble.finishFade();
    EXPECT_FALSE (bubble.isVisible());
    EXPECT_TRUE (editor.about.isVisible());

    // Opening again restarts everything: the count, the hidden bubble and its first text.
    editor.click ({ 100, 400 });
    EXPECT_FALSE (editor.about.isVisible());
    editor.open();
    // Eight strip clicks show later[1], as in the table, so reopening has a count, a visible
    // bubble and a changed text to undo.
    for (int i = 0; i < 8; ++i)
        editor.click (panel + juce::Point<int> (120, 35));
    bubble.finishFade();
    ASSERT_TRUE (bubble.isVisible());
    ASSERT_EQ (bubble.getText(), later[1]);
    editor.click ({ 100, 400 });
    EXPECT_FALSE (editor.about.isVisible());

    editor.open();
    EXPECT_EQ (editor.about.getStripClickCount(), 0);
    EXPECT_FALSE (bubble.isVisible());
    // Reopening also puts the bubble's opacity back to 0.
    EXPECT_EQ (bubble.getAlpha(), 0.0f);
    EXPECT_EQ (bubble.getText(), AboutWindow::firstBubbleText);
    // Four clicks again bring the bubble, so the threshold counts from zero after every reopening.
    for (int i = 0; i < 4; ++i)
        editor.click (panel + juce::Point<int> (120, 35));
    bubble.finishFade();
    EXPECT_TRUE (bubble.isVisible());
}

TEST (AboutWindow, TheCardAsItLooks)
{
    // There is no display check here: the pictures come from createComponentSnapshot, not from the
    // screen.
    Editor editor;
    editor.open();

    for (float scale : { 1.0f, 2.0f })
    {
        const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, scale);
        testing_support::keepSnapshot (image, "about-panel-" + juce::String (scale, 0) + "x");
        // Maps a point of the window to a pixel of the image. At scale 2, the point (100, 400)
        // reads image pixel (200, 800).
        auto pixel = [&] (int x, int y) { return image.getPixelAt (juce::roundToInt ((float) x * scale), juce::roundToInt ((float) y * scale)); };

        // Outside the card the window shows through; inside, the light card colour.
        EXPECT_EQ (pixel (100, 400).getARGB(), Editor::background);
        // Two pixels left of the card still show the window, so the card draws nothing outside its
        // edge.
        EXPECT_EQ (pixel (panel.x - 2, panel.y + 100).getARGB(), Editor::background);
        // The expected card colour is the translucent light colour laid over the window colour.
        // Red and blue are compared with a tolerance of 2.
        const auto card = juce::Colour (Editor::background).overlaidWith (juce::Colour (0xf2d2d2d2));
        const auto inside = pixel (panel.x + 6, panel.y + 115);
        EXPECT_NEAR (inside.getRed(), card.getRed(), 2);
        EXPECT_NEAR (inside.getBlue(), card.getBlue(), 2);

        // The logo and the texts are drawn dark on the card.
        auto darkPixelsIn = [&] (juce::Rectangle<int> area)
        {
            int dark = 0;
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    dark += pixel (x, y).getBrightness() < 0.3f ? 1 : 0;
            return dark;
        };
        // The strip rows 11 to 58, the name line at 73 and the two-line label at 308 must each
        // hold more dark pixels than the threshold given.
        EXPECT_GT (darkPixelsIn ({ panel.x, panel.y + 11, 240, 48 }), 100);
        EXPECT_GT (darkPixelsIn ({ panel.x, panel.y + 73, 240, 20 }), 40);
        EXPECT_GT (darkPixelsIn ({ panel.x, panel.y + 308, 240, 42 }), 40);
        // The gap between the strip and the name line, rows 62 to 70 and 5 in from each side, must
        // contain no dark pixel at all.
        EXPECT_EQ (darkPixelsIn ({ panel.x + 5, panel.y + 62, 230, 9 }), 0);
    }

    // With the bubble shown over the version line.
    editor.about.getBubble().show();
    // The fade is finished so the kept picture shows the bubble fully drawn; this picture is only
    // kept, and no pixel is checked.
    editor.about.getBubble().finishFade();
    testing_support::keepSnapshot (editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f), "about-panel-bubble");
}
