// The notification panel and the count badge: their layout for the top bar's numbers, the
// entries' icons, separators, cursors and clicks, showing and hiding, and how they look.
// Set BRELIX_SNAPSHOT_DIR to keep the drawings as PNG files.

#include "MessagePump.h"
#include "Snapshots.h"
#include "editor/MarloTopNotificationAmount.h"
#include "editor/NotificationWindow.h"
#include "widgets/MarloLookAndFeel.h"

#include <gtest/gtest.h>

using marlo::MarloTopNotificationAmount;
using marlo::NotificationList;
using marlo::NotificationRecord;
using marlo::NotificationWindow;
using Entry = marlo::NotificationList::NotificationEntry;

namespace
{
// The top bar's notifications button (20 x 20 at (1003, 12)) and what follows from it.
const juce::Rectangle<int> bellButton { 1003, 12, 20, 20 };

// Link and type default to "#" and "news"; the body is long enough to wrap onto two lines.
NotificationRecord record (int i, const juce::String& link = "#", const juce::String& type = "news")
{
    return { "Title " + juce::String (i), "Body text of entry " + juce::String (i) + ", long enough to wrap onto a second line.", link, type };
}

// Titles run from 1 to n, so the first record is "Title 1".
std::vector<NotificationRecord> records (int n)
{
    std::vector<NotificationRecord> list;
    for (int i = 1; i <= n; ++i)
        list.push_back (record (i));
    return list;
}

/** A stand-in for the editor window: the panel as a hidden full-window child over a plain
    background, with the instrument's look-and-feel. */
struct Editor : juce::Component
{
    Editor()
    {
        setLookAndFeel (&lookAndFeel);
        setSize (1100, 715);
        // Added hidden; showPanel is what makes it visible.
        addChildComponent (panel);
        // The panel covers the whole editor, so a press anywhere outside the list still reaches it
        // and can hide it.
        panel.setBounds (getLocalBounds());
        panel.setAnchor (NotificationWindow::anchorForButton (bellButton));
        // Links are collected instead of opened, for the click tests to compare.
        panel.openLink = [this] (const juce::String& link) { opened.add (link); };
    }

    // Resets the look-and-feel before the lookAndFeel member it points to is destroyed.
    ~Editor() override { setLookAndFeel (nullptr); }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (background)); }

    // Clearing first lets a second call replace the entries rather than add to them. The call
    // waits up to 5000 ms, pumping messages, until the panel has faded fully in. A failed ASSERT
    // returns only from this helper.
    void show (const std::vector<NotificationRecord>& list)
    {
        panel.clearEntries();
        panel.addRecords (list);
        panel.showPanel();
        ASSERT_TRUE (testing_support::pumpUntil ([this] { return panel.getAlpha() == 1.0f; }, 5000));
    }

    // Opaque, so every expected pixel colour can be worked out by blending over it.
    static constexpr juce::uint32 background = 0xff607080;
    marlo::MarloLookAndFeel lookAndFeel;
    NotificationWindow panel;
    juce::StringArray opened;
};

/** A plain mouse press on the component, as the framework would deliver it. */
void press (juce::Component& component, juce::Point<float> at = { 5.0f, 5.0f })
{
    // Built by hand and passed straight to mouseDown, so no hit testing decides which component
    // gets the press.
    const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys(), 1.0f, 0.0f, 0.0f,
                                  0.0f, 0.0f, &component, &component, juce::Time::getCurrentTime(), at,
                                  juce::Time::getCurrentTime(), 1, false);
    component.mouseDown (event);
}

juce::Image snapshotOf (juce::Component& component)
{
    // The true argument includes children, so the panel and its entries are in the image.
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

/** The colour of a pixel as drawn over an opaque background, for comparisons within a step. */
void expectPixelNear (const juce::Image& image, int x, int y, juce::uint32 expected, int tolerance = 2)
{
    // Only red, green and blue are compared; the alpha of the snapshot pixel is ignored.
    const auto pixel = image.getPixelAt (x, y);
    const juce::Colour want (expected);
    EXPECT_NEAR (pixel.getRed(), want.getRed(), tolerance) << "at " << x << ", " << y;
    EXPECT_NEAR (pixel.getGreen(), want.getGreen(), tolerance) << "at " << x << ", " << y;
    EXPECT_NEAR (pixel.getBlue(), want.getBlue(), tolerance) << "at " << x << ", " << y;
}

/** Draws one colour with the given alpha over another, per channel, as the renderer does. */
juce::uint32 over (juce::uint32 top, juce::uint32 below)
{
    // Uses the colour's own overlay blending, so expectations follow the same arithmetic as the
    // drawing.
    return juce::Colour (below).overlaidWith (juce::Colour (top)).getARGB();
}
} // namespace

