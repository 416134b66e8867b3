#include "PlatformFolders.h"

#if JUCE_WINDOWS
 #include <windows.h>
 #include <shlobj.h>
#else
 #include <climits>
 #include <cstdlib>
#endif

namespace marlo
{
#if JUCE_WINDOWS

juce::File PlatformFolders::getCommonDocumentsFolder()
{
    WCHAR path[MAX_PATH + 1] = {};

    if (SHGetSpecialFolderPathW (nullptr, path, CSIDL_COMMON_DOCUMENTS, FALSE) && path[0] != 0)
    {
        const juce::String text (path);

        if (juce::File::isAbsolutePath (text))
            return juce::File (text);
    }

    return {};
}

bool PlatformFolders::isFollowableLink (const juce::File& path)
{
    if (path == juce::File())
        return false;

    const auto attributes = GetFileAttributesW (path.getFullPathName().toWideCharPointer());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

juce::File PlatformFolders::getFinalLinkTarget (const juce::File& link)
{
    // The framework opens the path, which makes the system follow every reparse point on the
    // way, and asks for the final path of what it reached; it gives the link itself back when
    // that fails (a loop or a dangling link).
    if (link == juce::File())
        return {};

    const auto target = link.getLinkedTarget();

    if (target == link || ! juce::File::isAbsolutePath (target.getFullPathName()) || ! target.exists())
        return {};

    return target;
}

#else

namespace
{
juce::File absoluteFolderFromEnvironment (const char* name, const char* below)
{
    const char* value = std::getenv (name);

    // The XDG rule: a relative or empty value is ignored.
    if (value == nullptr || value[0] != '/')
        return {};

    juce::File folder (juce::String::fromUTF8 (value));
    return below != nullptr ? folder.getChildFile (below) : folder;
}
} // namespace

juce::File PlatformFolders::getCommonDocumentsFolder()
{
    auto folder = absoluteFolderFromEnvironment ("XDG_DATA_HOME", nullptr);

    if (folder == juce::File())
        folder = absoluteFolderFromEnvironment ("HOME", ".local/share");

    return folder;
}

bool PlatformFolders::isFollowableLink (const juce::File& path)
{
    return path != juce::File() && path.isSymbolicLink();
}

juce::File PlatformFolders::getFinalLinkTarget (const juce::File& link)
{
    if (link == juce::File())
        return {};

    // realpath follows every link on the path, relative targets against the folder of their
    // link, and the kernel gives up after 40 links (ELOOP); a dangling link fails with ENOENT.
    char resolved[PATH_MAX + 1] = {};

    if (::realpath (link.getFullPathName().toRawUTF8(), resolved) == nullptr || resolved[0] != '/')
        return {};

    return juce::File (juce::String::fromUTF8 (resolved));
}

#endif
} // namespace marlo
