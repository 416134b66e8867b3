/*
 * Supplies the instrument's drawing and fonts on top of LookAndFeel_V4. The constructor fills the
 * colour table once, and each drawing method reads those colours back through findColour. Every
 * font comes from two process-wide typefaces built from the embedded Open Sans data, which
 * getTypefaceForFont hands out by the bold flag. Popup menus, buttons, toggles, tooltips and the
 * corner resizer are drawn here, while the combo-box body, the menu scroll arrows and the
 * resizable frame are left empty. A few component names ("pluginName", "ignoreFont",
 * "MaterialSwitch", "NoiseType", "SpringType", "Type") switch fonts, columns or the menu's parent.
 */
#include "MarloLookAndFeel.h"

#include <BinaryData.h>

#include <utility>

namespace marlo
{
namespace
{
// Truncates instead of rounding: level 210 with factor 0.86956525 gives 182.6, which becomes 182.
juce::uint8 scaleLevel (juce::uint8 level, float factor)
{
    return (juce::uint8) ((float) level * factor);
}

/** The colour with red, green and blue multiplied by factor (truncated), alpha kept. */
juce::Colour scaledColour (juce::Colour c, float factor)
{
    return juce::Colour (scaleLevel (c.getRed(), factor), scaleLevel (c.getGreen(), factor),
                         scaleLevel (c.getBlue(), factor), c.getAlpha());
}

// Maps an opacity to an alpha byte, clamped to 0..255; 1.0 gives 255 and 0.25 gives 63.75, which
// rounds to 64.
juce::uint8 alphaByte (float opacity)
{
    return (juce::uint8) juce::jlimit (0, 255, juce::roundToInt (opacity * 255.0f));
}
} // namespace

MarloLookAndFeel::MarloLookAndFeel()
{
    // Alert windows use the platform's own dialogs rather than ones drawn with this look-and-feel.
    setUsingNativeAlertWindows (true);

    // The colour table: the scheme's colour for each colour ID.
    const std::pair<int, juce::uint32> colours[] = {
        { juce::PopupMenu::backgroundColourId,            0x00000000 },
        { juce::PopupMenu::textColourId,                  0xff202020 },
        { juce::PopupMenu::highlightedBackgroundColourId, 0xffd2d2d2 },
        { juce::PopupMenu::highlightedTextColourId,       0xff151515 },
        { juce::PopupMenu::headerTextColourId,            0xff202020 },
        { juce::Label::textColourId,                      0xff202020 },
        { juce::Label::textWhenEditingColourId,           0xff202020 },
        { juce::ComboBox::textColourId,                   0xffd2d2d2 },
        { juce::ComboBox::arrowColourId,                  0xffd2d2d2 },
        { juce::BubbleComponent::backgroundColourId,      0xf2d2d2d2 },
        { juce::BubbleComponent::outlineColourId,         0x73969696 },
        { juce::TooltipWindow::backgroundColourId,        0xffd2d2d2 },
        { juce::TooltipWindow::textColourId,              0xff202020 },
        { juce::TextButton::buttonColourId,               0x80d2d2d2 },
        { juce::TextButton::buttonOnColourId,             0xff3b3b3b },
        { juce::TextButton::textColourOffId,              0xff000000 },
        { juce::TextButton::textColourOnId,               0xff202020 },
        { juce::ToggleButton::textColourId,               0xff202020 },
        { juce::ToggleButton::tickColourId,               0xff202020 },
        { juce::TextEditor::backgroundColourId,           0x00000000 },
        { juce::TextEditor::textColourId,                 0xff202020 },
        { juce::TextEditor::outlineColourId,              0x00000000 },
        { juce::TextEditor::focusedOutlineColourId,       0x00000000 },
        { juce::TextEditor::highlightColourId,            0xffa1a1a1 },
        { juce::TextEditor::highlightedTextColourId,      0xff181818 },
        { juce::CaretComponent::caretColourId,            0xff535353 },
        { juce::ScrollBar::thumbColourId,                 0xffa1a1a1 },
        { juce::ListBox::backgroundColourId,              0x00000000 },
        { juce::ListBox::textColourId,                    0xff202020 },
        { juce::Slider::thumbColourId,                    0xff788593 },
        { juce::Slider::trackColourId,                    0xff35495e },
        { juce::Slider::backgroundColourId,               0xff18191a },
        // The on-screen keyboard draws its own cream and orange keys; these are its black keys
        // and the note names on the white ones.
        { juce::MidiKeyboardComponent::blackNoteColourId, 0xff1e1e1f },
        { juce::MidiKeyboardComponent::textLabelColourId, 0xff6e6c66 },
    };

    // Later entries would override earlier ones for the same ID, so each ID appears once in the
    // table.
    for (const auto& [colourId, argb] : colours)
        setColour (colourId, juce::Colour (argb));
}

MarloLookAndFeel::~MarloLookAndFeel() = default;

juce::Typeface::Ptr MarloLookAndFeel::getRegularTypeface()
{
    // A function-local static is built once per process, on first call, even when called from
    // several threads; it can be null if the embedded data fails to load, which loadCommonGlyphs
    // checks.
    static const juce::Typeface::Ptr regular = juce::Typeface::createSystemTypefaceFor (BinaryData::OpenSansRegular_ttf,
                                                                                      (size_t) BinaryData::OpenSansRegular_ttfSize);
    return regular;
}

juce::Typeface::Ptr MarloLookAndFeel::getBoldTypeface()
{
    static const juce::Typeface::Ptr bold = juce::Typeface::createSystemTypefaceFor (BinaryData::OpenSansBold_ttf,
                                                                                   (size_t) BinaryData::OpenSansBold_ttfSize);
    return bold;
}

void MarloLookAndFeel::loadCommonGlyphs()
{
    juce::String printable;
    // Covers codes 32 (space) to 126, so 95 characters in all.
    for (juce::juce_wchar c = 32; c < 127; ++c)
        printable += juce::String::charToString (c);

    // Both typefaces go through the same string, so bold labels and headers are loaded as well as
    // regular text.
    for (auto& typeface : { getRegularTypeface(), getBoldTypeface() })
    {
        if (typeface == nullptr)
            continue;
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        // The glyph numbers and offsets are thrown away; the call is made only for the loading it
        // causes inside the typeface.
        typeface->getGlyphPositions (printable, glyphs, offsets);
    }
}

//==================================================================================================
juce::Typeface::Ptr MarloLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    // Only a font whose flags are exactly bold gets the bold face; bold italic, italic and plain
    // fonts all get the regular one.
    return font.getStyleFlags() == juce::Font::bold ? getBoldTypeface() : getRegularTypeface();
}

