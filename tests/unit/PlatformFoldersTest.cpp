/*
 * Tests marlo::PlatformFolders against the environment and the file system: which base data folder
 * is chosen from XDG_DATA_HOME and HOME, and how symbolic links are followed to a final target.
 * Each case sets or unsets its variables through ScopedEnvironmentVariable objects that live for
 * one loop pass only. The link test builds its links inside a ScopedDataHome scratch folder, so no
 * case sees another's state.
 */
#include "platform/PlatformFolders.h"

#include "ScopedDataHome.h"

#include <gtest/gtest.h>

#include <unistd.h>

using marlo::PlatformFolders;
using testing_support::ScopedDataHome;
using testing_support::ScopedEnvironmentVariable;

TEST (PlatformFolders, BaseFolderFollowsTheXdgRule)
{
    struct Case
    {
        const char* what;
        const char* xdgDataHome;   // nullptr: unset
        const char* home;          // nullptr: unset
        const char* expected;      // "" for no folder
    };

    // An absolute XDG_DATA_HOME is used as is. A relative, empty or unset one falls back to HOME
    // plus .local/share, but only when HOME is absolute; otherwise the result is empty.
    const Case cases[] = {
        { "absolute XDG_DATA_HOME",       "/srv/data",     "/home/u", "/srv/data" },
        { "relative XDG_DATA_HOME",       "rel/data",      "/home/u", "/home/u/.local/share" },
        { "empty XDG_DATA_HOME",          "",              "/home/u", "/home/u/.local/share" },
        { "unset XDG_DATA_HOME",          nullptr,         "/home/u", "/home/u/.local/share" },
        { "relative HOME as well",        "rel/data",      "home/u",  "" },
        { "neither set",                  nullptr,         nullptr,   "" },
        { "only an empty HOME",           nullptr,         "",        "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScopedEnvironmentVariable xdg ("XDG_DATA_HOME", c.xdgDataHome);
        ScopedEnvironmentVariable home ("HOME", c.home);

        // The comparison is by full path name, so an expected "" matches a default juce::File.
        EXPECT_EQ (PlatformFolders::getCommonDocumentsFolder().getFullPathName(), juce::String (c.expected));
    }
}

TEST (PlatformFolders, LinksAreFollowedToTheirFinalTarget)
{
    ScopedDataHome data ("platform-links");
    const auto root = data.folder;
    const auto real = root.getChildFile ("real");
    ASSERT_TRUE (real.createDirectory());
    ASSERT_TRUE (root.getChildFile ("sub").createDirectory());

    auto link = [&] (const char* name, const char* target)
    {
        ASSERT_EQ (::symlink (target, root.getChildFile (name).getFullPathName().toRawUTF8()), 0) << name;
    };

    link ("absolute", real.getFullPathName().toRawUTF8());
    link ("relative", "real");
    link ("chain", "relative");
    link ("sub/up", "../real");
    link ("dangling", "missing/target");
    link ("loopA", "loopB");
    link ("loopB", "loopA");
    link ("self", "self");

    // A chain longer than the system follows: long0 -> long1 -> ... -> long49 -> real.
    constexpr int longChain = 50;
    // long0 through long49 end at real, so long45 reaches real in five hops while long0 needs
    // fifty.
    for (int i = 0; i < longChain; ++i)
    {
        const auto next = i + 1 < longChain ? "long" + juce::String (i + 1) : juce::String ("real");
        link (("long" + juce::String (i)).toRawUTF8(), next.toRawUTF8());
    }

    struct Case
    {
        const char* path;
        bool isLink;
        bool resolves;
    };

    // Every entry made by symlink counts as a followable link, dangling ones and loops included.
    // Each case that cannot be resolved must give an empty juce::File, not a partial target.
    const Case cases[] = {
        { "real",     false, true },
        { "absolute", true,  true },
        { "relative", true,  true },
        { "chain",    true,  true },
        { "sub/up",   true,  true },
        { "long45",   true,  true },
        { "dangling", true,  false },
        { "loopA",    true,  false },
        { "self",     true,  false },
        { "long0",    true,  false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        const auto path = root.getChildFile (c.path);

        EXPECT_EQ (PlatformFolders::isFollowableLink (path), c.isLink);
        EXPECT_EQ (PlatformFolders::getFinalLinkTarget (path), c.resolves ? real : juce::File());
    }

    // A missing path and a default juce::File are neither links nor resolvable.
    EXPECT_FALSE (PlatformFolders::isFollowableLink (root.getChildFile ("nothing here")));
    EXPECT_FALSE (PlatformFolders::isFollowableLink (juce::File()));
    EXPECT_EQ (PlatformFolders::getFinalLinkTarget (juce::File()), juce::File());
    // "missing", the first part of the dangling link's target, must still not exist, so following
    // that link created nothing on the way.
    EXPECT_FALSE (root.getChildFile ("missing").exists());
}
