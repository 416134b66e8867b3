#pragma once

// A tiny HTTP server on 127.0.0.1 for the news fetcher's tests: it accepts one connection at a
// time on a port of its own, reads the request and lets the test's handler write whatever reply
// (or none) the case needs. Nothing here ever leaves this machine.

#include "editor/PluginNotifications.h"

#include <JuceHeader.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <memory>

namespace testing_support
{
class LocalHttpServer : private juce::Thread
{
public:
    /** Writes the reply to one request (or keeps the client waiting). */
    using Handler = std::function<void (LocalHttpServer&, juce::StreamingSocket& client)>;

    explicit LocalHttpServer (Handler replyHandler)
        : juce::Thread ("LocalHttpServer"), handler (std::move (replyHandler))
    {
        // A client that hangs up mid-reply must not end the test run.
        std::signal (SIGPIPE, SIG_IGN);
        listening = listener.createListener (0, "127.0.0.1");
        startThread();
    }

    ~LocalHttpServer() override
    {
        stopThread (30000);
    }

    bool isListening() const noexcept { return listening; }
    int getPort() const noexcept { return listener.getBoundPort(); }

    /** "/<n>/", a number of its own for every server of the process, so no two servers share a
        download address even when a port is used again. */
    juce::String getBasePath() const { return "/" + juce::String (serial) + "/"; }

    /** "http://127.0.0.1:<port>/<n>/". */
    juce::String getBaseAddress() const { return "http://127.0.0.1:" + juce::String (getPort()) + getBasePath(); }

    /** The build's feed settings with the feed on this server. */
    marlo::NewsFeedSettings feedSettings() const
    {
        auto settings = marlo::NewsFeedSettings::fromBuild();
        settings.feedBaseAddress = getBaseAddress();
        return settings;
    }

    int getRequestCount() const noexcept { return requests.load(); }

    /** The first line of the last request ("POST /1/Brelix.vkn HTTP/1.1"). */
    juce::String getLastRequestLine() const
    {
        const juce::ScopedLock sl (lock);
        return lastRequestLine;
    }

    /** True once the server is being destroyed: slow handlers end then. */
    bool isStopping() const { return threadShouldExit(); }

    //==============================================================================================
    static bool send (juce::StreamingSocket& client, const void* data, size_t size)
    {
        return client.write (data, (int) size) == (int) size;
    }

    static bool send (juce::StreamingSocket& client, const juce::String& text)
    {
        return send (client, text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    /** A whole reply with its status line, Content-Length and Connection: close. */
    static juce::String response (int status, const juce::String& reason, const juce::String& body,
                                  const juce::String& extraHeaders = {})
    {
        return "HTTP/1.1 " + juce::String (status) + " " + reason + "\r\n"
             + "Content-Length: " + juce::String ((int) body.getNumBytesAsUTF8()) + "\r\n"
             + "Connection: close\r\n" + extraHeaders + "\r\n" + body;
    }

    /** Waits until the client hangs up, the server stops or the time has passed. */
    void waitWhileClientListens (juce::StreamingSocket& client, int maxMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) maxMs;

        while (! isStopping() && juce::Time::getMillisecondCounter() < end)
        {
            const int ready = client.waitUntilReady (true, 50);
            char byte = 0;

            if (ready < 0 || (ready == 1 && client.read (&byte, 1, false) <= 0))
                return;
        }
    }

    /** Waits until the server has seen at least that many requests (true) or the time has
        passed (false). */
    bool waitForRequests (int count, int maxMs) const
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) maxMs;

        while (getRequestCount() < count)
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            juce::Thread::sleep (5);
        }

        return true;
    }

private:
    void run() override
    {
        while (! threadShouldExit())
        {
            if (listener.waitUntilReady (true, 50) != 1)
                continue;

            std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());

            if (client == nullptr || threadShouldExit() || ! readRequest (*client))
                continue;

            ++requests;
            handler (*this, *client);
            client->close();
        }
    }

    /** Reads the header and a body of Content-Length bytes; false when the client gives up. */
    bool readRequest (juce::StreamingSocket& client)
    {
        juce::MemoryBlock data;
        const auto end = juce::Time::getMillisecondCounter() + 5000;
        int headerEnd = -1, bodyLength = 0;

        while (juce::Time::getMillisecondCounter() < end && ! threadShouldExit())
        {
            if (headerEnd >= 0 && (int) data.getSize() >= headerEnd + bodyLength)
                return true;

            if (client.waitUntilReady (true, 50) != 1)
                continue;

            char buffer[1024];
            const int bytes = client.read (buffer, (int) sizeof (buffer), false);

            if (bytes <= 0)
                return false;

            data.append (buffer, (size_t) bytes);

            if (headerEnd < 0)
            {
                const auto text = data.toString();
                const int blank = text.indexOf ("\r\n\r\n");

                if (blank >= 0)
                {
                    headerEnd = blank + 4;
                    const auto header = text.substring (0, blank);
                    {
                        const juce::ScopedLock sl (lock);
                        lastRequestLine = header.upToFirstOccurrenceOf ("\r\n", false, false);
                    }

                    for (const auto& line : juce::StringArray::fromLines (header))
                        if (line.startsWithIgnoreCase ("Content-Length:"))
                            bodyLength = line.fromFirstOccurrenceOf (":", false, false).trim().getIntValue();
                }
            }
        }

        return false;
    }

    static int nextSerial()
    {
        static std::atomic<int> counter { 0 };
        return ++counter;
    }

    Handler handler;
    juce::StreamingSocket listener;
    bool listening = false;
    const int serial = nextSerial();
    std::atomic<int> requests { 0 };
    juce::CriticalSection lock;
    juce::String lastRequestLine;
};

/** The build's feed settings with the feed on a port of this machine where nothing listens:
    every request is refused at once. */
inline marlo::NewsFeedSettings newsFeedOnClosedLocalPort()
{
    int port = 0;
    {
        juce::StreamingSocket probe;
        if (probe.createListener (0, "127.0.0.1"))
            port = probe.getBoundPort();
    }

    auto settings = marlo::NewsFeedSettings::fromBuild();
    settings.feedBaseAddress = "http://127.0.0.1:" + juce::String (port > 0 ? port : 9) + "/";
    return settings;
}
} // namespace testing_support
