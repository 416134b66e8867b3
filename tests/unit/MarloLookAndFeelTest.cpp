// The look-and-feel's fonts, menu placement, tooltip layout and drawing. Drawings are rendered
// into images and read back; set BRELIX_SNAPSHOT_DIR to also keep them as PNG files.

#include "Snapshots.h"
#include "widgets/MarloLookAndFeel.h"

#include <gtest/gtest.h>

#include <cstdlib>

using marlo::MarloLookAndFeel;

namespace
{
using testing_support::keepSnapshot;

// The image is cleared to transparent on creation and then filled, so a test draws over a known
// colour.
juce::Image blank (int w, int h, juce::Colour fill = juce::Colours::transparentBlack)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    g.fillAll (fill);
    return image;
}

/** One popup menu drawn row by row the way the menu window calls the look-and-feel. */
juce::Image renderMenu (MarloLookAndFeel& lf, const juce::Drawable* icon)
{
    // Rows are 24 pixels and the image has a 2-pixel margin on each side, so 6 rows make a 240 by
    // 148 image.
    const int w = 240, rowHeight = 24;
    struct Row { const char* text; bool separator, active, highlighted, ticked, subMenu; const char* shortcut; bool withIcon; };
    // The rows cover a plain item, a separator, a highlighted submenu item and an inactive item.
    // They end with two ticked items that differ only in having an icon and a shortcut.
    const Row rows[] = {
        { "Edit Value", false, true, false, false, false, "", false },
        { "", true, true, false, false, false, "", false },
        { "MIDI Learn", false, true, true, false, true, "", false },
        { "Learning...", false, false, false, false, false, "", false },
        { "Lock", false, true, false, true, false, "Ctrl+L", true },
        { "Unlock All", false, true, false, true, false, "", false },
    };

    auto image = blank (w, rowHeight * (int) std::size (rows) + 4);
    juce::Graphics g (image);
    lf.drawPopupMenuBackground (g, image.getWidth(), image.getHeight());
    for (int i = 0; i < (int) std::size (rows); ++i)
    {
        const auto& r = rows[i];
        // Restoring the state after each row keeps setOrigin from adding up, so each row is placed
        // at 2 + i * 24.
        juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (2, 2 + i * rowHeight);
        lf.drawPopupMenuItem (g, { 0, 0, w - 4, rowHeight }, r.separator, r.active, r.highlighted, r.ticked, r.subMenu,
                              r.text, r.shortcut, r.withIcon ? icon : nullptr, nullptr);
    }
    return image;
}

std::unique_ptr<juce::Drawable> redSquareIcon()
{
    // A 4 by 4 red square: red stands far from the menu's greys, so one pixel can tell the icon
    // from the tick dot.
    auto square = std::make_unique<juce::DrawableRectangle>();
    square->setRectangle (juce::Parallelogram<float> (juce::Rectangle<float> (0.0f, 0.0f, 4.0f, 4.0f)));
    square->setFill (juce::Colours::red);
    return square;
}
} // namespace

//==================================================================================================
TEST (MarloLookAndFeel, TypefacesFollowTheBoldFlagOnly)
{
    MarloLookAndFeel lf;
    // Only the bold flag alone picks the bold face; bold with italic, italic, and underlined all
    // get the regular one.
    const struct { int style; bool bold; } cases[] = {
        { juce::Font::plain, false },
        { juce::Font::italic, false },
        { juce::Font::bold, true },
        { juce::Font::bold | juce::Font::italic, false },
        { juce::Font::underlined, false },
    };

    for (auto& c : cases)
    {
        const auto face = lf.getTypefaceForFont (juce::Font (15.0f, c.style));
        // Typefaces are compared by pointer, so the look-and-feel must hand out the shared
        // instances.
        EXPECT_EQ (face.get(), (c.bold ? MarloLookAndFeel::getBoldTypeface() : MarloLookAndFeel::getRegularTypeface()).get())
            << "style " << c.style;
    }

    // One pair for the whole process, made from the embedded Open Sans.
    MarloLookAndFeel other;
    // A second look-and-feel returns the same pointer, so one pair serves the whole process.
    EXPECT_EQ (other.getTypefaceForFont (juce::Font (12.0f)).get(), MarloLookAndFeel::getRegularTypeface().get());
    EXPECT_TRUE (MarloLookAndFeel::getRegularTypeface()->getName().containsIgnoreCase ("Open Sans"));
    EXPECT_TRUE (MarloLookAndFeel::getBoldTypeface()->getStyle().containsIgnoreCase ("Bold"));
}