int MarloLookAndFeel::getMinimumScrollbarThumbSize (juce::ScrollBar& bar)
{
    // Twice the bar's thickness: a vertical bar 8 px wide keeps a thumb of at least 16 px.
    return 2 * juce::jmin (bar.getWidth(), bar.getHeight());
}

//==================================================================================================
void MarloLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                             bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const int width = button.getWidth(), height = button.getHeight();
    // A button 1 px or less in either direction has no room for the 0.5 px inset shape, so nothing
    // is drawn.
    if (width - 1 <= 0 || height - 1 <= 0)
        return;

    const float alphaScale = button.isEnabled() ? 0.9f : 0.5f;
    // Disabled buttons are drawn at half their colour's alpha and enabled ones at 0.9: the table's
    // 0x80 button colour (alpha 128) becomes 115 when enabled.
    auto fill = backgroundColour.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt ((float) backgroundColour.getAlpha() * alphaScale)));
    if (shouldDrawButtonAsHighlighted)
        fill = scaledColour (fill, 0.86956525f);

    const bool left = button.isConnectedOnLeft(), right = button.isConnectedOnRight();
    const bool top = button.isConnectedOnTop(), bottom = button.isConnectedOnBottom();

    juce::Path shape;
    // A corner stays square when either side it touches is joined to a neighbour; a button
    // connected on its left keeps only its two right corners rounded.
    shape.addRoundedRectangle (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f, 6.0f, 6.0f,
                               ! (left || top), ! (right || top), ! (left || bottom), ! (right || bottom));

    g.setColour (fill);
    g.fillPath (shape);

    // The outline uses the off-state text colour, and pressing darkens it by the factor 0.8333333
    // (a level of 120 becomes 100).
    auto outline = findColour (juce::TextButton::textColourOffId);
    if (shouldDrawButtonAsDown)
        outline = scaledColour (outline, 0.8333333f);
    g.setColour (outline);
    g.strokePath (shape, juce::PathStrokeType (1.0f));
}

