#pragma once

#include <JuceHeader.h>

#include "processor/GlobalSettings.h"

#include <atomic>
#include <string>
#include <vector>

namespace marlo
{
/** One entry of the notification panel. A link of "#" or an empty one opens nothing; the type
    selects the entry's icon. */
struct NotificationRecord
{
    juce::String title;
    juce::String text;
    juce::String link;
    juce::String type;

    bool operator== (const NotificationRecord& other) const
    {
        return title == other.title && text == other.text && link == other.link && type == other.type;
    }
};

/** True exactly when the candidate is a newer version than the current one. Both are split at
    every "." (an empty text has no parts); the shorter list is filled with "0" parts; parts are
    compared from the first on as decimal integers (leading digits after optional white space
    and a sign, 0 when there are none), exactly, whatever their number of digits. */
bool compareVersions (const juce::String& candidate, const juce::String& current);

/** True for a version text that a feed may announce: 1 to 32 characters, digits and dots only. */
bool isAcceptedVersionText (const juce::String& version);

/**
    Where the news feed comes from and what it looks like: settings of the build (see the
    top-level CMakeLists.txt), chosen together with the feed that the server provides.
*/
struct NewsFeedSettings
{
    juce::String feedBaseAddress;    ///< the product name and ".vkn" are appended
    juce::String webSiteAddress;     ///< the maker's web site, without a trailing "/"
    juce::String feedTag;            ///< the root element's tag, compared ignoring case
    juce::String versionAttribute;   ///< the root attribute with the latest version
    juce::String typeAttribute;      ///< the root attribute with the type word
    juce::String updateMarker;       ///< a type holding this word (case-sensitive) counts as new

    /** The address that an update entry opens. */
    juce::String getUpdateLink() const { return webSiteAddress + "/account/?source=pni"; }

    /** The settings the build was configured with. */
    static NewsFeedSettings fromBuild();

    /** The settings that new fetchers take: the build's, unless replaced for this process. */
    static NewsFeedSettings getForProcess();
    /** Replaces the settings for fetchers made from now on (the tests point them at a local
        server). */
    static void setForProcess (const NewsFeedSettings& settings);
};

/**
    The news fetcher: tells the user when a newer version of the instrument exists.

    The processor owns one, constructs it with the product name and calls checkAtStartup as the
    last step of its constructor. When the maker-wide news switch is on, checkAtStartup parses a
    cache younger than 36 hours at once and starts the thread "VelkmoorPN", which downloads the
    feed (one POST request, 5 redirects at most), keeps a good reply in the cache file
    (GlobalSettings::getNewsCacheFile, with "\r\n" line ends) and parses it again. A feed yields
    at most one record, the announcement of a newer version.

    The feed is outside input from the network and this code also runs inside plug-in scans:
    - the connection times out after 5 s; the download is cancelled by the thread's exit signal
      and stops at 64 KiB, so destruction returns within the time-out and about a second;
    - only an HTTP 200 reply, complete, that parses as the feed (its root tag and an accepted
      version) replaces the cache; anything else leaves the cache and the records alone;
    - the cache is read through the checked XML reader (SafeXml);
    - nothing from the feed is opened: a record's link is always the build's update address;
    - at most one download runs per process at a time, none while the cache is younger than
      an hour, and an address whose download ended less than an hour ago is not asked again
      by this process (twenty instances of a project send one request, not twenty).

    Threads: checkAtStartup runs on the constructing thread and has finished its parse before
    the thread starts; run and its parse run on "VelkmoorPN"; the editor copies the records
    (getEntries, under a lock) and reads and resets newItemCount (atomic) on the message thread.
*/
class PluginNotifications : public juce::Thread,
                            private juce::Thread::Listener
{
public:
    explicit PluginNotifications (const juce::String& productName,
                                  const NewsFeedSettings& feed = NewsFeedSettings::getForProcess());
    /** Raises the exit signal (which cancels a running download) and waits for the thread. */
    ~PluginNotifications() override;

    /** Called once by the processor's constructor. */
    void checkAtStartup();

    /** Rebuilds the records from the cache file; may set newItemCount to 1. */
    void parseCachedFeed();

    /** A copy of the records, in the order added. */
    std::vector<NotificationRecord> getEntries() const;

    /** The address the feed is downloaded from. */
    juce::String getDownloadAddress() const;

    const juce::String productName;
    /** 1 when the feed announces a newer version marked as an update; the editor resets it. */
    std::atomic<int> newItemCount { 0 };

    static constexpr int connectionTimeoutMs = 5000;
    static constexpr int maxRedirects = 5;
    static constexpr int maxReplyBytes = 64 * 1024;
    static constexpr double parseCacheYoungerThanHours = 36.0;
    static constexpr double refetchAfterHours = 1.0;

private:
    void run() override;
    void exitSignalSent() override;

    enum class Turn { download, useCache, stop };
    Turn waitForTurn (const std::string& addressKey);

    struct Reply
    {
        int status = 0;
        bool complete = false;
        juce::MemoryBlock body;
    };
    Reply download (const juce::String& address);
    /** Writes a good feed into the cache; true when the reply was one. */
    bool keepIfFeed (const Reply& reply);
    bool isFeed (const juce::XmlElement& root) const;

    const NewsFeedSettings feed;
    GlobalSettings settings;
    juce::File cacheFile;

    mutable juce::CriticalSection entriesLock;
    std::vector<NotificationRecord> entries;

    juce::CriticalSection streamLock;
    juce::WebInputStream* activeStream = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginNotifications)
};
} // namespace marlo