//==================================================================================================
TEST (NotificationPanel, LayoutForTheNumberOfEntries)
{
    // The anchor of the top bar's button is (1022, 15); the panel hangs 24 below it, its right
    // edge on the anchor.
    EXPECT_EQ (NotificationWindow::anchorForButton (bellButton), juce::Point<int> (1022, 15));

    struct Row { int entries; int height; float drawnWidth; bool scrollBar; };
    // Zero and one entry give a 66-high panel; two or more cap it at 130. From three entries, the
    // scroll bar appears and the drawn panel widens from 289 to 299.
    const Row rows[] = {
        { 0, 66, 289.0f, false },
        { 1, 66, 289.0f, false },
        { 2, 130, 289.0f, false },
        { 3, 130, 299.0f, true },
        { 7, 130, 299.0f, true },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.entries);
        Editor editor;
        editor.show (records (row.entries));
        auto& panel = editor.panel;

        // The panel's right edge is the anchor: 1022 - 300 = 722. It starts 24 below the anchor:
        // 15 + 24 = 39.
        EXPECT_EQ (panel.getPanelBounds(), juce::Rectangle<int> (722, 39, 300, row.height));
        // Half a unit inside the integer bounds and one unit shorter, so a one-unit outline falls
        // on whole pixels.
        EXPECT_EQ (panel.getDrawnPanelBounds(), juce::Rectangle<float> (722.5f, 39.5f, row.drawnWidth, (float) row.height - 1.0f));
        // The viewport is inset by 4 on each side: 722 + 4 = 726, 39 + 4 = 43, and height minus 8.
        EXPECT_EQ (panel.getViewport().getBounds(), juce::Rectangle<int> (726, 43, 294, row.height - 8));
        EXPECT_EQ (panel.getViewport().isVerticalScrollBarShown(), row.scrollBar);
        EXPECT_FALSE (panel.getViewport().isHorizontalScrollBarShown());
        EXPECT_EQ (panel.getViewport().getVerticalScrollBar().isVisible(), row.scrollBar);
        EXPECT_EQ (panel.getViewport().getScrollBarThickness(), 12);
        // Entries are 282 wide, the 294 viewport less the 12-unit scroll bar, and 64 high each.
        EXPECT_EQ (panel.getList().getBounds(), juce::Rectangle<int> (0, 0, 282, 64 * row.entries));

        for (int i = 0; i < row.entries; ++i)
        {
            EXPECT_EQ (panel.getList().getEntry (i)->getBounds(), juce::Rectangle<int> (0, 64 * i, 282, 64));
            // Only the final entry is flagged last, which is what suppresses its separator.
            EXPECT_EQ (panel.getList().getEntry (i)->last, i == row.entries - 1);
        }
    }
}

TEST (NotificationPanel, EntriesAddedBeforeTheFirstLayoutTakeTheListsWidth)
{
    NotificationWindow panel;
    // Records are added before the panel has bounds, yet the entries still get the list's 282
    // width once it is laid out.
    panel.addRecords (records (2));
    panel.setBounds (0, 0, 1100, 715);
    panel.setAnchor ({ 1022, 15 });
    panel.showPanel();
    EXPECT_EQ (panel.getList().getEntry (1)->getBounds(), juce::Rectangle<int> (0, 64, 282, 64));
}

