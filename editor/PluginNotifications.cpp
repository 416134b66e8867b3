#include "PluginNotifications.h"

#include "NewsFeedBuildSettings.h"
#include "processor/SafeXml.h"

#include <map>
#include <mutex>
#include <string>

namespace marlo
{
//==================================================================================================
namespace
{
/** A part of a version as an exact decimal: its sign (-1, 0 or 1) and its digits without
    leading zeros. */
struct VersionPart
{
    int sign = 0;
    juce::String digits;
};

VersionPart readVersionPart (const juce::String& text)
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    bool negative = false;

    if (*p == '-' || *p == '+')
    {
        negative = *p == '-';
        ++p;
    }

    while (*p == '0')
        ++p;

    const auto start = p;

    while (juce::CharacterFunctions::isDigit (*p))
        ++p;

    VersionPart part;
    part.digits = juce::String (start, p);
    part.sign = part.digits.isEmpty() ? 0 : (negative ? -1 : 1);
    return part;
}

int compareVersionParts (const VersionPart& a, const VersionPart& b)
{
    if (a.sign != b.sign)
        return a.sign < b.sign ? -1 : 1;

    int magnitude = 0;

    if (a.digits.length() != b.digits.length())
        magnitude = a.digits.length() < b.digits.length() ? -1 : 1;
    else
        magnitude = a.digits.compare (b.digits) < 0 ? -1 : (a.digits == b.digits ? 0 : 1);

    return a.sign * magnitude;
}

/** Every part between dots, empty ones included; none for an empty text. */
juce::StringArray versionParts (const juce::String& text)
{
    juce::StringArray parts;

    if (text.isEmpty())
        return parts;

    int start = 0;

    for (;;)
    {
        const int dot = text.indexOfChar (start, '.');
        parts.add (text.substring (start, dot < 0 ? text.length() : dot));

        if (dot < 0)
            return parts;

        start = dot + 1;
    }
}
} // namespace

bool compareVersions (const juce::String& candidate, const juce::String& current)
{
    auto a = versionParts (candidate);
    auto b = versionParts (current);

    while (a.size() < b.size()) a.add ("0");
    while (b.size() < a.size()) b.add ("0");

    for (int i = 0; i < a.size(); ++i)
        if (const int order = compareVersionParts (readVersionPart (a[i]), readVersionPart (b[i])); order != 0)
            return order > 0;

    return false;
}

bool isAcceptedVersionText (const juce::String& version)
{
    return version.isNotEmpty() && version.length() <= 32 && version.containsOnly ("0123456789.");
}

//==================================================================================================
namespace
{
std::mutex& processFeedLock()
{
    static std::mutex lock;
    return lock;
}

NewsFeedSettings& processFeedSettings()
{
    static NewsFeedSettings settings = NewsFeedSettings::fromBuild();
    return settings;
}
} // namespace

NewsFeedSettings NewsFeedSettings::fromBuild()
{
    return { BRELIX_NEWS_FEED_BASE_URL, BRELIX_WEBSITE_URL, BRELIX_NEWS_FEED_TAG,
             BRELIX_NEWS_VERSION_ATTRIBUTE, BRELIX_NEWS_TYPE_ATTRIBUTE, BRELIX_NEWS_UPDATE_MARKER };
}

NewsFeedSettings NewsFeedSettings::getForProcess()
{
    const std::lock_guard<std::mutex> guard (processFeedLock());
    return processFeedSettings();
}

void NewsFeedSettings::setForProcess (const NewsFeedSettings& settings)
{
    const std::lock_guard<std::mutex> guard (processFeedLock());
    processFeedSettings() = settings;
}

//==================================================================================================
namespace
{
/**
    What every fetcher of the process shares: whether a download runs, and when the download
    from each address last ended by itself (a download cancelled by its instance's end does not
    count).
*/
struct DownloadGate
{
    std::mutex lock;
    bool running = false;
    std::map<std::string, juce::int64> lastEnded;