TEST (MarloLookAndFeel, LabelFontsByName)
{
    MarloLookAndFeel lf;

    // The label named pluginName gets the bold face at height 27, whatever font it was given.
    juce::Label product ("pluginName", "BRELIX");
    product.setFont (juce::Font (11.0f));
    const auto productFont = lf.getLabelFont (product);
    EXPECT_FLOAT_EQ (productFont.getHeight(), 27.0f);
    EXPECT_EQ (productFont.getTypefacePtr().get(), MarloLookAndFeel::getBoldTypeface().get());

    const juce::Font serif ("Serif", 20.0f, juce::Font::italic);
    // A label named ignoreFont keeps its own font unchanged.
    juce::Label own ("ignoreFont", "x");
    own.setFont (serif);
    EXPECT_EQ (lf.getLabelFont (own), serif);

    // Any other label keeps its size and boldness but is moved onto the shared faces.
    juce::Label caption ({}, "frequency");
    caption.setFont (juce::Font (14.0f, juce::Font::bold));
    const auto captionFont = lf.getLabelFont (caption);
    EXPECT_EQ (captionFont.getTypefacePtr().get(), MarloLookAndFeel::getBoldTypeface().get());
    EXPECT_NEAR (captionFont.getHeightInPoints(), juce::Font (14.0f, juce::Font::bold).getHeightInPoints(), 1.0e-4f);

    juce::Label scale ({}, "5");
    scale.setFont (juce::Font (11.0f));
    EXPECT_EQ (lf.getLabelFont (scale).getTypefacePtr().get(), MarloLookAndFeel::getRegularTypeface().get());
}

TEST (MarloLookAndFeel, ComboBoxFontsAndLayout)
{
    MarloLookAndFeel lf;
    // Four box names get 16-pixel fonts; any other name, the empty one included, gets 14.
    const struct { const char* name; float height; } cases[] = {
        { "SpringType", 16.0f }, { "NoiseType", 16.0f }, { "Type", 16.0f }, { "MaterialSwitch", 16.0f },
        { "", 14.0f }, { "Suboscillator", 14.0f },
    };
    for (auto& c : cases)
    {
        juce::ComboBox box (c.name);
        EXPECT_FLOAT_EQ (lf.getComboBoxFont (box).getHeight(), c.height) << c.name;
    }

    juce::ComboBox box ("NoiseType");
    box.setBounds (0, 0, 69, 22);
    juce::Label label;
    // For a 22-pixel box, the text fills the full 69-pixel width with a 1-pixel inset at top and
    // bottom: (1, 1, 69, 20).
    lf.positionComboBoxText (box, label);
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (1, 1, 69, 20)); // the whole width: no arrow room

    label.setSize (60, 19);
    // The popup options take their minimum width from the box and their item height from the
    // label's 19 pixels. They allow two columns for NoiseType against one for Suboscillator.
    const auto options = lf.getOptionsForComboBoxPopupMenu (box, label);
    EXPECT_EQ (options.getTargetComponent(), &box);
    EXPECT_EQ (options.getMinimumWidth(), 69);
    EXPECT_EQ (options.getMaximumNumColumns(), 2);
    EXPECT_EQ (options.getStandardItemHeight(), 19);

    juce::ComboBox plain ("Suboscillator");
    EXPECT_EQ (lf.getOptionsForComboBoxPopupMenu (plain, label).getMaximumNumColumns(), 1);
}