TEST (NotificationPanel, IconFollowsTheType)
{
    // Taken from the build settings, so the rows do not depend on the marker's text.
    const auto update = marlo::NewsFeedSettings::fromBuild().updateMarker;
    struct Row { juce::String type; Entry::Icon icon; };
    // Per these rows, the marker found anywhere in the type, in any case, gives the download icon
    // even over the notice type. The notice type in any case gives notice, and anything else gives
    // news, empty included.
    const Row rows[] = {
        { update, Entry::Icon::download },
        { "big " + update.toUpperCase() + "!", Entry::Icon::download },
        { juce::String (Entry::noticeType) + " " + update, Entry::Icon::download },
        { Entry::noticeType, Entry::Icon::notice },
        { juce::String (Entry::noticeType).toUpperCase(), Entry::Icon::notice },
        { "news", Entry::Icon::news },
        { "", Entry::Icon::news },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.type);
        // A bare list with no panel around it; its width is set before adding so the entry is laid
        // out at once.
        NotificationList list;
        list.setSize (282, 0);
        list.addEntry ("Title", "Text", "#", row.type);
        auto* entry = list.getEntry (0);

        EXPECT_EQ (entry->getIcon(), row.icon);
        ASSERT_NE (entry->icon, nullptr);
        EXPECT_EQ (entry->icon->getParentComponent(), entry);
        EXPECT_TRUE (entry->icon->isVisible());
        // Fitted, centred, into (5, 5, 15, 15).
        const auto fitted = entry->icon->getDrawableBounds().transformedBy (entry->icon->getTransform());
        EXPECT_TRUE (juce::Rectangle<float> (4.9f, 4.9f, 15.2f, 15.2f).contains (fitted)) << fitted.toString();
        EXPECT_NEAR (fitted.getCentreX(), 12.5f, 0.01f);
        EXPECT_NEAR (fitted.getCentreY(), 12.5f, 0.01f);
    }
}

TEST (NotificationPanel, OnlyARealLinkOpensAndShowsTheHand)
{
    struct Row { const char* link; bool opens; };
    const Row rows[] = {
        { "#", false },
        { "", false },
        { "https://www.velkmoor.example/account/?source=pni", true },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.link);
        Editor editor;
        editor.show ({ record (1, row.link) });
        auto* entry = editor.panel.getList().getEntry (0);

        // The hand cursor and opening go together: "#" and an empty link get neither.
        EXPECT_EQ (entry->getMouseCursor() == juce::MouseCursor (juce::MouseCursor::PointingHandCursor), row.opens);
        press (*entry);
        EXPECT_EQ (editor.opened, row.opens ? juce::StringArray (row.link) : juce::StringArray());
        // A click on an entry leaves the panel open.
        EXPECT_TRUE (editor.panel.isVisible());
    }
}

TEST (NotificationPanel, AClickOutsideTheListHidesItAndEachShowOpensItAgain)
{
    Editor editor;
    editor.show (records (1));
    EXPECT_TRUE (editor.panel.isVisible());
    EXPECT_TRUE (editor.panel.isAlwaysOnTop());

    // (100, 400) is left of the panel, which starts at x = 722.
    press (editor.panel, { 100.0f, 400.0f });
    EXPECT_FALSE (editor.panel.isVisible());

    // Each show must open the panel again after a hide, with the new entries.
    editor.show (records (3));
    EXPECT_TRUE (editor.panel.isVisible());
    EXPECT_EQ (editor.panel.getList().getNumEntries(), 3);
    press (editor.panel, { 100.0f, 400.0f });
    EXPECT_FALSE (editor.panel.isVisible());
}