    static DownloadGate& get()
    {
        static DownloadGate gate;
        return gate;
    }
};

constexpr double millisecondsPerHour = 3600.0 * 1000.0;

/** The age of the file in hours: negative for a time in the future, that of 1970 when the time
    cannot be read. */
double ageInHours (const juce::File& file)
{
    const auto now = juce::Time::currentTimeMillis();
    const auto modified = file.getLastModificationTime().toMilliseconds();
    return (double) (now - modified) / millisecondsPerHour;
}

/** A cache that holds a reply and was written within the last hour (not in the future). */
bool isRecentCache (const juce::File& cache)
{
    if (! cache.existsAsFile() || cache.getSize() == 0)
        return false;

    const auto age = ageInHours (cache);
    return age >= 0.0 && age < PluginNotifications::refetchAfterHours;
}

/** Every line feed not preceded by a carriage return becomes "\r\n". */
juce::String withCarriageReturns (const juce::String& text)
{
    juce::String result;
    result.preallocateBytes (text.getNumBytesAsUTF8() + 64);
    juce::juce_wchar previous = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (c == '\n' && previous != '\r')
            result << "\r\n";
        else
            result << juce::String::charToString (c);

        previous = c;
    }

    return result;
}
} // namespace

//==================================================================================================
PluginNotifications::PluginNotifications (const juce::String& name, const NewsFeedSettings& feedSettings)
    : juce::Thread ("VelkmoorPN"), productName (name), feed (feedSettings)
{
    addListener (this);
}

PluginNotifications::~PluginNotifications()
{
    stopThread (-1);
    removeListener (this);
}

juce::String PluginNotifications::getDownloadAddress() const
{
    return feed.feedBaseAddress + productName + ".vkn";
}

std::vector<NotificationRecord> PluginNotifications::getEntries() const
{
    const juce::ScopedLock sl (entriesLock);
    return entries;
}

void PluginNotifications::checkAtStartup()
{
    {
        const juce::ScopedLock sl (entriesLock);
        entries.clear();
    }

    settings.loadMakerSettings();

    if (! settings.getMakerBool (GlobalSettings::newsKey, true))
        return;

    cacheFile = settings.getNewsCacheFile();

    // No data folder on this system: there is nowhere to keep or read a feed.
    if (cacheFile == juce::File())
        return;

    if (! cacheFile.existsAsFile())
        cacheFile.create();
    else if (ageInHours (cacheFile) <= parseCacheYoungerThanHours)
        parseCachedFeed();

    // A reply fetched within the last hour (here or by another instance) is what a download
    // would bring again.
    if (isRecentCache (cacheFile))
        return;

    startThread();
}

void PluginNotifications::exitSignalSent()
{
    const juce::ScopedLock sl (streamLock);

    if (activeStream != nullptr)
        activeStream->cancel();
}

PluginNotifications::Turn PluginNotifications::waitForTurn (const std::string& key)
{
    auto& gate = DownloadGate::get();

    for (;;)
    {
        {
            const std::lock_guard<std::mutex> guard (gate.lock);

            if (! gate.running)
            {
                const auto ended = gate.lastEnded.find (key);
                const bool askedRecently = ended != gate.lastEnded.end()
                                        && (double) (juce::Time::currentTimeMillis() - ended->second) < refetchAfterHours * millisecondsPerHour;

                if (askedRecently || isRecentCache (cacheFile))
                    return Turn::useCache;

                gate.running = true;
                return Turn::download;
            }
        }

        wait (100);

        if (threadShouldExit())
            return Turn::stop;
    }
}