juce::Font MarloLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    // A fixed 16 px regardless of the button's height, which drawButtonText relies on when it
    // computes its indents.
    return juce::Font (getRegularTypeface()).withHeight (16.0f);
}

void MarloLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto font = getTextButtonFont (button, button.getHeight());
    g.setFont (font);
    g.setColour (button.findColour (juce::TextButton::textColourOnId).withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));

    const int width = button.getWidth(), height = button.getHeight();
    // For a 100 by 30 button: yIndent is min(4, 15) = 4 and indent is min(16, 30 / 8 + 2) = 5, so
    // the text fills the box at (5, 4) sized 90 by 22, centred and shortened with an ellipsis if
    // it is too long.
    const int yIndent = juce::jmin (4, juce::roundToInt ((float) height * 0.5f));
    const int indent = juce::jmin (juce::roundToInt (font.getHeight()), juce::jmin (width, height) / 8 + 2);

    g.drawText (button.getButtonText(), indent, yIndent, width - 2 * indent, height - 2 * yIndent,
                juce::Justification::centred, true);
}

void MarloLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // The focus frame uses the text editor's focused-outline colour, which the table sets fully
    // transparent.
    if (button.hasKeyboardFocus (true))
    {
        g.setColour (button.findColour (juce::TextEditor::focusedOutlineColourId));
        g.drawRect (button.getLocalBounds(), 1);
    }

    // For a 24 px high toggle: fontSize is min(18, 14) = 14 and the tick box is 15.4 px square,
    // placed at y = (24 − 15.4) / 2 = 4.3.
    const float fontSize = juce::jmin ((float) button.getHeight() * 0.75f, 14.0f);
    const float tickWidth = fontSize * 1.1f;

    drawTickBox (g, button, 4.0f, ((float) button.getHeight() - tickWidth) * 0.5f, tickWidth, tickWidth,
                 button.getToggleState(), button.isEnabled(), shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);

    g.setColour (button.findColour (juce::ToggleButton::textColourId));
    g.setFont (juce::Font (getRegularTypeface()).withHeight (16.0f));
    if (! button.isEnabled())
        g.setOpacity (0.5f);

    // The text starts just to the right of the tick box and can spread over up to 10 lines before
    // it is squashed.
    g.drawFittedText (button.getButtonText(),
                      { (int) tickWidth + 5, 0, button.getWidth() - (int) tickWidth - 7, button.getHeight() },
                      juce::Justification::centredLeft, 10);
}

void MarloLookAndFeel::drawTickBox (juce::Graphics& g, juce::Component&, float x, float y, float w, float h,
                                    bool ticked, bool, bool, bool)
{
    // The ring is 0.7 of the box width and is moved 2 px left. With a 15.4 px box that is a 10.78
    // px circle, whose filled dot is 10.78 − 6 = 4.78 px, set 3 px in from each side so it sits
    // centred.
    const float d = 0.7f * w;
    const juce::Rectangle<float> circle (x - 2.0f, y + (h - d) * 0.5f + 0.5f, d, d);

    g.setColour (findColour (juce::ToggleButton::textColourId));
    g.drawEllipse (circle, 1.0f);

    if (ticked)
    {
        const float inner = juce::jmax (d - 6.0f, 0.0f);
        g.setColour (findColour (juce::ToggleButton::tickColourId));
        g.fillEllipse (circle.getX() + 3.0f, circle.getY() + 3.0f, inner, inner);
    }
}

//==================================================================================================
void MarloLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // Clears to transparent first so that only the rounded panel shows; the corners outside it
    // stay see-through.
    g.fillAll (juce::Colours::transparentBlack);

    const juce::Rectangle<float> panel (0.0f, 0.0f, (float) width, (float) height);
    // The panel uses the highlight colour (not the menu background, which the table makes
    // transparent) with popupOpacity as its alpha.
    g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId).withAlpha (alphaByte (popupOpacity)));
    g.fillRoundedRectangle (panel, 2.0f);
    g.setColour (juce::Colour (0x73969696));
    g.drawRoundedRectangle (panel, 2.0f, 1.0f);
}

void MarloLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                          bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                          const juce::String& text, const juce::String& shortcutKeyText,
                                          const juce::Drawable* icon, const juce::Colour* textColourToUse)
{
    const auto font = getPopupMenuFont();
    g.setFont (font);

    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    if (isSeparator)
    {
        auto line = area.reduced (5, 0);
        // Puts the 1 px line at the middle row: for a 21 px item it skips 10 rows and fills the
        // 11th.
        line.removeFromTop (juce::roundToInt ((float) h * 0.5f - 0.5f));
        // Alpha 76 of 255 draws the separator at about 30% of the text colour.
        g.setColour (findColour (juce::PopupMenu::textColourId).withAlpha ((juce::uint8) 76));
        g.fillRect (line.removeFromTop (1));
        return;
    }

    // The item area shrunk by 1 px on each side; widths and heights below 2 are clamped to 0.
    const juce::Rectangle<float> r ((float) x + 1.0f, (float) y + 1.0f, (float) juce::jmax (w - 2, 0), (float) juce::jmax (h - 2, 0));
    const auto textColour = textColourToUse != nullptr ? *textColourToUse : findColour (juce::PopupMenu::textColourId);

    if (isHighlighted)
    {
        const auto base = findColour (juce::PopupMenu::highlightedBackgroundColourId);
        const float divisor = 1.0f + popupHighlightDarken;
        // Divides each channel by 1.06: the table's highlight level 210 becomes 198.1, truncated
        // to 198.
        auto darker = [divisor] (juce::uint8 v) { return (juce::uint8) ((float) v / divisor); };
        g.setColour (juce::Colour (darker (base.getRed()), darker (base.getGreen()), darker (base.getBlue()), alphaByte (popupOpacity)));
        // Coordinates here start from 5, 3 and take their size from r.
        g.fillRoundedRectangle (5.0f, 3.0f, r.getWidth() - 8.0f, r.getHeight() - 4.0f, 3.0f);
        g.setColour (findColour (juce::PopupMenu::highlightedTextColourId));
    }
    else
    {
        g.setColour (textColour);
    }

    // Inactive items are drawn at 30% opacity, which also applies to the icon, the tick dot, the
    // arrow and the shortcut text.
    if (! isActive)
        g.setOpacity (0.3f);

    // A square column on the left, as wide as the item is high, holds the icon or the tick; the
    // text starts after it.
    const float s = juce::jmin (r.getWidth(), r.getHeight());
    if (icon != nullptr)
    {
        icon->drawWithin (g, { r.getX() + 8.0f, r.getY() + 4.0f, juce::jmax (s - 8.0f, 0.0f), juce::jmax (r.getHeight() - 8.0f, 0.0f) },
                          juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
    }
    else if (isTicked)
    {
        // The tick is a 6 px dot. For a 24 px item (r 22 high and wider than that) s is 22, so the
        // dot is drawn at (14, 8 + popupTickYOffset).
        g.fillEllipse (juce::jmax (s - 2.0f, 0.0f) * 0.5f + 4.0f,
                       juce::jmax (r.getHeight() - 2.0f, 0.0f) * 0.5f - 2.0f + popupTickYOffset, 6.0f, 6.0f);
    }

    const float restX = r.getX() + s;
    float restWidth = r.getWidth() - s;

    if (hasSubMenu)
    {
        // The arrow is 0.65 of the font's ascent tall and 0.6 of that wide. With an ascent of
        // 15.4, a is 10.01, so the arrow is about 10 px tall and 6 px wide, and 10 px of width is
        // set aside for it.
        const float a = 0.65f * font.getAscent();
        const float d = juce::jmin (restWidth, (float) (int) a);
        const float ax = restX + restWidth - d - 5.0f;
        const float cy = r.getY() + r.getHeight() * 0.5f;

        juce::Path arrow;
        arrow.addTriangle (ax, cy - a * 0.5f, ax, cy + a * 0.5f, ax + 0.6f * a, cy);
        g.fillPath (arrow);
        // The width taken by the arrow comes off the text area, so long item text stops before the
        // arrow.
        restWidth -= d;
    }

    const juce::Rectangle<int> textArea (juce::roundToInt (r.getX() + s + 7.0f), y,
                                         juce::roundToInt (juce::jmax (restWidth - 9.0f, 0.0f)), juce::roundToInt (r.getHeight()));
    // Item text stays on one line and is squashed to fit rather than wrapped.
    g.drawFittedText (text, textArea, juce::Justification::centredLeft, 1);

    if (shortcutKeyText.isNotEmpty())
    {
        auto small = font;
        small.setHeight (font.getHeight() * 0.75f);
        // Takes popupOpacity as the horizontal scale, so at 1.0 the shortcut text keeps its normal
        // width.
        small.setHorizontalScale (popupOpacity);
        g.setFont (small);
        // The shortcut is right-aligned within the same area as the item text, so the two share
        // the row.
        g.drawText (shortcutKeyText, textArea, juce::Justification::centredRight, true);
    }
}

void MarloLookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                   const juce::String& sectionName)
{
    g.setFont (juce::Font (getBoldTypeface()).withHeight (16.0f));
    g.setColour (findColour (juce::PopupMenu::headerTextColourId));
    // Only the top 80% of the row is used and the text sits at its bottom, leaving a gap below the
    // header.
    g.drawFittedText (sectionName, area.getX() + 12, area.getY(), area.getWidth() - 16, (int) ((float) area.getHeight() * 0.8f),
                      juce::Justification::bottomLeft, 1);
}

