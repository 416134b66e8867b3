// The news fetcher against a server on 127.0.0.1: replies good and bad, a dead or slow network,
// the cache's age, the news switch, the version rule, and processors that end mid-download.

#include "LocalHttpServer.h"
#include "ScopedDataHome.h"
#include "editor/PluginNotifications.h"
#include "processor/BrelixProcessor.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using marlo::NewsFeedSettings;
using marlo::NotificationRecord;
using marlo::PluginNotifications;
using testing_support::LocalHttpServer;
using testing_support::ScopedDataHome;

namespace
{
// One hour in milliseconds, the unit of juce::Time::currentTimeMillis.
constexpr double hour = 3600.0 * 1000.0;

/** A feed document in the build's tag and attribute names. */
juce::String feedText (const juce::String& version, const juce::String& type, const juce::String& lineEnd = "\n",
                       const juce::String& inside = {})
{
    // Tag and attribute names come from the build's settings, so these tests follow the real feed
    // format.
    const auto feed = NewsFeedSettings::fromBuild();
    const auto attributes = feed.versionAttribute + "=\"" + version + "\" " + feed.typeAttribute + "=\"" + type + "\"";
    // lineEnd is used after the declaration and after the element, so a caller can build a CRLF
    // feed. An empty inside gives a self-closing root element.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + lineEnd
         + (inside.isEmpty() ? "<" + feed.feedTag + " " + attributes + "/>"
                             : "<" + feed.feedTag + " " + attributes + ">" + inside + "</" + feed.feedTag + ">")
         + lineEnd;
}

// The record the fetcher must produce for a newer version: a title carrying the version, fixed
// text, the build's update link, and the feed's type copied through unchanged.
NotificationRecord updateRecord (const juce::String& version, const juce::String& type)
{
    return { "New Version Available: v." + version, "Log in to your account to download the new version.",
             NewsFeedSettings::fromBuild().getUpdateLink(), type };
}

juce::File cacheFileIn (const ScopedDataHome&)
{
    // The data home is the ScopedDataHome's while it lives.
    return marlo::GlobalSettings().getNewsCacheFile();
}

// The ASSERTs return only from this helper, since it returns void. A nullptr line-ending argument
// keeps the text's own line breaks, where replaceWithText's default would write "\r\n".
void writeCache (const juce::String& text, double ageHours)
{
    const auto cache = marlo::GlobalSettings().getNewsCacheFile();
    ASSERT_TRUE (cache.replaceWithText (text, false, false, nullptr));
    // The modification time is set back by ageHours, so a negative age such as -2 puts it two
    // hours in the future.
    ASSERT_TRUE (cache.setLastModificationTime (juce::Time (juce::Time::currentTimeMillis() - (juce::int64) (ageHours * hour))));
}

// Reads raw bytes, so cache checks compare line endings and invalid bytes exactly, with no text
// decoding.
juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data;
}

/** Replaces the feed settings of new fetchers (those made by processors) for the object's
    lifetime. */
struct ScopedProcessFeed
{
    // previous is filled in the initialiser list before the body installs the new settings, and
    // the destructor puts it back. Nested scopes therefore restore in reverse order.
    explicit ScopedProcessFeed (const NewsFeedSettings& settings) : previous (NewsFeedSettings::getForProcess())
    {
        NewsFeedSettings::setForProcess (settings);
    }
    ~ScopedProcessFeed() { NewsFeedSettings::setForProcess (previous); }
    const NewsFeedSettings previous;
};

/** A handler that answers every request with the same raw reply, after a pause. */
LocalHttpServer::Handler reply (const juce::String& raw, int pauseMs = 0)
{
    // raw and pauseMs are captured by value, because the server calls the handler after reply has
    // returned.
    return [raw, pauseMs] (LocalHttpServer& server, juce::StreamingSocket& client)
    {
        if (pauseMs > 0)
            server.waitWhileClientListens (client, pauseMs);
        LocalHttpServer::send (client, raw);
    };
}
} // namespace