TEST (NotificationPanel, SeparatorsAndHoverAsDrawn)
{
    Editor editor;
    editor.show ({ record (1, "#", "update"), record (2, "#", "notice"), record (3, "#", "news") });
    // Set directly on the entry, with no mouse movement needed.
    editor.panel.getList().getEntry (1)->hover = true;
    auto image = snapshotOf (editor);
    testing_support::keepSnapshot (image, "notification-panel-three");

    // The editor is dimmed by black at alpha 0x73 outside the panel; the panel is light grey
    // over that.
    const auto dimmed = over (0x73000000, Editor::background);
    // Outside the panel only the dimming shows.
    expectPixelNear (image, 100, 400, dimmed);
    // x = 1018 and y = 139 fall inside the panel, away from its list.
    expectPixelNear (image, 722 + 296, 39 + 100, over (0xf2d2d2d2, dimmed));

    // Entries start at (726, 43); the first ends with its separator: a line of width 1
    // centred on the entry's height - 3, so half in each of the two pixel rows it straddles.
    const int listX = 726, listY = 43;
    const auto panelFill = over (0xf2d2d2d2, dimmed);
    const auto halfLine = over (0x80202020, panelFill);
    // The separator sits at entry row 61, so the line covers image rows 103 and 104 by half each;
    // a tolerance of 3 allows for rounding in the blend.
    expectPixelNear (image, listX + 140, listY + 64 - 4, halfLine, 3);
    expectPixelNear (image, listX + 140, listY + 64 - 3, halfLine, 3);
    // Four rows above the line is plain panel fill, showing the line is one unit thick.
    expectPixelNear (image, listX + 140, listY + 64 - 8, panelFill);

    // The hovered entry's highlight: the menu highlight colour brightened by 0.08 at alpha 242.
    const auto highlight = juce::Colour (0xffd2d2d2).brighter (0.08f).withAlpha ((juce::uint8) 242).getARGB();
    // Checks the brightening arithmetic on its own before it is used in a pixel check.
    EXPECT_EQ (juce::Colour (highlight).getRed(), 213);
    // Near the list's right edge, 40 rows into the second entry, away from its text.
    expectPixelNear (image, listX + 278, listY + 64 + 40, over (highlight, panelFill));
}

TEST (NotificationPanel, LastEntryDrawsNoSeparatorUntilAnotherFollows)
{
    // Paints one entry alone over opaque grey into an image of its size, then reads the middle of
    // row height - 3, where the separator would be.
    const auto separatorRowIsDark = [] (Entry& entry)
    {
        auto image = juce::Image (juce::Image::ARGB, entry.getWidth(), entry.getHeight(), true);
        {
            juce::Graphics g (image);
            g.fillAll (juce::Colour (0xffd2d2d2));
            entry.paintEntireComponent (g, true);
        }
        // The line straddles two pixel rows, each half covered.
        return image.getPixelAt (entry.getWidth() / 2, entry.getHeight() - 3).getBrightness() < 0.6f;
    };

    marlo::MarloLookAndFeel lookAndFeel;
    NotificationList list;
    list.setLookAndFeel (&lookAndFeel);
    list.setSize (282, 0);
    list.addEntry ("One", "First", "#", "news");
    // A lone entry is last and draws no separator.
    EXPECT_TRUE (list.getEntry (0)->last);
    EXPECT_FALSE (separatorRowIsDark (*list.getEntry (0)));

    // Adding a second entry clears the first one's last flag, so it now draws its separator. The
    // list grows to 2 * 64 = 128.
    list.addEntry ("Two", "Second", "#", "news");
    EXPECT_FALSE (list.getEntry (0)->last);
    EXPECT_TRUE (separatorRowIsDark (*list.getEntry (0)));
    EXPECT_FALSE (separatorRowIsDark (*list.getEntry (1)));
    EXPECT_EQ (list.getHeight(), 128);
    list.setLookAndFeel (nullptr);
}

TEST (NotificationPanel, SnapshotOfOneUpdate)
{
    Editor editor;
    // An update entry with a real link, so the drawing shows the download icon.
    editor.show ({ { "New Version Available: v.1.2.0", "Log in to your account to download the new version.",
                     "https://www.velkmoor.example/account/?source=pni", marlo::NewsFeedSettings::fromBuild().updateMarker } });
    const auto image = snapshotOf (editor);
    testing_support::keepSnapshot (image, "notification-panel-one");
    // A 340 by 100 crop around the panel, scaled three times with low-quality resampling so the
    // pixels stay sharp.
    testing_support::keepSnapshot (image.getClippedImage ({ 700, 20, 340, 100 }).rescaled (340 * 3, 100 * 3, juce::Graphics::lowResamplingQuality),
                                   "notification-panel-one-zoomed");

    // The rounded panel ends 289 units wide: the last grey column lies just inside x = 722 + 289.
    const auto dimmed = over (0x73000000, Editor::background);
    // x = 1017 is past 722 + 289, so outside the drawn panel; x = 1002 is inside it.
    expectPixelNear (image, 722 + 295, 39 + 30, dimmed);
    expectPixelNear (image, 722 + 280, 39 + 30, over (0xf2d2d2d2, dimmed));

    // The title is drawn in dark text and the icon sits at (5, 5, 15, 15) of the entry.
    int darkTextPixels = 0, darkIconPixels = 0;
    // The title area, right of the icon, rows 4 to 21 of the first entry.
    for (int y = 43 + 4; y < 43 + 22; ++y)
        for (int x = 726 + 26; x < 726 + 200; ++x)
            darkTextPixels += image.getPixelAt (x, y).getBrightness() < 0.4f ? 1 : 0;
    // The icon's 15 by 15 square at (5, 5) within the first entry.
    for (int y = 43 + 5; y < 43 + 20; ++y)
        for (int x = 726 + 5; x < 726 + 20; ++x)
            darkIconPixels += image.getPixelAt (x, y).getBrightness() < 0.4f ? 1 : 0;
    EXPECT_GT (darkTextPixels, 100);
    EXPECT_GT (darkIconPixels, 20);
}

