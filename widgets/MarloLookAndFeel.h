#pragma once

#include <JuceHeader.h>

namespace marlo
{
/**
    The instrument's look-and-feel: one colour table, the embedded Open Sans typefaces and the
    drawing of popup menus, text and toggle buttons, tooltips and the window's corner resizer, on
    top of LookAndFeel_V4's dark scheme for everything else.

    Each processor owns one and the editor takes it, so the window and every widget inherit it;
    it is never made the default look-and-feel. A few component names select special fonts or
    menu placements: "pluginName" (the product-name label), "ignoreFont" (a label keeps its own
    font), "MaterialSwitch", "NoiseType", "SpringType" and "Type".
*/
class MarloLookAndFeel : public juce::LookAndFeel_V4
{
public:
    MarloLookAndFeel();
    ~MarloLookAndFeel() override;

    /** The two process-wide typefaces, made from the embedded fonts on first use. */
    static juce::Typeface::Ptr getRegularTypeface();
    static juce::Typeface::Ptr getBoldTypeface();
    /** Has both typefaces load the glyphs, and their kerning, of every printable ASCII character.
        Loading them is most of what a typeface's first texts cost to draw; a window that waits
        for its pictures does it meanwhile, so that its first full drawing does not. Message
        thread (drawing loads glyphs into the same typefaces). */
    static void loadCommonGlyphs();

    //==============================================================================================
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    int getMinimumScrollbarThumbSize (juce::ScrollBar&) override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked,
                      bool isEnabled, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area,
                                     const juce::String& sectionName) override;
    juce::Font getPopupMenuFont() override;
    void drawPopupMenuUpDownArrow (juce::Graphics&, int width, int height, bool isScrollUpArrow) override;
    int getDefaultMenuBarHeight() override;
    juce::Component* getParentComponentForMenuOptions (const juce::PopupMenu::Options&) override;
    int getPopupMenuBorderSize() override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox&, juce::Label&) override;

    juce::Font getLabelFont (juce::Label&) override;

    juce::Font getSliderPopupFont (juce::Slider&) override;

    void drawCornerResizer (juce::Graphics&, int w, int h, bool isMouseOver, bool isMouseDragging) override;
    void drawResizableFrame (juce::Graphics&, int w, int h, const juce::BorderSize<int>&) override;

    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    //==============================================================================================
    /** Popup-menu drawing parameters; fixed after construction. */
    const float popupHighlightDarken = 0.06f;
    const float popupOpacity = 1.0f;
    const float popupTickYOffset = 0.0f;

private:
    juce::TextLayout layoutTooltipText (const juce::String& text, juce::Colour colour);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarloLookAndFeel)
};
} // namespace marlo
