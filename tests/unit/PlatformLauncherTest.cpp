// Opening addresses and folders from outside: a fake xdg-open first on PATH records the
// arguments it was started with, so nothing is really opened.

#include "ScopedDataHome.h"
#include "platform/PlatformLauncher.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using marlo::PlatformLauncher;
using testing_support::ScopedDataHome;
using testing_support::ScopedEnvironmentVariable;

namespace
{
/** A scratch folder that is the working folder while the object lives (a shell started by
    mistake would run "touch pwned" here), with a fake xdg-open in "bin". */
class FakeDesktop
{
public:
    FakeDesktop()
        : home ("launcher"),
          bin (home.folder.getChildFile ("bin")),
          previousFolder (juce::File::getCurrentWorkingDirectory())
    {
        bin.createDirectory();
        // Each start writes its argument count, its arguments (each ended by a zero byte) and
        // its parent's process id into a file of its own, renamed into place when complete.
        writeProgram (bin.getChildFile ("xdg-open"),
                      "#!/bin/sh\n"
                      "dir=$(dirname \"$0\")\n"
                      "{ printf '%s\\0' \"$#\"; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; printf '%s\\0' \"$PPID\"; } > \"$dir/.call.$$\"\n"
                      "mv \"$dir/.call.$$\" \"$dir/call.$$\"\n");
        home.folder.setAsCurrentWorkingDirectory();
    }

    ~FakeDesktop() { previousFolder.setAsCurrentWorkingDirectory(); }

    static void writeProgram (const juce::File& file, const juce::String& text)
    {
        ASSERT_TRUE (file.replaceWithText (text, false, false, "\n"));
        ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0755), 0);
    }

    /** PATH with the fake's folder first. */
    juce::String path() const
    {
        const char* original = std::getenv ("PATH");
        return bin.getFullPathName() + ":" + juce::String (original != nullptr ? original : "/usr/bin:/bin");
    }

    struct Call
    {
        juce::StringArray arguments;
        int parent = 0;
    };

    /** The starts recorded so far, once there are at least that many (or after 10 s). */
    std::vector<Call> waitForCalls (size_t count) const
    {
        const auto end = juce::Time::getMillisecondCounter() + 10000;
        auto files = calls();

        while (files.size() < (int) count && juce::Time::getMillisecondCounter() < end)
        {
            juce::Thread::sleep (10);
            files = calls();
        }

        std::vector<Call> result;
        for (const auto& file : files)
        {
            juce::MemoryBlock data;
            file.loadFileAsData (data);
            juce::StringArray fields;
            const auto* p = static_cast<const char*> (data.getData());
            const auto* end = p + data.getSize();
            while (p < end)
            {
                const auto* zero = static_cast<const char*> (std::memchr (p, 0, (size_t) (end - p)));
                if (zero == nullptr)
                    break;
                fields.add (juce::String::fromUTF8 (p, (int) (zero - p)));
                p = zero + 1;
            }

            Call call;
            if (fields.size() >= 2)
            {
                const int count = fields[0].getIntValue();
                for (int i = 1; i <= count && i < fields.size(); ++i)
                    call.arguments.add (fields[i]);
                call.parent = fields[fields.size() - 1].getIntValue();
            }
            result.push_back (call);
        }
        return result;
    }

    juce::Array<juce::File> calls() const { return bin.findChildFiles (juce::File::findFiles, false, "call.*"); }

    /** Any file named pwned in the scratch folder, at any depth. */
    bool somethingWasInjected() const
    {
        return ! home.folder.findChildFiles (juce::File::findFilesAndDirectories, true, "pwned").isEmpty();
    }

    ScopedDataHome home;
    const juce::File bin;

private:
    const juce::File previousFolder;
};

/** Children of this process that have ended and were never waited for. */
int zombieChildren()
{
    int zombies = 0;
    const auto self = (int) ::getpid();

    for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        if (! entry.getFileName().containsOnly ("0123456789"))
            continue;

        const auto stat = entry.getChildFile ("stat").loadFileAsString();
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", "");

        if (fields.size() > 1 && fields[0] == "Z" && fields[1].getIntValue() == self)
            ++zombies;
    }

    return zombies;
}
} // namespace