juce::Font MarloLookAndFeel::getPopupMenuFont()
{
    return juce::Font (getRegularTypeface()).withHeight (16.0f).withExtraKerningFactor (0.01f);
}

void MarloLookAndFeel::drawPopupMenuUpDownArrow (juce::Graphics&, int, int, bool)
{
}

int MarloLookAndFeel::getDefaultMenuBarHeight()
{
    return 24;
}

juce::Component* MarloLookAndFeel::getParentComponentForMenuOptions (const juce::PopupMenu::Options& options)
{
    // Menus open inside the target's parent, not on the desktop. For a target named
    // "MaterialSwitch" they open in the ancestor four levels above the target, or in its parent
    // when that chain is shorter. Without a target or a parent, the options' own parent component
    // is used.
    if (auto* target = options.getTargetComponent())
    {
        if (auto* parent = target->getParentComponent())
        {
            if (target->getName() == "MaterialSwitch")
                if (auto* grandparent = parent->getParentComponent())
                    if (auto* third = grandparent->getParentComponent())
                        if (auto* fourth = third->getParentComponent())
                            return fourth;

            return parent;
        }
    }
    return options.getParentComponent();
}

int MarloLookAndFeel::getPopupMenuBorderSize()
{
    return 2;
}

//==================================================================================================
void MarloLookAndFeel::drawComboBox (juce::Graphics&, int, int, bool, int, int, int, int, juce::ComboBox&)
{
}

juce::Font MarloLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    const auto name = box.getName();
    // These named boxes get 16 px text and all others get 14 px.
    const bool large = name == "SpringType" || name == "NoiseType" || name == "Type" || name == "MaterialSwitch";
    return juce::Font (getRegularTypeface()).withHeight (large ? 16.0f : 14.0f).withExtraKerningFactor (0.01f);
}

void MarloLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The label covers the whole box from x 1, with 1 px left free above and below.
    label.setBounds (1, 1, box.getWidth(), box.getHeight() - 2);
    label.setFont (getComboBoxFont (box));
    label.repaint();
}

juce::PopupMenu::Options MarloLookAndFeel::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label)
{
    // The menu is at least as wide as the box and its rows are as tall as the box's label. The
    // "NoiseType" box lays its items out in two columns.
    return juce::PopupMenu::Options()
        .withTargetComponent (&box)
        .withMinimumWidth (box.getWidth())
        .withMaximumNumColumns (box.getName() == "NoiseType" ? 2 : 1)
        .withStandardItemHeight (label.getHeight());
}

