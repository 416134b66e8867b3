/*
 * Builds notification entries and stacks them in a column of 64-unit rows. addEntry gives each new
 * entry the list's current openLink, places it at its index times 64, fills it through setContent
 * and grows the list. The entry before it then stops being last, so it draws its separator. An
 * entry picks its icon from embedded SVG data by type, tints it to the text colour, and opens its
 * link on a mouse press only when opensSomething allows.
 */
#include "NotificationList.h"

#include "PluginNotifications.h"
#include "widgets/MarloLookAndFeel.h"

#include <BinaryData.h>

namespace marlo
{
NotificationList::NotificationEntry::NotificationEntry() = default;
NotificationList::NotificationEntry::~NotificationEntry() = default;

NotificationList::NotificationEntry::Icon NotificationList::NotificationEntry::iconForType (const juce::String& type)
{
    // Checked before the notice word, so a type holding both words gets the download icon.
    if (type.containsIgnoreCase (NewsFeedSettings::fromBuild().updateMarker))
        return Icon::download;

    if (type.containsIgnoreCase (noticeType))
        return Icon::notice;

    return Icon::news;
}

bool NotificationList::NotificationEntry::opensSomething (const juce::String& link)
{
    return link.isNotEmpty() && link != "#";
}

void NotificationList::NotificationEntry::setContent (const juce::String& title, const juce::String& text,
                                                      const juce::String& newLink, const juce::String& type)
{
    const juce::Colour colour (textColour);

    // Cleared first so that a second setContent replaces the texts instead of adding to them.
    content.clear();
    content.append (title + "\n", juce::Font (MarloLookAndFeel::getBoldTypeface()).withHeight (14.0f), colour);
    content.append (text + "\n", juce::Font (MarloLookAndFeel::getRegularTypeface()).withHeight (14.0f), colour);
    content.setJustification (juce::Justification::left);
    content.setWordWrap (juce::AttributedString::byWord);

    link = newLink;
    setMouseCursor (opensSomething (link) ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);

    iconKind = iconForType (type);
    const auto [data, size] = [this]() -> std::pair<const char*, int>
    {
        switch (iconKind)
        {
            case Icon::download: return { BinaryData::download_svg, BinaryData::download_svgSize };
            case Icon::notice:   return { BinaryData::mehblank_svg, BinaryData::mehblank_svgSize };
            case Icon::news:     break;
        }
        return { BinaryData::newspaper_svg, BinaryData::newspaper_svgSize };
    }();

    // When the data cannot be parsed, the entry keeps no icon and the text still draws.
    icon = juce::Drawable::createFromImageData (data, (size_t) size);

    if (icon != nullptr)
    {
        // Any black in the SVG becomes the text colour.
        icon->replaceColour (juce::Colours::black, colour);
        addAndMakeVisible (*icon);
        icon->setTransformToFit ({ 5.0f, 5.0f, 15.0f, 15.0f }, juce::RectanglePlacement::centred);
    }

    repaint();
}

void NotificationList::NotificationEntry::mouseEnter (const juce::MouseEvent&)
{
    hover = true;
    repaint();
}

void NotificationList::NotificationEntry::mouseExit (const juce::MouseEvent&)
{
    hover = false;
    repaint();
}

void NotificationList::NotificationEntry::mouseDown (const juce::MouseEvent&)
{
    if (opensSomething (link) && openLink != nullptr)
        openLink (link);
}

void NotificationList::NotificationEntry::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    if (hover)
    {
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId).brighter (0.08f).withAlpha ((juce::uint8) 242));
        // The highlight stops 6 units short of the bottom, so the separator at h - 3 lies below
        // it; in a 64-unit entry the fill covers 0 to 58 and the line sits at 61.
        g.fillRoundedRectangle (0.0f, 0.0f, w, h - 6.0f, 9.0f);
    }

    content.draw (g, { 26.0f, 4.0f, w - 30.0f, h - 6.0f });

    if (! last)
    {
        g.setColour (juce::Colour (textColour));
        g.drawLine (0.0f, h - 3.0f, w, h - 3.0f, 1.0f);
    }
}

//==================================================================================================
NotificationList::NotificationList() = default;
NotificationList::~NotificationList() = default;

void NotificationList::addEntry (const juce::String& title, const juce::String& text, const juce::String& link,
                                 const juce::String& type)
{
    auto* entry = entries.add (new NotificationEntry());
    // Copied now, so setting the list's openLink later reaches only entries added after that.
    entry->openLink = openLink;
    addAndMakeVisible (entry);

    const int n = entries.size();
    // For the third entry, n = 3 gives y = 64 × 2 = 128, and the list becomes 192 high.
    entry->setBounds (0, entryHeight * (n - 1), getWidth(), entryHeight);
    entry->setContent (title, text, link, type);
    setBounds (0, 0, getWidth(), entryHeight * n);

    if (n > 1)
    {
        auto* previous = entries[n - 2];
        previous->last = false;
        previous->repaint();
    }
}

void NotificationList::clearEntries()
{
    // The list keeps its size here; NotificationWindow::resized sets it again from the entry
    // count.
    entries.clear();
}

void NotificationList::paint (juce::Graphics&) {}

void NotificationList::resized()
{
    // Entries added while the list had another width follow it.
    for (int i = 0; i < entries.size(); ++i)
        entries[i]->setBounds (0, entryHeight * i, getWidth(), entryHeight);
}
} // namespace marlo