TEST (PlatformLauncher, OnlyHttpAndHttpsAddressesAreOpened)
{
    struct Row { juce::String address; bool opens; };
    const Row rows[] = {
        { "https://www.velkmoor.example/account/?source=pni", true },
        { "http://127.0.0.1:8080/a/b?c=d&e=f#g", true },
        { "HTTPS://WWW.VELKMOOR.EXAMPLE/", true },
        { "https://www.velkmoor.example/%22quoted%22", true },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "ftp://velkmoor.example/", false },
        { "mailto:someone@velkmoor.example", false },
        { "", false },
        { "http://", false },
        { "https:///path", false },
        { "//velkmoor.example/", false },
        { "-h", false },
        { " https://velkmoor.example/", false },
        { "https://velkmoor.example/a b", false },
        { "https://velkmoor.example/\"$(touch pwned)\"", false },
        { "https://velkmoor.example/`touch pwned`", false },
        { "https://velkmoor.example/\\x", false },
        { "https://velkmoor.example/\nx", false },
        { juce::String (juce::CharPointer_UTF8 ("https://velkmoor.example/\xc3\xbc")), false },
    };

    FakeDesktop desktop;
    ScopedEnvironmentVariable path ("PATH", desktop.path().toRawUTF8());

    juce::StringArray opened;
    for (const auto& row : rows)
    {
        EXPECT_EQ (PlatformLauncher::isOpenableWebAddress (row.address), row.opens) << row.address;
        EXPECT_EQ (PlatformLauncher::openWebAddress (row.address), row.opens) << row.address;
        if (row.opens)
            opened.add (row.address);
    }

    const auto calls = desktop.waitForCalls ((size_t) opened.size());
    ASSERT_EQ (calls.size(), (size_t) opened.size());
    juce::StringArray received;
    for (const auto& call : calls)
    {
        ASSERT_EQ (call.arguments.size(), 1);
        received.add (call.arguments[0]);
        EXPECT_NE (call.parent, (int) ::getpid());   // not a child of the host
    }
    received.sort (false);
    opened.sort (false);
    EXPECT_EQ (received, opened);
    EXPECT_FALSE (desktop.somethingWasInjected());
    EXPECT_EQ (zombieChildren(), 0);
}

TEST (PlatformLauncher, AFolderNameReachesXdgOpenAsOneArgument)
{
    FakeDesktop desktop;
    ScopedEnvironmentVariable path ("PATH", desktop.path().toRawUTF8());
    const auto folder = desktop.home.folder.getChildFile ("a \"$(touch pwned)\" b");
    ASSERT_TRUE (folder.createDirectory());

    EXPECT_TRUE (PlatformLauncher::revealFolder (folder));
    const auto calls = desktop.waitForCalls (1);
    ASSERT_EQ (calls.size(), 1u);
    EXPECT_EQ (calls[0].arguments, juce::StringArray (folder.getFullPathName()));

    // Give a shell, had one been started, the time to run its command.
    juce::Thread::sleep (200);
    EXPECT_FALSE (desktop.somethingWasInjected());
    EXPECT_EQ (zombieChildren(), 0);

    // Only existing folders are revealed.
    EXPECT_FALSE (PlatformLauncher::revealFolder (desktop.home.folder.getChildFile ("missing")));
    const auto file = desktop.home.folder.getChildFile ("file.vkp");
    ASSERT_TRUE (file.create().wasOk());
    EXPECT_FALSE (PlatformLauncher::revealFolder (file));
    EXPECT_FALSE (PlatformLauncher::revealFolder (juce::File()));
    juce::Thread::sleep (100);
    EXPECT_EQ (desktop.calls().size(), 1);
}

TEST (PlatformLauncher, ReportsFailureWhenNothingCanBeStarted)
{
    FakeDesktop desktop;
    const auto folder = desktop.home.folder;
    const juce::String address ("https://www.velkmoor.example/");

    // No xdg-open at all on PATH.
    const auto empty = desktop.home.folder.getChildFile ("empty");
    ASSERT_TRUE (empty.createDirectory());
    {
        ScopedEnvironmentVariable path ("PATH", empty.getFullPathName().toRawUTF8());
        EXPECT_FALSE (PlatformLauncher::openWebAddress (address));
        EXPECT_FALSE (PlatformLauncher::revealFolder (folder));
    }

    // The fake is found only through a relative entry of PATH (the working folder): not used.
    {
        desktop.bin.setAsCurrentWorkingDirectory();
        ScopedEnvironmentVariable path ("PATH", (juce::String (".:") + empty.getFullPathName()).toRawUTF8());
        EXPECT_FALSE (PlatformLauncher::openWebAddress (address));
        desktop.home.folder.setAsCurrentWorkingDirectory();
    }

    // An xdg-open that is not executable, and one that the system cannot start.
    const auto broken = desktop.home.folder.getChildFile ("broken");
    ASSERT_TRUE (broken.createDirectory());
    ASSERT_TRUE (broken.getChildFile ("xdg-open").replaceWithText ("#!/bin/sh\nexit 0\n"));
    ASSERT_EQ (::chmod (broken.getChildFile ("xdg-open").getFullPathName().toRawUTF8(), 0644), 0);
    {
        ScopedEnvironmentVariable path ("PATH", broken.getFullPathName().toRawUTF8());
        EXPECT_FALSE (PlatformLauncher::openWebAddress (address));
    }
    FakeDesktop::writeProgram (broken.getChildFile ("xdg-open"), "\x7f" "ELF is what this is not");
    {
        ScopedEnvironmentVariable path ("PATH", broken.getFullPathName().toRawUTF8());
        EXPECT_FALSE (PlatformLauncher::openWebAddress (address));
    }

    EXPECT_TRUE (desktop.calls().isEmpty());
    EXPECT_EQ (zombieChildren(), 0);
}