//==================================================================================================
TEST (NotificationBadge, PlacementSizeAndClicks)
{
    // The badge overlaps the button's top right corner.
    EXPECT_EQ (MarloTopNotificationAmount::boundsForButton (bellButton), juce::Rectangle<int> (1015, 9, 10, 20));

    juce::Component bar;
    bar.setSize (1100, 46);
    bar.setVisible (true);
    juce::TextButton bell;
    MarloTopNotificationAmount badge;
    bar.addAndMakeVisible (bell);
    bar.addAndMakeVisible (badge);
    bell.setBounds (bellButton);
    badge.setBounds (MarloTopNotificationAmount::boundsForButton (bellButton));

    // Setting a count resizes the badge to 11 by 16 while keeping its top left corner.
    badge.setAmount (1);
    EXPECT_EQ (badge.getBounds(), juce::Rectangle<int> (1015, 9, 11, 16));
    EXPECT_EQ (badge.getAmount(), 1);

    // A click on the badge reaches the button beneath it.
    EXPECT_EQ (bar.getComponentAt (1020, 15), &bell);
}

TEST (NotificationBadge, DrawsNothingForZeroOrLessAndTheCountOtherwise)
{
    struct Row { int amount; bool drawn; };
    const Row rows[] = { { 0, false }, { -1, false }, { 1, true }, { 12, true }, { 1000, true } };

    // A strip with one slot per row, each badge drawn four times larger: 44 by 64 per slot.
    juce::Image strip (juce::Image::ARGB, 5 * 11 * 4, 16 * 4, true);
    for (int i = 0; i < (int) std::size (rows); ++i)
    {
        const auto& row = rows[i];
        SCOPED_TRACE (row.amount);
        MarloTopNotificationAmount badge;
        // Placed as in the top bar, but painted into an image of its own, so the position does not
        // shift the drawing.
        badge.setTopLeftPosition (1015, 9);
        badge.setAmount (row.amount);

        juce::Image image (juce::Image::ARGB, 11, 16, true);
        {
            juce::Graphics g (image);
            badge.paintEntireComponent (g, true);
        }

        int painted = 0, light = 0;
        // Painted counts any pixel with alpha; light counts only opaque pixels with green above
        // 0xa0, standing in for the text.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 11; ++x)
            {
                const auto p = image.getPixelAt (x, y);
                painted += p.getAlpha() > 0 ? 1 : 0;
                light += (p.getAlpha() == 255 && p.getGreen() > 0xa0) ? 1 : 0;
            }

        EXPECT_EQ (painted > 0, row.drawn);
        if (row.drawn)
        {
            // The fill leaves a one-unit margin; the count is written in light text.
            EXPECT_EQ (image.getPixelAt (0, 8).getAlpha(), 0);
            EXPECT_EQ (image.getPixelAt (1, 8).getARGB(), MarloTopNotificationAmount::fillColour);
            EXPECT_GT (light, 3);
        }

        juce::Graphics g (strip);
        // Scales each badge into its own slot, so all the rows share one image.
        g.drawImage (image, i * 44, 0, 44, 64, 0, 0, 11, 16);
    }
    testing_support::keepSnapshot (strip, "notification-badges");
}