TEST (MarloLookAndFeel, MenusOpenInsideTheTargetsParent)
{
    MarloLookAndFeel lf;
    // In the chain a > b > c > d > target, menus normally open in the target's parent. A
    // MaterialSwitch target opens them four levels up, in a.
    juce::Component a, b, c, d, target;
    a.addChildComponent (b);
    b.addChildComponent (c);
    c.addChildComponent (d);
    d.addChildComponent (target);

    EXPECT_EQ (lf.getParentComponentForMenuOptions (juce::PopupMenu::Options().withTargetComponent (&target)), &d);

    target.setName ("MaterialSwitch");
    EXPECT_EQ (lf.getParentComponentForMenuOptions (juce::PopupMenu::Options().withTargetComponent (&target)), &a);

    // Without four ancestors the parent is used.
    juce::Component parent, shallow ("MaterialSwitch");
    parent.addChildComponent (shallow);
    // A MaterialSwitch with a single ancestor falls back to its parent.
    EXPECT_EQ (lf.getParentComponentForMenuOptions (juce::PopupMenu::Options().withTargetComponent (&shallow)), &parent);

    // A target without a parent, or no target: the options' own parent.
    juce::Component lone, holder;
    EXPECT_EQ (lf.getParentComponentForMenuOptions (juce::PopupMenu::Options().withTargetComponent (&lone).withParentComponent (&holder)), &holder);
    // With no target and no parent in the options, there is no parent.
    EXPECT_EQ (lf.getParentComponentForMenuOptions (juce::PopupMenu::Options()), nullptr);

    EXPECT_EQ (lf.getDefaultMenuBarHeight(), 24);
    EXPECT_EQ (lf.getPopupMenuBorderSize(), 2);

    juce::ScrollBar bar (true);
    bar.setSize (12, 300);
    // On a 12-pixel-wide bar the minimum thumb length is 24.
    EXPECT_EQ (lf.getMinimumScrollbarThumbSize (bar), 24);
}

TEST (MarloLookAndFeel, TooltipsOpenAwayFromTheNearestEdgesAndStayInside)
{
    MarloLookAndFeel lf;
    const juce::Rectangle<int> area (0, 0, 1100, 715);

    // Away from the edges, the tooltip opens 24 pixels right of the point and 6 below it.
    const auto topLeft = lf.getTooltipBounds ("Pitch Wheel", { 100, 100 }, area);
    EXPECT_EQ (topLeft.getX(), 124);
    EXPECT_EQ (topLeft.getY(), 106);

    // Near the bottom-right it flips left and up: its right edge ends 12 pixels left of the point
    // and its bottom 6 above.
    const auto bottomRight = lf.getTooltipBounds ("Pitch Wheel", { 1000, 650 }, area);
    EXPECT_EQ (bottomRight.getRight(), 1000 - 12);
    EXPECT_EQ (bottomRight.getBottom(), 650 - 6);

    const auto corner = lf.getTooltipBounds ("Pitch Wheel", { 1099, 714 }, area);
    EXPECT_TRUE (area.contains (corner));

    // Thirty words force wrapping. The width is held to 400 plus 18, and the height grows past two
    // single lines' worth.
    const auto single = lf.getTooltipBounds ("short", { 100, 100 }, area);
    juce::String longText;
    for (int i = 0; i < 30; ++i)
        longText << "word" << i << " ";
    const auto wrapped = lf.getTooltipBounds (longText, { 100, 100 }, area);
    EXPECT_LE (wrapped.getWidth(), 400 + 18);
    EXPECT_GT (wrapped.getHeight(), 2 * single.getHeight() - 9);
}

TEST (MarloLookAndFeel, PopupMenuColours)
{
    MarloLookAndFeel lf;
    const auto icon = redSquareIcon();
    const auto menu = renderMenu (lf, icon.get());
    keepSnapshot (menu, "popup-menu");

    // Panel in light grey with its outline; the highlighted row a little darker (0xd2 / 1.06).
    EXPECT_EQ (menu.getPixelAt (120, 2 + 1 * 24 + 2).getARGB(), 0xffd2d2d2u);
    EXPECT_EQ (menu.getPixelAt (120, 2 + 2 * 24 + 12).getARGB(), 0xffc6c6c6u);

    // The separator row is one darker line in the middle.
    int darkRows = 0;
    // Scans the separator row's 24 pixel rows at x 120 for pixels darker than 0xc0.
    for (int y = 2 + 24; y < 2 + 48; ++y)
        if (menu.getPixelAt (120, y).getRed() < 0xc0)
            ++darkRows;
    EXPECT_EQ (darkRows, 1);

    // A ticked row with an icon shows the icon and no dot; without an icon the dot shows.
    const auto iconRow = menu.getPixelAt (2 + 16, 2 + 4 * 24 + 12);
    EXPECT_GT (iconRow.getRed(), 200);
    EXPECT_LT (iconRow.getGreen(), 60);
    EXPECT_LT (menu.getPixelAt (2 + 17, 2 + 5 * 24 + 11).getRed(), 0x60);
}