//==================================================================================================
TEST (NewsVersions, CompareVersionsTable)
{
    // Each row is a candidate, the current version, and whether the candidate counts as newer.
    struct Row { const char* candidate; const char* current; bool newer; };
    // The rows fix the rules. Missing parts count as zero, so "1.1" is not newer than "1.1.0".
    // Parts compare as numbers, so 1.10 beats 1.9 and "007" equals 7. Anything beats an empty
    // current version.
    const Row rows[] = {
        { "1.2", "1.1.0", true },
        { "1.1.0.1", "1.1.0", true },
        { "1.1", "1.1.0", false },
        { "1.1.0", "1.1.0", false },
        { "1.10.0", "1.9.0", true },
        { "1.9.0", "1.10.0", false },
        { "2", "1.99.99", true },
        { "1.0.9", "1.1.0", false },
        { "", "1.1.0", false },
        { "1.1.0", "", true },
        { "1..2", "1.0.2", false },          // an empty part counts as 0
        { " 1.2", "1.1", true },             // white space before the digits
        { "v1.2", "1.1.0", false },          // "v1" reads as 0
        { "1.2\n<b>", "1.1.0", true },       // leading digits only; the feed's own check refuses it
        { "-1.5", "0.1", false },
        { "1.-1", "1.0", false },
        { "007.1", "7.0", true },
        // Parts far beyond any integer type are compared exactly.
        { "1.100000000000000000000000000001", "1.100000000000000000000000000000", true },
        { "1.100000000000000000000000000000", "1.100000000000000000000000000001", false },
        { "99999999999999999999999999", "1.1.0", true },
        { "1.1.99999999999999999999999999", "1.2", false },
    };

    for (const auto& row : rows)
        EXPECT_EQ (marlo::compareVersions (row.candidate, row.current), row.newer)
            << "'" << row.candidate << "' against '" << row.current << "'";
}

TEST (NewsVersions, OnlyDigitsAndDotsUpTo32CharactersAreAccepted)
{
    // A row is a version text and whether it is accepted.
    struct Row { juce::String version; bool accepted; };
    // Only ASCII digits and dots are accepted, from 1 to 32 characters: 32 ones pass, 33 fail.
    // Spaces, signs, letters and other scripts' digits fail.
    const Row rows[] = {
        { "1.2.0", true },
        { "12", true },
        { juce::String::repeatedString ("1", 32), true },
        { juce::String::repeatedString ("1", 33), false },
        { "", false },
        { "1.2\n<b>", false },
        { "v1.2", false },
        { "1.2 ", false },
        { "1.2-beta", false },
        { "+1.2", false },
        { juce::String (juce::CharPointer_UTF8 ("\xd9\xa1.\xd9\xa2")), false },   // digits of another script
    };

    for (const auto& row : rows)
        EXPECT_EQ (marlo::isAcceptedVersionText (row.version), row.accepted) << row.version;
}