void PluginNotifications::run()
{
    const auto address = getDownloadAddress();
    const auto key = address.toStdString();

    // Wait while another instance downloads; then take over, unless what it fetched (or its
    // failure) is recent enough to stand for this instance too.
    switch (waitForTurn (key))
    {
        case Turn::stop:
            return;

        case Turn::useCache:
            parseCachedFeed();
            return;

        case Turn::download:
            break;
    }

    // The gate stays closed until the cache holds what the download brought, so an instance
    // that waited reads the new reply.
    const bool replaced = keepIfFeed (download (address));

    {
        auto& gate = DownloadGate::get();
        const std::lock_guard<std::mutex> guard (gate.lock);
        gate.running = false;

        if (! threadShouldExit())
            gate.lastEnded[key] = juce::Time::currentTimeMillis();
    }

    if (replaced)
        parseCachedFeed();
}

bool PluginNotifications::keepIfFeed (const Reply& reply)
{
    if (threadShouldExit() || reply.status != 200 || ! reply.complete)
        return false;

    // The reply as UTF-8 text up to its first zero byte; text that is not UTF-8 is not a feed.
    const auto* bytes = static_cast<const char*> (reply.body.getData());
    const auto size = (size_t) reply.body.getSize();
    size_t length = 0;

    while (length < size && bytes[length] != 0)
        ++length;

    if (! juce::CharPointer_UTF8::isValidString (bytes, (int) length))
        return false;

    // Only a reply that parses whole is a feed (the cache is later read for its document
    // element alone).
    const auto text = juce::String::fromUTF8 (bytes, (int) length);
    const auto root = parseXmlDocumentTree (text);

    if (root == nullptr || ! isFeed (*root))
        return false;

    // A failed write keeps the old cache, which is then parsed again.
    writeTextFileAtomically (cacheFile, withCarriageReturns (text));
    return true;
}

PluginNotifications::Reply PluginNotifications::download (const juce::String& address)
{
    Reply reply;
    auto stream = std::make_unique<juce::WebInputStream> (juce::URL (address), true);
    stream->withConnectionTimeout (connectionTimeoutMs).withNumRedirectsToFollow (maxRedirects);

    {
        const juce::ScopedLock sl (streamLock);

        if (threadShouldExit())
            return reply;

        activeStream = stream.get();
    }

    if (stream->connect (nullptr) && ! threadShouldExit())
    {
        reply.status = stream->getStatusCode();
        bool tooLarge = false;
        char chunk[4096];

        while (! threadShouldExit())
        {
            const int bytes = stream->read (chunk, (int) sizeof (chunk));

            if (bytes <= 0)
                break;

            reply.body.append (chunk, (size_t) bytes);

            if (reply.body.getSize() > (size_t) maxReplyBytes)
            {
                tooLarge = true;
                break;
            }
        }

        reply.complete = ! tooLarge && ! threadShouldExit() && ! stream->isError() && stream->isExhausted();
    }

    {
        const juce::ScopedLock sl (streamLock);
        activeStream = nullptr;
    }

    return reply;
}

bool PluginNotifications::isFeed (const juce::XmlElement& root) const
{
    return root.getTagName().equalsIgnoreCase (feed.feedTag)
        && isAcceptedVersionText (root.getStringAttribute (feed.versionAttribute));
}

void PluginNotifications::parseCachedFeed()
{
    std::vector<NotificationRecord> fresh;

    if (auto root = readXmlFile (cacheFile); root != nullptr && root->getTagName().equalsIgnoreCase (feed.feedTag))
    {
        const auto version = root->getStringAttribute (feed.versionAttribute);
        const auto type = root->getStringAttribute (feed.typeAttribute);

        if (isAcceptedVersionText (version) && compareVersions (version, JucePlugin_VersionString))
        {
            fresh.push_back ({ "New Version Available: v." + version,
                               "Log in to your account to download the new version.",
                               feed.getUpdateLink(),
                               type });

            if (type.isNotEmpty() && type.contains (feed.updateMarker))
                newItemCount.store (1);
        }
    }

    const juce::ScopedLock sl (entriesLock);
    entries.swap (fresh);
}
} // namespace marlo