TEST (MarloLookAndFeel, TextButtonFillsWithLessAlphaWhenDisabled)
{
    MarloLookAndFeel lf;
    juce::TextButton button;
    button.setLookAndFeel (&lf);
    button.setSize (80, 24);
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff808080));

    auto fillAlpha = [&]
    {
        auto image = blank (80, 24);
        juce::Graphics g (image);
        // Draws the background neither hovered nor pressed and reads the alpha in the middle.
        lf.drawButtonBackground (g, button, button.findColour (juce::TextButton::buttonColourId), false, false);
        return image.getPixelAt (40, 12).getAlpha();
    };

    EXPECT_EQ (fillAlpha(), 230); // 255 * 0.9
    button.setEnabled (false);
    EXPECT_EQ (fillAlpha(), 128); // 255 * 0.5
    button.setLookAndFeel (nullptr);
}

TEST (MarloLookAndFeel, SnapshotsOfButtonsTooltipAndResizer)
{
    MarloLookAndFeel lf;

    juce::Component panel;
    panel.setLookAndFeel (&lf);
    panel.setSize (320, 150);

    juce::TextButton save ("Save");
    juce::TextButton off ("Cancel");
    off.setEnabled (false);
    juce::ToggleButton toggle ("Swap mouse buttons");
    toggle.setToggleState (true, juce::dontSendNotification);
    juce::ToggleButton untoggled ("Use OpenGL");
    // The panel carries the look-and-feel, so its children paint with it.
    for (auto* c : std::initializer_list<juce::Component*> { &save, &off, &toggle, &untoggled })
        panel.addAndMakeVisible (c);
    save.setBounds (10, 10, 90, 28);
    off.setBounds (110, 10, 90, 28);
    toggle.setBounds (10, 50, 220, 24);
    untoggled.setBounds (10, 80, 220, 24);

    // The panel grey 0xd2d2d2 lies under everything, so the resizer drawn at (230, 100) shows over
    // a known colour.
    auto image = blank (320, 150, juce::Colour (0xffd2d2d2));
    {
        juce::Graphics g (image);
        panel.paintEntireComponent (g, true);

        juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (230, 100);
        lf.drawCornerResizer (g, 40, 40, true, false);
    }
    keepSnapshot (image, "buttons");

    // The ticked box has its dot, the unticked one not (box centre 7, 12 inside each button).
    EXPECT_LT (image.getPixelAt (10 + 7, 50 + 12).getBrightness(), 0.3f);
    EXPECT_GT (image.getPixelAt (10 + 7, 80 + 12).getBrightness(), 0.7f);

    // The resizer's corner stroke is light grey while the mouse is over it, faint otherwise.
    auto corner = [&lf] (bool over)
    {
        auto img = blank (40, 40);
        juce::Graphics g (img);
        lf.drawCornerResizer (g, 40, 40, over, false);
        int maxAlpha = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                maxAlpha = juce::jmax (maxAlpha, (int) img.getPixelAt (x, y).getAlpha());
        return std::make_pair (maxAlpha, img.getPixelAt (35, 35));
    };
    const auto [overAlpha, overPixel] = corner (true);
    const auto [idleAlpha, idlePixel] = corner (false);
    EXPECT_EQ (overAlpha, 255);
    EXPECT_EQ (overPixel.getRed(), 0xd3);
    // Idle, the stroke reaches about 0x4c, which is 76, near 30% of 255.
    EXPECT_NEAR (idleAlpha, 0x4c, 1);

    juce::String tip ("Filter Frequency");
    // The tooltip image is sized from getTooltipBounds so drawTooltip fills it exactly. The pixel
    // at x 4, midway down, is opaque 0xd2d2d2 background.
    const auto bounds = lf.getTooltipBounds (tip, { 10, 10 }, { 0, 0, 400, 300 });
    auto tipImage = blank (bounds.getWidth(), bounds.getHeight());
    {
        juce::Graphics g (tipImage);
        lf.drawTooltip (g, tip, bounds.getWidth(), bounds.getHeight());
    }
    keepSnapshot (tipImage, "tooltip");
    EXPECT_EQ (tipImage.getPixelAt (4, bounds.getHeight() / 2).getARGB(), 0xffd2d2d2u);

    panel.setLookAndFeel (nullptr);
}