//==================================================================================================
// What a cache gives at start-up. A cache written just now is parsed and, being younger than an
// hour, not fetched again: no request reaches the server.
TEST (NewsFetcher, CachedFeedsAndTheirRecords)
{
    const auto feed = NewsFeedSettings::fromBuild();
    // name labels the trace. records and count are what the fetcher must report after reading the
    // cache.
    struct Row
    {
        const char* name;
        juce::String cache;
        std::vector<NotificationRecord> records;
        int count;
    };
    // The rows treat 1.1.0 as the instrument's own version. Only an exact-case marker inside the
    // type raises the count, while a root tag in other case is still read. "&#10;&lt;b&gt;"
    // becomes "1.2\n<b>", which compareVersions would take as 1.2 but the accepted-text check
    // refuses. "1." plus 31 nines is 33 characters, one too many.
    const std::vector<Row> rows = {
        { "newer, marked", feedText ("1.2.0", feed.updateMarker), { updateRecord ("1.2.0", feed.updateMarker) }, 1 },
        { "newer by a fourth part", feedText ("1.1.0.1", "news"), { updateRecord ("1.1.0.1", "news") }, 0 },
        { "marker inside a longer type", feedText ("1.1.1", "big" + feed.updateMarker + "s"), { updateRecord ("1.1.1", "big" + feed.updateMarker + "s") }, 1 },
        { "marker in other case", feedText ("1.1.1", feed.updateMarker.toUpperCase()), { updateRecord ("1.1.1", feed.updateMarker.toUpperCase()) }, 0 },
        { "no type", feedText ("1.1.1", ""), { updateRecord ("1.1.1", "") }, 0 },
        { "tag in other case", feedText ("1.3", feed.updateMarker).replace (feed.feedTag, feed.feedTag.toLowerCase()), { updateRecord ("1.3", feed.updateMarker) }, 1 },
        { "the instrument's own version", feedText ("1.1.0", feed.updateMarker), {}, 0 },
        { "older", feedText ("1.0.9", feed.updateMarker), {}, 0 },
        { "version with markup", feedText ("1.2&#10;&lt;b&gt;", feed.updateMarker), {}, 0 },
        { "version with a prefix", feedText ("v1.2", feed.updateMarker), {}, 0 },
        { "version too long", feedText ("1." + juce::String::repeatedString ("9", 31), feed.updateMarker), {}, 0 },
        { "no version", "<" + feed.feedTag + " " + feed.typeAttribute + "=\"" + feed.updateMarker + "\"/>", {}, 0 },
        { "other root tag", "<OTHER " + feed.versionAttribute + "=\"9.0\"/>", {}, 0 },
        { "not XML", "Error: not found", {}, 0 },
        { "a link in the feed is ignored", "<" + feed.feedTag + " " + feed.versionAttribute + "=\"2.0\" link=\"file:///etc\"><a href=\"https://x.example\"/></" + feed.feedTag + ">",
          { updateRecord ("2.0", "") }, 0 },
        { "DOCTYPE", "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>" + feedText ("1.2.0", feed.updateMarker, "\n", "&e;").fromFirstOccurrenceOf ("?>", false, false), {}, 0 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        ScopedDataHome home ("news-cached");
        // The server would answer 404, but it must not be asked at all.
        LocalHttpServer server (reply (LocalHttpServer::response (404, "Not Found", "")));
        // An age of zero makes the cache brand new.
        writeCache (row.cache, 0.0);

        PluginNotifications fetcher ("Brelix", server.feedSettings());
        fetcher.checkAtStartup();
        EXPECT_TRUE (fetcher.waitForThreadToExit (10000));

        EXPECT_EQ (fetcher.getEntries(), row.records);
        EXPECT_EQ (fetcher.newItemCount.load(), row.count);
        EXPECT_EQ (server.getRequestCount(), 0);
    }
}

TEST (NewsFetcher, CacheAgeDecidesTheStartUpParseAndTheDownload)
{
    const auto marker = NewsFeedSettings::fromBuild().updateMarker;
    const auto cached = feedText ("1.5", marker);
    const auto served = feedText ("1.6", marker);

    struct Row
    {
        const char* name;
        std::optional<double> ageHours;   // none: no cache file
        bool parsedAtStart;
        bool downloads;
    };
    // The rows place the limit for the start-up parse between 35 and 37 hours old. A future
    // modification time still parses but is fetched again, and only the half-hour cache skips the
    // download.
    const Row rows[] = {
        { "35 hours", 35.0, true, true },
        { "37 hours", 37.0, false, true },
        { "30 minutes", 0.5, true, false },
        { "2 hours in the future", -2.0, true, true },
        { "missing", std::nullopt, false, true },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        ScopedDataHome home ("news-ages");
        // The reply waits a little, so the records right after start-up are the start-up parse's.
        LocalHttpServer server (reply (LocalHttpServer::response (200, "OK", served), 300));
        // The path is taken while the ScopedDataHome lives, so it points into this row's home.
        const auto cache = cacheFileIn (home);
        if (row.ageHours.has_value())
            writeCache (cached, *row.ageHours);

        PluginNotifications fetcher ("Brelix", server.feedSettings());
        fetcher.checkAtStartup();

        const std::vector<NotificationRecord> atStart = row.parsedAtStart ? std::vector<NotificationRecord> { updateRecord ("1.5", marker) }
                                                                          : std::vector<NotificationRecord> {};
        EXPECT_EQ (fetcher.getEntries(), atStart);
        // The cache file exists as soon as checkAtStartup returns, even in the row that started
        // without one.
        EXPECT_TRUE (cache.existsAsFile());

        EXPECT_TRUE (fetcher.waitForThreadToExit (10000));
        EXPECT_EQ (server.getRequestCount(), row.downloads ? 1 : 0);
        // After a download the records are the served 1.6 feed's. Without one they stay as they
        // were at start-up.
        EXPECT_EQ (fetcher.getEntries(), row.downloads ? std::vector<NotificationRecord> { updateRecord ("1.6", marker) } : atStart);

        if (row.downloads)
            EXPECT_EQ (server.getLastRequestLine(), "POST " + server.getBasePath() + "Brelix.vkn HTTP/1.1");
    }
}

TEST (NewsFetcher, AMissingCacheStaysEmptyWhenTheDownloadFails)
{
    ScopedDataHome home ("news-missing");
    const auto cache = cacheFileIn (home);
    // Nothing listens on this port, so the download fails at once.
    PluginNotifications fetcher ("Brelix", testing_support::newsFeedOnClosedLocalPort());
    fetcher.checkAtStartup();
    EXPECT_TRUE (fetcher.waitForThreadToExit (10000));

    EXPECT_TRUE (cache.existsAsFile());
    // A failed download leaves the cache an empty file rather than no file.
    EXPECT_EQ (cache.getSize(), 0);
    EXPECT_TRUE (fetcher.getEntries().empty());
    EXPECT_EQ (fetcher.newItemCount.load(), 0);
}

TEST (NewsFetcher, WithTheNewsSwitchedOffNothingIsFetchedOrMade)
{
    ScopedDataHome home ("news-off");
    marlo::GlobalSettings settings;
    // The switch is saved to disk before the fetcher is made.
    settings.setMakerInt (marlo::GlobalSettings::newsKey, 0);
    ASSERT_TRUE (settings.saveMakerSettings());

    LocalHttpServer server (reply (LocalHttpServer::response (200, "OK", feedText ("1.2", "update"))));
    PluginNotifications fetcher ("Brelix", server.feedSettings());
    fetcher.checkAtStartup();

    // No thread is started at all.
    EXPECT_FALSE (fetcher.isThreadRunning());
    // The pause gives any stray request time to reach the server before the count is checked.
    juce::Thread::sleep (200);
    EXPECT_EQ (server.getRequestCount(), 0);
    EXPECT_FALSE (home.folder.getChildFile ("Velkmoor/Temp").exists());
    EXPECT_TRUE (fetcher.getEntries().empty());
}

TEST (NewsFetcher, TwentyInstancesStartedTogetherSendOneRequest)
{
    const auto marker = NewsFeedSettings::fromBuild().updateMarker;

    // The run is repeated with a good feed and with a 404, so a failed download must be shared too
    // and not retried by each instance.
    for (const bool answers : { true, false })
    {
        SCOPED_TRACE (answers ? "the feed" : "not found");
        ScopedDataHome home ("news-together");
        // The 300 ms pause keeps the first request open while the other nineteen start, so they
        // must join it instead of sending their own.
        LocalHttpServer server (reply (answers ? LocalHttpServer::response (200, "OK", feedText ("1.4", marker))
                                               : LocalHttpServer::response (404, "Not Found", ""), 300));

        std::vector<std::unique_ptr<PluginNotifications>> instances;
        for (int i = 0; i < 20; ++i)
        {
            instances.push_back (std::make_unique<PluginNotifications> ("Brelix", server.feedSettings()));
            instances.back()->checkAtStartup();
        }

        for (auto& instance : instances)
        {
            ASSERT_TRUE (instance->waitForThreadToExit (20000));
            EXPECT_EQ (instance->getEntries(), answers ? std::vector<NotificationRecord> { updateRecord ("1.4", marker) }
                                                       : std::vector<NotificationRecord> {});
        }

        EXPECT_EQ (server.getRequestCount(), 1);
    }
}

//==================================================================================================
// Replies from the network. Every case starts from a cache 35 hours old (parsed at start-up,
// then fetched again) and ends with the cache, the records and the count either replaced by a
// good feed or exactly as they were.
namespace
{
// Defaults: no records, a count of 0, three seconds for the whole run, and no check of the request
// count.
struct ReplyCase
{
    const char* name;
    LocalHttpServer::Handler handler;   // none: nothing listens on the port
    std::optional<juce::String> cachedAs;   // none: the cache stays as it was
    std::vector<NotificationRecord> records;
    int count = 0;
    double maxSeconds = 3.0;
    int requests = -1;                  // -1: not checked
};

// Lets GoogleTest print a failing case by its name instead of its raw bytes.
void PrintTo (const ReplyCase& c, std::ostream* os) { *os << c.name; }

// Builds the reply from bytes, so the body may hold a zero byte or invalid UTF-8. The status text
// is always "OK" whatever the code.
juce::MemoryBlock responseBytes (int status, const juce::MemoryBlock& body)
{
    juce::MemoryBlock bytes;
    const auto header = "HTTP/1.1 " + juce::String (status) + " OK\r\nContent-Length: " + juce::String ((int) body.getSize())
                      + "\r\nConnection: close\r\n\r\n";
    bytes.append (header.toRawUTF8(), header.getNumBytesAsUTF8());
    bytes.append (body.getData(), body.getSize());
    return bytes;
}

LocalHttpServer::Handler replyBytes (const juce::MemoryBlock& raw)
{
    // The block is sent exactly as built, with no text conversion.
    return [raw] (LocalHttpServer&, juce::StreamingSocket& client) { LocalHttpServer::send (client, raw.getData(), raw.getSize()); };
}

juce::MemoryBlock utf8 (const juce::String& text)
{
    // The UTF-8 bytes without a terminating zero, for byte-exact comparison with the cache.
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

/** A good feed padded with a comment to exactly that many bytes. */
juce::String feedOfSize (int bytes)
{
    // Measures the feed with an empty comment "<!---->" and then fills the comment with padding
    // x's. "<!--" plus nothing plus "-->" is that same empty comment, so the result is exactly
    // bytes long. With a 150-byte empty feed and bytes = 65536, 65386 x's are added. jmax keeps a
    // too-small request from giving a negative count.
    const auto marker = NewsFeedSettings::fromBuild().updateMarker;
    const auto empty = feedText ("1.2.0", marker, "\n", "<!---->");
    const int padding = bytes - (int) empty.getNumBytesAsUTF8();
    return feedText ("1.2.0", marker, "\n", "<!--" + juce::String::repeatedString ("x", juce::jmax (0, padding)) + "-->");
}

juce::String crlf (const juce::String& text)
{
    return text.replace ("\n", "\r\n");
}

std::vector<ReplyCase> replyCases()
{
    const auto marker = NewsFeedSettings::fromBuild().updateMarker;
    const auto good = feedText ("1.2.0", marker);
    const std::vector<NotificationRecord> newer { updateRecord ("1.2.0", marker) };
    // A 200 reply carrying the given body.
    const auto ok = [] (const juce::String& body) { return reply (LocalHttpServer::response (200, "OK", body)); };

    std::vector<ReplyCase> cases;
    // The cache is expected in CRLF form whether the good feed came with LF or CRLF line ends.
    cases.push_back ({ "GoodFeedWithLineFeeds", ok (good), crlf (good), newer, 1 });
    cases.push_back ({ "GoodFeedWithCarriageReturns", ok (crlf (good)), crlf (good), newer, 1 });
    cases.push_back ({ "OlderVersion", ok (feedText ("1.0.0", marker)), crlf (feedText ("1.0.0", marker)), {}, 0 });
    {
        // The word "Error" inside a good feed does not make the reply count as an error, unlike
        // the ErrorText case below.
        const auto withError = feedText ("1.2.0", marker, "\n", "<status>Error count: 0</status>");
        cases.push_back ({ "FeedThatMentionsError", ok (withError), crlf (withError), newer, 1 });
    }
    {
        // A reply of exactly maxReplyBytes is still accepted. OneByteOver64KiB below is one byte
        // more and must be refused.
        const auto exact = feedOfSize (PluginNotifications::maxReplyBytes);
        cases.push_back ({ "FeedOfExactly64KiB", ok (exact), crlf (exact), newer, 1 });
    }
    {
        // The body is the good feed, a zero byte and trailing junk. The expected cache holds only
        // the feed, so the text ends at the zero byte.
        juce::MemoryBlock body = utf8 (good);
        const char tail[] = "\0<garbage";
        body.append (tail, sizeof (tail) - 1);
        cases.push_back ({ "TextEndsAtAZeroByte", replyBytes (responseBytes (200, body)), crlf (good), newer, 1 });
    }
    // The handler tells the two requests apart by the last request line. The first gets a 301 to
    // base path plus "moved", and the case expects exactly two requests.
    cases.push_back ({ "OneRedirect",
                       [good] (LocalHttpServer& server, juce::StreamingSocket& client)
                       {
                           if (server.getLastRequestLine().contains ("moved"))
                               LocalHttpServer::send (client, LocalHttpServer::response (200, "OK", good));
                           else
                               LocalHttpServer::send (client, LocalHttpServer::response (301, "Moved", "", "Location: " + server.getBasePath() + "moved\r\n"));
                       },
                       crlf (good), newer, 1, 3.0, 2 });

    // Everything below leaves the instrument as it was.
    cases.push_back ({ "NotFoundWithAFeedBody", reply (LocalHttpServer::response (404, "Not Found", good)) });
    cases.push_back ({ "ServerError", reply (LocalHttpServer::response (500, "Internal Server Error", "Error")) });
    cases.push_back ({ "ErrorText", ok ("Error: not found") });
    cases.push_back ({ "CaptivePortal", ok ("<html><head><title>Welcome</title></head><body>Log in to the hotel network</body></html>") });
    cases.push_back ({ "EmptyBody", ok ("") });
    // Content-Length promises 100 bytes more than are sent before the connection closes, so the
    // reply is incomplete.
    cases.push_back ({ "TruncatedBody",
                       reply ("HTTP/1.1 200 OK\r\nContent-Length: " + juce::String ((int) good.getNumBytesAsUTF8() + 100) + "\r\nConnection: close\r\n\r\n" + good) });
    // Nothing is ever sent. The fetcher must give up within its connection time-out plus 2.5 s.
    cases.push_back ({ "SlowHeaders",
                       [] (LocalHttpServer& server, juce::StreamingSocket& client) { server.waitWhileClientListens (client, 30000); },
                       std::nullopt, {}, 0, PluginNotifications::connectionTimeoutMs / 1000.0 + 2.5 });
    // One character every 250 ms. The bound still requires the fetcher to give up near its
    // time-out even though bytes keep arriving. The loop ends when a send fails or the server
    // stops.
    cases.push_back ({ "SlowDrip",
                       [good] (LocalHttpServer& server, juce::StreamingSocket& client)
                       {
                           LocalHttpServer::send (client, "HTTP/1.1 200 OK\r\nContent-Length: " + juce::String ((int) good.getNumBytesAsUTF8()) + "\r\n\r\n");
                           for (int i = 0; i < good.length() && ! server.isStopping(); ++i)
                           {
                               if (! LocalHttpServer::send (client, good.substring (i, i + 1)))
                                   return;
                               server.waitWhileClientListens (client, 250);
                           }
                       },
                       std::nullopt, {}, 0, PluginNotifications::connectionTimeoutMs / 1000.0 + 2.5 });
    cases.push_back ({ "OneByteOver64KiB", ok (feedOfSize (PluginNotifications::maxReplyBytes + 1)) });
    cases.push_back ({ "OneMebibyte", ok (feedOfSize (1024 * 1024)) });
    // The entity names a local file. The case expects the whole reply refused and the cache left
    // untouched.
    cases.push_back ({ "DoctypeNamingALocalFile",
                       ok ("<?xml version=\"1.0\"?>\n<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>\n"
                           + feedText ("1.2.0", marker, "\n", "&e;").fromFirstOccurrenceOf ("?>", false, false)) });
    // 8000 properly closed levels of nesting; the case below opens 50000 levels and never closes
    // them.
    cases.push_back ({ "NestedDeeperThanTheParserMayGo",
                       ok (feedText ("1.2.0", marker, "\n", juce::String::repeatedString ("<a>", 8000) + juce::String::repeatedString ("</a>", 8000))) });
    cases.push_back ({ "Nested50000Deep", ok (feedText ("1.2.0", marker, "\n", juce::String::repeatedString ("<a>", 50000))) });
    {
        // getSize() - 8 counts back past the closing quote, "/>" and the line feed into the type
        // value. A single 0xff byte there makes the body invalid UTF-8.
        auto body = utf8 (feedText ("1.2.0", marker).replace (marker, marker + "#"));
        static_cast<char*> (body.getData())[body.getSize() - 8] = (char) 0xff;   // inside the type attribute
        cases.push_back ({ "NotUtf8", replyBytes (responseBytes (200, body)) });
    }
    // A null handler makes the test use the closed port instead of starting a server.
    cases.push_back ({ "ClosedPort", nullptr });
    // Every request is redirected to the same path. The expected count of 1 + maxRedirects means
    // the fetcher follows maxRedirects redirects and then stops.
    cases.push_back ({ "RedirectLoop",
                       [] (LocalHttpServer& server, juce::StreamingSocket& client)
                       {
                           LocalHttpServer::send (client, LocalHttpServer::response (302, "Found", "", "Location: " + server.getBasePath() + "Brelix.vkn\r\n"));
                       },
                       std::nullopt, {}, 0, 3.0, 1 + PluginNotifications::maxRedirects });
    return cases;
}

class NewsReplies : public ::testing::TestWithParam<ReplyCase> {};
} // namespace

TEST_P (NewsReplies, ReplaceTheCacheOnlyWithAGoodFeed)
{
    // Every case starts from a 35-hour-old cache whose record is the 1.1.5 update.
    const auto& c = GetParam();
    const auto marker = NewsFeedSettings::fromBuild().updateMarker;
    ScopedDataHome home ("news-replies");
    const auto cache = cacheFileIn (home);
    const auto before = feedText ("1.1.5", "news");
    writeCache (before, 35.0);
    // The bytes are kept for an exact comparison when the case expects no change.
    const auto beforeBytes = bytesOf (cache);
    const std::vector<NotificationRecord> startRecords { updateRecord ("1.1.5", "news") };

    std::unique_ptr<LocalHttpServer> server;
    // Defaults to the closed port and is replaced by the server's address only when the case has a
    // handler.
    auto feed = testing_support::newsFeedOnClosedLocalPort();
    if (c.handler != nullptr)
    {
        server = std::make_unique<LocalHttpServer> (c.handler);
        ASSERT_TRUE (server->isListening());
        feed = server->feedSettings();
    }

    // The time covers the fetcher's destruction at the end of the inner block, so a thread that is
    // slow to stop counts too.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    {
        PluginNotifications fetcher ("Brelix", feed);
        fetcher.checkAtStartup();
        EXPECT_EQ (fetcher.getEntries(), startRecords);
        // The fetch must end within 30 s.
        ASSERT_TRUE (fetcher.waitForThreadToExit (30000));

        if (c.cachedAs.has_value())
        {
            EXPECT_EQ (bytesOf (cache), utf8 (*c.cachedAs));
            EXPECT_EQ (fetcher.getEntries(), c.records);
            EXPECT_EQ (fetcher.newItemCount.load(), c.count);
        }
        else
        {
            EXPECT_EQ (bytesOf (cache), beforeBytes);
            EXPECT_EQ (fetcher.getEntries(), startRecords);
            EXPECT_EQ (fetcher.newItemCount.load(), 0);
        }
    }
    const double seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    EXPECT_LT (seconds, c.maxSeconds);

    // The request count is checked only where the case sets one.
    if (server != nullptr && c.requests >= 0)
        EXPECT_EQ (server->getRequestCount(), c.requests);

    // Nothing but the cache itself is left in the news folder (no temporary files).
    EXPECT_EQ (cache.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories + juce::File::ignoreHiddenFiles, "*"), 1);
    // Counted again with hidden files included, so a temporary file whose name starts with a dot
    // also fails the test.
    EXPECT_EQ (cache.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

// GoogleTest uses each case's name field as the test name, so names must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (Cases, NewsReplies, ::testing::ValuesIn (replyCases()),
                          [] (const auto& info) { return std::string (info.param.name); });

//==================================================================================================
// The processor owns a fetcher: its construction never waits on the network and its destruction
// returns soon even while a download hangs.
namespace
{
// Times only the destructor. The pointer is null afterwards.
double secondsToDestroy (std::unique_ptr<BrelixProcessor>& processor)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    processor.reset();
    return (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
}

// Within the time-out and a second and a half at most, and in fact well before the time-out
// would have ended the download: the exit signal cancels it.
constexpr double destructionBound = juce::jmin (PluginNotifications::connectionTimeoutMs / 1000.0 + 1.5, 3.5);
} // namespace

TEST (NewsFetcher, DestroyingTheProcessorDuringSlowHeadersReturnsSoon)
{
    ScopedDataHome home ("news-destroy-headers");
    // The request is held open for up to 60 s with no reply.
    LocalHttpServer server ([] (LocalHttpServer& s, juce::StreamingSocket& client) { s.waitWhileClientListens (client, 60000); });
    // Processors build their fetcher from the process feed settings, which now point at this
    // server.
    ScopedProcessFeed processFeed (server.feedSettings());

    // The construction does not wait for the reply that never comes: the download runs on.
    auto processor = std::make_unique<BrelixProcessor>();
    EXPECT_TRUE (processor->notifications.isThreadRunning());
    // Waiting until the request arrives ensures destruction happens mid-download, not before the
    // request is sent.
    ASSERT_TRUE (server.waitForRequests (1, 10000));

    EXPECT_LT (secondsToDestroy (processor), destructionBound);
    // Size 0: nothing from the cancelled download was stored.
    EXPECT_EQ (cacheFileIn (home).getSize(), 0);
}

TEST (NewsFetcher, DestroyingTheProcessorDuringADripReturnsSoon)
{
    ScopedDataHome home ("news-destroy-drip");
    // Atomic because the handler counts on the server's thread while the test thread polls it.
    std::atomic<int> sent { 0 };
    const auto body = feedText ("1.2.0", NewsFeedSettings::fromBuild().updateMarker);
    LocalHttpServer server ([&sent, body] (LocalHttpServer& s, juce::StreamingSocket& client)
    {
        LocalHttpServer::send (client, "HTTP/1.1 200 OK\r\nContent-Length: " + juce::String ((int) body.getNumBytesAsUTF8()) + "\r\n\r\n");
        for (int i = 0; i < body.length() && ! s.isStopping(); ++i)
        {
            if (! LocalHttpServer::send (client, body.substring (i, i + 1)))
                return;
            ++sent;
            s.waitWhileClientListens (client, 200);
        }
    });
    ScopedProcessFeed processFeed (server.feedSettings());

    auto processor = std::make_unique<BrelixProcessor>();
    ASSERT_TRUE (server.waitForRequests (1, 10000));
    // Destruction waits until three bytes of the body are out, so it interrupts a reply already in
    // progress.
    while (sent.load() < 3)
        juce::Thread::sleep (10);

    EXPECT_LT (secondsToDestroy (processor), destructionBound);
    EXPECT_EQ (cacheFileIn (home).getSize(), 0);
}

TEST (NewsFetcher, TwentyProcessorsAgainstAServerThatNeverAnswers)
{
    ScopedDataHome home ("news-twenty");
    // A listener that never accepts: connections complete in the kernel and then hear nothing.
    juce::StreamingSocket silent;
    // Port 0 lets the system choose a free port, which getBoundPort then reports.
    ASSERT_TRUE (silent.createListener (0, "127.0.0.1"));
    auto feed = NewsFeedSettings::fromBuild();
    feed.feedBaseAddress = "http://127.0.0.1:" + juce::String (silent.getBoundPort()) + "/";
    ScopedProcessFeed processFeed (feed);

    double slowest = 0.0, destroying = 0.0;
    for (int i = 0; i < 20; ++i)
    {
        auto processor = std::make_unique<BrelixProcessor>();
        // The entries are empty right after construction, which shows the constructor did not wait
        // for the network.
        EXPECT_TRUE (processor->notifications.getEntries().empty());
        const auto seconds = secondsToDestroy (processor);
        slowest = juce::jmax (slowest, seconds);
        destroying += seconds;
    }

    // Without the cancel every one would wait for the connection's time-out (100 s in all).
    EXPECT_LT (slowest, destructionBound);
    // The sum over all twenty must stay under 20 s, one second per processor on average.
    EXPECT_LT (destroying, 20.0);
    std::cout << "twenty destructions: " << destroying << " s, the slowest " << slowest << " s" << std::endl;
}