//==================================================================================================
juce::Font MarloLookAndFeel::getLabelFont (juce::Label& label)
{
    // The product-name label always uses bold 27 px type, whatever font it was given.
    if (label.getName() == "pluginName")
        return juce::Font (getBoldTypeface()).withHeight (27.0f).withExtraKerningFactor (0.01f);

    const auto own = label.getFont();
    if (label.getName() == "ignoreFont")
        return own;

    // Keeps the label's size in points but swaps its typeface for one of the embedded two.
    return juce::Font (getTypefaceForFont (own)).withPointHeight (own.getHeightInPoints());
}

juce::Font MarloLookAndFeel::getSliderPopupFont (juce::Slider&)
{
    // Uses the default typeface, not the embedded ones, at 14 px.
    return juce::Font (14.0f).withExtraKerningFactor (0.01f);
}

//==================================================================================================
void MarloLookAndFeel::drawCornerResizer (juce::Graphics& g, int w, int h, bool isMouseOver, bool)
{
    // The corner image is parsed from the embedded data on every call; if it fails to parse,
    // nothing is drawn.
    auto corner = juce::Drawable::createFromImageData (BinaryData::corner_svg, (size_t) BinaryData::corner_svgSize);
    if (corner == nullptr)
        return;

    // It is fitted into the area inset by 2 px only when that area is non-empty; otherwise it
    // keeps its own size.
    if (w - 4 > 0 && h - 4 > 0)
        corner->setTransformToFit ({ 2.0f, 2.0f, (float) (w - 4), (float) (h - 4) }, juce::RectanglePlacement::stretchToFit);

    // Black parts of the image are recoloured light grey: opaque under the mouse, otherwise at
    // alpha 0x4c (about 30%).
    corner->replaceColour (juce::Colours::black, isMouseOver ? juce::Colour (0xffd3d3d3) : juce::Colour (0x4cd3d3d3));
    corner->draw (g, 1.0f);
}

// The frame draws nothing, so a resizable window shows no border of its own.
void MarloLookAndFeel::drawResizableFrame (juce::Graphics&, int, int, const juce::BorderSize<int>&)
{
}

//==================================================================================================
juce::TextLayout MarloLookAndFeel::layoutTooltipText (const juce::String& text, juce::Colour colour)
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::centred);
    s.append (text, getPopupMenuFont(), colour);

    juce::TextLayout layout;
    // Lines wrap at 400 px and are balanced, so a long tip breaks into lines of similar length
    // rather than one full line and a short one.
    layout.createLayoutWithBalancedLineLengths (s, 400.0f);
    return layout;
}

juce::Rectangle<int> MarloLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                         juce::Rectangle<int> parentArea)
{
    // The layout's colour does not affect its size, so black is used just for measuring.
    const auto layout = layoutTooltipText (tipText, juce::Colours::black);
    const int w = (int) (layout.getWidth() + 18.0f);
    const int h = (int) (layout.getHeight() + 9.0f);

    // The tip goes on whichever side of the pointer faces the area's centre. With the centre at x
    // 500 and the pointer at x 700, a 118 px tip is placed at x 700 − 118 − 12 = 570. It is then
    // pushed back inside parentArea.
    const int x = screenPos.x > parentArea.getCentreX() ? screenPos.x - w - 12 : screenPos.x + 24;
    const int y = screenPos.y > parentArea.getCentreY() ? screenPos.y - h - 6 : screenPos.y + 6;
    return juce::Rectangle<int> (x, y, w, h).constrainedWithin (parentArea);
}

void MarloLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.setColour (findColour (juce::TooltipWindow::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 3.0f);

    g.setColour (findColour (juce::TooltipWindow::outlineColourId));
    g.drawRoundedRectangle (0.5f, 0.5f, (float) juce::jmax (width - 1, 0), (float) juce::jmax (height - 1, 0), 3.0f, 1.0f);

    // The text is laid out again with the real colour and drawn centred in the whole window.
    layoutTooltipText (text, findColour (juce::TooltipWindow::textColourId)).draw (g, { (float) width, (float) height });
}
} // namespace marlo
