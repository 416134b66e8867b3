#pragma once

#include <JuceHeader.h>

#include <functional>

namespace marlo
{
/**
    The column of entries inside the notification panel: each entry is 64 units high, with an
    icon chosen by its type, a bold title, a body text and an optional link; entries other than
    the last draw a separator below them.

    A click on an entry with a link (not empty, not "#") hands the link to openLink, which the
    notification panel sets; nothing else is opened. The list draws nothing itself.
*/
class NotificationList : public juce::Component
{
public:
    class NotificationEntry : public juce::Component
    {
    public:
        NotificationEntry();
        ~NotificationEntry() override;

        /** Sets the texts, the link (and with it the cursor) and the icon. */
        void setContent (const juce::String& title, const juce::String& text, const juce::String& link,
                         const juce::String& type);

        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        /** The icons that a type selects. */
        enum class Icon { download, notice, news };

        /** A type holding the download word (the feed's update marker) gets the download icon,
            else one holding the notice word the notice icon, else the newspaper; both compared
            ignoring case. */
        static Icon iconForType (const juce::String& type);
        /** The type word of the panel's own notices (news switched off, no news). */
        static constexpr const char* noticeType = "notice";

        /** True for a link that a click opens: not empty and not "#". */
        static bool opensSomething (const juce::String& link);

        Icon getIcon() const noexcept { return iconKind; }

        bool last = true;
        bool hover = false;
        juce::AttributedString content;
        std::unique_ptr<juce::Drawable> icon;
        juce::String link;

        /** Called with the link when the entry is clicked and opensSomething (link). */
        std::function<void (const juce::String&)> openLink;

        static constexpr juce::uint32 textColour = 0xff202020;

    private:
        Icon iconKind = Icon::news;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NotificationEntry)
    };

    NotificationList();
    ~NotificationList() override;

    /** Appends an entry below the others and grows the list to hold it. */
    void addEntry (const juce::String& title, const juce::String& text, const juce::String& link,
                   const juce::String& type);
    /** Deletes every entry. */
    void clearEntries();

    int getNumEntries() const noexcept { return entries.size(); }
    NotificationEntry* getEntry (int index) const noexcept { return entries[index]; }

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Given to every entry added from now on. */
    std::function<void (const juce::String&)> openLink;

    static constexpr int entryHeight = 64;

private:
    juce::OwnedArray<NotificationEntry> entries;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NotificationList)
};
} // namespace marlo
